// The client's start-up against the real server process: the connection (server down and its
// question, the service account refused, a server of another build) and the login table (unknown,
// wrong, inactive, lower-case login, a legacy plain password replaced by its digest), the session
// row and the global settings row.
#include "client/cliente_teste.h"

#include "common/untSenhas.h"

#include "model/dbCategorias.h"
#include "model/dbConfigGlobal.h"
#include "model/dbUsuariosLogados.h"
#include "platform/rest/Server.h"
#include "support/banco_teste.h"
#include "support/servico_teste.h"

#include <QFile>

#include <thread>

namespace {

// The tests compare the whole text of the question, so any change of wording, spacing or
// punctuation in the client must be made here too.
const QString kPerguntaSemServidor = QStringLiteral("Não foi possível se conectar ao servidor do Vexor "
                                                    "Desk!! Verifique se o mesmo esta online. Deseja tentar "
                                                    "novamente?");
// The trailing blank is part of the text compared.
const QString kPerguntaVersao =
    QStringLiteral("A versão do Servidor não é compatível com a versão do Cliente !! "
                   "Deseja verificar se existe uma versão mais recente disponível? ");

// Runs f and tells whether it asked the process to end.
bool Terminou(const std::function<void()>& f) {
    // Only the request to end is caught; any other exception leaves this helper and fails the test
    // that called it.
    try {
        f();
    } catch (const ui::TerminateRequested&) {
        return true;
    }
    return false;
}

} // namespace

// The server is not started in this test, so the first attempt already leads to the question, and
// IDNO turns it into the end of the program.
TEST_F(ClienteTeste, ServerDownAndNoEndsTheProgram) {
    Agente a;
    DefineModuloDados(a.dm.get());
    ponte->responde = [](const QString&) { return IDNO; };
    EXPECT_TRUE(Terminou([&] { a.dm->ConectaServidor(); }));
    EXPECT_EQ(ponte->textos, QStringList{kPerguntaSemServidor});
}

TEST_F(ClienteTeste, ServerDownAndYesAfterTheServerStartedConnectsAndRestartsTheEventSearch) {
    Agente a;
    DefineModuloDados(a.dm.get());
    int religou = 0;
    a.dm->ConectaManager = [&] { ++religou; };
    int conexoes = 0;
    a.dm->AoConectar = [&] { ++conexoes; };
    // The server is started inside the answer, between the failed attempt and the retry, so the
    // first attempt must fail and the second can succeed.
    ponte->responde = [&](const QString&) {
        EXPECT_TRUE(s->inicia()) << s->log().toStdString();
        return IDYES;
    };
    // Starts as false, so a true afterwards can only come from ConectaServidor returning it.
    bool resultado = false;
    EXPECT_FALSE(Terminou([&] { resultado = a.dm->ConectaServidor(); }));
    // The retried attempt's result, one question, the event search restarted once.
    EXPECT_TRUE(resultado);
    // One entry in the list shows that the retry connected without asking a second time.
    EXPECT_EQ(ponte->textos, QStringList{kPerguntaSemServidor});
    EXPECT_EQ(religou, 1);
    EXPECT_EQ(conexoes, 1);
    EXPECT_EQ(a.dm->Servidor, QStringLiteral("127.0.0.1"));
}

// A screen's job (another thread) never asks the connection questions nor reconnects through the
// settings: with the server gone the operation fails with the connection's error, once, and the
// screen asks. Once the server is back, a refused session on the job's thread logs on again over
// the connection as it stands.
TEST_F(ClienteTeste, AJobThreadWithTheServerGoneAsksNothingAndFails) {
    IniciaServidor();
    auto a = NovoAgente(QStringLiteral("PC1"));
    // A yes is ready for any question, so one asked by mistake would not block the test; it would
    // show up in ponte->textos, which must stay empty.
    ponte->responde = [](const QString&) { return IDYES; };
    // Each call reads the categories on a thread of its own, with the agent's session in force
    // there for as long as escopo lives. The error text is fetched on that same thread, before the
    // scope ends. The locals are captured by reference and read only after join.
    const auto lerNaThread = [&] {
        bool leu = false;
        QString erro;
        std::thread t([&] {
            TEscopoSessao escopo(a->sessao);
            auto c = TSQLCategorias::CriaEPopula(QStringLiteral("id>?"), QVariantList{0});
            // A null result is tested first, so a failed creation counts as not read instead of
            // being dereferenced.
            leu = c && c->fillTable();
            erro = ModuloDados().PegaUltimoErro();
        });
        t.join();
        return std::pair{leu, erro};
    };
    // A first read with the server up shows that the job works at all, so the later failure can be
    // put down to the lost connection.
    ASSERT_TRUE(lerNaThread().first);

    s->mata();
    // Settings that would lead elsewhere: a job must not read them.
    GravaCfgCliente(1);
    // The rewritten settings are in place before this read; the connection error expected below
    // comes from the connection the agent already had.
    const auto [leu, erro] = lerNaThread();
    EXPECT_FALSE(leu);
    EXPECT_TRUE(erro.contains(QLatin1String(orm::kCannotConnectText))) << erro.toStdString();
    EXPECT_TRUE(ponte->textos.isEmpty()) << ponte->textos.join(u'|').toStdString();

    // The server back on its port with a new process: the old session is unknown there (403) and
    // the job's thread logs on again by itself.
    ASSERT_TRUE(s->inicia()) << s->log().toStdString();
    // The same session object is used again, so success here depends on the new logon having
    // happened within the read itself.
    EXPECT_TRUE(lerNaThread().first);
    EXPECT_TRUE(ponte->textos.isEmpty()) << ponte->textos.join(u'|').toStdString();
}

TEST_F(ClienteTeste, AServicePasswordOfOlderSettingsIsNeitherNeededNorAskedFor) {
    IniciaServidor();
    // Any question at all fails the test and prints its text; IDNO then keeps the client from
    // trying again.
    ponte->responde = [](const QString& t) {
        ADD_FAILURE() << t.toStdString();
        return IDNO;
    };
    // Settings of an older client that still hold a service password, a wrong one, and none.
    for (const QString& senha : {kSenhaServicoTeste, QStringLiteral("senha-errada"), QString()}) {
        SCOPED_TRACE(senha.toStdString());
        // The file is written anew in each pass. For the empty entry the SenhaAdmin line is left
        // out altogether, rather than written with an empty value.
        GravaArquivo(ArquivoConfigCliente(),
                     QStringLiteral("[Configuracoes]\nServidor=127.0.0.1\nPorta=%1\n%2")
                         .arg(s->porta)
                         .arg(senha.isEmpty() ? QString() : QStringLiteral("SenhaAdmin=") + senha + u'\n')
                         .toUtf8());
        Agente a;
        a.sessao.NomeComputador = QStringLiteral("PC1");
        DefineModuloDados(a.dm.get());
        // Returning false after the failure declines the window, so the pass ends without settings
        // being made up for it.
        a.dm->DialogoServidor = [](QString*, QString*) {
            ADD_FAILURE() << "the connection window opened";
            return false;
        };
        EXPECT_TRUE(a.dm->ConectaServidor());
        // The agent logs on with his own password only, and the session is his.
        ASSERT_EQ(ValidaUsuario(a.sessao, QStringLiteral("admin"), QStringLiteral("Senha Inicial ç")),
                  TResultadoLogin::Ok);
        ApagaUsuarioLogado(a.sessao);
        // The Agente of this pass is destroyed at the closing brace, so the raw pointer registered
        // above is dropped first and the next pass registers its own.
        DefineModuloDados(nullptr);
    }
}

TEST_F(ClienteTeste, ForcaUpgAsksTheUpdateQuestionAndNoEnds) {
    IniciaServidor();
    // ForcaUpg=1 brings up the version question even though the server was started the same way as
    // in the tests that connect without one.
    GravaTslCliente(QStringLiteral("ForcaUpg=1\n"));
    Agente a;
    DefineModuloDados(a.dm.get());
    ponte->responde = [](const QString&) { return IDNO; };
    EXPECT_TRUE(Terminou([&] { a.dm->ConectaServidor(); }));
    EXPECT_EQ(ponte->textos, QStringList{kPerguntaVersao});

    // Yes without an update to run ends as well; under a debugger nothing is asked.
    ponte->textos.clear();
    ponte->responde = [](const QString&) { return IDYES; };
    EXPECT_TRUE(Terminou([&] { a.dm->ConectaServidor(); }));
    EXPECT_EQ(ponte->textos, QStringList{kPerguntaVersao});
    ponte->textos.clear();
    // Depurando is replaced by a function that answers true, while ForcaUpg stays set, so the
    // debugger check alone accounts for the silence that follows.
    a.dm->Depurando = [] { return true; };
    bool resultado = false;
    EXPECT_FALSE(Terminou([&] { resultado = a.dm->ConectaServidor(); }));
    EXPECT_TRUE(resultado);
    EXPECT_TRUE(ponte->textos.isEmpty());
}

TEST_F(ClienteTeste, AFirstStartWithoutSettingsAsksHostAndPortOnly) {
    IniciaServidor();
    // With the file gone the client has no host or port to read, which is what opens the window
    // below.
    QFile::remove(ArquivoConfigCliente());
    Agente a;
    DefineModuloDados(a.dm.get());
    int perguntas = 0;
    QStringList recebidos;
    // The two strings arrive holding the suggested values and carry the answers back. They are
    // recorded before being overwritten, so recebidos shows what the agent would see: LOCALHOST
    // and 8080.
    a.dm->DialogoServidor = [&](QString* servidor, QString* porta) {
        ++perguntas;
        recebidos << *servidor << *porta;
        *servidor = QStringLiteral("127.0.0.1");
        *porta = QString::number(s->porta);
        return true;
    };
    EXPECT_TRUE(a.dm->ConectaServidor());
    EXPECT_EQ(perguntas, 1);
    EXPECT_EQ(recebidos, (QStringList{QStringLiteral("LOCALHOST"), QStringLiteral("8080")}));
    // Read back from the settings, which shows that the answer was stored and not just used for
    // this connection.
    EXPECT_EQ(LeConfigCliente(QStringLiteral("Porta"), QString()), QString::number(s->porta));
    // No service password on the agent's machine.
    EXPECT_TRUE(LeConfigCliente(QStringLiteral("SenhaAdmin"), QString()).isEmpty());
    // The mask keeps only the read bits of group and others; an empty result means neither can
    // read the file.
    EXPECT_EQ(QFileInfo(ArquivoConfigCliente()).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    // Known from now on: the next connection asks nothing.
    EXPECT_TRUE(a.dm->ConectaServidor());
    // The counter is still 1 after the second call, so the stored host and port were enough.
    EXPECT_EQ(perguntas, 1);
}

TEST_F(ClienteTeste, ASameBuildServerAsksNothing) {
    IniciaServidor();
    Agente a;
    DefineModuloDados(a.dm.get());
    // A message here would mean that a matching server was taken for an incompatible or absent
    // one; the handler reports its text.
    ponte->responde = [](const QString& t) {
        ADD_FAILURE() << t.toStdString();
        return IDNO;
    };
    EXPECT_TRUE(a.dm->ConectaServidor());
}

// A service of another build: the version interface is not offered under this contract.
class ClienteOutroContratoTeste : public BancoTeste {};

// Built on BancoTeste rather than ClienteTeste, so the test sets up the server, the settings
// folder and the program name itself, and reads the messages from ui instead of ponte.
TEST_F(ClienteOutroContratoTeste, AnotherContractAsksTheUpdateQuestion) {
    std::unique_ptr<rest::Server> servidor;
    // A fatal assertion inside a helper returns only from the helper; this wrapper makes it stop
    // the test as well, before servidor is used.
    ASSERT_NO_FATAL_FAILURE(servicoteste::Inicia(servidor, *db, kSenhaServicoTeste));
    QTemporaryDir pasta;
    // Folder and program name are set before ArquivoConfigCliente is first called, so that the
    // settings file is looked up with both in place.
    AjustesTeste::DefinePastaTslCfg(pasta.path());
    DefineNomePrograma(QStringLiteral("VDesk_Cliente"));
    GravaArquivo(ArquivoConfigCliente(),
                 QStringLiteral("[Configuracoes]\nServidor=127.0.0.1\nPorta=%1\nSenhaAdmin=%2\n")
                     .arg(servidor->port())
                     .arg(kSenhaServicoTeste)
                     .toUtf8());
    Agente a;
    DefineModuloDados(a.dm.get());
    // The answer is queued before the connection starts, as the question comes up in the middle of
    // ConectaServidor.
    ui->answerMessage(IDNO);
    EXPECT_TRUE(Terminou([&] { a.dm->ConectaServidor(); }));
    ASSERT_EQ(ui->messages().size(), 1u);
    EXPECT_EQ(ui->messages()[0].text, kPerguntaVersao);
    DefineModuloDados(nullptr);
    // The temporary folder is deleted when pasta goes out of scope, so the setting that points to
    // it is reset here.
    AjustesTeste::DefinePastaTslCfg(QString());
}

TEST_F(ClienteTeste, TheSettingsFileIsReadableByItsOwnerOnly) {
    // Starting without a file makes GravaConfigCliente create it, so the permissions checked are
    // those given at creation.
    QFile::remove(ArquivoConfigCliente());
    GravaConfigCliente(QStringLiteral("Servidor"), QStringLiteral("SRV"));
    EXPECT_TRUE(QFile::permissions(ArquivoConfigCliente())
                    .testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Group and others must have neither read nor write; a single bit left in the mask makes the
    // result differ from 0.
    EXPECT_EQ(QFile::permissions(ArquivoConfigCliente()) &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                   QFileDevice::WriteOther),
              0);
    EXPECT_EQ(LeConfigCliente(QStringLiteral("Servidor"), QString()), QStringLiteral("SRV"));
}

// ---------------------------------------------------------------------------------------------
// Login table

struct CasoLogin {
    // Used as the test's name, so it must be unique and made of letters, digits or underscores.
    const char* nome;
    // The login exactly as typed, in UTF-8; the accounts are created in upper case.
    const char* digitado;
    const char* senhaDigitada;
    // Chooses which half of the test runs: refusal with no session, or a session row for this
    // agent.
    bool entra;
};

void PrintTo(const CasoLogin& c, std::ostream* os) {
    *os << c.nome;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one ClienteTeste already has.
class LoginTeste : public ClienteTeste, public ::testing::WithParamInterface<CasoLogin> {};

TEST_P(LoginTeste, Table) {
    const CasoLogin& c = GetParam();
    IniciaServidor();
    ASSERT_GT(CriaUsuario(QStringLiteral("CARLA"), GeraHashSenha(QStringLiteral("certa ç"))), 0);
    ASSERT_GT(CriaUsuario(QStringLiteral("INATIVO"), GeraHashSenha(QStringLiteral("certa ç")), true, 0, true),
              0);
    // Unlike the other two accounts, this one stores the password as plain text; its ID is kept to
    // recognise the legacy case further down.
    const qint64 antigo = CriaUsuario(QStringLiteral("ANTIGO"), QStringLiteral("plana"));
    auto a = NovoAgente(QStringLiteral("ATEND1"));
    ponte->responde = [](const QString&) { return IDOK; };

    const TResultadoLogin r =
        ValidaUsuario(a->sessao, QString::fromUtf8(c.digitado), QString::fromUtf8(c.senhaDigitada));
    // Read through admin with no filter, so the row counts below cover the whole table and not
    // just this agent's sessions.
    auto sessoes = admin->select(
        TSQLUsuariosLogados::Def(),
        {QStringLiteral("ID"), QStringLiteral("Computador"), QStringLiteral("Versao")}, QString(), {});
    ASSERT_TRUE(sessoes);
    if (!c.entra) {
        EXPECT_EQ(r, TResultadoLogin::Invalido);
        // The four refused rows expect the same single message, so an unknown login, a wrong
        // password and an inactive account can't be told apart by the person typing.
        EXPECT_EQ(ponte->textos, QStringList{QStringLiteral("Usuário não encontrado ou senha incorreta!")});
        EXPECT_EQ(a->sessao.UsuarioAtivo, nullptr);
        EXPECT_EQ(sessoes->rowCount(), 0);
        return;
    }
    EXPECT_EQ(r, TResultadoLogin::Ok);
    EXPECT_TRUE(ponte->textos.isEmpty());
    ASSERT_NE(a->sessao.UsuarioAtivo, nullptr);
    // Typing "carla" must yield the user CARLA, so the comparison is made with the typed text in
    // upper case.
    EXPECT_EQ(a->sessao.UsuarioAtivo->Login, QString::fromUtf8(c.digitado).toUpper());
    ASSERT_EQ(sessoes->rowCount(), 1);
    // The session the client remembers must be the very row stored in the database, not merely one
    // with the same computer name.
    EXPECT_EQ(sessoes->value(0, 0).toLongLong(), a->sessao.IDSessao);
    EXPECT_EQ(sessoes->value(0, 1).toString(), QStringLiteral("ATEND1"));
    EXPECT_EQ(sessoes->value(0, 2).toString(), VersaoContratoCliente);
    // Only the LegacyPlainUpgraded row gets here; EmptyPassword uses the same account but has
    // already returned with the refused ones.
    if (a->sessao.UsuarioAtivo->ID == antigo) {
        // The legacy plain value is replaced by its digest, which verifies.
        TSQLUsuarios lido;
        // The user is read again from the database, since the point is what was stored and not
        // what the session holds in memory.
        ASSERT_TRUE(admin->retrieve(lido, antigo));
        EXPECT_TRUE(SenhaEmResumo(lido.Senha));
        EXPECT_TRUE(ConfereSenha(QStringLiteral("plana"), lido.Senha));
        // A near miss must fail, which rules out a check that accepts everything or compares only
        // the beginning.
        EXPECT_FALSE(ConfereSenha(QStringLiteral("plana2"), lido.Senha));
    }
}

// EmptyPassword aims at the account with the plain value, so an empty entry must not pass for a
// match there either. The two rows that enter type the login in lower case.
INSTANTIATE_TEST_SUITE_P(Casos, LoginTeste,
                         ::testing::Values(CasoLogin{"Unknown", "NINGUEM", "certa ç", false},
                                           CasoLogin{"Wrong", "CARLA", "errada", false},
                                           CasoLogin{"Inactive", "INATIVO", "certa ç", false},
                                           CasoLogin{"EmptyPassword", "ANTIGO", "", false},
                                           CasoLogin{"LowerCaseLogin", "carla", "certa ç", true},
                                           CasoLogin{"LegacyPlainUpgraded", "antigo", "plana", true}),
                         [](const ::testing::TestParamInfo<CasoLogin>& i) {
                             return std::string(i.param.nome);
                         });

TEST(AutoLogon, FillsOnlyAfterTheSwitchAndBlanksThePasswordInTheArguments) {
    const TAutoLogon a = LeAutoLogon({QStringLiteral("VDesk_Cliente"), QStringLiteral("/autologon"),
                                      QStringLiteral("carla"), QStringLiteral("s3nha")});
    EXPECT_TRUE(a.Presente);
    EXPECT_EQ(a.Login, QStringLiteral("carla"));
    EXPECT_EQ(a.Senha, QStringLiteral("s3nha"));
    // The same two values follow a different switch, so filling them in regardless of the switch
    // would be caught here.
    const TAutoLogon b = LeAutoLogon({QStringLiteral("VDesk_Cliente"), QStringLiteral("/BD"),
                                      QStringLiteral("carla"), QStringLiteral("s3nha")});
    EXPECT_FALSE(b.Presente);
    EXPECT_TRUE(b.Login.isEmpty() && b.Senha.isEmpty());

    // Writable arrays are needed because the password is overwritten in place; writing to a string
    // literal is undefined behaviour.
    char p0[] = "VDesk_Cliente", p1[] = "/AUTOLOGON", p2[] = "CARLA", p3[] = "s3nha";
    char* argv[] = {p0, p1, p2, p3, nullptr};
    ApagaSenhaDosArgumentos(4, argv);
    EXPECT_STREQ(argv[2], "CARLA");
    // All five characters of "s3nha" are compared with zero bytes. A C string comparison would
    // stop at the first zero and miss characters left behind it.
    EXPECT_EQ(std::string(p3, 5), std::string(5, '\0'));
}

TEST_F(ClienteTeste, GlobalSettingsFallbackOnlyIntoAnEmptyRowAndTheTslRootStaysWithThisClient) {
    IniciaServidor();
    auto a = NovoAgente(QStringLiteral("ATEND1"));
    {
        auto linhas =
            admin->select(TSQLConfigGlobal::Def(), {QStringLiteral("ID")}, QStringLiteral("ID>?"), {0});
        ASSERT_TRUE(linhas);
        TSQLConfigGlobal c;
        // The settings row is reused if there is one and added otherwise, so the test doesn't
        // depend on what the database starts with.
        if (linhas->rowCount() == 0)
            c.ID = admin->add(c, true, false);
        else
            ASSERT_TRUE(admin->retrieve(c, linhas->value(0, 0).toLongLong()));
        // Both fields are emptied in the stored row, which is the condition for the defaults to be
        // filled in on loading.
        c.LocalizacaoArquivos.clear();
        c.TimerAvisoEmailsRejeitados = 0;
        ASSERT_TRUE(admin->update(c));
    }
    GravaTslCliente(QStringLiteral("LocalizacaoArquivos=/srv/so-deste-cliente\n"));
    CarregaConfigGlobal(a->sessao);
    // The session takes the folder from the client's own file, while the shared row gets PathExe()
    // plus "Arquivo". The local folder must not reach that row, because other clients load it too.
    EXPECT_EQ(a->sessao.RaizArquivos, QStringLiteral("/srv/so-deste-cliente"));
    TSQLConfigGlobal lida;
    ASSERT_TRUE(admin->retrieve(lida, a->sessao.ConfigGlobal.ID));
    EXPECT_EQ(lida.LocalizacaoArquivos, PathExe() + QStringLiteral("Arquivo"));
    // The 0 stored above counts as not set and is replaced by 5 in the database.
    EXPECT_EQ(lida.TimerAvisoEmailsRejeitados, 5);

    // A row that names a store keeps it.
    lida.LocalizacaoArquivos = QStringLiteral("/srv/compartilhado");
    ASSERT_TRUE(admin->update(lida));
    // Written again without the LocalizacaoArquivos line, so the next load has only the shared row
    // to take the folder from.
    GravaTslCliente();
    CarregaConfigGlobal(a->sessao);
    EXPECT_EQ(a->sessao.RaizArquivos, QStringLiteral("/srv/compartilhado"));
    // Read again after the second load, to show that loading did not write a default over the
    // folder already stored.
    ASSERT_TRUE(admin->retrieve(lida, a->sessao.ConfigGlobal.ID));
    EXPECT_EQ(lida.LocalizacaoArquivos, QStringLiteral("/srv/compartilhado"));
}
