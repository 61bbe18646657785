// The monitor's tray icon, its window messages with the server and its closing rules; the named
// lock that decides which program shows its icon.
#include "monitor/untBandejaMonitor.h"

#include "common/untFuncoesGerais.h"
#include "platform/ui/scripted_bridge.h"
#include "platform/ui/window_channel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using B = TBandejaMonitor;

// Records what the tray sends to the server as pairs of window title and code, instead of sending
// it. Message boxes and the end of the process go to the scripted bridge, so a test can choose the
// reply and read what was asked.
class BandejaMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("dados")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", tmp.path().toUtf8());
        DefineNomePrograma(QStringLiteral("VDesk_Monitor"));
        ui = std::make_shared<ui::ScriptedBridge>();
        ui::setBridge(ui);
        bandeja.EnviaMensagem = [this](const QString& titulo, int codigo) {
            enviadas << qMakePair(titulo, codigo);
            return true;
        };
    }
    // The bridge is global, so it is taken out before the fixture's own objects go away.
    void TearDown() override { ui::setBridge(nullptr); }

    QTemporaryDir tmp;
    std::shared_ptr<ui::ScriptedBridge> ui;
    TBandejaMonitor bandeja;
    QList<QPair<QString, int>> enviadas;
};

} // namespace

TEST(TravaNomeada, TheFirstHolderCreatesItUntilItEnds) {
    QTemporaryDir tmp;
    qputenv("XDG_RUNTIME_DIR", tmp.path().toUtf8());
    auto primeira = std::make_unique<TTravaNomeada>(QStringLiteral("TRAYVEXORDESK"));
    EXPECT_TRUE(primeira->CriadaAgora());
    // This holder is a temporary and ends with the statement, while primeira still holds the name.
    // Asking did not take the lock over, and a different name is independent of it.
    EXPECT_FALSE(TTravaNomeada(QStringLiteral("TRAYVEXORDESK")).CriadaAgora());
    EXPECT_TRUE(TTravaNomeada(QStringLiteral("OUTRA")).CriadaAgora());
    primeira.reset();
    EXPECT_TRUE(TTravaNomeada(QStringLiteral("TRAYVEXORDESK")).CriadaAgora());
}

TEST_F(BandejaMonitorTest, AtStartTheIconShowsOnlyForTheFirstAndTheServerIsTold) {
    QSignalSpy bandejaMudou(&bandeja, &B::BandejaMudou);
    // The argument says whether this program came first. With false the icon stays hidden, no
    // change is signalled, and the server still gets code 1030.
    bandeja.Inicia(false);
    EXPECT_FALSE(bandeja.BandejaVisivel());
    EXPECT_EQ(bandejaMudou.count(), 0);
    EXPECT_EQ(enviadas, (QList<QPair<QString, int>>{{QStringLiteral("Servidor do Vexor Desk"), 1030}}));

    TBandejaMonitor primeira;
    // Delivery fails here, as with no server running, and the icon must show all the same.
    primeira.EnviaMensagem = [](const QString&, int) { return false; };
    primeira.Inicia(true);
    EXPECT_TRUE(primeira.BandejaVisivel());
}

TEST_F(BandejaMonitorTest, MessagesFromTheServer) {
    bandeja.Inicia(false);
    enviadas.clear();
    QSignalSpy mostra(&bandeja, &B::MostraJanela);
    QSignalSpy baixar(&bandeja, &B::BaixarTudo);
    QSignalSpy enviar(&bandeja, &B::EnviarTudo);
    QSignalSpy balao(&bandeja, &B::Balao);

    bandeja.RecebeMensagem(1025);
    bandeja.RecebeMensagem(1026);
    bandeja.RecebeMensagem(1027);
    EXPECT_EQ(mostra.count(), 1);
    EXPECT_EQ(baixar.count(), 1);
    EXPECT_EQ(enviar.count(), 1);

    // The server sends the code that the monitor itself sends when it hides. The balloon therefore
    // speaks of the server, not of the monitor.
    bandeja.RecebeMensagem(1030);
    ASSERT_EQ(balao.count(), 1);
    EXPECT_EQ(balao[0][0].toString(), QStringLiteral("Servidor do Vexor Desk"));
    EXPECT_EQ(balao[0][1].toString(),
              QStringLiteral("O servidor está oculto, clique neste ícone para acessá-lo novamente."));

    // Shows the icon, so that the closing steps below can tell whether it was kept or removed.
    bandeja.RecebeMensagem(1029);
    EXPECT_TRUE(bandeja.BandejaVisivel());

    // +4 asks; No leaves everything as it was.
    ui->answerMessage(IDNO);
    bandeja.RecebeMensagem(1028);
    ASSERT_EQ(ui->messages().size(), 1u);
    EXPECT_EQ(
        ui->messages()[0].text,
        QStringLiteral("Deseja fechar o Monitor? Os e-mails não poderão mais ser baixados ou enviados!"));
    EXPECT_EQ(ui->messages()[0].caption, QStringLiteral("Confirme"));
    // MB_DEFBUTTON2 makes No the default, so pressing Enter by habit does not close the monitor.
    EXPECT_EQ(ui->messages()[0].flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_TRUE(bandeja.BandejaVisivel());
    EXPECT_TRUE(enviadas.isEmpty());
    EXPECT_TRUE(ui->terminations().empty());

    // Yes hands the icon to the server and ends the process.
    ui->answerMessage(IDYES);
    // The scripted bridge reports the end of the process as an exception, which lets the test go
    // on and check the state left behind. Code 1029, which showed the icon here, is now sent to
    // the server so that it shows its own.
    EXPECT_THROW(bandeja.RecebeMensagem(1028), ui::TerminateRequested);
    EXPECT_FALSE(bandeja.BandejaVisivel());
    EXPECT_EQ(enviadas, (QList<QPair<QString, int>>{{QStringLiteral("Servidor do Vexor Desk"), 1029}}));
    ASSERT_EQ(ui->terminations().size(), 1u);
    EXPECT_FALSE(ui->terminations()[0].restart);

    // Codes outside the six do nothing.
    bandeja.RecebeMensagem(1031);
    bandeja.RecebeMensagem(0);
    EXPECT_EQ(mostra.count(), 1);
    EXPECT_EQ(balao.count(), 1);
}

TEST_F(BandejaMonitorTest, TheCloseBoxHidesTheWindow) {
    QSignalSpy esconde(&bandeja, &B::EscondeJanela);
    QSignalSpy balao(&bandeja, &B::Balao);

    // Without the icon the server shows the notice.
    bandeja.FechaJanela();
    EXPECT_EQ(esconde.count(), 1);
    EXPECT_EQ(balao.count(), 0);
    EXPECT_EQ(enviadas, (QList<QPair<QString, int>>{{QStringLiteral("Servidor do Vexor Desk"), 1030}}));

    // With it, its own balloon.
    enviadas.clear();
    bandeja.RecebeMensagem(1029);
    bandeja.FechaJanela();
    EXPECT_EQ(esconde.count(), 2);
    ASSERT_EQ(balao.count(), 1);
    EXPECT_EQ(balao[0][0].toString(), QStringLiteral("Monitor do Vexor Desk"));
    EXPECT_EQ(balao[0][1].toString(),
              QStringLiteral("O monitor está oculto, clique neste ícone para acessá-lo novamente."));
    EXPECT_TRUE(enviadas.isEmpty());
    EXPECT_TRUE(ui->terminations().empty());
}

TEST_F(BandejaMonitorTest, OverTheLocalChannelOfTheCaptions) {
    // The real channel: a stand-in for the server's window listens under its caption.
    bandeja.EnviaMensagem = [](const QString& t, int c) { return ui::WindowChannel::send(t, c); };
    EXPECT_FALSE(bandeja.ServidorAberto());
    ui::WindowChannel servidor(QStringLiteral("Servidor do Vexor Desk"), {1025, 1028, 1029, 1030});
    QSignalSpy recebidas(&servidor, &ui::WindowChannel::received);
    EXPECT_TRUE(bandeja.ServidorAberto());

    bandeja.Inicia(false);
    ASSERT_TRUE(bandeja.Escutando());
    // Delivery needs the event loop, so the test waits for the count to change, for up to five
    // seconds, instead of reading it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recebidas.count() == 1; }, 5000));
    EXPECT_EQ(recebidas[0][0].toInt(), 1030);

    QSignalSpy bandejaMudou(&bandeja, &B::BandejaMudou);
    // The monitor listens under "Monitor do Vexor HelpDesk", which is not the "Monitor do Vexor
    // Desk" used as its balloon title. Changing one to match the other would break the messages
    // from the server.
    EXPECT_TRUE(ui::WindowChannel::send(QStringLiteral("Monitor do Vexor HelpDesk"), 1029));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bandejaMudou.count() == 1; }, 5000));
    EXPECT_TRUE(bandeja.BandejaVisivel());
}
