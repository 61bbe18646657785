// The cases windows never wait on the server on the GUI thread: each action below runs through the
// real window over the real server process, leaves rest::Client::requestsOnMainThread() as it was
// and writes the rows it always wrote; a write the server refuses (a trigger of its database,
// keyed on the data so that one fixture serves every window) writes nothing and keeps the dialog
// open with its values and the message.
#include "client/cases/casos_teste.h"

#include "client/cases/untChats.h"
#include "client/cases/untDialogosCasos.h"
#include "client/cases/untPresenciais.h"
#include "client/cases/untTarefas.h"
#include "client/cases/untTarefas_Edita.h"
#include "client/cases/untTarefas_Lembrete.h"
#include "client/cases/untTickets_NovoCaso.h"
#include "model/dbCategorias.h"
#include "model/dbTarefas.h"
#include "platform/rest/Client.h"
#include "platform/widgets/Scheduler.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// Drives the case, chat, walk-in, category and task windows through their widgets, then reads the
// stored rows back over the separate admin connection. A step takes the request counter into
// antes, acts, waits for the window's jobs, checks the counter and only then queries. That order
// matters: the test's own queries run on the GUI thread too and would raise the counter. Refusals
// come from triggers that react to the text RECUSA or to an address starting with recusa@, so the
// same window can fail first and succeed on a second try.
class CasosTrabalhosTeste : public CasosTeste {
protected:
    void PreparaBanco() override {
        std::unique_ptr<orm::Model> modelo(CriaModeloDB());
        orm::Database db(s->arquivoBanco(), *modelo);
        db.open();
        // The tables must exist first, because SQLite rejects a trigger on a missing table.
        // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the transaction
        // open, so the rows written before it disappear only if the server rolls back; that is
        // what the counts after each refusal check.
        db.createMissingTables();
        // Each refusal in the middle of a write: after the rows before it were written.
        for (const char* gatilho :
             {"CREATE TRIGGER recusa_item BEFORE INSERT ON TicketsItem WHEN NEW.Assunto = 'RECUSA' "
              "BEGIN SELECT RAISE(ABORT, 'item recusado'); END",
              "CREATE TRIGGER recusa_email BEFORE INSERT ON ClientesEmails WHEN NEW.Email LIKE 'recusa@%' "
              "BEGIN SELECT RAISE(ABORT, 'e-mail recusado'); END",
              "CREATE TRIGGER recusa_caso BEFORE UPDATE ON Tickets WHEN OLD.Assunto = 'RECUSA' "
              "BEGIN SELECT RAISE(ABORT, 'caso recusado'); END",
              "CREATE TRIGGER recusa_categoria BEFORE DELETE ON Categorias WHEN OLD.Descricao = 'RECUSA' "
              "BEGIN SELECT RAISE(ABORT, 'categoria recusada'); END",
              "CREATE TRIGGER recusa_tarefa BEFORE INSERT ON Tarefas WHEN NEW.Descricao = 'RECUSA' "
              "BEGIN SELECT RAISE(ABORT, 'tarefa recusada'); END"})
            ASSERT_TRUE(db.execute(QString::fromUtf8(gatilho))) << gatilho;
    }
    // The base fixture goes first because it supplies ponte and the helpers used here. Every
    // question is answered with yes, so confirmations such as the one before a delete go through
    // without a person. The counter is read last, so that whatever creating the customer and the
    // mailbox costs is not charged to a window.
    void SetUp() override {
        CasosTeste::SetUp();
        ponte->responde = [](const QString&) { return IDYES; };
        cliente = Cliente(QStringLiteral("Rita"), {QStringLiteral("rita@exemplo.com")});
        caixa = Caixa(QStringLiteral("Suporte"));
        antes = rest::Client::requestsOnMainThread();
    }
    // No request of the window was made on the GUI thread since SetUp (the test's own connection is
    // only used before the window opens and after this check).
    void NadaNaThreadDaJanela() { EXPECT_EQ(rest::Client::requestsOnMainThread(), antes); }
    // Searches every text collected so far for a fragment. Nothing here empties the list between
    // steps, so a message from an earlier step still matches; each step needs a fragment that only
    // it can produce.
    bool Mostrou(const QString& trecho) const {
        for (const QString& t : ponte->textos)
            if (t.contains(trecho))
                return true;
        return false;
    }
    qint64 cliente = 0, caixa = 0;
    // Counter value that the next check compares with. Tests read it again after their own
    // queries, otherwise those would be counted against the window.
    quint64 antes = 0;
};

} // namespace

// One dialog is refused and then accepted, so the retry proves that the refusal left it usable. A
// second dialog then adds an item to the case that the first one stored.
TEST_F(CasosTrabalhosTeste, NewCaseDialogLoadsAndStoresOffTheGuiThreadAndKeepsItsValuesOnARefusal) {
    TfrmTickets_NovoCaso d(sessao());
    d.SetIDCliente(cliente);
    d.show();
    // The customer's name and the mailbox list come from the load, so nothing is read from the
    // widgets before it ends.
    ASSERT_TRUE(d.Trabalhos().Espera());
    EXPECT_EQ(d.edtCliente->text(), QStringLiteral("Rita"));
    // findData gives -1 for a mailbox that is not listed, and setting index -1 clears the
    // selection; the check below stops the test in that case.
    d.cbbCaixa->setCurrentIndex(d.cbbCaixa->findData(caixa));
    ASSERT_GE(d.cbbCaixa->currentIndex(), 0);

    // Refused by the server after the ticket row: nothing stays, the dialog keeps what was typed.
    d.edtAssunto->setText(QStringLiteral("RECUSA"));
    d.mmoCorpo->setPlainText(QStringLiteral("Texto digitado"));
    QTest::mouseClick(d.btnOk, Qt::LeftButton);
    ASSERT_TRUE(d.Trabalhos().Espera());
    EXPECT_TRUE(d.isVisible());
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_TRUE(Mostrou(QStringLiteral("Não foi possível gravar o caso")));
    EXPECT_EQ(d.edtAssunto->text(), QStringLiteral("RECUSA"));
    EXPECT_EQ(d.mmoCorpo->toPlainText(), QStringLiteral("Texto digitado"));
    // The retry below clicks this same button, and a click on a disabled button does nothing.
    EXPECT_TRUE(d.btnOk->isEnabled());
    NadaNaThreadDaJanela();
    // The trigger fires on the item, after the ticket row, so zero tickets means that the earlier
    // insert was undone. The file store must be empty as well: no text may remain for an item that
    // does not exist.
    EXPECT_EQ(Linhas(TSQLTickets::Def()), 0);
    EXPECT_EQ(Linhas(TSQLTicketsHistorico::Def()), 0);
    EXPECT_EQ(ConteudoLoja(), QStringList());

    // Only the subject changes. Customer, mailbox and body are what the refused attempt left, and
    // the stored body is compared with that text below.
    d.edtAssunto->setText(QStringLiteral("Impressora"));
    antes = rest::Client::requestsOnMainThread();
    QTest::mouseClick(d.btnOk, Qt::LeftButton);
    ASSERT_TRUE(d.Trabalhos().Espera());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    NadaNaThreadDaJanela();
    TSQLTickets t;
    ASSERT_TRUE(admin->retrieve(t, d.IDTicket()));
    EXPECT_EQ(t.Protocolo, GeraProtocolo(t.ID));
    EXPECT_EQ(t.Assunto, QStringLiteral("Impressora"));
    EXPECT_EQ(t.ID_Caixa, caixa);
    TSQLTicketsItem i;
    ASSERT_TRUE(admin->retrieve(i, d.Logica().IDItem));
    EXPECT_EQ(i.Cliente, QStringLiteral("Rita"));
    EXPECT_EQ(i.Protocolo(), t.Protocolo);
    EXPECT_EQ(Linhas(TSQLTicketsItemPivot::Def(), QStringLiteral("Source=? and Dest=?"), {t.ID, i.ID}), 1);
    EXPECT_EQ(Linhas(TSQLTicketsHistoricoPivot::Def(), QStringLiteral("Source=?"), {t.ID}), 1);
    // value_or turns a missing file into an empty string, which fails the comparison instead of
    // reading an empty optional. The stored text ends in a line break that was not typed.
    EXPECT_EQ(LeTextoItem(PastaDoItem(i) + QStringLiteral("email.txt")).value_or(QString()),
              QStringLiteral("Texto digitado\r\n"));

    // A follow-up of that case through the dialog: the case's mailbox, one more item.
    antes = rest::Client::requestsOnMainThread();
    TfrmTickets_NovoCaso f(sessao());
    f.SetIDCliente(cliente);
    // No mailbox is chosen in this dialog: it must take the one of the case, as the check on
    // cbbCaixa shows.
    f.SetIDTicket(t.ID);
    f.show();
    ASSERT_TRUE(f.Trabalhos().Espera());
    EXPECT_EQ(f.edtProtocolo->text(), t.Protocolo);
    EXPECT_EQ(f.cbbCaixa->currentData().toLongLong(), caixa);
    f.edtAssunto->setText(QStringLiteral("Retorno"));
    QTest::mouseClick(f.btnOk, Qt::LeftButton);
    ASSERT_TRUE(f.Trabalhos().Espera());
    EXPECT_EQ(f.result(), QDialog::Accepted);
    NadaNaThreadDaJanela();
    EXPECT_EQ(f.IDTicket(), t.ID);
    EXPECT_EQ(Linhas(TSQLTicketsItem::Def(), QStringLiteral("ID_Ticket=?"), {t.ID}), 2);
}

TEST_F(CasosTrabalhosTeste, QuickCustomerAndCustomerSearchRunAsJobs) {
    TfrmNovoCliente n(sessao());
    n.show();
    n.edtNome->setText(QStringLiteral("Ana Lima"));
    n.edtTelefone->setText(QStringLiteral("5555-0000"));
    n.mmoEmails->setPlainText(QStringLiteral("ana@lima.com\nrecusa@lima.com"));
    // Rita from SetUp is already stored, so the count is compared with its earlier value instead
    // of zero.
    const qint64 clientes = Linhas(TSQLClientes::Def());
    antes = rest::Client::requestsOnMainThread();
    QTest::mouseClick(n.btnOk, Qt::LeftButton);
    // Checked before the wait: the click has returned while the write is still under way.
    EXPECT_TRUE(n.Gravando());
    ASSERT_TRUE(n.Trabalhos().Espera());
    EXPECT_TRUE(n.isVisible());
    EXPECT_TRUE(Mostrou(QStringLiteral("e-mail recusado")));
    EXPECT_EQ(n.mmoEmails->toPlainText(), QStringLiteral("ana@lima.com\nrecusa@lima.com"));
    NadaNaThreadDaJanela();
    EXPECT_EQ(Linhas(TSQLClientes::Def()), clientes) << "the customer row went with the refused address";
    EXPECT_EQ(Linhas(TSQLClientesFones::Def()), 0);

    n.mmoEmails->setPlainText(QStringLiteral("ana@lima.com\noutra@lima.com"));
    antes = rest::Client::requestsOnMainThread();
    QTest::mouseClick(n.btnOk, Qt::LeftButton);
    ASSERT_TRUE(n.Trabalhos().Espera());
    EXPECT_EQ(n.result(), QDialog::Accepted);
    NadaNaThreadDaJanela();
    ASSERT_GT(n.Retorno, 0);
    EXPECT_EQ(Linhas(TSQLClientesEmails::Def(), QStringLiteral("ID_Cliente=?"), {n.Retorno}), 2);
    EXPECT_EQ(Linhas(TSQLClientesEmailsPivot::Def(), QStringLiteral("Source=?"), {n.Retorno}), 2);
    // The phone table names this column IDCliente, the e-mail table ID_Cliente.
    EXPECT_EQ(Linhas(TSQLClientesFones::Def(), QStringLiteral("IDCliente=?"), {n.Retorno}), 1);

    antes = rest::Client::requestsOnMainThread();
    TfrmTickets_Pesquisa p(sessao());
    p.show();
    // cpNome is used as the index, so the order of the combo's entries has to follow the enum.
    p.cbbCampo->setCurrentIndex(cpNome);
    p.edtValor->setText(QStringLiteral("lima"));
    p.Pesquisar();
    ASSERT_TRUE(p.Trabalhos().Espera());
    NadaNaThreadDaJanela();
    // Lower-case lima finds Ana Lima and not Rita; her two addresses do not make her appear twice
    // at the top level.
    ASSERT_EQ(p.GridLocalizados->topLevelItemCount(), 1);
    EXPECT_EQ(p.GridLocalizados->topLevelItem(0)->text(0), QStringLiteral("Ana Lima"));
    EXPECT_EQ(p.GridLocalizados->topLevelItem(0)->childCount(), 2);
}

TEST_F(CasosTrabalhosTeste, WalkInScreenLoadsAndSavesAsJobsAndARefusalKeepsTheEdit) {
    const qint64 fone = Ticket(cliente, ttFone, QDateTime(QDate::currentDate(), QTime(0, 0)), caixa,
                               QStringLiteral("{F.0001}"));
    const qint64 item = Item(fone, QStringLiteral("{F.0001}"), QStringLiteral("Texto"), cliente);
    antes = rest::Client::requestsOnMainThread();

    TfrmPresenciais tela(sessao());
    tela.resize(1200, 700);
    // Stands in for the customer lookup, which would otherwise wait for a person; it answers with
    // the customer and the protocol of the case above.
    tela.PedeCliente = [this] {
        return std::optional<TClienteEscolhido>(
            {cliente, QStringLiteral("Rita"), QStringLiteral("{F.0001}"), false});
    };
    tela.show();
    tela.btnAbrirClienteClick();
    ASSERT_TRUE(tela.Trabalhos().Espera());
    ASSERT_EQ(tela.Grid->model()->rowCount(), 1);
    EXPECT_EQ(tela.Logica().LinhaFocada()->IDItem, item);

    // F6 on the grid starts the edit and F7 in the editor stores it.
    QTest::keyClick(tela.Grid, Qt::Key_F6);
    ASSERT_TRUE(tela.Logica().EmEdicao());
    tela.mmoTexto->setPlainText(QStringLiteral("Texto corrigido"));
    QTest::keyClick(tela.mmoTexto, Qt::Key_F7);
    EXPECT_TRUE(tela.Gravando());
    ASSERT_TRUE(tela.Trabalhos().Espera());
    NadaNaThreadDaJanela();
    EXPECT_FALSE(tela.Logica().EmEdicao());
    TSQLTicketsItem i;
    ASSERT_TRUE(admin->retrieve(i, item));
    EXPECT_EQ(i.ID_Atendente, idAgente);
    EXPECT_EQ(LeTextoItem(PastaDoItem(i) + QStringLiteral("email.txt")).value_or(QString()),
              QStringLiteral("Texto corrigido\r\n"));
    TSQLTickets t;
    ASSERT_TRUE(admin->retrieve(t, fone));
    EXPECT_EQ(orm::fromDayCount(t.Atualizado_EM).date(), QDate::currentDate());
    // The date alone would also match a value without a time; being past midnight shows that the
    // moment of the save was stored.
    EXPECT_GT(t.Atualizado_EM.value, orm::toDayCount(QDateTime(QDate::currentDate(), QTime(0, 0))));

    // The case refuses the change: the edit stays with what was typed, the file as it was, the
    // item's agent as it was.
    t.Assunto = QStringLiteral("RECUSA");
    // The trigger looks at OLD.Assunto, so this update, which brings in RECUSA, still passes; the
    // next one on the ticket is refused.
    ASSERT_TRUE(admin->update(t));
    // The first save set the agent. Back at 0, a value left by the refused save can be told from
    // that earlier one.
    i.ID_Atendente = 0;
    ASSERT_TRUE(admin->update(i));
    antes = rest::Client::requestsOnMainThread();
    QTest::keyClick(tela.Grid, Qt::Key_F6);
    ASSERT_TRUE(tela.Logica().EmEdicao());
    tela.mmoTexto->setPlainText(QStringLiteral("Não vai"));
    QTest::keyClick(tela.mmoTexto, Qt::Key_F7);
    ASSERT_TRUE(tela.Trabalhos().Espera());
    NadaNaThreadDaJanela();
    EXPECT_TRUE(tela.Logica().EmEdicao());
    EXPECT_EQ(tela.mmoTexto->toPlainText(), QStringLiteral("Não vai"));
    EXPECT_TRUE(Mostrou(QStringLiteral("Não foi possível gravar a alteração")));
    EXPECT_EQ(LeTextoItem(PastaDoItem(i) + QStringLiteral("email.txt")).value_or(QString()),
              QStringLiteral("Texto corrigido\r\n"));
    // Read again, because i still holds the 0 assigned by the test and would pass without the
    // server.
    ASSERT_TRUE(admin->retrieve(i, item));
    EXPECT_EQ(i.ID_Atendente, 0);
}

TEST_F(CasosTrabalhosTeste, CaseDialogsReadAndWriteAsJobs) {
    const qint64 fone =
        Ticket(cliente, ttFone, QDateTime::currentDateTime(), caixa, QStringLiteral("{F.0002}"));
    const qint64 item = Item(fone, QStringLiteral("{F.0002}"), QStringLiteral("Texto"), cliente);
    TSQLCategorias urgente;
    urgente.Descricao = QStringLiteral("Urgente");
    ASSERT_GT(admin->add(urgente, true, false), 0);
    TSQLCategorias recusa;
    recusa.Descricao = QStringLiteral("RECUSA");
    ASSERT_GT(admin->add(recusa, true, false), 0);
    TSQLTicketsItem comRecusa;
    ASSERT_TRUE(admin->retrieve(comRecusa, item));
    // The item uses the category whose delete is refused, so the manager has something to open on
    // and the refusal has a link that must survive.
    comRecusa.ID_Categoria = int(recusa.ID);
    ASSERT_TRUE(admin->update(comRecusa));
    antes = rest::Client::requestsOnMainThread();

    TfrmDesignarTicket d(sessao(), caixa, 0);
    d.show();
    ASSERT_TRUE(d.Trabalhos().Espera());
    EXPECT_EQ(d.cbbCaixas->currentData().toLongLong(), caixa);
    EXPECT_EQ(d.cbbUsuarios->currentText(), QStringLiteral("<ninguém>"));

    TfrmAdicionaComentarios c(sessao(), item, thtAdicionouComentario);
    c.show();
    ASSERT_TRUE(c.Trabalhos().Espera());

    // The item's category: the manager opens on it; Ok writes the chosen one.
    TfrmCategorias_Gerenciar g(sessao());
    g.SetIDTicketItem(item);
    g.show();
    ASSERT_TRUE(g.Trabalhos().Espera());
    // Two categories were created, so one of the three rows is not a category; the manager opened
    // without an item ends with a single row after one delete.
    ASSERT_EQ(g.Grid->topLevelItemCount(), 3);
    EXPECT_EQ(g.IDFocado(), recusa.ID);
    // Deleting the refused category keeps it and the item's choice.
    g.Apagar();
    ASSERT_TRUE(g.Trabalhos().Espera());
    NadaNaThreadDaJanela();
    EXPECT_TRUE(Mostrou(QStringLiteral("categoria recusada")));
    // Clearing the category from its items belongs to the same request as the delete, so the
    // refusal must bring the link back.
    EXPECT_EQ(Linhas(TSQLTicketsItem::Def(), QStringLiteral("ID_Categoria=?"), {recusa.ID}), 1);
    ASSERT_EQ(g.Grid->topLevelItemCount(), 3);
    antes = rest::Client::requestsOnMainThread();
    // Column 2 holds the ID as text. The row is found by it, so the test does not depend on the
    // sorting.
    for (int i = 0; i < g.Grid->topLevelItemCount(); ++i)
        if (g.Grid->topLevelItem(i)->text(2).toLongLong() == urgente.ID)
            g.Grid->setCurrentItem(g.Grid->topLevelItem(i));
    g.Ok();
    ASSERT_TRUE(g.Trabalhos().Espera());
    EXPECT_EQ(g.result(), QDialog::Accepted);
    NadaNaThreadDaJanela();
    TSQLTicketsItem depois;
    ASSERT_TRUE(admin->retrieve(depois, item));
    EXPECT_EQ(depois.ID_Categoria, urgente.ID);
    EXPECT_EQ(depois.Assunto, comRecusa.Assunto) << "only the category changed";

    // Deleting a category clears it from its items in the same request.
    antes = rest::Client::requestsOnMainThread();
    TfrmCategorias_Gerenciar m(sessao());
    m.show();
    ASSERT_TRUE(m.Trabalhos().Espera());
    for (int i = 0; i < m.Grid->topLevelItemCount(); ++i)
        if (m.Grid->topLevelItem(i)->text(2).toLongLong() == urgente.ID)
            m.Grid->setCurrentItem(m.Grid->topLevelItem(i));
    m.Apagar();
    ASSERT_TRUE(m.Trabalhos().Espera());
    NadaNaThreadDaJanela();
    EXPECT_EQ(Linhas(TSQLCategorias::Def(), QStringLiteral("ID=?"), {urgente.ID}), 0);
    EXPECT_EQ(Linhas(TSQLTicketsItem::Def(), QStringLiteral("ID_Categoria=?"), {urgente.ID}), 0);
    EXPECT_EQ(m.Grid->topLevelItemCount(), 1);

    // A new category through its dialog.
    antes = rest::Client::requestsOnMainThread();
    // The dialog works on the logic of m, so m has to outlive it.
    TfrmCategorias nova(m.Logica());
    nova.show();
    nova.edtDescricao->setText(QStringLiteral("Vendas"));
    QTest::mouseClick(nova.btnOk, Qt::LeftButton);
    ASSERT_TRUE(nova.Trabalhos().Espera());
    EXPECT_EQ(nova.result(), QDialog::Accepted);
    NadaNaThreadDaJanela();
    EXPECT_EQ(Linhas(TSQLCategorias::Def(), QStringLiteral("Descricao=?"), {QStringLiteral("Vendas")}), 1);
}

TEST_F(CasosTrabalhosTeste, TasksEditorDeleteAndReminderRunAsJobs) {
    TfrmTarefas_Edita e(sessao());
    e.SetaIDResponsavel(idAgente);
    e.SetaIDCliente(cliente);
    e.show();
    ASSERT_TRUE(e.Trabalhos().Espera());
    EXPECT_EQ(e.edtCliente->text(), QStringLiteral("Rita"));
    EXPECT_EQ(e.cbbResponsavel->currentData().toLongLong(), idAgente);
    e.edtDescricao->setText(QStringLiteral("RECUSA"));
    QTest::mouseClick(e.btnOk, Qt::LeftButton);
    ASSERT_TRUE(e.Trabalhos().Espera());
    EXPECT_TRUE(e.isVisible());
    EXPECT_EQ(e.edtDescricao->text(), QStringLiteral("RECUSA"));
    EXPECT_TRUE(Mostrou(QStringLiteral("Não foi possível gravar a tarefa")))
        << ponte->textos.join(u'|').toStdString();
    NadaNaThreadDaJanela();
    EXPECT_EQ(Linhas(TSQLTarefas::Def()), 0);

    e.edtDescricao->setText(QStringLiteral("Ligar para a Rita"));
    antes = rest::Client::requestsOnMainThread();
    QTest::mouseClick(e.btnOk, Qt::LeftButton);
    ASSERT_TRUE(e.Trabalhos().Espera());
    EXPECT_EQ(e.result(), QDialog::Accepted);
    NadaNaThreadDaJanela();
    const qint64 id = e.IDTarefa();
    // The ID is compared first, so the later checks do not run on an object that was not filled
    // from the row.
    auto t = TSQLTarefas::CriaEPopula(id);
    ASSERT_EQ(t->ID, id);
    EXPECT_EQ(t->Descricao, QStringLiteral("Ligar para a Rita"));
    EXPECT_EQ(t->IDCliente, cliente);
    EXPECT_EQ(t->IDUsuario, idAgente);

    // Editing it loads it in a job; the reminder postpones only its own fields.
    antes = rest::Client::requestsOnMainThread();
    TfrmTarefas_Edita editando(sessao());
    editando.SetaIDTarefa(id);
    editando.show();
    ASSERT_TRUE(editando.Trabalhos().Espera());
    EXPECT_EQ(editando.edtDescricao->text(), QStringLiteral("Ligar para a Rita"));
    EXPECT_EQ(editando.edtCliente->text(), QStringLiteral("Rita"));
    NadaNaThreadDaJanela();

    // The reminder closes itself (and is freed) once the write is back.
    t->Descricao = QStringLiteral("Mudada no editor");
    ASSERT_TRUE(admin->update(*t));
    antes = rest::Client::requestsOnMainThread();
    // The reminder of a task that is gone frees itself without showing.
    QPointer<TfrmTarefas_Lembrete> semTarefa = new TfrmTarefas_Lembrete(sessao());
    semTarefa->AbreTarefa(id + 1000);
    // The reminder deletes itself, so its own Trabalhos() cannot be waited on here; the QPointer
    // turns null when the object is gone.
    ASSERT_TRUE(Espera([&] { return semTarefa.isNull(); }));
    QPointer<TfrmTarefas_Lembrete> lembrete = new TfrmTarefas_Lembrete(sessao());
    lembrete->AbreTarefa(id);
    // This reminder stays until it is answered, so its own jobs can be waited on.
    ASSERT_TRUE(lembrete->Trabalhos().Espera());
    ASSERT_TRUE(lembrete->isVisible());
    EXPECT_EQ(lembrete->lbDescricao->text(), QStringLiteral("Mudada no editor"));
    lembrete->edtMinutos->setValue(10);
    QTest::mouseClick(lembrete->btnOk, Qt::LeftButton);
    ASSERT_TRUE(Espera([&] { return lembrete.isNull(); }));
    NadaNaThreadDaJanela();
    // Read again, as t holds the values from before the reminder wrote. Postponing leaves Avisar
    // on.
    t = TSQLTarefas::CriaEPopula(id);
    EXPECT_EQ(t->Status, 2);
    EXPECT_TRUE(t->Avisar);
    EXPECT_EQ(t->Descricao, QStringLiteral("Mudada no editor")) << "the reminder never undoes the editor";

    // "Apagar Tarefa" on the screen: who registered it, the confirmation, the delete.
    antes = rest::Client::requestsOnMainThread();
    TfrmTarefas tela(sessao());
    tela.resize(1100, 700);
    tela.show();
    ASSERT_TRUE(tela.Trabalhos().Espera());
    // The scheduler is moved to the day the task starts before the task is selected; AjustaAcoes
    // then works out from the selection whether deleting is allowed.
    tela.Scheduler->setDate(orm::fromDayCount(t->DataInicio).date());
    tela.Scheduler->setSelectedId(id);
    tela.AjustaAcoes();
    ASSERT_TRUE(tela.ApagarTarefa->isEnabled());
    // The yes from SetUp answers the confirmation, and the texts collected show that it was asked.
    tela.ApagarTarefaExecute();
    ASSERT_TRUE(tela.Trabalhos().Espera());
    NadaNaThreadDaJanela();
    EXPECT_TRUE(Mostrou(QStringLiteral("Confirma a exclusão dessa tarefa?")));
    EXPECT_EQ(Linhas(TSQLTarefas::Def()), 0);
    EXPECT_TRUE(tela.Scheduler->events().empty());
}

TEST_F(CasosTrabalhosTeste, ChatsScreenLoadsAsJobs) {
    const qint64 conta = Caixa(QStringLiteral("Chat do site"), true);
    const qint64 chat =
        Ticket(cliente, ttChat, QDateTime::currentDateTime(), conta, QStringLiteral("{C.0001}"));
    Item(chat, QStringLiteral("{C.0001}"), QStringLiteral("Olá, preciso de ajuda"), cliente);
    antes = rest::Client::requestsOnMainThread();

    TfrmChats tela(sessao());
    tela.resize(1100, 700);
    tela.show();
    ASSERT_TRUE(tela.Trabalhos().Espera());
    NadaNaThreadDaJanela();
    EXPECT_EQ(tela.cbbConta->count(), 2);
    ASSERT_EQ(tela.Logica().Linhas().size(), 1);
    // No row was selected by the test: the load focuses a chat by itself and fetches its text, and
    // the single wait covers both.
    EXPECT_TRUE(tela.mmoCorpo->toPlainText().contains(QStringLiteral("preciso de ajuda")));
}
