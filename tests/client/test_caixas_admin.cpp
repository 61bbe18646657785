// The mailbox register and its batch change against the real server process, with a second agent
// on the server's relay listening: defaults of a new mailbox, the survey-days text, the provider
// presets, "Duplicar", the groups list, and "ATUALIZA_CAIXA" sent only after a save that stored
// the row or a delete that happened; the batch written all or nothing, one "UPD" per changed
// mailbox afterwards. Failures are real: a trigger in the database refuses chosen updates.
#include "client/pedidos_em_trabalho.h"
#include "cliente_teste.h"

#include "client/cases/logic/untCaixasLogica.h"
#include "client/cases/logic/untCaixas_AlteracaoEmLoteLogica.h"
#include "client/email/logic/untTestaPOP3Logica.h"
#include "common/untComInt_Comum.h"
#include "model/dbCaixas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// ----------------------------------------------------------------------------------------------
// Pure rules

struct CasoDias {
    const char* nome;
    QList<bool> dias;
    const char* texto;
};
void PrintTo(const CasoDias& c, std::ostream* os) {
    *os << c.nome;
}
class DiasPesquisa : public ::testing::TestWithParam<CasoDias> {};

TEST_P(DiasPesquisa, DaysAndTextRoundTrip) {
    const CasoDias& c = GetParam();
    EXPECT_EQ(DiasParaTexto(c.dias), QLatin1String(c.texto));
    EXPECT_EQ(TextoParaDias(QLatin1String(c.texto)),
              (QList<bool>{c.dias} << QList<bool>(7 - c.dias.size(), false)));
}

INSTANTIATE_TEST_SUITE_P(
    Casos, DiasPesquisa,
    ::testing::Values(CasoDias{"MondayAndFriday", {false, true, false, false, false, true, false}, "0100010"},
                      CasoDias{"None", {false, false, false, false, false, false, false}, "0000000"},
                      CasoDias{"All", {true, true, true, true, true, true, true}, "1111111"}),
    [](const auto& i) { return std::string(i.param.nome); });

TEST(DiasPesquisaTexto, AShortOrStrangeTextChecksOnlyItsOnes) {
    EXPECT_EQ(TextoParaDias(QStringLiteral("1")),
              (QList<bool>{true, false, false, false, false, false, false}));
    EXPECT_EQ(TextoParaDias(QString()), QList<bool>(7, false));
    EXPECT_EQ(TextoParaDias(QStringLiteral("x1y1")),
              (QList<bool>{false, true, false, true, false, false, false}));
    // Missing days of a short list are unchecked in the text.
    EXPECT_EQ(DiasParaTexto({true}), QStringLiteral("1000000"));
}

TEST(ExemploChatTexto, ShowsTheLiveZillaSample) {
    const QStringList linhas = ExemploChat(cheLiveZilla, QDate(2026, 3, 5)).split(u'\n');
    ASSERT_EQ(linhas.size(), 12);
    EXPECT_EQ(linhas[1], QStringLiteral("Atendimento da Sua Empresa Chat Transcript"));
    EXPECT_EQ(linhas[3], QStringLiteral("Date: Fri, 05 Mar 2026 12:35:50 +0000"));
    EXPECT_EQ(linhas[4], QString(61, u'-'));
    EXPECT_EQ(linhas[10], QStringLiteral("Chat Reference Number: 00001"));
}

// ----------------------------------------------------------------------------------------------
// Against the server, with a listener on the relay

class CaixasAdminTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        // Updates the database refuses: a mailbox renamed "Recusada", and a new group for "Trava".
        {
            auto db = s->abreBanco();
            db->createMissingTables();
            ASSERT_TRUE(db->executeAll(QStringLiteral(
                "CREATE TRIGGER recusa_caixa BEFORE UPDATE ON Caixas WHEN NEW.Nome = 'Recusada' "
                "BEGIN SELECT RAISE(ABORT, 'caixa recusada'); END;"
                "CREATE TRIGGER trava_grupo BEFORE UPDATE ON Caixas WHEN OLD.Nome = 'Trava' AND "
                "NEW.Grupo <> OLD.Grupo BEGIN SELECT RAISE(ABORT, 'grupo travado'); END;")));
        }
        IniciaServidor();
        ponte->responde = [this](const QString& texto) {
            if (texto.startsWith(QStringLiteral("Confirma")))
                return confirma ? IDYES : IDNO;
            return IDOK;
        };
        admin1 = NovoAdministrador(QStringLiteral("ATEND1"));
        ouvinte = NovoAgente(QStringLiteral("OUVINTE"));
        LigaEventos(*admin1);
        LigaEventos(*ouvinte);
        ouvinte->eventos->TrataMensagem = [this](const QString& t) {
            TMensagem m;
            m.FromString(t);
            if (m.Tipo == TipoMensagem::ATUALIZA_CAIXA)
                avisos << m.Valor + u' ' + m.Caixa;
        };
        ASSERT_TRUE(
            Espera([&] { return admin1->eventos->isConnected() && ouvinte->eventos->isConnected(); }));
        DefineModuloDados(admin1->dm.get());
    }

    qint64 CriaCaixa(const QString& nome, const QString& grupo = QString()) {
        TSQLCaixas c;
        c.Nome = nome;
        c.Grupo = grupo;
        c.Email = nome.toLower() + QStringLiteral("@empresa.com.br");
        c.POP3_Ativo = true;
        return admin->add(c, true, false);
    }
    std::unique_ptr<TSQLCaixas> Le(qint64 id) {
        auto c = std::make_unique<TSQLCaixas>();
        EXPECT_TRUE(admin->retrieve(*c, id));
        return c;
    }
    bool Avisou(const QString& aviso) {
        return Espera([&] { return avisos.contains(aviso); });
    }
    bool Perguntou(const QString& texto) const { return ponte->textos.contains(texto); }

    std::unique_ptr<Agente> admin1, ouvinte;
    QStringList avisos;
    bool confirma = true;
};

} // namespace

TEST_F(CaixasAdminTeste, ANewMailboxStartsWithTheDefaultsAndItsSaveIsAnnounced) {
    TCadastro c(admin1->sessao, IDTelaCaixas);
    ASSERT_TRUE(c.SetaTabela(QStringLiteral("Caixas")));
    TCaixasLogica l(admin1->sessao, c);
    int pastas = 0;
    l.AtualizaPastasEmails = [&] { ++pastas; };

    ASSERT_TRUE(l.Insere());
    EXPECT_EQ(c.Valor(QStringLiteral("TipoDistribuicao")).toString(), QStringLiteral("tdNenhuma"));
    EXPECT_EQ(c.Valor(QStringLiteral("POP3_SSLTipo")).toInt(), 0);
    EXPECT_EQ(c.Valor(QStringLiteral("SMTP_SSLTipo")).toInt(), 0);
    EXPECT_TRUE(c.Valor(QStringLiteral("POP3_DeixaCopiaEmailServidor")).toBool());
    EXPECT_EQ(l.Dias(), QList<bool>(7, false));

    // "Duplicar" on the unsaved new row does nothing.
    EXPECT_FALSE(l.Duplica());
    EXPECT_EQ(c.Estado(), TEstadoCadastro::Inserindo);

    c.SetaValor(QStringLiteral("Nome"), QStringLiteral("Suporte"));
    c.SetaValor(QStringLiteral("Grupo"), QStringLiteral("Atendimento"));
    c.SetaValor(QStringLiteral("POP3_Senha"), QStringLiteral("segredo"));
    ASSERT_TRUE(l.SetaDias({false, true, false, false, false, true, false}));
    ASSERT_TRUE(l.Salva());
    const qint64 id = c.IDAtual();
    ASSERT_GT(id, 0);
    EXPECT_TRUE(Avisou(QStringLiteral("UPD %1").arg(id))) << avisos.join(u',').toStdString();
    EXPECT_EQ(pastas, 1);
    const auto gravada = Le(id);
    EXPECT_EQ(gravada->Auditoria_DiasEnvio, QStringLiteral("0100010"));
    EXPECT_TRUE(gravada->POP3_DeixaCopiaEmailServidor);
    EXPECT_EQ(gravada->POP3_Senha, QStringLiteral("segredo"));
    // A group typed for the first time is in the list after the save.
    EXPECT_TRUE(l.Grupos().contains(QStringLiteral("Atendimento")));

    // "Duplicar" copies every field but the ID into an unsaved row; the mailbox password, which
    // the server never gives back to an agent's session, is not among them (it is typed again).
    ASSERT_TRUE(l.Duplica());
    EXPECT_EQ(c.Estado(), TEstadoCadastro::Inserindo);
    EXPECT_EQ(c.Valor(QStringLiteral("ID")).toLongLong(), 0);
    EXPECT_EQ(c.Valor(QStringLiteral("Nome")).toString(), QStringLiteral("Suporte"));
    EXPECT_EQ(c.Valor(QStringLiteral("Auditoria_DiasEnvio")).toString(), QStringLiteral("0100010"));
    EXPECT_NE(c.Valor(QStringLiteral("POP3_Senha")).toString(), QStringLiteral("segredo"));
    EXPECT_EQ(admin->count(TSQLCaixas::Def(), QString(), {}).value_or(-1), 1);
}

// The register reads its rows as lists: a stored password shows as the mark (that one is set, never
// which), a save with the mark untouched keeps it, a typed one replaces it; "Testar" with the mark
// asks for the password instead of trying the mark as one.
TEST_F(CaixasAdminTeste, TheRegisterShowsThatAPasswordIsSetAndASaveKeepsIt) {
    TSQLCaixas nova;
    nova.Nome = QStringLiteral("Vendas");
    nova.POP3_Senha = QStringLiteral("segredo");
    const qint64 id = admin->add(nova, true, false);
    ASSERT_GT(id, 0);
    TCadastro c(admin1->sessao, IDTelaCaixas);
    ASSERT_TRUE(c.SetaTabela(QStringLiteral("Caixas")));
    TCaixasLogica l(admin1->sessao, c);
    ASSERT_TRUE(c.Navega(id));
    EXPECT_EQ(c.Valor(QStringLiteral("POP3_Senha")).toString(), MarcaSenhaDefinida);
    EXPECT_TRUE(c.Valor(QStringLiteral("SMTP_Senha")).toString().isEmpty());

    c.SetaValor(QStringLiteral("Nome"), QStringLiteral("Vendas e Compras"));
    ASSERT_TRUE(l.Salva());
    EXPECT_EQ(Le(id)->POP3_Senha, QStringLiteral("segredo"));
    EXPECT_EQ(Le(id)->Nome, QStringLiteral("Vendas e Compras"));
    EXPECT_EQ(c.Valor(QStringLiteral("POP3_Senha")).toString(), MarcaSenhaDefinida);

    TTestaPOP3 pop3;
    pop3.Host = QStringLiteral("127.0.0.1");
    pop3.Porta = QStringLiteral("1");
    pop3.Senha = c.Valor(QStringLiteral("POP3_Senha")).toString();
    pop3.Conectar();
    EXPECT_TRUE(pop3.Terminado());
    EXPECT_EQ(pop3.Rotulo(), QStringLiteral("Falha: ") + TextoDigiteASenha());

    c.SetaValor(QStringLiteral("POP3_Senha"), QStringLiteral("outro segredo"));
    c.SetaValor(QStringLiteral("SMTP_Senha"), QStringLiteral("do envio"));
    ASSERT_TRUE(l.Salva());
    EXPECT_EQ(Le(id)->POP3_Senha, QStringLiteral("outro segredo"));
    EXPECT_EQ(Le(id)->SMTP_Senha, QStringLiteral("do envio"));
    EXPECT_EQ(c.Valor(QStringLiteral("SMTP_Senha")).toString(), MarcaSenhaDefinida);
}

TEST_F(CaixasAdminTeste, AFailedSaveAndADeclinedDeleteAnnounceNothing) {
    const qint64 a = CriaCaixa(QStringLiteral("Vendas"));
    const qint64 b = CriaCaixa(QStringLiteral("Compras"));
    TCadastro c(admin1->sessao, IDTelaCaixas);
    ASSERT_TRUE(c.SetaTabela(QStringLiteral("Caixas")));
    TCaixasLogica l(admin1->sessao, c);
    ASSERT_EQ(c.IDAtual(), a);

    // The server refuses the update: no message to the monitor, the row stays in editing.
    ASSERT_TRUE(c.SetaValor(QStringLiteral("Nome"), QStringLiteral("Recusada")));
    EXPECT_FALSE(l.Salva());
    EXPECT_TRUE(c.EmEdicao());
    EXPECT_EQ(Le(a)->Nome, QStringLiteral("Vendas"));
    confirma = true;
    ASSERT_TRUE(c.Cancela());

    // Declined confirmation: nothing deleted, nothing sent.
    confirma = false;
    EXPECT_FALSE(l.Apaga());
    EXPECT_EQ(admin->count(TSQLCaixas::Def(), QString(), {}).value_or(-1), 2);

    // A save that stores, then a delete that happens: exactly these two reach the listener, in order.
    ASSERT_TRUE(c.Navega(b));
    ASSERT_TRUE(c.SetaValor(QStringLiteral("Nome"), QStringLiteral("Compras 2")));
    ASSERT_TRUE(l.Salva());
    confirma = true;
    ASSERT_TRUE(l.Apaga());
    ASSERT_TRUE(Avisou(QStringLiteral("DEL %1").arg(b)));
    EXPECT_EQ(avisos, (QStringList{QStringLiteral("UPD %1").arg(b), QStringLiteral("DEL %1").arg(b)}));
}

TEST_F(CaixasAdminTeste, PresetsFillPortsSslAndHosts) {
    CriaCaixa(QStringLiteral("Vendas"));
    TCadastro c(admin1->sessao, IDTelaCaixas);
    ASSERT_TRUE(c.SetaTabela(QStringLiteral("Caixas")));
    TCaixasLogica l(admin1->sessao, c);
    struct Esperado {
        const char* nome;
        int ssl;
        const char* pop3;
        const char* smtp;
        bool hosts;
    };
    const Esperado casos[] = {
        {"GMAIL", 1, "995", "465", true},   {"Padrão", 0, "110", "587", false},
        {"YAHOO", 1, "995", "465", true},   {"LOCAWEB", 0, "110", "587", false},
        {"OUTLOOK", 1, "995", "465", true}, {"LIVE, HOTMAIL, MSN", 1, "995", "465", true},
    };
    for (const Esperado& e : casos) {
        const QString nome = QString::fromUtf8(e.nome);
        c.SetaValor(QStringLiteral("SMTP_RequerAuth"), false);
        c.SetaValor(QStringLiteral("SMTP_LogonSeguro"), false);
        ASSERT_TRUE(l.AplicaPadrao(nome)) << e.nome;
        EXPECT_TRUE(c.EmEdicao());
        EXPECT_EQ(c.Valor(QStringLiteral("POP3_SSLTipo")).toInt(), e.ssl) << e.nome;
        EXPECT_EQ(c.Valor(QStringLiteral("SMTP_SSLTipo")).toInt(), e.ssl) << e.nome;
        EXPECT_EQ(c.Valor(QStringLiteral("POP3_Porta")).toString(), QLatin1String(e.pop3)) << e.nome;
        EXPECT_EQ(c.Valor(QStringLiteral("SMTP_Porta")).toString(), QLatin1String(e.smtp)) << e.nome;
        EXPECT_TRUE(c.Valor(QStringLiteral("SMTP_RequerAuth")).toBool()) << e.nome;
        EXPECT_TRUE(c.Valor(QStringLiteral("SMTP_LogonSeguro")).toBool()) << e.nome;
        EXPECT_EQ(!c.Valor(QStringLiteral("POP3_Host")).toString().isEmpty(), e.hosts) << e.nome;
        EXPECT_EQ(!c.Valor(QStringLiteral("SMTP_Host")).toString().isEmpty(), e.hosts) << e.nome;
    }
    EXPECT_FALSE(l.AplicaPadrao(QStringLiteral("Desconhecido")));
}

TEST_F(CaixasAdminTeste, ABatchIsOneWriteAnnouncedPerChangedMailbox) {
    const qint64 a = CriaCaixa(QStringLiteral("Vendas"), QStringLiteral("Comercial"));
    const qint64 b = CriaCaixa(QStringLiteral("Compras"));
    const qint64 t = CriaCaixa(QStringLiteral("Trava"), QStringLiteral("Fixo"));
    const qint64 d = CriaCaixa(QStringLiteral("Diretoria"), QStringLiteral("Comercial"));

    TAlteracaoEmLoteCaixas lote(admin1->sessao);
    Carrega(lote);
    ASSERT_EQ(lote.Caixas().size(), 4);
    EXPECT_EQ(lote.Grupos(), (QStringList{QStringLiteral("Comercial"), QStringLiteral("Fixo")}));

    // A failure in one row: no success text and no mailbox changed, nothing announced.
    lote.MarcaTodas(true);
    lote.LigaGrupo = true;
    lote.Grupo = QStringLiteral("Novo");
    lote.LigaEmail = true;
    EXPECT_FALSE(Aplica(lote));
    EXPECT_FALSE(Perguntou(QStringLiteral("Alterações salvas com sucesso !!")));
    for (qint64 id : {a, b, t, d}) {
        EXPECT_TRUE(Le(id)->POP3_Ativo) << id;
        EXPECT_NE(Le(id)->Grupo, QStringLiteral("Novo")) << id;
    }

    // Without "Trava": every checked mailbox changes in one write, one "UPD" each.
    for (TCaixaLote& c : lote.Caixas())
        c.Marcada = c.ID != t && c.ID != d;
    lote.LigaPesquisa = true;
    lote.EnviaPesquisa = false;
    lote.Dias = {true, false, false, false, false, false, true};
    lote.Intervalo = 3;
    lote.LigaDistribuicao = true;
    lote.Distribuicao = 2;
    ASSERT_TRUE(Aplica(lote));
    EXPECT_TRUE(Perguntou(QStringLiteral("Alterações salvas com sucesso !!")));
    EXPECT_THAT(lote.Alteradas(), ::testing::UnorderedElementsAre(a, b));
    for (qint64 id : {a, b}) {
        const auto c = Le(id);
        EXPECT_EQ(c->Grupo, QStringLiteral("Novo"));
        EXPECT_FALSE(c->POP3_Ativo);
        EXPECT_FALSE(c->SMTP_Ativo);
        EXPECT_FALSE(c->EnviaAuditoria);
        EXPECT_EQ(c->Auditoria_DiasEnvio, QStringLiteral("1000001"));
        EXPECT_EQ(c->Auditoria_Intervalo, 3);
        EXPECT_EQ(c->TipoDistribuicao, tdFila);
    }
    EXPECT_EQ(Le(d)->Grupo, QStringLiteral("Comercial"));
    EXPECT_TRUE(Le(d)->POP3_Ativo);
    ASSERT_TRUE(Avisou(QStringLiteral("UPD %1").arg(a)) && Avisou(QStringLiteral("UPD %1").arg(b)));

    // With only the group switched on, an empty text empties the group of each checked mailbox.
    ponte->textos.clear();
    lote.LigaPesquisa = lote.LigaEmail = lote.LigaDistribuicao = false;
    lote.Grupo.clear();
    ASSERT_TRUE(Aplica(lote));
    EXPECT_EQ(Le(a)->Grupo, QString());
    EXPECT_EQ(lote.Alteradas().size(), 2);
    ASSERT_TRUE(Espera([&] { return avisos.size() >= 4; }));
    EXPECT_EQ(avisos.size(), 4) << avisos.join(u',').toStdString();
}

TEST_F(CaixasAdminTeste, ABatchNeedsTheAlterRightOnTheMailboxScreen) {
    const qint64 a = CriaCaixa(QStringLiteral("Vendas"));
    admin1->sessao.UsuarioAtivo->Administrador = false;
    admin1->sessao.GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
    admin1->sessao.GrupoAcessoAtivo->AcessaTelas = QStringLiteral("<3@1000>");
    TAlteracaoEmLoteCaixas lote(admin1->sessao);
    Carrega(lote);
    lote.MarcaTodas(true);
    lote.LigaEmail = true;
    EXPECT_FALSE(Aplica(lote));
    EXPECT_TRUE(Perguntou(QStringLiteral("Seu usuário não tem permissão para editar os registros!")));
    EXPECT_TRUE(Le(a)->POP3_Ativo);

    admin1->sessao.GrupoAcessoAtivo->AcessaTelas = QStringLiteral("<3@1010>");
    EXPECT_TRUE(Aplica(lote));
    EXPECT_FALSE(Le(a)->POP3_Ativo);
}

TEST_F(CaixasAdminTeste, WithJobsTheAnnouncementsFollowOnlyTheSaveAndDeleteThatHappened) {
    const qint64 a = CriaCaixa(QStringLiteral("Vendas"), QStringLiteral("Comercial"));
    TCadastro c(admin1->sessao, IDTelaCaixas);
    TCaixasLogica l(admin1->sessao, c);
    c.UsaTrabalhos(&l.Trabalhos());
    int pastas = 0;
    l.AtualizaPastasEmails = [&] { ++pastas; };
    l.CarregaGruposAsync();
    ASSERT_TRUE(c.SetaTabela(QStringLiteral("Caixas")));
    ASSERT_TRUE(l.Trabalhos().Espera());
    ASSERT_EQ(c.IDAtual(), a);
    EXPECT_EQ(l.Grupos(), QStringList{QStringLiteral("Comercial")});

    // Refused by the server: the row stays in editing, nothing announced.
    ASSERT_TRUE(c.SetaValor(QStringLiteral("Nome"), QStringLiteral("Recusada")));
    ASSERT_TRUE(l.Salva());
    ASSERT_TRUE(l.Trabalhos().Espera());
    EXPECT_TRUE(c.EmEdicao());
    EXPECT_EQ(pastas, 0);

    // Stored: the new group joins the list and the announcement goes only once the job returned.
    ASSERT_TRUE(c.SetaValor(QStringLiteral("Nome"), QStringLiteral("Vendas 2")));
    ASSERT_TRUE(c.SetaValor(QStringLiteral("Grupo"), QStringLiteral("Novo")));
    ASSERT_TRUE(l.Salva());
    EXPECT_EQ(pastas, 0);
    ASSERT_TRUE(l.Trabalhos().Espera());
    EXPECT_FALSE(c.EmEdicao());
    EXPECT_EQ(pastas, 1);
    EXPECT_TRUE(l.Grupos().contains(QStringLiteral("Novo")));

    // A declined delete announces nothing; a delete that happens, "DEL".
    confirma = false;
    EXPECT_FALSE(l.Apaga());
    confirma = true;
    ASSERT_TRUE(l.Apaga());
    ASSERT_TRUE(l.Trabalhos().Espera());
    EXPECT_EQ(pastas, 2);
    ASSERT_TRUE(Avisou(QStringLiteral("DEL %1").arg(a)));
    EXPECT_EQ(avisos, (QStringList{QStringLiteral("UPD %1").arg(a), QStringLiteral("DEL %1").arg(a)}));
}
