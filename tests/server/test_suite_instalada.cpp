// The suite started the way the README says (scripts/start-suite.sh), on a fresh data folder: the
// programs run from the folder the build fills with everything they need beside them, so the
// report service lists the shipped reports and the report styles.
#include "model/dbModelo.h"
#include "reports/untClienteRelatorios.h"
#include "server/servidor_teste.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <signal.h>

namespace {

const QString kSuite = QStringLiteral(VD_BINARY_DIR "/suite");

TEST(SuiteInstalada, TheStartScriptRunsTheSuiteWithTheShippedReportsAndStyles) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dados = tmp.filePath(QStringLiteral("dados"));
    const QString run = tmp.filePath(QStringLiteral("run"));
    const QString pastaServidor = dados + QStringLiteral("/Tressel Software/Vexor Desk/VDesk_Servidor");
    QDir().mkpath(run);
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Free ports instead of 8080 and 15265 (the rest of the first start is the server's own).
    const quint16 porta = PortaLivre();
    quint16 portaRelatorios = PortaLivre();
    while (portaRelatorios == porta)
        portaRelatorios = PortaLivre();
    GravaArquivo(pastaServidor + QStringLiteral("/cfg_servidor.ini"),
                 QStringLiteral("[Configuracoes]\nPathDB=%1/V2.db3\nPorta=%2\nPortaRelatorios=%3\n"
                                "SenhaAdmin=%4\nSenhaAdminInicial=inicial\n")
                     .arg(pastaServidor)
                     .arg(porta)
                     .arg(portaRelatorios)
                     .arg(kSenhaServicoTeste)
                     .toUtf8());
    GravaArquivo(dados + QStringLiteral("/Tressel Software/Vexor Desk/VDesk_Monitor/cfg_monitor.ini"),
                 QStringLiteral("[Configuracoes]\nServidor=localhost\nPorta=%1\nSenhaAdmin=%2\n")
                     .arg(porta)
                     .arg(kSenhaServicoTeste)
                     .toUtf8());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BUILD_DIR"), QStringLiteral(VD_BINARY_DIR));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dados);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess script;
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.setStandardOutputFile(tmp.filePath(QStringLiteral("start-suite.log")));
    script.start(QStringLiteral("bash"), {QStringLiteral(VD_FIXTURES_DIR "/../../scripts/start-suite.sh")});
    ASSERT_TRUE(script.waitForStarted(10000));
    const auto saida = [&] {
        return LeArquivo(tmp.filePath(QStringLiteral("start-suite.log"))).toStdString();
    };

    std::unique_ptr<orm::Model> modelo(CriaModeloDB());
    QStringList lista, estilos;
    bool entrou = false;
    // The script builds first (nothing to do after the test's own build) and then starts the server.
    // The service answers before its list of reports is built (a moment after the start): asked
    // again until the lists hold something, within a bound.
    QDeadlineTimer prazo(180000);
    while (script.state() != QProcess::NotRunning && !entrou && !prazo.hasExpired()) {
        TClienteRelatorios c(*modelo, QStringLiteral("127.0.0.1"), portaRelatorios);
        c.DefineConta(QStringLiteral("Admin"), kSenhaServicoTeste);
        c.DefineTempos(1000, 10000);
        entrou = c.Conecta() && c.ParametrosSessao(lista, estilos) && !lista.isEmpty() && !estilos.isEmpty();
        if (!entrou)
            script.waitForFinished(200);
    }
    ASSERT_TRUE(entrou) << saida();
    EXPECT_TRUE(QFile::exists(kSuite + QStringLiteral("/Templates")));
    EXPECT_TRUE(QFile::exists(kSuite + QStringLiteral("/libtarvo.so")));
    // The shipped reports, imported at the first start from the package beside the server.
    EXPECT_EQ(lista.size(), 4) << lista.join(u'\n').toStdString();
    EXPECT_TRUE(lista.join(u'\n').contains(QStringLiteral("Chamados por atendente")))
        << lista.join(u'\n').toStdString();
    EXPECT_FALSE(estilos.isEmpty());

    // Ctrl+C (TERM to the script) ends the suite: the server and the monitor it started. Sent once
    // the suite stands whole (the server starts the monitor a moment after its own start).
    const QString monitor = kSuite + QStringLiteral("/VDesk_Monitor");
    for (int i = 0; i < 600 && ProcessosDoPrograma(monitor).isEmpty(); ++i)
        QThread::msleep(100);
    EXPECT_FALSE(ProcessosDoPrograma(monitor).isEmpty()) << saida();
    QThread::msleep(2000); // the monitor connected to its server
    ::kill(pid_t(script.processId()), SIGTERM);
    ASSERT_TRUE(script.waitForFinished(120000)) << saida();
    for (const QString& programa : {QStringLiteral("VDesk_Servidor"), QStringLiteral("VDesk_Monitor")}) {
        const QString caminho = kSuite + u'/' + programa;
        for (int i = 0; i < 600 && !ProcessosDoPrograma(caminho).isEmpty(); ++i)
            QThread::msleep(100);
        EXPECT_TRUE(ProcessosDoPrograma(caminho).isEmpty()) << programa.toStdString();
    }
    // A program being stopped asks nothing (without a display its questions go to its log).
    const QString logMonitor = QString::fromUtf8(
        LeArquivo(dados + QStringLiteral("/Tressel Software/Vexor Desk/VDesk_Monitor/Logs/Log.txt")));
    EXPECT_FALSE(logMonitor.contains(QStringLiteral("Não foi possível se conectar ao servidor")))
        << logMonitor.toStdString();
}

} // namespace
