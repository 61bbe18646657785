// The customer windows offscreen over the real server: the register's lists, summary table and
// chart series, CPF/CNPJ on leaving the editor, the "Atendimento" right; the lookup and advanced
// search dialogs from the keyboard; the merge dialog's options; the follow-up board's columns and
// charts read back. The dialogs and the board never call the server on the main thread.
#include "client/clientes_teste.h"
#include "client/navegacao_teste.h"

#include "client/cases/untAcompanhamentoClientes.h"
#include "client/cases/untClientes.h"
#include "client/cases/untClientes_EditaOutros.h"
#include "client/cases/untClientes_Mesclar.h"
#include "client/untOcupado.h"
#include "client/untPesquisa.h"
#include "client/untPesquisaAvancada.h"
#include "platform/rest/Client.h"

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

// Operates the customer windows by key, click or direct handler call and compares their widgets
// with the data that SetUp stores. Ana is followed and has an e-mail, a phone and three cases;
// Beatriz has just an e-mail, so lists, counts and searches differ between them. Reads and writes
// run as jobs, so a result is looked at after waiting on Trabalhos(), while state such as a
// disabled button is looked at before the wait. Answers to messages are queued on ponte ahead of
// the call that asks, and stored rows are read back through admin or Linhas.
class JanelasClientesTeste : public ClientesTeste {
protected:
    // The base fixture goes first, since the helpers below build on it. The cases are chosen for
    // the summary: one open e-mail gives 1 open of 1, a closed and an open in-person case give 1
    // open of 2. The true marks Ana as followed, which the register's checkbox and the board rely
    // on.
    void SetUp() override {
        ClientesTeste::SetUp();
        ana = CriaCliente(QStringLiteral("Ana Souza"), QStringLiteral("Souza Ltda"), true);
        bia = CriaCliente(QStringLiteral("Beatriz Lima"), QStringLiteral("Lima ME"));
        CriaEmail(ana, QStringLiteral("ana@souza.com"));
        CriaEmail(bia, QStringLiteral("bia@lima.com"));
        CriaFone(ana, QStringLiteral("11 5555-0000"));
        CriaTicket(ana, ttEmail, tsAberto);
        CriaTicket(ana, ttPresencial, tsFechado);
        CriaTicket(ana, ttPresencial, tsAberto);
    }
    // The register's row, details and agents come by job.
    static void Carregou(TfrmClientes& j) { ASSERT_TRUE(j.Tela().Trabalhos().Espera()); }
    // Collects one column of the top-level rows in display order, so a comparison with a list
    // checks order and number as well as text. Child rows are left out.
    QStringList Itens(QTreeWidget* l, int coluna = 0) {
        QStringList r;
        for (int i = 0; i < l->topLevelItemCount(); ++i)
            r << l->topLevelItem(i)->text(coluna);
        return r;
    }
    qint64 ana = 0, bia = 0;
};

} // namespace

// One window goes through the whole life of a record: load, move on, edit, save, start and cancel
// a new one, jump by lookup and reload. Each part starts from the record the one before left on
// screen, so the order of the parts matters.
TEST_F(JanelasClientesTeste, TheRegisterShowsListsSummaryAndChartAndFormatsTheDocument) {
    TfrmClientes janela(agente->sessao);
    janela.resize(1000, 700);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    Carregou(janela);
    EXPECT_EQ(janela.edtNome->text(), QStringLiteral("Ana Souza"));
    EXPECT_EQ(janela.lcgPageControl->tabText(0), QStringLiteral("E-mails e Telefones"));
    EXPECT_EQ(Itens(janela.GridEmails), QStringList{QStringLiteral("ana@souza.com")});
    EXPECT_EQ(Itens(janela.GridFones), QStringList{QStringLiteral("11 5555-0000")});
    EXPECT_TRUE(janela.cboxAcompanhar->isChecked());
    EXPECT_TRUE(janela.lcgAtendimento->isVisibleTo(&janela));
    // Without the program's hooks the buttons that would open other screens stay off.
    EXPECT_FALSE(janela.btnNovoEmail->isEnabled());
    EXPECT_FALSE(janela.btnAbrirTickets->isEnabled());

    // Summary table and chart: the in-person total under "Total de Casos".
    EXPECT_EQ(Itens(janela.GridResumo),
              (QStringList{QStringLiteral("E-mails"), QStringLiteral("Telefonemas"),
                           QStringLiteral("Chats On-line"), QStringLiteral("Atendimentos Presenciais")}));
    // Column 1 counts the open cases and column 2 all of them. Ana's closed in-person case is
    // therefore the one unit by which the last row differs, 1 against 2.
    EXPECT_EQ(Itens(janela.GridResumo, 1), (QStringList{"1", "0", "0", "1"}));
    EXPECT_EQ(Itens(janela.GridResumo, 2), (QStringList{"1", "0", "0", "2"}));
    const QList<QBarSet*> sets = janela.SeriesGrafico->barSets();
    // One bar set per row of the summary, in the same order, each with the open count at 0 and the
    // total at 1. The size is asserted because the sets are indexed next.
    ASSERT_EQ(sets.size(), 4);
    EXPECT_EQ(sets[3]->label(), QStringLiteral("Atendimentos Presenciais"));
    EXPECT_EQ(sets[3]->at(0), 1);
    EXPECT_EQ(sets[3]->at(1), 2);
    EXPECT_EQ(sets[0]->color(), agente->sessao.corAzulEscuro);

    // The next customer: lists and summary follow.
    janela.ProximoExecute();
    Carregou(janela);
    EXPECT_EQ(janela.IDAtual(), bia);
    EXPECT_EQ(Itens(janela.GridEmails), QStringList{QStringLiteral("bia@lima.com")});
    EXPECT_TRUE(Itens(janela.GridFones).isEmpty());
    EXPECT_EQ(janela.SeriesGrafico->barSets()[3]->at(1), 0);

    // CPF/CNPJ on leaving the editor, while editing.
    janela.lcgPageControl->setCurrentIndex(1);
    janela.edtDocumento->setFocus();
    QTest::keyClicks(janela.edtDocumento, QStringLiteral("12345678000199"));
    EXPECT_TRUE(janela.Cadastro().EmEdicao());
    // The handler is called directly instead of moving the focus. Fourteen digits get the CNPJ
    // mask: 12345678000199 becomes 12.345.678/0001-99.
    janela.edtDocumentoExit();
    EXPECT_EQ(janela.edtDocumento->text(), QStringLiteral("12.345.678/0001-99"));
    janela.edtDocumento->setText(QStringLiteral("12345"));
    // setText does not emit textEdited as typing does, so the record is given the same value
    // explicitly. Five digits fit neither the 11 of a CPF nor the 14 of a CNPJ.
    janela.Cadastro().SetaValor(QStringLiteral("Documento"), QStringLiteral("12345"));
    ponte->answerMessage(ui::IDOK);
    janela.edtDocumentoExit();
    ASSERT_FALSE(ponte->messages().empty());
    EXPECT_EQ(ponte->messages().back().text, QStringLiteral("O documento digitado não é válido!"));
    EXPECT_EQ(janela.edtDocumento->text(), QStringLiteral("12345"));
    janela.edtDocumento->setText(QStringLiteral("123.456.789-01"));
    janela.Cadastro().SetaValor(QStringLiteral("Documento"), QStringLiteral("123.456.789-01"));
    janela.edtDocumentoExit();
    janela.SalvaExecute();
    Carregou(janela);
    TSQLClientes c;
    ASSERT_TRUE(admin->retrieve(c, bia));
    EXPECT_EQ(c.Documento, QStringLiteral("123.456.789-01"));

    // A new customer cannot get addresses before it is stored.
    janela.InsereExecute();
    ponte->answerMessage(ui::IDOK);
    janela.btnEditarEmailsClick();
    EXPECT_EQ(ponte->messages().back().text,
              QStringLiteral("Você precisa cadastrar o cliente antes de inserir novos e-mails!"));
    EXPECT_TRUE(Itens(janela.GridEmails).isEmpty());

    // The name's lookup button navigates to the returned customer.
    ponte->answerMessage(ui::IDYES);
    // Cancelling asks before it drops the new record; the yes queued above answers it.
    janela.CancelaExecute();
    Carregou(janela);
    // Takes the place of the lookup dialog. It checks which table and fields the window asks for,
    // with their exact spelling, and returns the ID as text, as the window expects.
    janela.Pesquisa = [this](const QString& tabela, const QString& campo, const QString& retorno,
                             const QString& mostrar) {
        EXPECT_EQ(tabela, QStringLiteral("Clientes"));
        EXPECT_EQ(campo, QStringLiteral("nome"));
        EXPECT_EQ(retorno, QStringLiteral("ID"));
        EXPECT_EQ(mostrar, QStringLiteral("razaoSocial"));
        return QString::number(bia);
    };
    janela.edtNomeButtonClick();
    Carregou(janela);
    EXPECT_EQ(janela.IDAtual(), bia);

    // After the list editor or a merge the same customer is read again with its lists.
    CriaEmail(bia, QStringLiteral("vendas@lima.com"));
    CriaTicket(bia, ttFone, tsAberto);
    // The address and the case were added behind the window's back, so it learns of them through
    // this reload.
    janela.RecarregaCliente(bia);
    Carregou(janela);
    EXPECT_EQ(Itens(janela.GridEmails),
              (QStringList{QStringLiteral("bia@lima.com"), QStringLiteral("vendas@lima.com")}));
    EXPECT_EQ(Itens(janela.GridResumo, 2), (QStringList{"0", "1", "0", "0"}));
}

// Compares the two kinds of waiting. The states are checked between starting a job and waiting for
// it, because once Espera returns they are over.
TEST_F(JanelasClientesTeste, AReadCanBeCancelledFromTheWaitPanelASaveCannot) {
    TfrmClientes janela(agente->sessao);
    janela.resize(1000, 700);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    Carregou(janela);
    ASSERT_EQ(janela.IDAtual(), ana);
    TPainelOcupado* painel = janela.PainelOcupado();
    ASSERT_NE(painel, nullptr);
    EXPECT_FALSE(painel->Pedido());

    // The next row is on its way: the panel offers "Cancelar"; cancelling keeps Ana on screen.
    janela.ProximoExecute();
    EXPECT_TRUE(janela.Cadastro().Lendo());
    EXPECT_TRUE(painel->Pedido());
    EXPECT_TRUE(painel->PodeCancelar());
    // click() also works on a button that is not on screen yet, so the test does not depend on
    // when the panel appears.
    painel->btnCancelar->click();
    EXPECT_FALSE(painel->Pedido());
    // Waits after the cancel as well, so a late answer would have had the chance to replace Ana.
    Carregou(janela);
    EXPECT_EQ(janela.IDAtual(), ana);
    EXPECT_EQ(janela.edtNome->text(), QStringLiteral("Ana Souza"));

    // A save waits without a way out; the editors stay still until it is back.
    janela.edtNome->setFocus();
    // Focus set from code selects nothing, so the text is added at the end and gives Ana Souza
    // Lima; arriving by Tab would select the name and the typing would replace it.
    QTest::keyClicks(janela.edtNome, QStringLiteral(" Lima"));
    ASSERT_TRUE(janela.Cadastro().EmEdicao());
    janela.SalvaExecute();
    EXPECT_TRUE(painel->Pedido());
    EXPECT_FALSE(painel->PodeCancelar());
    EXPECT_FALSE(janela.LayoutControlBase->isEnabled());
    EXPECT_FALSE(janela.Salva->isEnabled());
    Carregou(janela);
    EXPECT_FALSE(painel->Pedido());
    EXPECT_TRUE(janela.LayoutControlBase->isEnabled());
    TSQLClientes c;
    ASSERT_TRUE(admin->retrieve(c, ana));
    EXPECT_EQ(c.Nome, QStringLiteral("Ana Souza Lima"));
}

TEST_F(JanelasClientesTeste, AtendimentoIsHiddenWithoutTheGroupsRight) {
    // The user must stop being an administrator before the group's right can decide.
    agente->sessao.UsuarioAtivo->Administrador = false;
    agente->sessao.GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
    agente->sessao.GrupoAcessoAtivo->AcessaTelas = QStringLiteral(".7.");
    TfrmClientes sem(agente->sessao);
    // The window is never shown; isVisibleTo tells whether the group would be visible if its
    // window were.
    EXPECT_FALSE(sem.lcgAtendimento->isVisibleTo(&sem));
    agente->sessao.GrupoAcessoAtivo->Clientes_AcessaAtendimento = true;
    TfrmClientes com(agente->sessao);
    EXPECT_TRUE(com.lcgAtendimento->isVisibleTo(&com));
}

TEST_F(JanelasClientesTeste, TheLookupDialogSearchesAndConfirmsFromTheKeyboard) {
    TfrmPesquisa d(agente->sessao);
    // The arguments are the table, the field searched, the field returned and one more field to
    // show; the three columns of the result below match the three fields.
    d.SetaPesquisa(QStringLiteral("Clientes"), QStringLiteral("Nome"), QStringLiteral("ID"),
                   QStringLiteral("RazaoSocial"), QString());
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Pesquisa"));
    EXPECT_EQ(d.lbNroRegistros->text(), QStringLiteral("[ Nenhum registro encontrado ]"));
    EXPECT_TRUE(d.rbIncremental->isChecked());
    const quint64 naJanela = rest::Client::requestsOnMainThread();
    d.edtValor->setFocus();
    QTest::keyClicks(d.edtValor, QStringLiteral("bea"));
    // Return in the editor starts the search. In the incremental mode bea finds Beatriz by the
    // beginning of her name.
    QTest::keyClick(d.edtValor, Qt::Key_Return);
    // The search runs as a job: the count arrives with the rows.
    ASSERT_TRUE(d.Logica().Trabalhos().Espera());
    EXPECT_EQ(d.lbNroRegistros->text(), QStringLiteral("[ 1 registro encontrado ]"));
    EXPECT_EQ(d.Grid->model()->columnCount(), 3);
    QTest::keyClick(d.edtValor, Qt::Key_Down);
    EXPECT_TRUE(d.Grid->hasFocus());
    QTest::keyClick(d.Grid, Qt::Key_Up);
    EXPECT_TRUE(d.edtValor->hasFocus());
    d.rbQualquerParte->click();
    EXPECT_TRUE(d.edtValor->hasFocus());
    // The letter a occurs in both names, but only Ana's begins with it, so two results show that
    // the any-part option is in force.
    d.edtValor->setText(QStringLiteral("a"));
    d.btnPesquisarClick();
    ASSERT_TRUE(d.Logica().Trabalhos().Espera());
    EXPECT_EQ(d.lbNroRegistros->text(), QStringLiteral("[ 2 registros encontrados ]"));
    // No row was chosen after the last search, so Ctrl+Return confirms the first one, Ana.
    QTest::keyClick(d.Grid, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
    EXPECT_EQ(d.Retorno(), QString::number(ana));
    EXPECT_EQ(rest::Client::requestsOnMainThread(), naJanela);
}

TEST_F(JanelasClientesTeste, TheAdvancedSearchAddsConditionsWithEnterAndReturnsTheId) {
    TfrmPesquisaAvancada d(agente->sessao);
    d.SetaPesquisa(QStringLiteral("Clientes"), QStringLiteral("RazaoSocial"), QStringLiteral("ID"));
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.cbbCampo->currentText(), QStringLiteral("Razão Social"));
    EXPECT_EQ(d.cbbTipo->currentText(), QStringLiteral("Contém"));
    // Joining with and/or makes no sense until there is a condition to join to; it comes on after
    // the first and goes off again when they are cleared.
    EXPECT_FALSE(d.cbbEOu->isEnabled());
    const quint64 naJanela = rest::Client::requestsOnMainThread();
    d.cbbValor->setFocus();
    QTest::keyClicks(d.cbbValor->lineEdit(), QStringLiteral("lima"));
    QTest::keyClick(d.cbbValor->lineEdit(), Qt::Key_Return);
    // The search runs as a job: the rows and the count arrive together.
    ASSERT_TRUE(d.Logica().Trabalhos().Espera());
    ASSERT_EQ(d.GridCondicoes->topLevelItemCount(), 1);
    EXPECT_EQ(d.GridCondicoes->topLevelItem(0)->text(1), QStringLiteral("Razão Social"));
    EXPECT_EQ(d.GridCondicoes->topLevelItem(0)->text(3), QStringLiteral("lima"));
    EXPECT_TRUE(d.cbbEOu->isEnabled());
    EXPECT_EQ(d.cbbEOu->currentText(), QStringLiteral("E"));
    EXPECT_EQ(d.cbbValor->currentText(), QString());
    // lima is contained in Lima ME but not in Souza Ltda, whatever the case of the letters.
    EXPECT_EQ(d.lbNroRegistros->text(), QStringLiteral("[ 1 registro encontrado ]"));
    // The condition's field is ticked and shown.
    int marcados = 0;
    for (int i = 0; i < d.lstCamposDisponiveis->count(); ++i)
        marcados += d.lstCamposDisponiveis->item(i)->checkState() == Qt::Checked;
    EXPECT_EQ(marcados, 1);
    EXPECT_EQ(d.GridResultado->model()->columnCount(), 2);
    EXPECT_EQ(d.Retorno(), QString::number(bia));

    // A date field takes a date editor; a boolean a fixed list.
    d.cbbCampo->setCurrentIndex(d.cbbCampo->findText(QStringLiteral("Data de Cadastro")));
    // The value editors share one stacked widget, and the type of the chosen field decides which
    // one is on top.
    EXPECT_EQ(d.pilhaValor->currentWidget(), d.edtData);
    d.cbbCampo->setCurrentIndex(d.cbbCampo->findText(QStringLiteral("Inativo")));
    EXPECT_FALSE(d.cbbValor->isEditable());
    EXPECT_EQ(d.cbbValor->count(), 2);

    // Shift+Backspace clears conditions and results.
    QTest::keyClick(d.cbbValor, Qt::Key_Backspace, Qt::ShiftModifier);
    EXPECT_EQ(d.GridCondicoes->topLevelItemCount(), 0);
    EXPECT_EQ(d.GridResultado->model()->rowCount(), 0);
    EXPECT_FALSE(d.cbbEOu->isEnabled());
    EXPECT_EQ(d.lbNroRegistros->text(), QStringLiteral("[ Nenhum registro encontrado ]"));
    EXPECT_EQ(rest::Client::requestsOnMainThread(), naJanela);
}

TEST_F(JanelasClientesTeste, TheMergeDialogOffersNamesAndMerges) {
    // Read before the dialog exists, so its first load is covered too.
    const quint64 naJanela = rest::Client::requestsOnMainThread();
    TfrmClientes_Mesclar d(agente->sessao);
    d.SetCliente1(ana);
    // The customers arrive by job; "&Ok" waits for them.
    EXPECT_FALSE(d.btnOk->isEnabled());
    ASSERT_TRUE(d.Logica().Trabalhos().Espera());
    EXPECT_TRUE(d.btnOk->isEnabled());
    EXPECT_EQ(d.edtCliente1->text(), QStringLiteral("Ana Souza"));
    EXPECT_EQ(d.mmoEmails1->toPlainText(), QStringLiteral("ana@souza.com"));
    EXPECT_TRUE(d.rgpNome->isVisibleTo(&d));
    // Ok with one slot: the message, nothing happens.
    ponte->answerMessage(ui::IDOK);
    d.btnOkClick();
    EXPECT_EQ(ponte->messages().back().text, QStringLiteral("É necessário selecionar dois clientes!"));
    EXPECT_EQ(ponte->messages().back().caption, QStringLiteral("Informação"));
    // Answers for the lookup with Beatriz; the 2 in the next call is the slot to fill.
    d.Pesquisa = [this] { return QString::number(bia); };
    d.btnPesquisaClick(2);
    ASSERT_TRUE(d.Logica().Trabalhos().Espera());
    EXPECT_EQ(d.edtCliente2->text(), QStringLiteral("Beatriz Lima"));
    const QList<QRadioButton*> nomes = d.rgpNome->findChildren<QRadioButton*>();
    ASSERT_EQ(nomes.size(), 2);
    EXPECT_TRUE(nomes[0]->isChecked());
    // Ana's name is offered first and preselected. Choosing the other one takes the name from slot
    // 2 while the row that stays is still that of slot 1, as the reads at the end show.
    nomes[1]->setChecked(true);
    d.btnOkClick();
    // The merge runs to its end: the dialog waits, with no way out halfway.
    EXPECT_TRUE(d.Mesclando());
    EXPECT_FALSE(d.btnCancelar->isEnabled());
    // Closing halfway must be ignored: the dialog still ends as Accepted once the job is done.
    d.reject();
    EXPECT_EQ(d.result(), 0);
    ASSERT_TRUE(d.Logica().Trabalhos().Espera());
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
    EXPECT_EQ(rest::Client::requestsOnMainThread(), naJanela);
    TSQLClientes c;
    ASSERT_TRUE(admin->retrieve(c, ana));
    EXPECT_EQ(c.Nome, QStringLiteral("Beatriz Lima"));
    EXPECT_FALSE(admin->retrieve(c, bia));
}

TEST_F(JanelasClientesTeste, TheBoardShowsDaysMailboxesAndChartsOfTheChosenPeriod) {
    const qint64 caixa = CriaCaixa(QStringLiteral("suporte"), QStringLiteral("TI"));
    const qint64 t = CriaTicket(ana, ttEmail, tsAberto, QStringLiteral("{000000123}"));
    const QDate hoje = QDate::currentDate();
    // Two hours of the same day in the same mailbox and case, so they fall into one cell, one
    // point and one bar, each with the value 2.
    CriaItem(t, ana, caixa, QStringLiteral("Ana <ana@souza.com>"), QDateTime(hoje, QTime(9, 0)),
             QStringLiteral("{000000123}"));
    CriaItem(t, ana, caixa, QStringLiteral("Ana <ana@souza.com>"), QDateTime(hoje, QTime(10, 0)),
             QStringLiteral("{000000123}"));

    TfrmAcompanhamentoClientes janela(agente->sessao);
    janela.resize(1100, 700);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    EXPECT_EQ(janela.edtDataI->date(), hoje.addDays(-7));
    EXPECT_EQ(janela.edtDataF->date(), hoje);
    EXPECT_FALSE(janela.btnAbreTickets->isEnabled());
    // Records requests to open other screens instead of opening them. The session holds a plain
    // pointer to this local, so it is cleared at the end of the test.
    NavegacaoGravada navegacao;
    agente->sessao.Navegacao = &navegacao;
    const quint64 naJanela = rest::Client::requestsOnMainThread();
    // With no customer chosen the board lists those being followed, and only Ana is.
    janela.btnVisualizarClick();
    // The followed customers, then the focused one's board, arrive by job.
    ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
    EXPECT_TRUE(janela.lciGridClientes->isVisibleTo(&janela));
    ASSERT_EQ(janela.GridClientes->topLevelItemCount(), 1);
    EXPECT_EQ(janela.GridClientes->topLevelItem(0)->text(0), QStringLiteral("Ana Souza"));
    // "Caixa" and eight days; today's cell counts both items.
    ASSERT_EQ(janela.GridCasos->columnCount(), 9);
    EXPECT_EQ(janela.GridCasos->horizontalHeaderItem(0)->text(), QStringLiteral("Caixa"));
    // The period includes both ends: seven days back to today makes eight days. With the mailbox
    // in column 0, today is column 8 here and point 7 in the chart.
    EXPECT_TRUE(janela.GridCasos->horizontalHeaderItem(8)->text().endsWith(
        hoje.toString(QStringLiteral("dd/MM/yyyy"))));
    ASSERT_EQ(janela.GridCasos->rowCount(), 1);
    EXPECT_EQ(janela.GridCasos->item(0, 8)->text(), QStringLiteral("2"));
    // The charts, read back.
    const QList<QAbstractSeries*> porDia = janela.Grafico_PorDia->chart()->series();
    ASSERT_EQ(porDia.size(), 1);
    auto* linha = qobject_cast<QLineSeries*>(porDia[0]);
    ASSERT_TRUE(linha);
    EXPECT_EQ(linha->name(), NomeCaixaComGrupo(caixa));
    ASSERT_EQ(linha->count(), 8);
    EXPECT_EQ(linha->at(7).y(), 2);
    EXPECT_EQ(linha->pen().width(), 3);
    const QList<QAbstractSeries*> porCasos = janela.Grafico_Bar->chart()->series();
    ASSERT_EQ(porCasos.size(), 1);
    auto* barras = qobject_cast<QBarSeries*>(porCasos[0]);
    ASSERT_TRUE(barras);
    ASSERT_EQ(barras->count(), 1);
    EXPECT_EQ(barras->barSets()[0]->label(), QStringLiteral("{000000123}"));
    EXPECT_EQ(barras->barSets()[0]->at(0), 2);

    EXPECT_TRUE(janela.btnAbreTickets->isEnabled());
    janela.btnAbreTicketsClick();
    ASSERT_EQ(navegacao.pedidos.size(), 1);
    EXPECT_EQ(navegacao.pedidos[0].Oque, QStringLiteral("AbreTicketsCliente"));
    EXPECT_EQ(navegacao.pedidos[0].ID, ana);
    EXPECT_EQ(navegacao.pedidos[0].Como.DataI, hoje.addDays(-7));
    EXPECT_EQ(navegacao.pedidos[0].Como.DataF, hoje);

    // One customer chosen: the list of followed customers hides.
    janela.SetaCliente(bia);
    ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
    EXPECT_EQ(janela.edtCliente->text(), QStringLiteral("Beatriz Lima"));
    // Beatriz has no items, so Ana's rows and bars have to disappear rather than stay from the
    // previous view.
    janela.btnVisualizarClick();
    ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
    EXPECT_FALSE(janela.lciGridClientes->isVisibleTo(&janela));
    EXPECT_EQ(janela.GridCasos->rowCount(), 0);
    EXPECT_TRUE(janela.Grafico_Bar->chart()->series().isEmpty());
    janela.edtClienteLimparClick();
    EXPECT_EQ(janela.IDCliente(), 0);
    EXPECT_EQ(janela.edtCliente->text(), QString());
    EXPECT_EQ(rest::Client::requestsOnMainThread(), naJanela);
    agente->sessao.Navegacao = nullptr;
}

TEST_F(JanelasClientesTeste, TheListEditorStoresTheRowBeingTypedOnOkAndNothingOnCancel) {
    const quint64 naJanela = rest::Client::requestsOnMainThread();
    {
        TfrmClientes_EditaOutros d(agente->sessao, TListaCliente::Fones);
        d.SetIDCliente(ana);
        EXPECT_FALSE(d.btnOk->isEnabled()); // until the rows arrive
        ASSERT_TRUE(d.Logica().Trabalhos().Espera());
        EXPECT_TRUE(d.btnOk->isEnabled());
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Telefones do Cliente"));
        // Insert opens an editor on a new row; Ok takes the text still being typed.
        QTest::keyClick(d.Grid, Qt::Key_Insert);
        // The editor belongs to the grid's delegate and has no member in the dialog, so it is
        // reached through the focus; the check makes sure that it lies inside the grid.
        QWidget* editor = QApplication::focusWidget();
        ASSERT_TRUE(editor && d.Grid->viewport()->isAncestorOf(editor));
        QTest::keyClicks(editor, QStringLiteral("11 4444-1111"));
        // No Return was typed, so the number exists only in the open editor and the handler has to
        // commit it before storing.
        d.btnOkClick();
        // While the store runs the dialog waits: no second store, Esc does not close it.
        EXPECT_TRUE(d.Gravando());
        EXPECT_FALSE(d.btnOk->isEnabled());
        EXPECT_FALSE(d.btnCancelar->isEnabled());
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_TRUE(d.isVisible());
        ASSERT_TRUE(d.Logica().Trabalhos().Espera());
        EXPECT_EQ(d.result(), int(QDialog::Accepted));
    }
    EXPECT_EQ(rest::Client::requestsOnMainThread(), naJanela);
    EXPECT_EQ(Linhas(TSQLClientesFones::Def(), QStringLiteral("IDCliente=? order by ID"), {ana}).size(), 2);
    {
        // The stored phone deleted, then "Cancelar": nothing changes.
        TfrmClientes_EditaOutros d(agente->sessao, TListaCliente::Fones);
        d.SetIDCliente(ana);
        ASSERT_TRUE(d.Logica().Trabalhos().Espera());
        d.Grid->setCurrentIndex(d.Logica().index(0, 0));
        d.ApagaClick();
        // The delete takes the row out of the model only; the table is written on Ok.
        EXPECT_EQ(d.Logica().rowCount(), 1);
        d.btnCancelar->click();
        EXPECT_EQ(d.result(), int(QDialog::Rejected));
    }
    EXPECT_EQ(Linhas(TSQLClientesFones::Def(), QStringLiteral("IDCliente=? order by ID"), {ana}).size(), 2);
}
