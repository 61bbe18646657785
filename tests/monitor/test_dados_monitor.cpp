// The monitor's data module against a real service on 127.0.0.1: its settings file, the
// connection as "Admin", the question when the server is out of reach, the settings row.
#include "monitor/dmDados_Monitor.h"
#include "monitor/untGlobais_Monitor.h"

#include "common/untFuncoesGerais.h"
#include "model/dbConfigGlobal.h"
#include "platform/ui/logging_bridge.h"
#include "support/banco_teste.h"
#include "support/servico_teste.h"

#include <QFile>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Each test gets the base fixture's database, a service running on it, and a TDM registered as the
// program's data module. Tests choose what the monitor finds by writing its settings file through
// Configura and then calling ConectaServidor on dm.
class DadosMonitorTest : public BancoTeste {
protected:
    void SetUp() override {
        // A fatal failure inside a called function only returns from that function. The macro also
        // ends this SetUp, so db is not dereferenced after a failed base setup.
        ASSERT_NO_FATAL_FAILURE(BancoTeste::SetUp());
        DefineNomePrograma(QStringLiteral("VDesk_Monitor"));
        AjustesTeste::DefinePastaTslCfg(tmp.path());
        ASSERT_NO_FATAL_FAILURE(servicoteste::Inicia(servidor, *db, QStringLiteral("senha-do-monitor")));
        dm = std::make_unique<TDM>();
        DefineModuloDados(dm.get());
    }
    void TearDown() override {
        // The registered pointer is a raw one into dm, which is destroyed only after TearDown, so
        // it is cleared while the module still exists.
        DefineModuloDados(nullptr);
        AjustesTeste::DefinePastaTslCfg(QString());
        // ConfigGlobal() outlives the test. Copying a default row over it keeps values such as the
        // 1234 limit from reaching the next test.
        ConfigGlobal().copyFieldsFrom(TSQLConfigGlobal());
        BancoTeste::TearDown();
    }
    // Can be called again within a test: the new values replace the old ones, which is how a wrong
    // password follows a good one.
    void Configura(const QString& porta, const QString& senha = QStringLiteral("senha-do-monitor")) {
        GravaConfigMonitor(QStringLiteral("Servidor"), QStringLiteral("127.0.0.1"));
        GravaConfigMonitor(QStringLiteral("Porta"), porta);
        GravaValorIni(PathAppData() + QStringLiteral("cfg_monitor.ini"), QStringLiteral("Configuracoes"),
                      QStringLiteral("SenhaAdmin"), senha);
    }
    // Listening without a port number lets the system pick a free one.
    static quint16 PortaLivre() {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost);
        return s.serverPort(); // closed again when s goes: nobody listens there
    }

    // Members are destroyed in reverse order, so dm goes before the service it talks to.
    std::unique_ptr<rest::Server> servidor;
    std::unique_ptr<TDM> dm;
};

} // namespace

TEST_F(DadosMonitorTest, ConnectsAsAdminWithTheSettingsFile) {
    Configura(QString::number(servidor->port()));
    EXPECT_TRUE(dm->ConectaServidor());
    EXPECT_EQ(dm->Servidor, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(dm->PegaUltimoErro().isEmpty());
    EXPECT_TRUE(ui->messages().empty());
    // The file holds the password, so the mask must come out empty: other users have no read
    // permission.
    EXPECT_EQ(QFile::permissions(PathAppData() + QStringLiteral("cfg_monitor.ini")) & QFileDevice::ReadOther,
              QFileDevice::Permissions());

    // A wrong password is not shown: the record operations report later.
    Configura(QString::number(servidor->port()), QStringLiteral("errada"));
    EXPECT_FALSE(dm->ConectaServidor());
    EXPECT_TRUE(ui->messages().empty());
}

TEST_F(DadosMonitorTest, AnEmptyServerAsksForTheHostAndPort) {
    // No SenhaAdmin in the file: the service's default password.
    ASSERT_TRUE(servidor->setAccount(QStringLiteral("Admin"), QStringLiteral("draklim")));
    int perguntas = 0;
    // Stands in for the dialog: it fills in host and port through the pointers, and true accepts
    // them. Configura is not called here, so no server is set beforehand.
    dm->DialogoServidor = [&](QString* s, QString* p) {
        ++perguntas;
        *s = QStringLiteral("127.0.0.1");
        *p = QString::number(servidor->port());
        return true;
    };
    EXPECT_TRUE(dm->ConectaServidor());
    EXPECT_EQ(perguntas, 1);
    // The accepted answer was saved. The empty default makes a missing key fail the comparison.
    EXPECT_EQ(LeConfigMonitor(QStringLiteral("Porta"), QString()), QString::number(servidor->port()));
}

TEST_F(DadosMonitorTest, AnUnreachableServerIsAskedAboutAndNoEndsTheMonitor) {
    Configura(QString::number(PortaLivre()));
    // Answers are queued in order: the first failure gets Yes and leads to a second attempt, whose
    // failure gets No and ends in the exception. Hence two messages.
    ui->answerMessage(IDYES);
    ui->answerMessage(IDNO);
    EXPECT_THROW(dm->ConectaServidor(), ui::TerminateRequested);
    ASSERT_EQ(ui->messages().size(), 2u);
    EXPECT_EQ(ui->messages()[0].text,
              QStringLiteral("Não foi possível se conectar ao servidor do Vexor Desk!! "
                             "Verifique se o mesmo está online. Deseja tentar novamente?"));
    EXPECT_EQ(ui->messages()[0].flags, MB_YESNO | MB_ICONQUESTION);
}

TEST_F(DadosMonitorTest, WithoutADisplayItWaitsAndTriesAgain) {
    ui::setBridge(std::make_shared<ui::LoggingBridge>());
    const quint16 porta = PortaLivre();
    Configura(QString::number(porta));
    // The server comes up on that port while the monitor waits.
    rest::Server::Options o;
    o.bindAddress = QStringLiteral("127.0.0.1");
    o.port = porta;
    auto depois = std::make_unique<rest::Server>(*db, o);
    // The timer fires only if ConectaServidor keeps this thread's event loop running while it
    // waits. The first attempt finds the port closed, as the service starts 1.5 seconds later.
    QTimer::singleShot(1500, [&] {
        ASSERT_TRUE(depois->start());
        depois->setAccount(QStringLiteral("Admin"), QStringLiteral("senha-do-monitor"));
    });
    EXPECT_TRUE(dm->ConectaServidor());
}

TEST_F(DadosMonitorTest, TheSettingsRowAndItsFileStoreRoot) {
    Configura(QString::number(servidor->port()));
    ASSERT_TRUE(dm->ConectaServidor());
    TSQLConfigGlobal linha;
    linha.LimiteTamanhoEmail = 1234;
    ASSERT_GT(db->add(linha, true, false), 0);

    // The row leaves the file root empty, so the folder beside the program is used.
    dm->CarregaConfigGlobal();
    EXPECT_EQ(ConfigGlobal().LimiteTamanhoEmail, 1234);
    EXPECT_EQ(ConfigGlobal().LocalizacaoArquivos, PathExe() + QStringLiteral("Arquivo"));
    EXPECT_EQ(LocalizacaoArquivosAtual(), PathExe() + QStringLiteral("Arquivo"));

    StringToFile(tmp.filePath(QStringLiteral("tsl.cfg")),
                 QStringLiteral("LocalizacaoArquivos=/srv/arquivos"));
    dm->CarregaConfigGlobal();
    EXPECT_EQ(ConfigGlobal().LocalizacaoArquivos, QStringLiteral("/srv/arquivos"));
    // Read into a fresh object, so the check sees the stored row and not the value overridden in
    // memory.
    TSQLConfigGlobal guardada;
    ASSERT_TRUE(db->retrieve(guardada, linha.ID));
    EXPECT_EQ(guardada.LocalizacaoArquivos, QString()); // not written back
}

TEST_F(DadosMonitorTest, TheFrameworkLogRotatesOverFourFiles) {
    IniciaLogFramework_Monitor(300);
    // The texts alone come to 890 characters (10 of 14 and 50 of 15), so with each line's prefix
    // the 300 limit is passed several times.
    for (int i = 0; i < 60; ++i)
        qInfo("linha %d do log", i);
    EncerraLogFramework_Monitor();
    const QString base = PathAppData() + QStringLiteral("Logs/VDesk_Monitor.log");
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(QFile::exists(base + u'.' + QString::number(n))) << n;
    EXPECT_FALSE(QFile::exists(base + QStringLiteral(".5")));
    QFile ultimo(base + QStringLiteral(".1"));
    ASSERT_TRUE(ultimo.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(ultimo.readAll());
    EXPECT_TRUE(texto.contains(QStringLiteral("] info: linha "))) << texto.toStdString();
    // The margin of 100 allows for the line that crosses the limit.
    EXPECT_LE(ultimo.size(), 300 + 100);
}
