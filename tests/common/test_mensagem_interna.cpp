// TMensagem e sua forma de texto, ParamByNameAsString, a lista "§" e EnviaMensagemInterna.
#include "ambiente_teste.h"

#include "common/untComInt_Comum.h"

#include <QRegularExpression>

#include <stdexcept>

namespace {

// Follows internal messages from their text form to delivery. A TMensagem becomes quoted name and
// value pairs through ToString, and FromString and ParamByNameAsString read them back; several
// texts can be joined into one list with "§". EnviaMensagemInterna hands a text and its hint to
// the channel set with DefineCanalEventos, while TFilaPareamento keeps texts waiting until Esvazia
// passes them on. The tests of sending and waiting run in an isolated environment and read its log
// to see what was dropped.
TMensagem exemplo() {
    return TMensagem{"NOVO_EMAIL", "123", "4", "0", "7", "15/12/2026 09:30:00"};
}

// A log that does not exist reads as an empty string, so "nothing was logged" can be checked
// without a separate test for the file.
QString leLog(const QString& dados) {
    QFile arquivo(dados + "/Tressel Software/Vexor Desk/VDesk_Teste/Logs/Log.txt");
    return arquivo.open(QIODevice::ReadOnly) ? QString::fromUtf8(arquivo.readAll()) : QString();
}

} // namespace

TEST(Mensagem, FormaDeTextoDoExemplo) {
    EXPECT_EQ(exemplo().ToString(), "Tipo=\"NOVO_EMAIL\";Valor=\"123\";Caixa=\"4\";IDUsuario_Criou=\"0\";"
                                    "IDUsuario_Destino=\"7\";Criado_Em=\"15/12/2026 09:30:00\";");
    EXPECT_EQ(EscapeQuotes(R"(a\"b)"), R"(a\\\"b)");
}

// nome also becomes part of the test's name, so it has to be unique within the suite and made of
// letters, digits and underscores.
struct CasoValor {
    const char* nome;
    QString valor;
};

// GoogleTest calls this to show a parameter; without it, failure output would dump the raw bytes
// of the struct.
void PrintTo(const CasoValor& caso, std::ostream* saida) {
    *saida << caso.nome;
}

class MensagemIdaEVolta : public ::testing::TestWithParam<CasoValor> {};

// The awkward value goes into a middle field, the next one and the last one, so a wrongly ended
// value would spill into its neighbours. IDUsuario_Destino sits between them and must still read
// 7.
TEST_P(MensagemIdaEVolta, ValorSobreviveEmQualquerCampo) {
    const QString& valor = GetParam().valor;
    TMensagem original = exemplo();
    original.Valor = valor;
    original.Caixa = valor;
    original.Criado_Em = valor;
    TMensagem lida;
    lida.FromString(original.ToString());
    EXPECT_EQ(lida.Tipo, original.Tipo);
    EXPECT_EQ(lida.Valor, valor);
    EXPECT_EQ(lida.Caixa, valor);
    EXPECT_EQ(lida.IDUsuario_Destino, "7");
    EXPECT_EQ(lida.Criado_Em, valor);
}

// "nul" passes its length of 6 because fromUtf8 would otherwise stop at the embedded NUL.
// "par_com_aspas" holds a complete pair as its value, which must not be taken for the real Caixa.
INSTANTIATE_TEST_SUITE_P(
    Valores, MensagemIdaEVolta,
    ::testing::Values(
        CasoValor{"nulo", QString()}, CasoValor{"aspas", "\""}, CasoValor{"barra", "\\"},
        CasoValor{"barra_aspas", "\\\""}, CasoValor{"barra_no_fim", "abc\\"},
        CasoValor{"aspas_e_barras", "\"\"\\\\"}, CasoValor{"ponto_e_virgula", ";"}, CasoValor{"igual", "="},
        CasoValor{"pares", "a=b;c=d"}, CasoValor{"par_com_aspas", "Caixa=\"9\";"},
        CasoValor{"separador", "§"}, CasoValor{"separador_e_aspas", "\"§\"§"}, CasoValor{"um_branco", " "},
        CasoValor{"brancos", "  dois  brancos  "}, CasoValor{"controles", "linha 1\r\nlinha 2\tfim"},
        CasoValor{"nul", QString::fromUtf8("nul\0e\x01", 6)}, CasoValor{"acentos", "ação é ü 日本"},
        CasoValor{"mensagem_de_transferencia",
                  "ID=1;CaixaAtual=2;CaixaNova=3;UsuarioAtual=4;UsuarioNovo=5;"}),
    [](const ::testing::TestParamInfo<CasoValor>& info) { return std::string(info.param.nome); });

// One lookup: texto is searched for procurado. When achou is false, valor holds the default that
// the call has to return.
struct CasoParam {
    const char* nome;
    QString texto;
    QString procurado;
    bool achou;
    QString valor;
};

void PrintTo(const CasoParam& caso, std::ostream* saida) {
    *saida << caso.nome;
}

class ParamByName : public ::testing::TestWithParam<CasoParam> {};

TEST_P(ParamByName, AchaOValor) {
    const CasoParam& caso = GetParam();
    // Both outputs start out wrong, the flag inverted and the value as junk, so the call must set
    // them whether or not it finds the name.
    bool achou = !caso.achou;
    QString valor = "lixo";
    ParamByNameAsString(caso.texto, caso.procurado, achou, valor, "padrao");
    EXPECT_EQ(achou, caso.achou);
    EXPECT_EQ(valor, caso.valor);
}

const QString kTexto = exemplo().ToString();

// The cases fix the reading rules. Names ignore case for ASCII letters only, so "ação" does not
// find "AÇÃO", and the first match wins. An unquoted value runs to the next semicolon with its
// blanks kept. In a quoted value a backslash takes the next character as it is, and a missing end
// quote swallows the rest: in Valor="abc;Caixa=1 the value is abc;Caixa=1 and Caixa is not found.
INSTANTIATE_TEST_SUITE_P(
    Casos, ParamByName,
    ::testing::Values(
        CasoParam{"nome_em_minusculas", kTexto, "caixa", true, "4"},
        CasoParam{"nome_em_maiusculas", kTexto, "CRIADO_EM", true, "15/12/2026 09:30:00"},
        CasoParam{"sem_aspas_vai_ate_o_ponto_e_virgula", "Valor=abc;Caixa=\"4\";", "Valor", true, "abc"},
        CasoParam{"sem_aspas_nao_e_aparado", "Valor= a b ;", "Valor", true, " a b "},
        CasoParam{"sem_aspas_ate_o_fim", "Valor=abc", "Valor", true, "abc"},
        CasoParam{"depois_de_valor_sem_aspas", "Valor=abc;Caixa=\"4\";", "Caixa", true, "4"},
        CasoParam{"aspas_sem_fim_vao_ate_o_fim", "Valor=\"abc;Caixa=1", "Valor", true, "abc;Caixa=1"},
        CasoParam{"aspas_sem_fim_escondem_o_resto", "Valor=\"abc;Caixa=1", "Caixa", false, "padrao"},
        CasoParam{"barra_no_fim_encerra", "Valor=\"abc\\", "Valor", true, "abc"},
        CasoParam{"barra_toma_o_seguinte", R"(Valor="a\"b\\c\x";)", "Valor", true, R"(a"b\cx)"},
        CasoParam{"nome_dentro_de_valor_nao_conta", "Valor=\"Caixa=\\\"9\\\";\";Caixa=\"4\";", "Caixa", true,
                  "4"},
        CasoParam{"primeiro_par_vence", "Caixa=\"1\";caixa=\"2\";", "CAIXA", true, "1"},
        CasoParam{"brancos_em_volta_do_nome", " \tCaixa \t=\"4\";", "Caixa", true, "4"},
        CasoParam{"valor_vazio", "Caixa=\"\";", "Caixa", true, ""},
        CasoParam{"nome_ausente", kTexto, "Outro", false, "padrao"},
        CasoParam{"prefixo_nao_casa", kTexto, "Cai", false, "padrao"},
        CasoParam{"sem_igual", "Caixa", "Caixa", false, "padrao"},
        CasoParam{"texto_vazio", "", "Caixa", false, "padrao"},
        CasoParam{"maiusculas_so_ascii", "AÇÃO=\"1\";", "ação", false, "padrao"}),
    [](const ::testing::TestParamInfo<CasoParam>& info) { return std::string(info.param.nome); });

TEST(Mensagem, FromStringSoMudaOsCamposAchados) {
    TMensagem mensagem = exemplo();
    // A text without pairs leaves the object as it was rather than clearing it.
    mensagem.FromString(QString());
    EXPECT_EQ(mensagem.ToString(), exemplo().ToString());

    mensagem.FromString("Tipo=\"PING\";Valor=\"PC1 - [05-04-2016]\";");
    EXPECT_EQ(mensagem.Tipo, "PING");
    EXPECT_EQ(mensagem.Valor, "PC1 - [05-04-2016]");
    // Caixa and Criado_Em are absent from the new text and keep their old values, so reading into
    // a used object mixes old and new fields.
    EXPECT_EQ(mensagem.Caixa, "4");
    EXPECT_EQ(mensagem.Criado_Em, "15/12/2026 09:30:00");

    TMensagem pong;
    // A bare word has no equals sign and so forms no pair; not even Tipo is filled in.
    pong.FromString("PONG");
    EXPECT_TRUE(pong.Tipo.isEmpty());
    EXPECT_TRUE(pong.Valor.isEmpty());
}

TEST(Mensagem, CriadoEmTemFormaFixa) {
    EXPECT_EQ(FormataCriadoEm(QDateTime(QDate(2026, 12, 15), QTime(9, 30, 0))), "15/12/2026 09:30:00");
    EXPECT_EQ(FormataCriadoEm(QDateTime(QDate(2026, 1, 5), QTime(0, 0, 0))), "05/01/2026 00:00:00");
    // Milliseconds are dropped, not rounded: 23:59:59.999 stays at 23:59:59 and does not move to
    // the next day.
    EXPECT_EQ(FormataCriadoEm(QDateTime(QDate(2026, 1, 5), QTime(23, 59, 59, 999))), "05/01/2026 23:59:59");
}

// ---------------------------------------------------------------------------------------------
// Lista "§"

struct CasoLista {
    const char* nome;
    QStringList itens;
    QString texto;
};

void PrintTo(const CasoLista& caso, std::ostream* saida) {
    *saida << caso.nome;
}

class ListaMensagens : public ::testing::TestWithParam<CasoLista> {};

// Each case is checked both ways, so texto has to be the exact form JuntaListaMensagens produces,
// not just one that can be read.
TEST_P(ListaMensagens, JuntaESepara) {
    EXPECT_EQ(JuntaListaMensagens(GetParam().itens), GetParam().texto);
    EXPECT_EQ(SeparaListaMensagens(GetParam().texto), GetParam().itens);
}

// An item is quoted when it is empty or holds a blank, a control character, a quote or the
// separator, and quotes inside it are doubled: a"b is written "a""b". Quoting the empty item tells
// a list with one empty item from a list with none.
INSTANTIATE_TEST_SUITE_P(
    Casos, ListaMensagens,
    ::testing::Values(CasoLista{"vazia", {}, ""}, CasoLista{"um_simples", {"PONG"}, "PONG"},
                      CasoLista{"um_vazio", {""}, "\"\""}, CasoLista{"dois_vazios", {"", ""}, "\"\"§\"\""},
                      CasoLista{"simples_e_com_branco", {"abc", "d e"}, "abc§\"d e\""},
                      CasoLista{"aspas_dobradas", {"a\"b"}, "\"a\"\"b\""},
                      CasoLista{"separador_no_item", {"a§b", "c"}, "\"a§b\"§c"},
                      CasoLista{"controles",
                                {"a\r\nb", "\t", QString(QChar(0))},
                                "\"a\r\nb\"§\"\t\"§\"" + QString(QChar(0)) + "\""},
                      CasoLista{"mensagens",
                                {exemplo().ToString(), "PONG", exemplo().ToString()},
                                "\"" + exemplo().ToString().replace("\"", "\"\"") + "\"§PONG§\"" +
                                    exemplo().ToString().replace("\"", "\"\"") + "\""}),
    [](const ::testing::TestParamInfo<CasoLista>& info) { return std::string(info.param.nome); });

// Texts checked only when splitting, since joining the same items would give a different text: a,
// b and c come from "a b§c" but join as "a§b§c".
struct CasoSepara {
    const char* nome;
    QString texto;
    QStringList itens;
};

void PrintTo(const CasoSepara& caso, std::ostream* saida) {
    *saida << caso.nome;
}

class SeparaLista : public ::testing::TestWithParam<CasoSepara> {};

TEST_P(SeparaLista, RegraDosReceptores) {
    EXPECT_EQ(SeparaListaMensagens(GetParam().texto), GetParam().itens);
}

// Outside quotes blanks separate items just as "§" does, but blanks beside a separator or at the
// ends add no empty item, whereas "a§§b" and "a§" do. A quote opens a quoted item only at the
// item's start: a"b stays plain text, while "ab"cd splits into ab and cd.
INSTANTIATE_TEST_SUITE_P(
    Casos, SeparaLista,
    ::testing::Values(CasoSepara{"brancos_fora_de_aspas_separam", "a b§c", {"a", "b", "c"}},
                      CasoSepara{"brancos_nas_pontas_somem", "  a§b \r\n", {"a", "b"}},
                      CasoSepara{"so_brancos", " \t ", {}},
                      CasoSepara{"brancos_em_volta_do_separador", "a § b", {"a", "b"}},
                      CasoSepara{"separador_no_fim_abre_vazio", "a§", {"a", ""}},
                      CasoSepara{"separadores_seguidos", "a§§b", {"a", "", "b"}},
                      CasoSepara{"separador_no_inicio", "§a", {"", "a"}},
                      CasoSepara{"aspas_sem_fim", "\"abc§d", {"abc§d"}},
                      CasoSepara{"texto_colado_depois_das_aspas", "\"ab\"cd§e", {"ab", "cd", "e"}},
                      CasoSepara{"aspas_no_meio_sao_texto", "a\"b§c", {"a\"b", "c"}}),
    [](const ::testing::TestParamInfo<CasoSepara>& info) { return std::string(info.param.nome); });

// ---------------------------------------------------------------------------------------------
// Configurações e envio

using EventosConfig = AmbienteIsolado;

TEST_F(EventosConfig, GrupoESenhasComPadraoOuDoTslCfg) {
    EXPECT_EQ(LeProfileGrupo(), "TurmaK7");
    EXPECT_EQ(LeSenhaManagerMonitor(), "908172");
    EXPECT_EQ(LeSenhaManagerCliente(), "96837");
    gravaBytes(pastaCfg + "/tsl.cfg",
               "ProfileGrupo=Grupo da Loja\r\nSenhaManagerMonitor=m1\r\nSenhaManagerCliente=c1\r\n");
    // The same calls now return the file's values, so the settings are not fixed by their first
    // reading.
    EXPECT_EQ(LeProfileGrupo(), "Grupo da Loja");
    EXPECT_EQ(LeSenhaManagerMonitor(), "m1");
    EXPECT_EQ(LeSenhaManagerCliente(), "c1");
}

// Base for tests that install a channel. The channel outlives the test body and may hold
// references to its local variables, so TearDown replaces it with an empty one before anything
// else is undone.
class EnvioMensagem : public AmbienteIsolado {
protected:
    void TearDown() override {
        DefineCanalEventos({});
        AmbienteIsolado::TearDown();
    }
};

TEST_F(EnvioMensagem, MandaOTextoComOTipoComoDica) {
    QString dica, texto;
    DefineCanalEventos([&](const QString& d, const QString& t) {
        dica = d;
        texto = t;
        return true;
    });
    // One second of slack on each side, since the message carries its time only in whole seconds.
    const QDateTime antes = QDateTime::currentDateTime().addSecs(-1);
    EXPECT_EQ(EnviaMensagemInterna("ATUALIZA_CAIXA", "UPD", 12, 3, 4), 0);
    const QDateTime depois = QDateTime::currentDateTime().addSecs(1);

    EXPECT_EQ(dica, "ATUALIZA_CAIXA");
    TMensagem mensagem;
    mensagem.FromString(texto);
    EXPECT_EQ(mensagem.Tipo, "ATUALIZA_CAIXA");
    EXPECT_EQ(mensagem.Valor, "UPD");
    EXPECT_EQ(mensagem.Caixa, "12");
    EXPECT_EQ(mensagem.IDUsuario_Criou, "3");
    EXPECT_EQ(mensagem.IDUsuario_Destino, "4");
    const QDateTime criado = QDateTime::fromString(mensagem.Criado_Em, "dd/MM/yyyy HH:mm:ss");
    ASSERT_TRUE(criado.isValid()) << mensagem.Criado_Em.toStdString();
    // The milliseconds of the lower bound are removed to match the text form: a bound of
    // 10:00:04.700 becomes 10:00:04.000.
    EXPECT_TRUE(criado >= antes.addMSecs(-antes.time().msec()) && criado <= depois);
    // A message the channel accepted leaves no trace in the log.
    EXPECT_TRUE(leLog(dados).isEmpty());
}

// No channel, a channel that refuses and one that throws all end in the result 0, the same as a
// delivery. The return value therefore does not reveal a lost message; the log does.
TEST_F(EnvioMensagem, DescarteEExcecaoVaoParaOLogEDevolvemZero) {
    EXPECT_EQ(EnviaMensagemInterna("NOVO_EMAIL", "1", 0, 0, 0), 0); // nenhum canal
    DefineCanalEventos([](const QString&, const QString&) { return false; });
    EXPECT_EQ(EnviaMensagemInterna("NOVA_TAREFA", "x", 0, 0, 0), 0);
    // The bool return type is spelled out because a lambda that only throws would be deduced as
    // returning void.
    DefineCanalEventos(
        [](const QString&, const QString&) -> bool { throw std::runtime_error("Socket caiu"); });
    EXPECT_EQ(EnviaMensagemInterna("PING", "PC", 0, 0, 0), 0);

    const QString log = leLog(dados);
    EXPECT_TRUE(log.contains("Mensagem NOVO_EMAIL descartada")) << log.toStdString();
    EXPECT_TRUE(log.contains("Mensagem NOVA_TAREFA descartada"));
    EXPECT_TRUE(log.contains("Socket caiu"));
}

// ---------------------------------------------------------------------------------------------
// Waiting for the pairing

namespace {

// Builds a message text with both user fields fixed at 0, so the queue tests vary only type,
// value, mailbox and time.
QString Texto(const char* tipo, const char* valor, const char* caixa, const char* criado) {
    return TMensagem{tipo, valor, caixa, "0", "0", criado}.ToString();
}

// What Esvazia hands over, as "hint:value".
QStringList Saida(TFilaPareamento& fila, int aceita = -1) {
    QStringList saida;
    fila.Esvazia([&](const QString& dica, const QString& texto) {
        // Refuses once aceita messages have been taken; the default -1 accepts everything, and 0
        // would refuse the first one.
        if (aceita >= 0 && saida.size() >= aceita)
            return false;
        TMensagem m;
        m.FromString(texto);
        saida << dica + ':' + m.Valor;
        return true;
    });
    return saida;
}

} // namespace

using FilaPareamento = AmbienteIsolado;

// In order; a message that differs only in its time is the same for the receiver and waits once,
// while two new mails of one mailbox are two items and both wait.
TEST_F(FilaPareamento, KeepsTheOrderAndJoinsOnlyMessagesThatDifferInTheirTime) {
    TFilaPareamento fila;
    EXPECT_TRUE(fila.Guarda("NOVO_EMAIL", Texto("NOVO_EMAIL", "10", "4", "01/02/2026 10:00:00")));
    EXPECT_TRUE(
        fila.Guarda("ENVIOU_EMAIL_SAIDA", Texto("ENVIOU_EMAIL_SAIDA", "7", "4", "01/02/2026 10:00:01")));
    // Differs from the first message only in its seconds, so it is not added and the result is
    // false.
    EXPECT_FALSE(fila.Guarda("NOVO_EMAIL", Texto("NOVO_EMAIL", "10", "4", "01/02/2026 10:00:05")));
    // Another value, and on the next line another mailbox, make separate messages. Five calls with
    // one joined leave four waiting.
    EXPECT_TRUE(fila.Guarda("NOVO_EMAIL", Texto("NOVO_EMAIL", "11", "4", "01/02/2026 10:00:05")));
    EXPECT_TRUE(fila.Guarda("NOVO_EMAIL", Texto("NOVO_EMAIL", "10", "5", "01/02/2026 10:00:05")));
    EXPECT_EQ(fila.Tamanho(), 4);
    EXPECT_EQ(Saida(fila),
              (QStringList{"NOVO_EMAIL:10", "ENVIOU_EMAIL_SAIDA:7", "NOVO_EMAIL:11", "NOVO_EMAIL:10"}));
    EXPECT_TRUE(fila.Vazia());
    // Sent, it may wait again.
    EXPECT_TRUE(fila.Guarda("NOVO_EMAIL", Texto("NOVO_EMAIL", "10", "4", "01/02/2026 10:00:09")));
}

// A refused send stops the emptying: that message and the later ones keep waiting, in order.
TEST_F(FilaPareamento, ARefusedSendLeavesItAndTheLaterOnesWaiting) {
    TFilaPareamento fila;
    for (const char* valor : {"1", "2", "3"})
        fila.Guarda("NOVO_EMAIL", Texto("NOVO_EMAIL", valor, "4", "01/02/2026 10:00:00"));
    // "1" is taken and "2" refused, which ends the run before "3" is offered.
    EXPECT_EQ(Saida(fila, 1), QStringList{"NOVO_EMAIL:1"});
    EXPECT_EQ(fila.Tamanho(), 2);
    // The refused message still counts as waiting, so storing it again is rejected as a duplicate.
    EXPECT_FALSE(fila.Guarda("NOVO_EMAIL", Texto("NOVO_EMAIL", "2", "4", "01/02/2026 10:00:00")));
    EXPECT_EQ(Saida(fila), (QStringList{"NOVO_EMAIL:2", "NOVO_EMAIL:3"}));
}

// Past its limit the oldest message goes, and the log says so.
TEST_F(FilaPareamento, PastItsLimitTheOldestGoesToTheLog) {
    // With room for two, storing "3" pushes out "1" and leaves "2" and "3".
    TFilaPareamento fila(2);
    for (const char* valor : {"1", "2", "3"})
        fila.Guarda("NOVO_EMAIL", Texto("NOVO_EMAIL", valor, "4", "01/02/2026 10:00:00"));
    EXPECT_EQ(fila.Tamanho(), 2);
    const QString log = leLog(dados);
    EXPECT_TRUE(log.contains("Mensagem NOVO_EMAIL descartada: 2 mensagens já esperavam o pareamento."))
        << log.toStdString();
    // The dropped one may wait again.
    EXPECT_TRUE(fila.Guarda("NOVO_EMAIL", Texto("NOVO_EMAIL", "1", "4", "01/02/2026 10:00:00")));
    // Taking "1" back in filled the queue past its limit again, so this time "2" was dropped and
    // "1" stands last.
    EXPECT_EQ(Saida(fila), (QStringList{"NOVO_EMAIL:3", "NOVO_EMAIL:1"}));
}
