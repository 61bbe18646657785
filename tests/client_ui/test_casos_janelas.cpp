// The cases windows offscreen over the real server: "Novo Ticket" refuses to store without a
// mailbox and stays open, then stores; the tickets screen lists the telephone case with its item
// and body and offers a follow-up only there; F6 without the alter right changes nothing, with it
// the editor opens and F8 leaves; the designation dialog's comment box follows the choice; the
// category manager's buttons follow the rights and the item.
#include "client/cases/casos_teste.h"

#include "client/cases/untCasos.h"
#include "client/cases/untDialogosCasos.h"
#include "client/cases/untPresenciais.h"
#include "client/cases/untTickets.h"
#include "client/cases/untTickets_NovoCaso.h"
#include "client/untNavegacao_Cliente.h"
#include "client/untPrincipal_Cliente.h"
#include "common/untFuncoesSQL.h"
#include "platform/rest/Client.h"
#include "platform/widgets/TileBoard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

namespace {

class JanelasCasosTeste : public CasosTeste {
protected:
    void SetUp() override {
        CasosTeste::SetUp();
        ponte->responde = [](const QString&) { return IDYES; };
        cliente = Cliente(QStringLiteral("Rita"), {QStringLiteral("rita@exemplo.com")});
        caixa = Caixa(QStringLiteral("Suporte"));
    }
    qint64 cliente = 0, caixa = 0;
};

} // namespace

TEST_F(JanelasCasosTeste, NewTicketNeedsAMailboxStaysOpenAndThenStores) {
    TfrmTickets_NovoCaso d(sessao());
    d.SetIDCliente(cliente);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    ASSERT_TRUE(d.Trabalhos().Espera()); // the customer and the mailboxes come by a job
    EXPECT_EQ(d.edtCliente->text(), QStringLiteral("Rita"));
    EXPECT_FALSE(d.lcgTicket->isVisible());
    EXPECT_EQ(d.cbbCaixa->currentIndex(), -1);
    d.edtAssunto->setText(QStringLiteral("Sem caixa"));
    QTest::mouseClick(d.btnOk, Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(ponte->textos.contains(QStringLiteral("Você deve preencher o campo Caixa!")));
    EXPECT_EQ(Linhas(TSQLTickets::Def()), 0);

    d.cbbCaixa->setCurrentIndex(d.cbbCaixa->findData(caixa));
    d.cbbTipo->setCurrentText(QStringLiteral("Presencial"));
    d.mmoCorpo->setPlainText(QStringLiteral("Visita ao balcão"));
    QTest::mouseClick(d.btnOk, Qt::LeftButton);
    // The store runs as a job: the dialog waits (no second store, Esc does not close it).
    EXPECT_TRUE(d.Gravando());
    EXPECT_FALSE(d.btnOk->isEnabled());
    EXPECT_FALSE(d.Ok());
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());
    ASSERT_TRUE(d.Trabalhos().Espera());
    EXPECT_FALSE(d.Gravando());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    TSQLTickets t;
    ASSERT_TRUE(admin->retrieve(t, d.IDTicket()));
    EXPECT_EQ(t.Tipo, ttPresencial);
    EXPECT_EQ(t.Assunto, QStringLiteral("Sem caixa"));

    // A follow-up shows its case and keeps the mailbox fixed.
    TfrmTickets_NovoCaso f(sessao());
    f.SetIDCliente(cliente);
    f.SetIDTicket(t.ID);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    ASSERT_TRUE(f.Trabalhos().Espera());
    EXPECT_TRUE(f.lcgTicket->isVisible());
    EXPECT_EQ(f.edtProtocolo->text(), t.Protocolo);
    EXPECT_FALSE(f.cbbCaixa->isEnabled());
    EXPECT_EQ(f.cbbCaixa->currentData().toLongLong(), caixa);
}

TEST_F(JanelasCasosTeste, TicketsScreenListsTheTelephoneCaseWithItsItemAndBody) {
    const QString prot = QStringLiteral("{F.0009}");
    const qint64 fone = Ticket(cliente, ttFone, QDateTime(QDate::currentDate(), QTime(10, 0)), caixa, prot);
    Ticket(cliente, ttEmail, QDateTime(QDate::currentDate(), QTime(9, 0)), caixa);
    Item(fone, prot, QStringLiteral("Ligou pedindo segunda via"), cliente);

    TfrmTickets tela(sessao());
    tela.resize(1200, 760);
    tela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tela));
    tela.SetIDCliente(cliente, QStringLiteral("Rita"));
    tela.AbreTickets();
    ASSERT_TRUE(tela.Logica().Trabalhos().Espera()); // the cases come by signal
    EXPECT_EQ(tela.lbNome->text(), QStringLiteral("Rita"));
    EXPECT_EQ(tela.lbNroCasos->text(), QStringLiteral("1 caso visualizado.")) << "e-mails only at start";
    EXPECT_FALSE(tela.btnNovoItem->isEnabled());

    tela.cboxFones->setChecked(true);
    ASSERT_TRUE(tela.Logica().Trabalhos().Espera());
    EXPECT_EQ(tela.lbNroCasos->text(), QStringLiteral("2 casos visualizados"));
    for (int i = 0; i < tela.Logica().Casos().size(); ++i) {
        tela.Grid->setCurrentIndex(tela.Grid->model()->index(i, 0));
        ASSERT_TRUE(tela.Logica().Trabalhos().Espera());
        const bool ehFone = tela.Logica().Casos().at(i).ID == fone;
        EXPECT_EQ(tela.btnNovoItem->isEnabled(), ehFone);
        if (ehFone) {
            EXPECT_EQ(tela.GridItens->model()->rowCount(), 1);
            EXPECT_TRUE(tela.mmoCasos->toPlainText().contains(QStringLiteral("segunda via")));
            EXPECT_TRUE(tela.btnNovoComentario->isEnabled());
        }
    }
    // "Novo Comentário" on the telephone item: stored and shown in its history by the screen's job.
    for (int i = 0; i < tela.Logica().Casos().size(); ++i)
        if (tela.Logica().Casos().at(i).ID == fone)
            tela.Grid->setCurrentIndex(tela.Grid->model()->index(i, 0));
    ASSERT_TRUE(tela.Logica().Trabalhos().Espera());
    DefineDialogoComentario([](qint64, TTicketHistoricoTipo) -> std::optional<QString> {
        return QStringLiteral("Cliente avisado");
    });
    const quint64 naJanela = rest::Client::requestsOnMainThread();
    tela.btnNovoComentario->click();
    DefineDialogoComentario({});
    ASSERT_TRUE(tela.Logica().Trabalhos().Espera());
    EXPECT_EQ(rest::Client::requestsOnMainThread(), naJanela);
    EXPECT_TRUE(tela.mmoComentarios->toPlainText().contains(QStringLiteral("Cliente avisado")))
        << tela.mmoComentarios->toPlainText().toStdString();

    // The filter hides the other case.
    tela.edtFiltro->setText(QStringLiteral("f.0009"));
    int visiveis = 0;
    for (int i = 0; i < tela.Grid->model()->rowCount(); ++i)
        visiveis += tela.Grid->isRowHidden(i, QModelIndex()) ? 0 : 1;
    EXPECT_EQ(visiveis, 1);
}

TEST_F(JanelasCasosTeste, OpenedForACustomerFromAnotherScreenListsItsCasesOfThePeriod) {
    const QDateTime antigo(QDate::currentDate().addDays(-40), QTime(10, 0));
    Ticket(cliente, ttEmail, antigo, caixa);
    Ticket(cliente, ttEmail, QDateTime(QDate::currentDate(), QTime(9, 0)), caixa);

    // The main window's navigation, as the program installs it.
    TRegistroTelas telas;
    RegistraTelasCasos(telas, sessao());
    TfrmPrincipal_Cliente principal(sessao(), telas);
    principal.Quadro()->setTransition(widgets::DetailTransition::Fade, 0);
    TNavegacaoCliente navegacao(sessao(), telas, principal);

    // No customer, or one that does not exist: nothing happens.
    navegacao.AbreTicketsCliente(0);
    navegacao.AbreTicketsCliente(999999);
    if (auto* t = qobject_cast<TfrmTickets*>(telas.Aberta(IDTelaTickets)))
        ASSERT_TRUE(t->Logica().Trabalhos().Espera()); // the customer is read in the screen's job
    EXPECT_EQ(principal.Quadro()->activeDetail(), nullptr);

    // Without dates the screen's own period ("Hoje") holds; with both dates, the free period.
    const quint64 naJanela = rest::Client::requestsOnMainThread();
    navegacao.AbreTicketsCliente(cliente);
    auto* tela = qobject_cast<TfrmTickets*>(telas.Aberta(IDTelaTickets));
    ASSERT_NE(tela, nullptr);
    ASSERT_TRUE(tela->Logica().Trabalhos().Espera());
    EXPECT_EQ(rest::Client::requestsOnMainThread(), naJanela) << "the window never waits on the server";
    EXPECT_EQ(principal.Quadro()->activeDetail(), tela);
    EXPECT_EQ(tela->lbNome->text(), QStringLiteral("Rita"));
    EXPECT_EQ(tela->lbNroCasos->text(), QStringLiteral("1 caso visualizado."));

    navegacao.AbreTicketsCliente(cliente, {QString(), antigo.date().addDays(-1), QDate::currentDate()});
    ASSERT_TRUE(tela->Logica().Trabalhos().Espera());
    EXPECT_EQ(tela->cbbPeriodo->currentIndex(), tela->cbbPeriodo->count() - 1);
    EXPECT_EQ(tela->edtDataI->date(), antigo.date().addDays(-1));
    EXPECT_EQ(tela->lbNroCasos->text(), QStringLiteral("2 casos visualizados"));

    // Shown afterwards, the screen keeps the period it was given.
    principal.resize(1200, 760);
    principal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&principal));
    EXPECT_EQ(tela->cbbPeriodo->currentIndex(), tela->cbbPeriodo->count() - 1);
}

TEST_F(JanelasCasosTeste, F6NeedsTheAlterRightAndF8LeavesTheEditor) {
    const qint64 fone = Ticket(cliente, ttFone, QDateTime(QDate::currentDate(), QTime(10, 0)), caixa,
                               QStringLiteral("{F.0010}"));
    Item(fone, QStringLiteral("{F.0010}"), QStringLiteral("Texto"), cliente);
    sessao().UsuarioAtivo->Administrador = false;
    sessao().GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
    sessao().GrupoAcessoAtivo->AcessaTelas = QStringLiteral("<17@1000>");

    TfrmPresenciais tela(sessao());
    tela.resize(1200, 700);
    tela.PedeCliente = [this] {
        return std::optional<TClienteEscolhido>({cliente, QStringLiteral("Rita"), {}, false});
    };
    tela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tela));
    tela.btnAbrirClienteClick();
    ASSERT_TRUE(tela.Trabalhos().Espera());
    EXPECT_EQ(tela.lbCliente->text(), QStringLiteral("Rita"));
    ASSERT_EQ(tela.Grid->model()->rowCount(), 1);
    EXPECT_TRUE(tela.LCgBotoes->isVisible());
    EXPECT_EQ(tela.btnNovoDesdobramento->text(), QStringLiteral("Novo caso ligado ao protocolo {F.0010}"));

    QTest::keyClick(tela.Grid, Qt::Key_F6);
    EXPECT_FALSE(tela.Logica().EmEdicao());
    EXPECT_TRUE(tela.mmoTexto->isReadOnly());

    sessao().GrupoAcessoAtivo->AcessaTelas = QStringLiteral("<17@1010>");
    QTest::keyClick(tela.Grid, Qt::Key_F6);
    EXPECT_TRUE(tela.Logica().EmEdicao());
    EXPECT_FALSE(tela.mmoTexto->isReadOnly());
    EXPECT_TRUE(tela.lbEdicao->isVisible());
    EXPECT_FALSE(tela.LCgTopo->isEnabled());
    EXPECT_TRUE(tela.btnSalvar->isVisible());
    tela.mmoTexto->setPlainText(QStringLiteral("descartado"));
    QTest::keyClick(tela.mmoTexto, Qt::Key_F8);
    EXPECT_FALSE(tela.Logica().EmEdicao());
    EXPECT_EQ(tela.mmoTexto->toPlainText(), QStringLiteral("Texto\n"));
    EXPECT_TRUE(ponte->textos.contains(QStringLiteral("Tem certeza que deseja cancelar as alterações?")));
}

TEST_F(JanelasCasosTeste, DesignationCommentFollowsTheChoiceAndCategoriesFollowRights) {
    const qint64 outra = Caixa(QStringLiteral("Vendas"));
    TfrmDesignarTicket d(sessao(), caixa, 0);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    ASSERT_TRUE(d.Trabalhos().Espera());
    EXPECT_EQ(d.cbbUsuarios->currentText(), QStringLiteral("<ninguém>"));
    EXPECT_FALSE(d.mmoComentarios->isEnabled());
    d.cbbCaixas->setCurrentIndex(d.cbbCaixas->findData(outra));
    EXPECT_TRUE(d.mmoComentarios->isEnabled());
    d.mmoComentarios->setPlainText(QStringLiteral("Vai para vendas"));
    d.cbbCaixas->setCurrentIndex(d.cbbCaixas->findData(caixa));
    EXPECT_FALSE(d.mmoComentarios->isEnabled());
    QTest::mouseClick(d.btn1, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.resultado().Comentario.isEmpty());
    EXPECT_EQ(d.CaixaNovo(), caixa);

    // Management only: "&Fechar" and no Ok; a group without the insert right has no "&Nova".
    sessao().UsuarioAtivo->Administrador = false;
    sessao().GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
    sessao().GrupoAcessoAtivo->AcessaTelas = QStringLiteral("<13@1011>");
    TfrmCategorias_Gerenciar g(sessao());
    g.SetIDTicketItem(0);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    ASSERT_TRUE(g.Trabalhos().Espera());
    EXPECT_FALSE(g.btnOk->isVisible());
    EXPECT_EQ(g.btnCancelar->text(), QStringLiteral("&Fechar"));
    EXPECT_FALSE(g.btnNova->isVisible());
    EXPECT_TRUE(g.btnEditar->isVisible());
    EXPECT_TRUE(g.btnApagar->isVisible());
}

// The customer picker: the focus starts in the search text, and Enter there searches (never the
// "Novo Cliente" button); accents and case do not matter.
TEST_F(JanelasCasosTeste, CustomerPickerStartsInTheSearchTextAndEnterSearches) {
    TfrmTickets_Pesquisa tela(agente->sessao);
    bool abriuNovoCliente = false;
    // A dialog opened by mistake would wait for a person: it is recorded and closed.
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != &tela) {
            abriuNovoCliente = abriuNovoCliente || modal->objectName() == QLatin1String("frmNovoCliente");
            modal->close();
        }
    });
    vigia.start(50);
    tela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tela));
    EXPECT_TRUE(tela.edtValor->hasFocus());
    tela.cbbCampo->setCurrentIndex(cpNome);
    tela.edtValor->setFocus();
    QTest::keyClicks(tela.edtValor, QStringLiteral("RITA"));
    QTest::keyClick(tela.edtValor, Qt::Key_Return);
    ASSERT_TRUE(tela.Trabalhos().Espera());
    EXPECT_FALSE(abriuNovoCliente);
    EXPECT_TRUE(tela.isVisible());
    ASSERT_EQ(tela.GridLocalizados->topLevelItemCount(), 1);
    EXPECT_EQ(tela.GridLocalizados->topLevelItem(0)->text(0), QStringLiteral("Rita"));
    EXPECT_FALSE(tela.btnNovoCliente->isDefault() || tela.btnNovoCliente->autoDefault());
}

// The picker searches by name from the start; a search that finds no one says so.
TEST_F(JanelasCasosTeste, CustomerPickerStartsOnTheNameAndSaysWhenNoOneIsFound) {
    TfrmTickets_Pesquisa tela(agente->sessao);
    tela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tela));
    EXPECT_EQ(tela.cbbCampo->currentText(), QStringLiteral("Nome"));
    EXPECT_FALSE(tela.lbNenhum->isVisible());
    QTest::keyClicks(tela.edtValor, QStringLiteral("Rita"));
    QTest::keyClick(tela.edtValor, Qt::Key_Return);
    ASSERT_TRUE(tela.Trabalhos().Espera());
    EXPECT_EQ(tela.GridLocalizados->topLevelItemCount(), 1);
    EXPECT_FALSE(tela.lbNenhum->isVisible());
    tela.edtValor->clear();
    QTest::keyClicks(tela.edtValor, QStringLiteral("Ninguem Com Este Nome"));
    QTest::keyClick(tela.edtValor, Qt::Key_Return);
    ASSERT_TRUE(tela.Trabalhos().Espera());
    EXPECT_EQ(tela.GridLocalizados->topLevelItemCount(), 0);
    EXPECT_TRUE(tela.lbNenhum->isVisible());
    EXPECT_EQ(tela.lbNenhum->text(), QStringLiteral("Nenhum cliente encontrado."));
}

// Dates typed in dd/mm/aaaa are the dates typed, whatever the field showed and wherever the click
// left the cursor: the tickets screen's free period and the new case's date and time.
TEST_F(JanelasCasosTeste, TypedDatesInTheTicketsFieldsAreTheDatesTyped) {
    TfrmTickets tela(sessao());
    tela.resize(1200, 760);
    tela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tela));
    tela.cbbPeriodo->setCurrentIndex(tela.cbbPeriodo->count() - 1); // the free period
    ASSERT_TRUE(tela.Logica().Trabalhos().Espera());
    ASSERT_TRUE(tela.edtDataI->isEnabled());
    for (QDateEdit* campo : {tela.edtDataI, tela.edtDataF}) {
        for (const char* teclas : {"11/01/2026", "12/02/5"}) {
            SCOPED_TRACE(teclas);
            campo->setDate(QDate(2026, 1, 18));
            QLineEdit* texto = campo->findChild<QLineEdit*>();
            QTest::mouseClick(texto, Qt::LeftButton, {}, QPoint(4, texto->height() / 2));
            QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(teclas));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // An unfinished date goes back to the one the field had.
            const QDate esperada = teclas[6] == '5' ? QDate(2026, 1, 18) : QDate(2026, 1, 11);
            EXPECT_EQ(campo->date(), esperada);
            EXPECT_EQ(texto->text(), esperada.toString(QStringLiteral("dd/MM/yyyy")));
        }
    }
    ASSERT_TRUE(tela.Logica().Trabalhos().Espera());

    TfrmTickets_NovoCaso d(sessao());
    d.SetIDCliente(cliente);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    ASSERT_TRUE(d.Trabalhos().Espera());
    QLineEdit* texto = d.edtData->findChild<QLineEdit*>();
    QTest::mouseClick(texto, Qt::LeftButton, {}, QPoint(texto->width() - 4, texto->height() / 2));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("11/01/2026 14:30"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(d.edtData->dateTime(), QDateTime(QDate(2026, 1, 11), QTime(14, 30)));
}
