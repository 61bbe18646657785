// The monitor's main window over a temporary database: what it holds at creation, the panels of
// the stored mailboxes and what their controls do, collapsing and closing.
#include "banco_monitor_teste.h"

#include "monitor/untPainelInfo.h"
#include "monitor/untPrincipal_Monitor.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCategorias.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Works one monitor window in-process over the fixture's temporary database and checks it through
// its public widgets and the log file. The first test stores two mailboxes before the window
// exists, lets the start timer load them into panels, then uses the panels' controls and feeds
// internal messages as text. The second replaces the tray's message sender with a recorder, so it
// can tell a notice the monitor shows itself from a code meant for the server's window. Loading
// needs the event loop, so nothing may touch a panel before the wait for both mailboxes has
// succeeded.
class PrincipalMonitorTest : public BancoMonitorTeste {
protected:
    void SetUp() override {
        // Set before the base set-up, so that anything it resolves under the runtime folder
        // already lands in the temporary directory.
        qputenv("XDG_RUNTIME_DIR", tmp.path().toUtf8());
        ASSERT_NO_FATAL_FAILURE(BancoMonitorTeste::SetUp());
    }
    // Reads the whole file on each call, so the result is a snapshot: take it after the action
    // being checked. If the file cannot be opened the text is empty and a search in it simply
    // fails.
    QString Log() const {
        QFile f(PathAppData() + QStringLiteral("Logs/Log.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

} // namespace

TEST_F(PrincipalMonitorTest, PanelsOfTheStoredMailboxesAndTheirControls) {
    const qint64 geral = Caixa(QStringLiteral("Suporte"), QStringLiteral("Geral"), true, true);
    // Differs from the first mailbox in having no group and a false first flag; the checks below
    // tie that flag to the disabled POP3 button and label.
    const qint64 vendas = Caixa(QString(), QStringLiteral("Vendas"), false, true);
    TfrmPrincipal_Monitor janela;
    EXPECT_EQ(janela.windowTitle(), QStringLiteral("Monitor do Vexor HelpDesk"));
    EXPECT_FALSE(janela.isVisible());
    EXPECT_TRUE(janela.lbAbertoEm->text().startsWith(QStringLiteral("Aberto em ")));
    EXPECT_EQ(janela.height(), 40);
    // First in the session: it shows the tray icon; the category for black-listed mail exists.
    EXPECT_TRUE(janela.Bandeja().BandejaVisivel());
    EXPECT_TRUE(janela.TrayIcon->isVisible());
    EXPECT_EQ(TSQLCategorias::CriaEPopula(QStringLiteral("Descricao=?"), {QStringLiteral("Lista Negra")})
                  ->RecordCount(),
              1);
    EXPECT_TRUE(janela.Bandeja().Escutando());
    EXPECT_EQ(janela.tmrIniciaTrabalho->interval(), 1000);

    // Replaces the interval of 1000 just checked, so the timer fires as soon as the wait below
    // runs the event loop.
    janela.tmrIniciaTrabalho->start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela.Caixas().Caixas().size() == 2; }, 5000));
    auto* pGeral = dynamic_cast<TfrmPainelInfo*>(janela.Caixas().Painel(geral));
    auto* pVendas = dynamic_cast<TfrmPainelInfo*>(janela.Caixas().Painel(vendas));
    ASSERT_TRUE(pGeral && pVendas);
    EXPECT_EQ(pGeral->lbNome->text(), QStringLiteral("Suporte - Geral (geral@exemplo.com.br)"));
    EXPECT_EQ(pGeral->pnlBase->parentWidget(), janela.scrollConteudo);
    EXPECT_TRUE(pGeral->btnPOP3_Baixar->isEnabled());
    EXPECT_TRUE(pGeral->lbPOP3->isEnabled());
    EXPECT_TRUE(pGeral->btnSMTP_Enviar->isEnabled());
    EXPECT_FALSE(pVendas->btnPOP3_Baixar->isEnabled());
    EXPECT_FALSE(pVendas->lbPOP3->isEnabled());
    EXPECT_FALSE(pGeral->btnPOP3->isEnabled()); // no session window yet: nothing to show
    EXPECT_TRUE(janela.Caixas().tmrPOP3().isActive());

    // Collapsed and expanded panel.
    EXPECT_EQ(pGeral->pnlBase->height(), 19);
    EXPECT_EQ(pGeral->imgPOP3->pos(), QPoint(330, 1));
    EXPECT_EQ(pGeral->imgSMTP->pos(), QPoint(347, 1));
    QTest::mouseClick(pGeral->lbNome, Qt::LeftButton);
    EXPECT_EQ(pGeral->pnlBase->height(), 70);
    // QRect::right() is x + width - 1, so adding 3 leaves a gap of two pixels: a button at x 10
    // and 20 wide has right() 29, and the icon starts at 32.
    EXPECT_EQ(pGeral->imgPOP3->pos(),
              QPoint(pGeral->btnPOP3_Baixar->geometry().right() + 3, pGeral->btnPOP3_Baixar->y() + 2));
    QTest::mouseDClick(pGeral->pnlBase, Qt::LeftButton);
    EXPECT_EQ(pGeral->pnlBase->height(), 19);

    // Activity, error and the pending send the session windows show on their panel.
    pGeral->IndicaAtividadePOP3(true);
    EXPECT_TRUE(pGeral->tmrPOP3->isActive());
    EXPECT_EQ(pGeral->tmrPOP3->interval(), 500);
    pGeral->IndicaAtividadePOP3(false);
    EXPECT_FALSE(pGeral->tmrPOP3->isActive());
    // isHidden() is used because the window was never shown: isVisible() would be false for every
    // child, whatever the panel did.
    EXPECT_TRUE(pGeral->imgPOP3->isHidden());
    pGeral->IndicaErro();
    EXPECT_FALSE(pGeral->imgErro->isHidden());
    pGeral->VerPOP3();
    EXPECT_TRUE(pGeral->imgErro->isHidden());

    // The reserved sessions log what was asked of them.
    pGeral->btnPOP3_Baixar->click();
    pGeral->EnviarPendentes();
    // Names the other mailbox, so its log line cannot come from the two requests made on the first
    // panel.
    janela.TrataMensagemInterna(TMensagem{TipoMensagem::ENVIAR_EMAILS_AGORA, "12", QString::number(vendas),
                                          "0", "0", "01/02/2026 10:00:00"}
                                    .ToString());
    const QString log = Log();
    EXPECT_TRUE(
        log.contains(QStringLiteral("[POP3]  Suporte - Geral (geral@exemplo.com.br): sessão pedida")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("[SMTP]  Suporte - Geral (geral@exemplo.com.br): sessão pedida")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("[SMTP]  Vendas (vendas@exemplo.com.br): envio do item 12 pedido")));

    // A removed mailbox leaves no panel behind.
    const auto paineis = [&] {
        // Direct children only: QLabel is itself a QFrame, so a recursive search would also count
        // the labels inside the panels.
        return janela.scrollConteudo->findChildren<QFrame*>(Qt::FindDirectChildrenOnly).size();
    };
    EXPECT_EQ(paineis(), 2);
    // The count is read without running the event loop, so the panel must have left its parent
    // when this call returns. Do not use pGeral after it.
    janela.TrataMensagemInterna(TMensagem{TipoMensagem::ATUALIZA_CAIXA, "DEL", QString::number(geral), "0",
                                          "0", "01/02/2026 10:00:00"}
                                    .ToString());
    EXPECT_EQ(paineis(), 1);
}

TEST_F(PrincipalMonitorTest, CollapsingShowingAndClosing) {
    TfrmPrincipal_Monitor janela;
    QList<QPair<QString, int>> enviadas;
    janela.Bandeja().EnviaMensagem = [&](const QString& t, int c) {
        enviadas << qMakePair(t, c);
        return true;
    };

    janela.Restaurar();
    EXPECT_TRUE(janela.isVisible());
    janela.btnMostra->click();
    EXPECT_EQ(janela.height(), 300);
    EXPECT_EQ(janela.btnMostra->text(), QStringLiteral("Oculta <<"));
    // A height other than the default 300, so that expanding again proves the last height was
    // remembered.
    janela.resize(janela.width(), 250);
    janela.btnMostra->click();
    EXPECT_EQ(janela.height(), 40);
    EXPECT_EQ(janela.btnMostra->text(), QStringLiteral("Mostra >>"));
    janela.btnMostra->click();
    EXPECT_EQ(janela.height(), 250); // the height it had

    // Closing hides; the icon shows, so its balloon (to the log without a notification area).
    janela.close();
    EXPECT_FALSE(janela.isVisible());
    EXPECT_TRUE(enviadas.isEmpty());
    EXPECT_TRUE(Log().contains(QStringLiteral(
        "Monitor do Vexor Desk: O monitor está oculto, clique neste ícone para acessá-lo novamente.")));

    // The menu offers "Servidor" only while the server's window is there.
    Q_EMIT janela.pmPrincipal->aboutToShow();
    EXPECT_FALSE(janela.mnuServidor->menuAction()->isVisible());
    EXPECT_EQ(janela.mnuRestaurar2->data().toInt(), 1025);
    EXPECT_EQ(janela.mnuFechar2->data().toInt(), 1028);
    janela.mnuFechar2->trigger();
    // Comparing the whole list also proves that nothing else was sent: one message, with the code
    // the menu entry carries.
    EXPECT_EQ(enviadas, (QList<QPair<QString, int>>{{QStringLiteral("Servidor do Vexor Desk"), 1028}}));
}
