// The screens' free helpers: subject and ticket-tag cleaning (tables), the mailboxes a user sees,
// the canned-answer use counter, the screen being viewed in the session row, and a screen that
// opens only with the access right, and the log viewer's clean-up.
#include "cliente_teste.h"

#include "client/logic/untBaseLogica.h"
#include "client/logic/untLogsLogica.h"
#include "model/dbLogs.h"
#include "model/dbRespostasProntas.h"
#include "model/dbUsuariosLogados.h"

#include "client/pedidos_em_trabalho.h"

#include <gtest/gtest.h>

namespace {

// One table row: the case's name, the text given and the text expected, both in UTF-8, so the
// tests convert them with fromUtf8.
struct CasoTexto {
    const char* nome;
    const char* entrada;
    const char* saida;
};
// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// CasoTexto. Failures then show the case's name instead of raw bytes.
void PrintTo(const CasoTexto& c, std::ostream* os) {
    *os << c.nome;
}

// Two classes with nothing of their own, so that each test runs with its own table and not with
// the other's.
class PrefixosResposta : public ::testing::TestWithParam<CasoTexto> {};
class Protocolos : public ::testing::TestWithParam<CasoTexto> {};

// GoogleTest takes only letters, digits and underscores in these names and wants no repeats within
// a suite, hence names such as "NaoEhMarca".
std::string NomeCaso(const ::testing::TestParamInfo<CasoTexto>& i) {
    return i.param.nome;
}

} // namespace

TEST_P(PrefixosResposta, OnlyAtTheStartRepeatedly) {
    EXPECT_EQ(TiraPrefixosResposta(QString::fromUtf8(GetParam().entrada)),
              QString::fromUtf8(GetParam().saida));
}

// In "Dois", taking "Res:" leaves " RE: Pedido", and taking "RE:" leaves both spaces, "  Pedido":
// blanks are skipped over but kept. "Resumo" stays because a prefix needs its colon, and upper or
// lower case makes no difference.
INSTANTIATE_TEST_SUITE_P(Casos, PrefixosResposta,
                         ::testing::Values(CasoTexto{"Dois", "Res: RE: Pedido", "  Pedido"},
                                           CasoTexto{"Minusculas", "re:res:Pedido", "Pedido"},
                                           CasoTexto{"NoMeio", "Pedido RE: nota", "Pedido RE: nota"},
                                           CasoTexto{"Palavra", "Resumo do mês", "Resumo do mês"},
                                           CasoTexto{"Vazio", "", ""}, CasoTexto{"SoPrefixo", "RE:", ""}),
                         NomeCaso);

TEST_P(Protocolos, TagsAtTheFirstBraceOnly) {
    EXPECT_EQ(TiraProtocolos(QString::fromUtf8(GetParam().entrada), false),
              QString::fromUtf8(GetParam().saida));
}

// In "DuasMarcas" the first tag goes, the next one then holds the first brace and goes too, and "
// Pedido" is left. In "NaoEhMarca" the first brace opens no tag, so the search stops and the real
// tag after it stays.
INSTANTIATE_TEST_SUITE_P(
    Casos, Protocolos,
    ::testing::Values(CasoTexto{"DuasMarcas", "{ABC-12345} {XYZ-54321}Pedido", " Pedido"},
                      CasoTexto{"NaoEhMarca", "{abc} {ABC-12345}", "{abc} {ABC-12345}"},
                      CasoTexto{"NoMeio", "Pedido {ABC-12345}", "Pedido "},
                      CasoTexto{"Curta", "{ABC", "{ABC"}, CasoTexto{"SemMarca", "Pedido", "Pedido"}),
    NomeCaso);

// With true, the last seven characters go as well: "123-456" leaves "Maria Silva " with its space.
// "Ana" has only three and stays whole. In the last text the tag and the seven digits are all
// there is, so nothing remains.
TEST(TiraProtocolosLimpaNome, CutsSevenCharactersOnlyFromATextThatHasThem) {
    EXPECT_EQ(TiraProtocolos(QStringLiteral("Maria Silva 123-456"), true), QStringLiteral("Maria Silva "));
    EXPECT_EQ(TiraProtocolos(QStringLiteral("Ana"), true), QStringLiteral("Ana"));
    EXPECT_EQ(TiraProtocolos(QStringLiteral("{ABC-12345}1234567"), true), QString());
}

namespace {

// A server and an agent logged on as administrator. The tests write rows through admin, a
// connection apart from the agent's, and change the agent's session in memory to play other users
// and rights.
class BaseLogicaTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        agente = NovoAdministrador(QStringLiteral("PC1"));
    }
    qint64 Caixa(const QString& nome, const QString& grupo) {
        TSQLCaixas c;
        c.Nome = nome;
        c.Grupo = grupo;
        return admin->add(c, true, false);
    }
    // Reads the rows in the order the query gives them, so a test can check the sorting as well.
    QStringList Nomes(TSQLCaixas& c) {
        QStringList n;
        while (c.fillOne())
            n << c.Nome;
        return n;
    }
    std::unique_ptr<Agente> agente;
};

} // namespace

TEST_F(BaseLogicaTeste, MailboxesByGroupForAdministratorsAndByListForAgents) {
    // The mailboxes are added as B, A, Z, so the expected Z, A, B can only come from sorting by
    // group and then by name.
    const qint64 b = Caixa(QStringLiteral("B"), QStringLiteral("2"));
    const qint64 a = Caixa(QStringLiteral("A"), QStringLiteral("2"));
    const qint64 z = Caixa(QStringLiteral("Z"), QStringLiteral("1"));
    ASSERT_GT(z, 0);
    auto todas = PegaCaixasUsuario(agente->sessao);
    EXPECT_EQ(Nomes(*todas), (QStringList{"Z", "A", "B"}));

    // Only the session in memory changes; the user's row in the database is still an
    // administrator's.
    agente->sessao.UsuarioAtivo->Administrador = false;
    agente->sessao.GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
    // Each ID stands between dots. Z is left out of the list and must not come back.
    agente->sessao.GrupoAcessoAtivo->AcessaCaixas = QStringLiteral(".%1.%2.").arg(b).arg(a);
    auto doGrupo = PegaCaixasUsuario(agente->sessao);
    QStringList n = Nomes(*doGrupo);
    // The order is not checked for an agent, so the names are sorted before comparing.
    n.sort();
    EXPECT_EQ(n, (QStringList{"A", "B"}));

    // An empty list means no mailbox, not all of them.
    agente->sessao.GrupoAcessoAtivo->AcessaCaixas.clear();
    auto nenhuma = PegaCaixasUsuario(agente->sessao);
    EXPECT_TRUE(Nomes(*nenhuma).isEmpty());
}

TEST_F(BaseLogicaTeste, AnswerUseIsCountedPerUser) {
    TSQLRespostasProntas r;
    r.Descricao = QStringLiteral("Boas-vindas");
    r.Texto = QStringLiteral("Olá!");
    const qint64 id = admin->add(r, true, false);
    ASSERT_GT(id, 0);
    RegistraUsoResposta(agente->sessao, id);
    RegistraUsoResposta(agente->sessao, id);
    orm::ResultTable t = PegaRespostasMaisUsadas(agente->sessao);
    // Two uses of the same answer make one row with a count of 2, not two rows.
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.value(0, t.columnIndex(u"ID")).toLongLong(), id);
    EXPECT_EQ(t.value(0, t.columnIndex(u"Qtde")).toLongLong(), 2);
    EXPECT_EQ(t.value(0, t.columnIndex(u"Nome")).toString(), QStringLiteral("Boas-vindas"));
    EXPECT_EQ(t.value(0, t.columnIndex(u"Texto")).toString(), QStringLiteral("Olá!"));

    // Another user's counter starts apart.
    agente->sessao.UsuarioAtivo->ID = 8;
    EXPECT_EQ(PegaRespostasMaisUsadas(agente->sessao).rowCount(), 0);
}

TEST_F(BaseLogicaTeste, TheSessionRowNamesTheScreenAndScreensNeedTheRight) {
    // The session row is made by hand, and its ID given to the session, so that the title has a
    // known row to go to.
    TSQLUsuariosLogados s;
    s.IDUsuario = int(agente->sessao.IDUsuario());
    const qint64 id = admin->add(s, true, false);
    ASSERT_GT(id, 0);
    agente->sessao.IDSessao = id;
    EXPECT_TRUE(SetaVisualizando(agente->sessao, QStringLiteral("Assinaturas")));
    TSQLUsuariosLogados lida;
    ASSERT_TRUE(admin->retrieve(lida, id));
    EXPECT_EQ(lida.Visualizando, QStringLiteral("Assinaturas"));

    // The screens write it in a job, one request that changes only the title: the version written
    // meanwhile by another connection stays.
    lida.Versao = QStringLiteral("9.9");
    // This other connection changes the version after the session row was made. If the title's job
    // wrote the whole row back from an older copy, "9.9" would be lost.
    ASSERT_TRUE(admin->update(lida));
    {
        TTituloSessao titulo(agente->sessao);
        titulo.Seta(QStringLiteral("Usuários"));
        // Two titles in quick succession: the later one has to be what stays in the row. Espera
        // lets the jobs finish before it is read.
        titulo.Seta(QStringLiteral("Tickets"));
        ASSERT_TRUE(titulo.Trabalhos().Espera());
    }
    ASSERT_TRUE(admin->retrieve(lida, id));
    EXPECT_EQ(lida.Visualizando, QStringLiteral("Tickets"));
    EXPECT_EQ(lida.Versao, QStringLiteral("9.9"));
    // A session row that is gone: not written, nothing else happens.
    agente->sessao.IDSessao = id + 1000;
    EXPECT_FALSE(SetaVisualizando(agente->sessao, QStringLiteral("Nada")));
    agente->sessao.IDSessao = id;

    TRegistroTelas telas;
    int criadas = 0;
    // The function makes the screen, and criadas counts how often it is called: not at all without
    // the right, and once however many times the screen is opened.
    telas.Registra(4, [&criadas] {
        ++criadas;
        return new QObject;
    });
    agente->sessao.UsuarioAtivo->Administrador = false;
    agente->sessao.GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
    // "<14@1000>" contains "4@1000>", so a search without the opening "<" would wrongly find
    // screen 4 in it.
    agente->sessao.GrupoAcessoAtivo->AcessaTelas = QStringLiteral("<14@1000>");
    EXPECT_EQ(PegaFormTela(agente->sessao, telas, 4), nullptr);
    EXPECT_EQ(criadas, 0);
    agente->sessao.GrupoAcessoAtivo->AcessaTelas = QStringLiteral("<4@1000>");
    QObject* tela = PegaFormTela(agente->sessao, telas, 4);
    ASSERT_NE(tela, nullptr);
    EXPECT_EQ(PegaFormTela(agente->sessao, telas, 4), tela);
    EXPECT_EQ(criadas, 1);
    // Number 9 is neither registered nor among the rights; the answer is null.
    EXPECT_EQ(PegaFormTela(agente->sessao, telas, 9), nullptr);
    // The screen was created without a parent, so the test deletes it.
    delete tela;
}

namespace {
// The log viewer reads and deletes by job, as its window asks: ask, wait, answer.
bool Carrega(TLogs& l) {
    // The request starts inside the lambda, and the call waits for the answer that Carregou
    // brings. An answer that does not come counts as a failure, the same as one that is not Ok.
    const auto r = PedeEEspera(l, &TLogs::Carregou, [&l] { l.CarregaAsync(); });
    return r && r->Ok();
}
bool Limpa(TLogs& l) {
    // LimpaAsync has to say that it started; the result of the deletion itself comes with Limpou.
    const auto r = PedeEEspera(l, &TLogs::Limpou, [&l] { EXPECT_TRUE(l.LimpaAsync()); });
    return r && r->Ok();
}
} // namespace

TEST_F(BaseLogicaTeste, TheLogViewerDeletesOnlyTheRowsItShowed) {
    // The date is fixed, so the viewer's first line can be compared letter by letter.
    const auto loga = [this](const QString& texto) {
        TSQLLogs l;
        l.Texto = texto;
        l.DataHora = orm::toDayCount(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
        return admin->add(l, true, false);
    };
    TLogs vazio(agente->sessao);
    ASSERT_TRUE(Carrega(vazio));
    EXPECT_FALSE(vazio.MostraTela());

    ASSERT_GT(loga(QStringLiteral("Falha no envio")), 0);
    TLogs logs(agente->sessao);
    ASSERT_TRUE(Carrega(logs));
    EXPECT_TRUE(logs.MostraTela());
    // Each log takes three lines: the time, with dots between hour, minute and second, then the
    // text, then 49 dashes.
    EXPECT_EQ(logs.Linhas(),
              (QStringList{"04/03/2026 05.06.07", "Falha no envio", QString(49, QLatin1Char('-'))}));

    // A row written while the viewer is open stays for the next time.
    const qint64 nova = loga(QStringLiteral("Outra falha"));
    ASSERT_TRUE(Limpa(logs));
    // A count that fails gives -1 and cannot pass for 1. One row is left in all, and the next
    // check shows that it is the new one.
    EXPECT_EQ(admin->count(TSQLLogs::Def(), QString(), {}).value_or(-1), 1);
    EXPECT_EQ(admin->count(TSQLLogs::Def(), QStringLiteral("ID=?"), {nova}).value_or(-1), 1);
}
