// A janela principal do servidor: as mensagens de janela que ela recebe e manda ao monitor, as
// regras de fechar, a abertura do monitor, o reparo "Verificar" e a janela em si (bandeja, menu
// "Monitor" só com o monitor aberto).
#include "server/untPrincipal_Servidor.h"

#include "common/untFuncoesGerais.h"
#include "model/dbTickets.h"
#include "platform/orm/Database.h"
#include "platform/ui/scripted_bridge.h"
#include "platform/ui/window_channel.h"
#include "server/untComInt_Servidor.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using P = TPrincipal_Servidor;

// Drives the server's main-window logic in-process. What the logic would send to the monitor,
// launch, ask the user or terminate lands in recorders the tests read back. The fixture installs
// process-wide state (XDG folders, program name, settings folder, UI bridge) before each test, and
// TearDown takes back the bridge and the settings folder. Most tests call TPrincipal_Servidor
// directly. The last two build the real window, whose own logic object is separate from the
// fixture's, and one of them also runs the server binary.
class PrincipalServidorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // Both XDG folders lie inside this test's temporary directory, so data and session files
        // never mix with those of a real server. Child processes inherit these variables, which
        // lets a spawned VDesk_Servidor look in the same session folder.
        qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("dados")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", tmp.path().toUtf8());
        DefineNomePrograma(QStringLiteral("VDesk_Servidor"));
        AjustesTeste::DefinePastaTslCfg(tmp.path());
        ui = std::make_shared<ui::ScriptedBridge>();
        ui::setBridge(ui);
        // Records title and code instead of delivering them, and returns true as if the monitor
        // had received the message.
        principal.EnviaMensagem = [this](const QString& titulo, int codigo) {
            enviadas << qMakePair(titulo, codigo);
            return true;
        };
        principal.IniciaPrograma = [this](const QString& programa) { iniciados << programa; };
    }
    void TearDown() override {
        ui::setBridge(nullptr);
        AjustesTeste::DefinePastaTslCfg(QString());
    }
    // Rewrites the whole tsl.cfg, so each call replaces the earlier settings rather than adding to
    // them.
    void Tsl(const QString& texto) { StringToFile(tmp.filePath(QStringLiteral("tsl.cfg")), texto); }

    QTemporaryDir tmp;
    std::shared_ptr<ui::ScriptedBridge> ui;
    TPrincipal_Servidor principal;
    QList<QPair<QString, int>> enviadas;
    QStringList iniciados;
};

} // namespace

TEST_F(PrincipalServidorTest, AtCreationTheIconTheBalloonAndTheTimers) {
    // The spy has to be connected before Inicia, because the start-up balloon is emitted during
    // that call.
    QSignalSpy balao(&principal, &P::Balao);
    principal.Inicia();
    EXPECT_TRUE(principal.BandejaVisivel());
    EXPECT_TRUE(principal.CriouTravaBandeja());
    EXPECT_TRUE(principal.Escutando());
    ASSERT_EQ(balao.count(), 1);
    EXPECT_EQ(balao[0][0].toString(), QStringLiteral("Servidor do Vexor Desk"));
    EXPECT_EQ(balao[0][1].toString(),
              QStringLiteral("O servidor está oculto, clique neste ícone para acessá-lo novamente."));
    EXPECT_TRUE(principal.tmrBackup.isActive());
    EXPECT_EQ(principal.tmrBackup.interval(), 60000);
    EXPECT_TRUE(principal.tmrAbreMonitor.isActive());
    EXPECT_TRUE(principal.tmrAbreMonitor.isSingleShot());
    // No tsl.cfg exists in this test, so 60000 ms is the default delay; the EsperaAbreMonitor
    // setting changes it.
    EXPECT_EQ(principal.tmrAbreMonitor.interval(), 60000);

    // A second program of the session does not get the tray lock; the server's icon shows anyway.
    TPrincipal_Servidor segundo;
    // Returning false plays a session in which nobody receives the message.
    segundo.EnviaMensagem = [](const QString&, int) { return false; };
    segundo.Inicia();
    EXPECT_FALSE(segundo.CriouTravaBandeja());
    EXPECT_TRUE(segundo.BandejaVisivel());
}

// The "+n" in the comments below counts from 1024: 1028 is +4, 1029 is +5 and 1030 is +6. The
// steps build on each other, since Fechar hides the icon and the last part depends on it being
// gone.
TEST_F(PrincipalServidorTest, MessagesFromTheMonitorAndClosing) {
    principal.Inicia();
    QSignalSpy mostra(&principal, &P::MostraJanela);
    QSignalSpy esconde(&principal, &P::EscondeJanela);
    // Connected after Inicia, so the start-up balloon is not in the count and the first entry is
    // the monitor's.
    QSignalSpy balao(&principal, &P::Balao);

    principal.RecebeMensagem(1025);
    EXPECT_EQ(mostra.count(), 1);
    principal.RecebeMensagem(1026); // the monitor's own
    principal.RecebeMensagem(1027);
    principal.RecebeMensagem(1030);
    ASSERT_EQ(balao.count(), 1);
    EXPECT_EQ(balao[0][0].toString(), QStringLiteral("Monitor do Vexor Desk"));
    EXPECT_EQ(balao[0][1].toString(),
              QStringLiteral("O monitor está oculto, clique neste ícone para acessá-lo novamente."));

    // The close box hides, with the server's balloon while its icon shows.
    principal.FechaJanela();
    // The spy still holds the monitor's balloon, so the server's own is the second entry, at index
    // 1. Nothing goes to the monitor while this process holds the icon.
    EXPECT_EQ(esconde.count(), 1);
    EXPECT_EQ(balao.count(), 2);
    EXPECT_EQ(balao[1][0].toString(), QStringLiteral("Servidor do Vexor Desk"));
    EXPECT_TRUE(enviadas.isEmpty());

    // +4 asks; No: nothing.
    ui->answerMessage(IDNO);
    principal.RecebeMensagem(1028);
    ASSERT_EQ(ui->messages().size(), 1u);
    EXPECT_EQ(
        ui->messages()[0].text,
        QStringLiteral("Deseja fechar o Servidor? Todas as cópias do Vexor Desk abertas serão fechadas !! "));
    EXPECT_EQ(ui->messages()[0].caption, QStringLiteral("Confirme"));
    EXPECT_EQ(ui->messages()[0].flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_TRUE(principal.BandejaVisivel());
    EXPECT_TRUE(ui->terminations().empty());

    // Yes: the icon goes to the monitor (+5) and the process ends.
    ui->answerMessage(IDYES);
    // The scripted bridge throws where a real one would end the process, so the test can go on and
    // inspect the same object. By then the icon is already hidden and handed over.
    EXPECT_THROW(principal.Fechar(), ui::TerminateRequested);
    EXPECT_FALSE(principal.BandejaVisivel());
    // Comparing the whole list also proves that neither the refused close nor the earlier close
    // box sent anything.
    EXPECT_EQ(enviadas, (QList<QPair<QString, int>>{{QStringLiteral("Monitor do Vexor HelpDesk"), 1029}}));
    ASSERT_EQ(ui->terminations().size(), 1u);
    EXPECT_FALSE(ui->terminations()[0].restart);

    // Without the icon the close box tells the monitor (+6).
    enviadas.clear();
    principal.FechaJanela();
    EXPECT_EQ(enviadas, (QList<QPair<QString, int>>{{QStringLiteral("Monitor do Vexor HelpDesk"), 1030}}));
    // Receiving +5 is the other half of the hand-over: the server takes the icon back and shows
    // it.
    principal.RecebeMensagem(1029);
    EXPECT_TRUE(principal.BandejaVisivel());
}

// Of the values tried, a missing key, an empty one and 0 let the monitor start, while 1 and the
// word "sim" prevent it. A program file that does not exist is not started, whatever the setting.
TEST_F(PrincipalServidorTest, TheMonitorIsStartedOnceUnlessTheSettingSaysNot) {
    const QString programa = tmp.filePath(QStringLiteral("VDesk_Monitor"));
    // The file only has to exist. It is never run, because IniciaPrograma just records the path.
    StringToFile(programa, QStringLiteral("#!/bin/sh"));
    principal.ProgramaMonitor = programa;
    struct Caso {
        const char* tsl;
        bool existe;
        bool inicia;
    };
    const Caso casos[] = {
        {"", true, true},
        {"NaoAbreMonitorAutomaticamente=0\n", true, true},
        {"NaoAbreMonitorAutomaticamente=\n", true, true}, // empty: the default
        {"NaoAbreMonitorAutomaticamente=1\n", true, false},
        {"NaoAbreMonitorAutomaticamente=sim\n", true, false},
        {"", false, false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.tsl) + (caso.existe ? " program present" : " program missing"));
        Tsl(QString::fromUtf8(caso.tsl));
        principal.ProgramaMonitor = caso.existe ? programa : tmp.filePath(QStringLiteral("ausente"));
        iniciados.clear();
        // Starting the timer first gives the later isActive check something to prove. Calling the
        // handler directly avoids the 60 second wait.
        principal.tmrAbreMonitor.start();
        principal.tmrAbreMonitorTimer();
        EXPECT_FALSE(principal.tmrAbreMonitor.isActive());
        EXPECT_EQ(iniciados, caso.inicia ? QStringList{programa} : QStringList{});
    }

    // The delay is a setting.
    Tsl(QStringLiteral("EsperaAbreMonitor=2\n"));
    // The setting must be written before Inicia, which sets the interval. It is in seconds and the
    // timer in milliseconds, so 2 becomes 2000.
    principal.Inicia();
    EXPECT_EQ(principal.tmrAbreMonitor.interval(), 2000);
}

TEST_F(PrincipalServidorTest, VerificarGivesItemsWithoutMailboxTheirTicketsMailbox) {
    // The database keeps working with this model, so the model is declared first and therefore
    // destroyed last.
    std::unique_ptr<orm::Model> modelo(CriaModeloDB());
    orm::Database db(tmp.filePath(QStringLiteral("V2.db3")), *modelo);
    db.open();
    db.createMissingTables();
    TModuloDadosEmProcesso dm(db);
    // Verificar is static and takes no arguments, so it reaches the database through this globally
    // registered module.
    DefineModuloDados(&dm);

    TSQLTickets ticket;
    ticket.Protocolo = QStringLiteral("{1900.0001}");
    ticket.ID_Caixa = 7;
    ASSERT_GT(db.add(ticket, true, false), 0);
    // Ties an item to its ticket by protocol alone; no ticket ID is set here.
    const auto item = [&](const QString& protocolo, int caixa) {
        TSQLTicketsItem i;
        i.SetProtocolo(protocolo);
        i.ID_Caixa = caixa;
        return db.add(i, true, false);
    };
    // Three cases: mailbox 0 with a known ticket becomes 7, mailbox 3 is already set and stays 3,
    // and an item whose protocol has no ticket stays 0.
    const qint64 semCaixa = item(QStringLiteral("{1900.0001}"), 0);
    const qint64 outraCaixa = item(QStringLiteral("{1900.0001}"), 3);
    const qint64 semTicket = item(QStringLiteral("{1900.0002}"), 0);

    TPrincipal_Servidor::Verificar();
    for (const auto& [id, esperado] :
         {std::pair{semCaixa, 7}, std::pair{outraCaixa, 3}, std::pair{semTicket, 0}}) {
        TSQLTicketsItem lido;
        ASSERT_TRUE(db.retrieve(lido, id));
        EXPECT_EQ(lido.ID_Caixa, esperado) << id;
    }
    // The module is a local object, so the global pointer is cleared before it goes out of scope.
    DefineModuloDados(nullptr);
}

TEST_F(PrincipalServidorTest, TheWindow) {
    events::Manager::Options opcoes;
    // Binding to the loopback address keeps the server's listener off the network during the test.
    opcoes.bindAddress = QHostAddress(QHostAddress::LocalHost);
    opcoes.discoveryPort = 0;
    TfrmPrincipal_Servidor janela(opcoes);
    EXPECT_EQ(janela.windowTitle(), QStringLiteral("Servidor do Vexor Desk"));
    // The constructor alone shows the tray icon, opens the listener and starts the message
    // channel, while the window itself stays hidden.
    EXPECT_FALSE(janela.isVisible());
    EXPECT_EQ(janela.lbTitulo->text(), QStringLiteral("V2 Servidor\r\nVexor Help Desk"));
    EXPECT_TRUE(janela.lbHorario->text().startsWith(QStringLiteral("Aberto em ")));
    EXPECT_EQ(janela.lbBackup_Feedback->text(), QStringLiteral("Nenhum backup em andamento."));
    ASSERT_NE(janela.ComunicadorInterno(), nullptr);
    EXPECT_TRUE(janela.ComunicadorInterno()->Relay().V2Manager().isListening());
    EXPECT_FALSE(janela.ComunicadorInterno()->isVisible());
    EXPECT_TRUE(janela.TrayIcon->isVisible());
    EXPECT_TRUE(janela.Principal().Escutando());

    janela.Restaurar();
    EXPECT_TRUE(janela.isVisible());
    // Checked only once the window is showing, because a child of a hidden window reports itself
    // as not visible in any case.
    for (QPushButton* oculto : {janela.btn2, janela.btn3, janela.btnimportar})
        EXPECT_FALSE(oculto->isVisible());
    EXPECT_FALSE(janela.btn1->isEnabled()); // no SQL console installed
    janela.close();
    EXPECT_FALSE(janela.isVisible());

    // The "Monitor" submenu only while the monitor's window is there; its items send their tags.
    Q_EMIT janela.pmnPrincipal->aboutToShow();
    EXPECT_FALSE(janela.mnuMonitor->menuAction()->isVisible());
    // A channel with the monitor's title is enough for the server to consider the monitor open; no
    // second program is needed.
    ui::WindowChannel monitor(QStringLiteral("Monitor do Vexor HelpDesk"),
                              {1025, 1026, 1027, 1028, 1029, 1030});
    Q_EMIT janela.pmnPrincipal->aboutToShow();
    EXPECT_TRUE(janela.mnuMonitor->menuAction()->isVisible());
    QList<int> tags;
    for (QAction* a : janela.mnuMonitor->actions())
        if (!a->isSeparator())
            tags << a->data().toInt();
    // 1029 and 1030 are missing because the two programs exchange them over the icon; the user
    // does not pick them.
    EXPECT_EQ(tags, (QList<int>{1025, 1026, 1027, 1028}));
}

// A desktop without a system tray: the window shows minimised (closing only minimises it), and
// "VDesk_Servidor --mostrar" asks the running server of the session to show it.
TEST_F(PrincipalServidorTest, WithoutATrayTheWindowShowsMinimisedAndMostrarBringsItBack) {
    // Runs the real program as a second process and returns its exit code, or -1 if it does not
    // finish within 60 seconds, which matches neither expected result.
    const auto mostrar = [] {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(VD_BINARY_DIR "/server/VDesk_Servidor"), {QStringLiteral("--mostrar")});
        return p.waitForFinished(60000) ? p.exitCode() : -1;
    };
    // No server in this session yet: the option says so and fails.
    EXPECT_EQ(mostrar(), 1);

    events::Manager::Options opcoes;
    opcoes.bindAddress = QHostAddress(QHostAddress::LocalHost);
    opcoes.discoveryPort = 0;
    TfrmPrincipal_Servidor janela(opcoes);
    janela.IniciaSemBandeja();
    EXPECT_TRUE(janela.isVisible());
    EXPECT_TRUE(janela.windowState() & Qt::WindowMinimized);
    // With no tray icon to bring it back, a hidden window would be out of the user's reach, so
    // close must leave it visible and minimised.
    janela.close();
    EXPECT_TRUE(janela.isVisible());
    EXPECT_TRUE(janela.windowState() & Qt::WindowMinimized);

    EXPECT_EQ(mostrar(), 0);
    // The wait for the child process does not run this window's event loop, so the request may
    // still be pending when the child exits. The loop processes events for up to 500 x 20 ms,
    // about 10 seconds, and stops as soon as the window is restored.
    for (int i = 0; i < 500 && (janela.windowState() & Qt::WindowMinimized); ++i)
        QTest::qWait(20);
    EXPECT_TRUE(janela.isVisible());
    EXPECT_FALSE(janela.windowState() & Qt::WindowMinimized);
}
