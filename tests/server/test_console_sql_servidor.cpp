// The server window's "SQL Builder" button opens the SQL console, modeless and owned by the
// window; the console's tabs, lists, grid and update panel as a person uses them.
#include "common/untFuncoesGerais.h"
#include "model/dbModelo.h"
#include "model/dbTickets.h"
#include "platform/orm/Database.h"
#include "platform/ui/scripted_bridge.h"
#include "reports/untSqlBuilder.h"
#include "server/untPrincipal_Servidor.h"
#include "server/untSqlBuilder_Servidor.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

TEST(ConsoleSqlServidor, BotaoAbreOConsoleEAAbaExecutaEEdita) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("dados")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", tmp.path().toUtf8());
    DefineNomePrograma(QStringLiteral("VDesk_Servidor"));
    AjustesTeste::DefinePastaTslCfg(tmp.path());
    auto ui = std::make_shared<ui::ScriptedBridge>();
    ui::setBridge(ui);
    std::unique_ptr<orm::Model> modelo(CriaModeloDB());
    orm::Database db(tmp.filePath(QStringLiteral("V2.db3")), *modelo);
    db.open();
    db.createMissingTables();
    TSQLTickets t;
    t.Assunto = QStringLiteral("Impressora");
    ASSERT_GT(db.add(t, true, false), 0);
    {
        events::Manager::Options opcoes;
        opcoes.bindAddress = QHostAddress(QHostAddress::LocalHost);
        opcoes.discoveryPort = 0;
        TfrmPrincipal_Servidor janela(opcoes);
        InstalaConsoleSQL(janela, db);
        janela.Restaurar();
        EXPECT_TRUE(janela.btn1->isEnabled());
        QTest::mouseClick(janela.btn1, Qt::LeftButton);
        TfrmSqlBuilder* console = UltimoConsoleSQL(janela);
        ASSERT_NE(console, nullptr);
        EXPECT_TRUE(console->isVisible());
        EXPECT_FALSE(console->isModal());
        EXPECT_EQ(console->windowTitle(), QStringLiteral("SQL Builder"));
        EXPECT_EQ(console->pgc1->tabText(0), QStringLiteral("Sql 1"));

        TSQLFrame* aba = console->FrameAtual();
        ASSERT_NE(aba, nullptr);
        // Every table of the database, protected ones too (reading them is refused by the route).
        EXPECT_FALSE(aba->lstTabelas->findItems(QStringLiteral("Tickets"), Qt::MatchExactly).isEmpty());
        aba->lstTabelas->setCurrentItem(
            aba->lstTabelas->findItems(QStringLiteral("Tickets"), Qt::MatchExactly)[0]);
        aba->EscolheTabela();
        EXPECT_EQ(aba->mmoSQL->toPlainText(), QStringLiteral("select * from Tickets"));
        EXPECT_TRUE(aba->lstCampos->count() > 3);
        EXPECT_EQ(aba->lstCampos->item(0)->text(), QStringLiteral("ID"));

        QSignalSpy fim(&aba->Logica(), &TSqlFrameLogica::Executou);
        QTest::mouseClick(aba->btnExec, Qt::LeftButton);
        ASSERT_TRUE(fim.wait(30000));
        EXPECT_TRUE(aba->stat1->text().startsWith(QStringLiteral("1 reg. em ")))
            << aba->stat1->text().toStdString();
        EXPECT_EQ(aba->VST1->model()->rowCount(), 1);
        EXPECT_TRUE(aba->pnlUpdate->isHidden());

        // An edit through the grid's model shows the update panel with the statement.
        const int assunto = aba->Logica().Resultado().Tabela()->columnIndex(u"Assunto");
        ASSERT_TRUE(
            aba->VST1->model()->setData(aba->VST1->model()->index(0, assunto), QStringLiteral("O'Brien")));
        EXPECT_FALSE(aba->pnlUpdate->isHidden());
        EXPECT_EQ(aba->mmoUpdate->toPlainText(),
                  QStringLiteral("update Tickets set Assunto='O''Brien' where id=1;"));
        QSignalSpy gravou(&aba->Logica(), &TSqlFrameLogica::Comitou);
        QTest::mouseClick(aba->btnComita, Qt::LeftButton);
        ASSERT_TRUE(gravou.wait(30000));
        EXPECT_TRUE(aba->pnlUpdate->isHidden());
        TSQLTickets lido;
        ASSERT_TRUE(db.retrieve(lido, 1));
        EXPECT_EQ(lido.Assunto, QStringLiteral("O'Brien"));

        // "Executa" with edits pending asks; "Sim" commits them first, then the text runs.
        ASSERT_TRUE(
            aba->VST1->model()->setData(aba->VST1->model()->index(0, assunto), QStringLiteral("Depois")));
        aba->mmoSQL->setPlainText(QStringLiteral("select ID, Assunto from Tickets"));
        ui->answerMessage(ui::IDYES);
        fim.clear();
        QTest::mouseClick(aba->btnExec, Qt::LeftButton);
        ASSERT_TRUE(fim.wait(30000));
        EXPECT_EQ(ui->messages().back().text, QStringLiteral("Deseja comitar as alterações feitas ?"));
        ASSERT_TRUE(db.retrieve(lido, 1));
        EXPECT_EQ(lido.Assunto, QStringLiteral("Depois"));
        EXPECT_EQ(aba->VST1->model()->columnCount(), 2);

        // A failing statement is shown to the person.
        aba->mmoSQL->setPlainText(QStringLiteral("delete from NaoExiste"));
        ui->answerMessage(ui::ScriptedBridge::DefaultButton);
        QTest::mouseClick(aba->btnExec, Qt::LeftButton);
        ASSERT_TRUE(fim.wait(30000));
        ASSERT_FALSE(ui->messages().empty());
        EXPECT_EQ(ui->messages().back().caption, QStringLiteral("Erro"));
        // In the product's Portuguese, not SQLite's "no such table".
        EXPECT_EQ(ui->messages().back().text, QStringLiteral("a tabela NaoExiste não existe"));

        // "Exec to Tab" opens a second tab with the text; a double-click on a tab closes it,
        // never the last one.
        QTest::mouseClick(aba->btnExecToTab, Qt::LeftButton);
        EXPECT_EQ(console->pgc1->count(), 2);
        EXPECT_EQ(console->pgc1->tabText(1), QStringLiteral("Sql 2"));
        EXPECT_EQ(console->FrameAtual()->mmoSQL->toPlainText(), QStringLiteral("delete from NaoExiste"));
        console->FechaTab();
        console->FechaTab();
        EXPECT_EQ(console->pgc1->count(), 1);

        // History panel: the statements run, the latest first; "Insere" puts one back.
        aba->btnBtnExecLogClick();
        EXPECT_FALSE(aba->pnlHistorico->isHidden());
        ASSERT_GE(aba->lst1->count(), 2);
        EXPECT_EQ(aba->lst1->item(0)->text(), QStringLiteral("delete from NaoExiste"));
        aba->lst1->setCurrentRow(1);
        QTest::mouseClick(aba->btnInsere, Qt::LeftButton);
        EXPECT_TRUE(aba->pnlHistorico->isHidden());
        EXPECT_EQ(aba->mmoSQL->toPlainText(), QStringLiteral("select ID, Assunto from Tickets"));
        EXPECT_TRUE(QFile::exists(PathAppData() + QStringLiteral("hstSB.txt")));

        // A result column is as wide as its rows' text (up to a bound), not only its title.
        aba->mmoSQL->setPlainText(
            QStringLiteral("select 'Impressora do segundo andar parou de imprimir' as A, ID from Tickets"));
        fim.clear();
        QTest::mouseClick(aba->btnExec, Qt::LeftButton);
        ASSERT_TRUE(fim.wait(30000));
        const int precisa = std::min(static_cast<const QAbstractItemView*>(aba->VST1)->sizeHintForColumn(0),
                                     TSQLFrame::LarguraMaximaColuna);
        EXPECT_GT(precisa, 100);
        EXPECT_GE(aba->VST1->columnWidth(0), precisa);
    }
    ui::setBridge(nullptr);
    AjustesTeste::DefinePastaTslCfg(QString());
}
