// The client's main window offscreen: only tiles of registered screens the user may open show, a
// tile opens its screen in place of the board, Esc returns to the board, the badges reach the
// tiles, and "No" to the closing question keeps the program open.
#include "client/untPrincipal_Cliente.h"

#include "common/untFuncoesGerais.h"
#include "platform/ui/bridge.h"
#include "platform/ui/scripted_bridge.h"
#include "platform/widgets/TileBoard.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class JanelaPrincipalTeste : public ::testing::Test {
protected:
    void SetUp() override {
        ui = std::make_shared<ui::ScriptedBridge>();
        ui::setBridge(ui);
        sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
        sessao.UsuarioAtivo->ID = 3;
        sessao.UsuarioAtivo->Login = QStringLiteral("CARLA");
        sessao.UsuarioAtivo->Nome = QStringLiteral("Carla Dias");
        sessao.GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
        sessao.GrupoAcessoAtivo->AcessaTelas = QStringLiteral("<7@1000><8@0000>");
        telas.Registra(7, [this] {
            auto* w = new QWidget;
            w->setObjectName(QStringLiteral("frmClientes"));
            criadas++;
            return w;
        });
        telas.Registra(8, [] { return new QWidget; });
    }
    void TearDown() override { ui::setBridge(nullptr); }

    std::shared_ptr<ui::ScriptedBridge> ui;
    TSessaoCliente sessao;
    TRegistroTelas telas;
    int criadas = 0;
};

} // namespace

TEST_F(JanelaPrincipalTeste, ATileOpensItsScreenEscReturnsAndNoKeepsTheProgramOpen) {
    TfrmPrincipal_Cliente janela(sessao, telas);
    bool terminou = false;
    janela.FimDoPrograma = [&] { terminou = true; };
    janela.Quadro()->setTransition(widgets::DetailTransition::Fade, 0);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));

    // Screen 7 (registered, right) shows; 8 (registered, no right) and 1 (not registered) do not.
    widgets::Tile* clientes = janela.Quadro()->tile(QStringLiteral("TileClientes"));
    ASSERT_NE(clientes, nullptr);
    EXPECT_TRUE(clientes->isVisible());
    EXPECT_FALSE(janela.Quadro()->tile(QStringLiteral("TileTickets"))->isVisible());
    EXPECT_FALSE(janela.Quadro()->tile(QStringLiteral("TileEmail"))->isVisible());
    EXPECT_EQ(clientes->text(), QStringLiteral("Clientes"));
    // The About tile is always there (it opens no screen) and opens the About box.
    widgets::Tile* sobre = janela.Quadro()->tile(QStringLiteral("TileSobre"));
    ASSERT_NE(sobre, nullptr);
    EXPECT_TRUE(sobre->isVisible());
    QString caixa;
    QTimer fecha;
    fecha.setInterval(20);
    QObject::connect(&fecha, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            fecha.stop();
            caixa = d->windowTitle();
            d->reject();
        }
    });
    fecha.start();
    QTest::mouseClick(sobre, Qt::LeftButton);
    EXPECT_TRUE(caixa.startsWith(QStringLiteral("Sobre o Vexor Desk v"))) << caixa.toStdString();
    EXPECT_FALSE(janela.Quadro()->isDetailOpen());

    QStringList barra;
    for (QLabel* l : janela.statusBar()->findChildren<QLabel*>())
        barra << l->text();
    EXPECT_TRUE(barra.contains(QStringLiteral("Usuário: Carla Dias (CARLA)")))
        << barra.join(u'|').toStdString();

    QTest::mouseClick(clientes, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela.Quadro()->isDetailOpen(); }, 5000));
    ASSERT_NE(janela.Quadro()->activeDetail(), nullptr);
    EXPECT_EQ(janela.Quadro()->activeDetail()->objectName(), QStringLiteral("frmClientes"));
    EXPECT_EQ(janela.Quadro()->activeDetail()->windowTitle(), QStringLiteral("Clientes"));

    QTest::keyClick(&janela, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela.Quadro()->isDetailOpen(); }, 5000));
    // Opened again: the same screen, kept for the run.
    QTest::mouseClick(clientes, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela.Quadro()->isDetailOpen(); }, 5000));
    EXPECT_EQ(criadas, 1);

    ui->answerMessage(IDNO);
    janela.close();
    EXPECT_TRUE(janela.isVisible());
    EXPECT_FALSE(terminou);
    ASSERT_EQ(ui->messages().size(), 1u);
    EXPECT_EQ(ui->messages()[0].text, QStringLiteral("Deseja fechar o Vexor Desk?"));
    EXPECT_EQ(ui->messages()[0].caption, QStringLiteral("Confirme"));
}

TEST_F(JanelaPrincipalTeste, BadgesReachTheirTilesFrames) {
    TfrmPrincipal_Cliente janela(sessao, telas);
    janela.Logica().Contadores().TarefasNovas = 2;
    janela.Logica().Contadores().CaixasSemAtendente = 1;
    Q_EMIT janela.Logica().ContadoresMudaram();
    widgets::Tile* tarefas = janela.Quadro()->tile(QStringLiteral("TileTarefas"));
    EXPECT_EQ(tarefas->text(), QStringLiteral("Tarefas (2)"));
    EXPECT_TRUE(tarefas->isFrameVisible(1));
    EXPECT_EQ(tarefas->frameText(1, widgets::TileText::BottomLeft), QStringLiteral("2 novas"));
    widgets::Tile* caixas = janela.Quadro()->tile(QStringLiteral("TileCaixas"));
    EXPECT_EQ(caixas->frameName(1), QStringLiteral("TileCaixas_SemAtendente"));
    EXPECT_TRUE(caixas->isFrameVisible(1));
    EXPECT_FALSE(janela.Quadro()->tile(QStringLiteral("TileDicionario"))->isFrameVisible(1));
}

// A screen taller than the screen never makes the main window grow beyond the available area: the
// window keeps its size and the status bar stays inside it.
TEST_F(JanelaPrincipalTeste, ATallScreenNeverGrowsTheWindowBeyondTheAvailableArea) {
    telas.Registra(7, [] {
        auto* w = new QWidget;
        w->setObjectName(QStringLiteral("frmAlta"));
        w->setMinimumSize(600, 4000);
        return w;
    });
    TfrmPrincipal_Cliente janela(sessao, telas);
    janela.Quadro()->setTransition(widgets::DetailTransition::Fade, 0);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    const QRect livre = janela.screen()->availableGeometry();
    QTest::mouseClick(janela.Quadro()->tile(QStringLiteral("TileClientes")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela.Quadro()->isDetailOpen(); }, 5000));
    QTest::qWait(50); // the queued layout and size checks run
    EXPECT_LE(janela.frameGeometry().height(), livre.height());
    EXPECT_LE(janela.frameGeometry().width(), livre.width());
    EXPECT_TRUE(livre.contains(janela.frameGeometry())) << janela.frameGeometry().y();
    // The status bar is inside the window, at its bottom.
    EXPECT_TRUE(janela.statusBar()->isVisible());
    EXPECT_LE(janela.statusBar()->geometry().bottom(), janela.height() - 1);

    // Even a window made too large by hand comes back inside the available area.
    janela.resize(livre.width() + 300, livre.height() + 300);
    QTest::qWait(50);
    EXPECT_LE(janela.frameGeometry().height(), livre.height());
    EXPECT_LE(janela.frameGeometry().width(), livre.width());
}
