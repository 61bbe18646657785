// The query builder window and the query data dialog: a person builds "tickets of one mailbox
// opened between two dates, counted per agent" with clicks, names the parameters and saves; the
// saved texts run through the report data module and reopen with the same choices.
#include "model/dbCaixas.h"
#include "model/dbTickets.h"
#include "platform/orm/DateTime.h"
#include "reports/dmRelatorio.h"
#include "reports/untSqlBuilder_Query.h"
#include "support/banco_teste.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Drives the query builder window as a person would, then follows the result through to report
// rows. Clicks and combo choices build the query, saving calls the PedeDados callback in which the
// test works the data dialog, and the texts kept by the window's logic object feed both GeraDados
// and a second window. That order matters in the long test, since each stage uses what the one
// before left behind. The shorter tests check the dialog over a query built in code, and the rule
// for query names, which needs no database.
const QStringList Protegidas{QStringLiteral("AuthUser"), QStringLiteral("AuthGroup"),
                             QStringLiteral("Usuarios"), QStringLiteral("GruposAcesso")};

// A click on the tree's row for table.field (expanding the table first).
void clicaCampo(QTreeWidget* arvore, const QString& tabela, const QString& campo) {
    // findItems without the recursive flag looks only at top-level rows, which here are the
    // tables. A failed ASSERT leaves this helper but not the test that called it, so the test goes
    // on.
    const auto tabelas = arvore->findItems(tabela, Qt::MatchExactly);
    ASSERT_EQ(tabelas.size(), 1);
    // The children of a collapsed row have no rectangle on screen, so the click further down would
    // have nothing to hit.
    tabelas[0]->setExpanded(true);
    for (int i = 0; i < tabelas[0]->childCount(); ++i)
        if (tabelas[0]->child(i)->text(0) == campo) {
            // Scrolling comes before asking for the rectangle, because visualItemRect answers in
            // viewport coordinates and a row outside the visible part could not receive the click.
            arvore->scrollToItem(tabelas[0]->child(i));
            const QRect r = arvore->visualItemRect(tabelas[0]->child(i));
            QTest::mouseClick(arvore->viewport(), Qt::LeftButton, {}, r.center());
            // Confirms that the click really landed on the wanted row; the add buttons pressed
            // afterwards depend on the tree's current item.
            ASSERT_EQ(arvore->currentItem(), tabelas[0]->child(i));
            return;
        }
    FAIL() << "campo ausente: " << campo.toStdString();
}

// Picks a combo entry by its visible text. findText gives -1 for a missing text, and the ASSERT
// stops there, because setCurrentIndex(-1) would silently clear the choice instead of reporting
// the wrong label.
void escolhe(QComboBox* c, const QString& texto) {
    const int i = c->findText(texto);
    ASSERT_GE(i, 0) << texto.toStdString();
    c->setCurrentIndex(i);
}

// Adds nothing to the base fixture, which supplies the db and modelo members used below; the class
// exists to give these tests their own suite name.
class GeradorConsultas : public BancoTeste {};

} // namespace

TEST_F(GeradorConsultas, ContagemPorAtendenteMontadaComCliquesSalvaEReaberta) {
    TfrmSQLBuilder_Query janela(TModeloDados::DoBanco(*modelo, Protegidas));
    janela.show();
    // Simulated clicks are sent to positions inside widgets, so the window has to be on screen
    // with its layout done before the first one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));

    // Result: the agent and the count of tickets.
    clicaCampo(janela.trvCampos, QStringLiteral("Tickets"), QStringLiteral("ID_Atendente"));
    // Each add is a pair of steps, choosing the field in the tree and then pressing the button.
    // The order or aggregate chosen next applies to the field just added.
    QTest::mouseClick(janela.btnAdicionaCampo, Qt::LeftButton);
    escolhe(janela.cbbOrdem, QStringLiteral("Ascendente"));
    clicaCampo(janela.trvCampos, QStringLiteral("Tickets"), QStringLiteral("ID"));
    QTest::mouseClick(janela.btnAdicionaCampo, Qt::LeftButton);
    escolhe(janela.cbbAgregado, QStringLiteral("Conta"));
    // Conditions: the mailbox's name and the opening date between two parameters.
    clicaCampo(janela.trvCampos, QStringLiteral("Caixas"), QStringLiteral("Nome"));
    // Conditions follow the same pattern as fields: the combos set after this button act on the
    // new condition, so its choices must be finished before the next condition is created.
    QTest::mouseClick(janela.btnNovaCondicao, Qt::LeftButton);
    escolhe(janela.cbbTipoValor1, QStringLiteral("Parametro"));
    clicaCampo(janela.trvCampos, QStringLiteral("Tickets"), QStringLiteral("Criado_EM"));
    QTest::mouseClick(janela.btnNovaCondicao, Qt::LeftButton);
    // The operator is chosen before the value kinds because this one takes two values, and
    // cbbTipoValor2 belongs to the second.
    escolhe(janela.cbbOperador, QStringLiteral("está entre"));
    escolhe(janela.cbbTipoValor1, QStringLiteral("Parametro"));
    escolhe(janela.cbbTipoValor2, QStringLiteral("Parametro"));
    escolhe(janela.cbbTabelaPrincipal, QStringLiteral("Tickets"));
    EXPECT_EQ(janela.trvCondicoes->topLevelItemCount(), 2);
    EXPECT_EQ(janela.tblCampos->rowCount(), 2);

    QTest::mouseClick(janela.sbBuildQuery, Qt::LeftButton);
    // Kept to be compared with the saved text later: saving must store the same SQL that the build
    // button showed.
    const QString sql = janela.memSQL->toPlainText();
    EXPECT_TRUE(sql.contains(QStringLiteral("COUNT(\"Tickets\".\"ID\")"))) << sql.toStdString();
    // Parameter numbers run across the whole query, not per condition: the mailbox name takes
    // Param1, so the two ends of the date range become Param2 and Param3.
    EXPECT_TRUE(sql.contains(QStringLiteral("BETWEEN :Param2 AND :Param3"))) << sql.toStdString();

    // The data dialog: name and the parameters' friendly names and types.
    janela.PedeDados = [](TDadosConsultaLogica& Dados, QString& Nome, QString& Descricao) {
        TfrmDadosConsulta d(Dados);
        // Three parameters but two entries: the list has one per condition, and both ends of the
        // date range share theirs.
        EXPECT_EQ(d.cbbParametros->count(), 2);
        EXPECT_FALSE(d.pnlParametro->isEnabled());
        d.cbbParametros->setCurrentIndex(0);
        EXPECT_TRUE(d.pnlParametro->isEnabled());
        d.edtNomeAmigavel->setText(QStringLiteral("Caixa"));
        escolhe(d.cbbBuscarTabela, QStringLiteral("Caixas"));
        escolhe(d.cbbCampoUsado, QStringLiteral("Nome"));
        d.cbbParametros->setCurrentIndex(1);
        // The second parameter has no friendly name yet; finding "Caixa" here would mean that the
        // first one's text had leaked into it.
        EXPECT_TRUE(d.edtNomeAmigavel->text().isEmpty());
        d.edtNomeAmigavel->setText(QStringLiteral("Aberto entre"));
        escolhe(d.cbbTipo, QStringLiteral("Data"));
        d.cbbParametros->setCurrentIndex(0); // back: its own settings
        EXPECT_EQ(d.edtNomeAmigavel->text(), QStringLiteral("Caixa"));
        EXPECT_EQ(d.cbbBuscarTabela->currentText(), QStringLiteral("Caixas"));
        d.edtNome->setText(QStringLiteral("Relatório"));
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        Nome = d.edtNome->text();
        Descricao = QStringLiteral("Chamados por atendente");
        return true;
    };
    QTest::mouseClick(janela.btnSalva, Qt::LeftButton);
    EXPECT_EQ(janela.result(), QDialog::Accepted);
    const TSqlBuilderQueryLogica& r = janela.Logica();
    // The name was typed as "Relatório"; the accent is dropped on the way to the saved name.
    EXPECT_EQ(r.sNomeAmigavel, QStringLiteral("Relatorio"));
    EXPECT_EQ(r.sSQL_Texto, sql);
    // "2" is the row id of the second condition created, the date range. Within its block the
    // slots are numbered per condition, so Param2_Nome, its second slot, holds the query-wide name
    // Param3.
    const TCondicaoAux entre = LeBloco(PegaRowByID(QStringLiteral("2"), r.sParametros));
    EXPECT_EQ(entre.NomeAmigavel, QStringLiteral("Aberto entre"));
    EXPECT_EQ(entre.Param1_TipoCampo, tcData);
    EXPECT_EQ(entre.Param2_Nome, QStringLiteral("Param3"));

    // The saved SQL runs in the report data module with the dialog's value list.
    TSQLCaixas suporte;
    suporte.Nome = QStringLiteral("Suporte");
    // The mailbox is stored first because the tickets below need the ID it receives.
    db->add(suporte, true, false);
    // The dates sit on both sides of the upper limit: with Param3 as 2026-05-31, the ticket of
    // 23:59 on that day counts and the one at 00:01 on June 1st does not, so the end date covers
    // its whole day.
    for (const auto& [atendente, criado] : {std::pair{5, "2026-05-02T10:00:00"},
                                            {5, "2026-05-20T10:00:00"},
                                            {6, "2026-05-31T23:59:00"},
                                            {6, "2026-06-01T00:01:00"}}) {
        TSQLTickets t;
        t.ID_Caixa = int(suporte.ID);
        t.ID_Atendente = atendente;
        t.Criado_EM = orm::isoToDayCount(QString::fromLatin1(criado));
        db->add(t, true, false);
    }
    const auto linhas =
        GeraDados(*db, QStringLiteral("Param1=\"Suporte\"\r\nParam2=\"2026-05-01\"\r\nParam3=\"2026-05-31\""),
                  r.sSQL_Texto);
    ASSERT_TRUE(linhas);
    ASSERT_EQ(linhas->rowCount(), 2);
    // Row 0 is agent 5 because the agent field was ordered ascending, and column 1 is the count:
    // two tickets for agent 5, one for agent 6.
    EXPECT_EQ(linhas->value(0, 1).toInt(), 2);
    EXPECT_EQ(linhas->value(1, 1).toInt(), 1);

    // Reopened: the same conditions, and each parameter with its own name and type.
    TfrmSQLBuilder_Query outra(TModeloDados::DoBanco(*modelo, Protegidas));
    // Only the saved query text goes into the new window, so everything checked from here on must
    // have survived in that text.
    outra.CarregaRelatorio(r.sQuery_Texto);
    EXPECT_EQ(outra.trvCondicoes->topLevelItemCount(), 2);
    EXPECT_EQ(outra.tblCampos->rowCount(), 2);
    TDadosConsultaLogica dados(outra.Logica().Parametros(), outra.Logica().Modelo());
    TfrmDadosConsulta d(dados);
    d.cbbParametros->setCurrentIndex(1);
    EXPECT_EQ(d.edtNomeAmigavel->text(), QStringLiteral("Aberto entre"));
    EXPECT_EQ(d.cbbTipo->currentText(), QStringLiteral("Data"));
    d.cbbParametros->setCurrentIndex(0);
    EXPECT_EQ(d.edtNomeAmigavel->text(), QStringLiteral("Caixa"));
    EXPECT_EQ(d.cbbCampoUsado->currentText(), QStringLiteral("Nome"));

    // Clear Query, then save: an empty parameter block.
    QTest::mouseClick(outra.sbClearQuery, Qt::LeftButton);
    clicaCampo(outra.trvCampos, QStringLiteral("Tickets"), QStringLiteral("ID"));
    QTest::mouseClick(outra.btnAdicionaCampo, Qt::LeftButton);
    outra.PedeDados = [](TDadosConsultaLogica& Dados, QString& Nome, QString&) {
        // Without conditions there are no parameters, so the dialog logic has no entries to offer.
        EXPECT_TRUE(Dados.Itens().isEmpty());
        Nome = QStringLiteral("Todos");
        return true;
    };
    QTest::mouseClick(outra.btnSalva, Qt::LeftButton);
    EXPECT_TRUE(outra.Logica().sParametros.isEmpty());
    // The exact text shows that nothing of the cleared query remains: no join to Caixas, no WHERE,
    // no ordering.
    EXPECT_EQ(outra.Logica().sSQL_Texto, QStringLiteral("SELECT \"Tickets\".\"ID\" FROM \"Tickets\""));
}

// A date-and-time parameter (a type the "Tipo" list does not offer) keeps its type when only its
// friendly name is edited; choosing "Data" changes it.
TEST_F(GeradorConsultas, TipoForaDaListaFicaAoEditarOutroCampo) {
    const TModeloDados m = TModeloDados::DoBanco(*modelo, Protegidas);
    TConsulta c;
    const QString texto =
        c.NovaCondicao(QStringLiteral("0"), QStringLiteral("Tickets"), QStringLiteral("Assunto"));
    const QString data =
        c.NovaCondicao(QStringLiteral("0"), QStringLiteral("Tickets"), QStringLiteral("Criado_EM"));
    // The first member marks the value as a parameter; with false, the second member would be the
    // literal value.
    c.Acha(texto)->Valor1 = {true, {}};
    c.Acha(data)->Valor1 = {true, {}};
    // No type is set by hand in this test: the tcDataHora expected below for Criado_EM comes out
    // of the blocks built here.
    TDadosConsultaLogica dados(c.BlocosParametros(m, QString()), m);
    TfrmDadosConsulta d(dados);
    d.cbbParametros->setCurrentIndex(0);
    d.cbbParametros->setCurrentIndex(1); // the combo still shows "Texto" from the first
    d.edtNomeAmigavel->setText(QStringLiteral("Aberto em"));
    // The blocks are read again from dados after each edit, which shows that the dialog writes
    // changes through at once, without accept().
    EXPECT_EQ(LeBloco(PegaRowByID(data, dados.Parametros())).Param1_TipoCampo, tcDataHora);
    EXPECT_EQ(LeBloco(PegaRowByID(data, dados.Parametros())).NomeAmigavel, QStringLiteral("Aberto em"));
    escolhe(d.cbbTipo, QStringLiteral("Data"));
    EXPECT_EQ(LeBloco(PegaRowByID(data, dados.Parametros())).Param1_TipoCampo, tcData);
    // The choice of "Data" was made for the other row, so the text parameter must keep its type.
    EXPECT_EQ(LeBloco(PegaRowByID(texto, dados.Parametros())).Param1_TipoCampo, tcTexto);
}

TEST(DadosConsulta, NomeDaConsulta) {
    struct Caso {
        const char* nome;
        bool aceito;
        const char* final;
    } casos[] = {{"Vendas 2015", false, ""},
                 {"Relatório", true, "Relatorio"},
                 {"Chamados2026", true, "Chamados2026"},
                 {"a_b", false, ""},
                 {"x;y", false, ""},
                 {"Ação", true, "Acao"}};
    // Accented letters are accepted and reduced to plain ones ("Ação" gives "Acao"), while a
    // space, an underscore or a semicolon refuses the whole name. "Vendas 2015" fails for its
    // space, not its digits, as "Chamados2026" shows.
    for (const Caso& c : casos) {
        QString final, erro;
        EXPECT_EQ(TDadosConsultaLogica::ConfereNome(QString::fromUtf8(c.nome), &final, &erro), c.aceito)
            << c.nome;
        // Each output is checked only for its own outcome: the final name when accepted, the
        // message when refused.
        if (c.aceito)
            EXPECT_EQ(final, QString::fromUtf8(c.final));
        else
            EXPECT_EQ(erro,
                      QStringLiteral(
                          "Apenas letras sem acentuação e números podem ser usados no nome da consulta!!"));
    }
}
