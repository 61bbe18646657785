// "Novo Ticket" as one request (ticket with its tag, item, link and history row, written by the
// server in one transaction of its own) and then email.txt; a failure anywhere leaves no row, no
// temporary ticket and no folder; follow-ups, the customer picker and the quick new customer.
#include "casos_teste.h"

#include "client/cases/logic/untNovoCasoLogica.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"

#include <gtest/gtest.h>

namespace {

// Each test starts with one customer, who has an e-mail address, and one mailbox. NovoCaso() fills
// a request from these two ids without saving it, so a test can change a field before it calls
// Grava().
class NovoCasoTeste : public CasosTeste {
protected:
    void SetUp() override {
        CasosTeste::SetUp();
        cliente = Cliente(QStringLiteral("João"), {QStringLiteral("joao@exemplo.com")});
        caixa = Caixa(QStringLiteral("Suporte"));
    }
    // No ticket, item, link or history row, and nothing under the store root.
    void NadaGravado() {
        // The counts cover whole tables, so this helper only fits a test in which no case has been
        // saved yet. The customer and mailbox from SetUp() live in other tables and do not disturb
        // it.
        EXPECT_EQ(Linhas(TSQLTickets::Def()), 0);
        EXPECT_EQ(Linhas(TSQLTickets::Def(), QStringLiteral("Protocolo like ?"), {QStringLiteral("TMP_%")}),
                  0);
        EXPECT_EQ(Linhas(TSQLTicketsItem::Def()), 0);
        EXPECT_EQ(Linhas(TSQLTicketsHistorico::Def()), 0);
        EXPECT_EQ(Linhas(TSQLTicketsItemPivot::Def()), 0);
        EXPECT_EQ(ConteudoLoja(), QStringList());
    }
    // The customer goes in through SetaIDCliente() because that call also fills NomeCliente. The
    // text has a bare line feed and no final line break, which shows how the stored file changes
    // line ends.
    TNovoCasoLogica NovoCaso() {
        TNovoCasoLogica n(sessao());
        n.SetaIDCliente(cliente);
        n.Assunto = QStringLiteral("Impressora parada");
        n.Texto = QStringLiteral("Cliente ligou.\nPediu retorno.");
        n.Tipo = QStringLiteral("Telefone");
        n.IDCaixa = caixa;
        return n;
    }
    qint64 cliente = 0, caixa = 0;
};

} // namespace

TEST_F(NovoCasoTeste, NewCaseStoresTicketItemHistoryAndTextAndAFollowUpKeepsTheCase) {
    TNovoCasoLogica n = NovoCaso();
    EXPECT_EQ(n.NomeCliente, QStringLiteral("João"));
    // A fixed past date keeps the two dates apart: the case is created on 10 March 2025 but
    // updated today. It also makes the path parts known, "2025" and "Março".
    n.DataCadastro = QDateTime(QDate(2025, 3, 10), QTime(9, 30));
    QString erro;
    ASSERT_TRUE(n.Grava(&erro)) << erro.toStdString();

    TSQLTickets t;
    ASSERT_TRUE(admin->retrieve(t, n.IDTicket()));
    // The protocol is derived from the ticket's own ID, so it can only be final once the row has
    // an ID. That is why the ticket is first inserted and then updated.
    EXPECT_EQ(t.Protocolo, GeraProtocolo(t.ID));
    EXPECT_EQ(t.Tipo, ttFone);
    EXPECT_EQ(t.ID_Caixa, caixa);
    EXPECT_EQ(t.ID_Atendente, idAgente);
    EXPECT_EQ(t.ID_Cliente, cliente);
    EXPECT_EQ(t.Status, tsAberto);
    EXPECT_EQ(orm::fromDayCount(t.Criado_EM).date(), QDate(2025, 3, 10));
    EXPECT_EQ(orm::fromDayCount(t.Atualizado_EM).date(), QDate::currentDate());

    TSQLTicketsItem i;
    ASSERT_TRUE(admin->retrieve(i, n.IDItem));
    EXPECT_EQ(i.Protocolo(), t.Protocolo);
    EXPECT_EQ(i.Path_Ano(), QStringLiteral("2025"));
    EXPECT_EQ(i.Path_Mes(), QStringLiteral("Março"));
    EXPECT_EQ(i.Criado_Por, tioInterno);
    EXPECT_EQ(i.Cliente, QStringLiteral("João"));
    // The link row is looked up by both ends, ticket as Source and item as Dest, so a link to the
    // wrong item would not count.
    EXPECT_EQ(Linhas(TSQLTicketsItemPivot::Def(), QStringLiteral("Source=? and Dest=?"), {t.ID, i.ID}), 1);
    EXPECT_EQ(Linhas(TSQLTicketsHistorico::Def(), QStringLiteral("ID_TicketItem=? and Tipo=?"),
                     {i.ID, int(thtCriou)}),
              1);
    EXPECT_EQ(Linhas(TSQLTicketsHistoricoPivot::Def(), QStringLiteral("Source=?"), {t.ID}), 1);
    const QString arquivo = PastaDoItem(i) + QStringLiteral("email.txt");
    // The one line feed becomes CR LF and the last line gets an ending too. A file that cannot be
    // read gives an empty text, so the check fails instead of using a missing value.
    EXPECT_EQ(LeTextoItem(arquivo).value_or(QString()),
              QStringLiteral("Cliente ligou.\r\nPediu retorno.\r\n"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(PastaDoItem(i)).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("email.txt")});

    // Follow-up: the case's mailbox, the case left as it was.
    const qint64 outraCaixa = Caixa(QStringLiteral("Vendas"));
    TNovoCasoLogica d(sessao());
    d.SetaIDCliente(cliente);
    // Another mailbox is set before the case is chosen. SetaIDTicket() must replace it with the
    // case's own, so the order of these two lines is what the check on IDCaixa relies on.
    d.IDCaixa = outraCaixa;
    d.SetaIDTicket(t.ID);
    EXPECT_EQ(d.ProtocoloCaso, t.Protocolo);
    EXPECT_EQ(d.IDCaixa, caixa);
    d.Assunto = QStringLiteral("Retorno");
    d.Texto = QStringLiteral("Retornei.");
    ASSERT_TRUE(d.Grava(&erro)) << erro.toStdString();
    EXPECT_EQ(d.IDTicket(), t.ID);
    TSQLTickets depois;
    ASSERT_TRUE(admin->retrieve(depois, t.ID));
    // The raw values are compared, not the days: both saves happen on the same day, so a
    // comparison by date would not notice that the follow-up had touched the case.
    EXPECT_EQ(depois.Atualizado_EM.value, t.Atualizado_EM.value);
    TSQLTicketsItem segundo;
    ASSERT_TRUE(admin->retrieve(segundo, d.IDItem));
    EXPECT_EQ(segundo.ID_Caixa, caixa);
    EXPECT_EQ(Linhas(TSQLTicketsItem::Def(), QStringLiteral("ID_Ticket=?"), {t.ID}), 2);
}

TEST_F(NovoCasoTeste, AFailureAtAnyStepLeavesNoRowAndNoFolder) {
    // Before the request, and after the server wrote the rows (the text file fails: the rows go).
    for (const char* passo : {"GravaNovoCaso", "email.txt"}) {
        SCOPED_TRACE(passo);
        TNovoCasoLogica n = NovoCaso();
        // The hook gets the name of each step just before it runs and throws only at the chosen
        // one. Grava() turns the exception into a false result and passes its message on
        // unchanged.
        n.AntesDoPasso = [passo](const QString& p) {
            if (p == QLatin1String(passo))
                throw std::runtime_error("falha de teste");
        };
        QString erro;
        EXPECT_FALSE(n.Grava(&erro));
        EXPECT_EQ(erro, QStringLiteral("falha de teste"));
        // This runs after both passes, so the second one also starts from empty tables and the
        // counts of zero stay meaningful.
        NadaGravado();
    }
    // The connection is usable afterwards.
    TNovoCasoLogica n = NovoCaso();
    QString erro;
    EXPECT_TRUE(n.Grava(&erro)) << erro.toStdString();
}

// A follow-up whose text fails takes back only its own rows (never the case); one for a case that
// is gone writes nothing.
TEST_F(NovoCasoTeste, AFailedFollowUpKeepsTheCaseAndAMissingCaseWritesNothing) {
    TNovoCasoLogica n = NovoCaso();
    QString erro;
    ASSERT_TRUE(n.Grava(&erro)) << erro.toStdString();
    // The starting counts are taken after the first case is stored. A failed follow-up has to
    // bring the tables back to these numbers, not to zero.
    const qint64 itens = Linhas(TSQLTicketsItem::Def()), historicos = Linhas(TSQLTicketsHistorico::Def());

    TNovoCasoLogica d = NovoCaso();
    // Setting the ticket turns the filled request into a follow-up of the stored case.
    d.SetaIDTicket(n.IDTicket());
    d.AntesDoPasso = [](const QString& p) {
        if (p == QLatin1String("email.txt"))
            throw std::runtime_error("falha de teste");
    };
    EXPECT_FALSE(d.Grava(&erro));
    EXPECT_EQ(Linhas(TSQLTickets::Def(), QStringLiteral("ID=?"), {n.IDTicket()}), 1);
    EXPECT_EQ(Linhas(TSQLTicketsItem::Def()), itens);
    EXPECT_EQ(Linhas(TSQLTicketsHistorico::Def()), historicos);
    // Every item has one link row, so the number of items is also the expected number of links.
    EXPECT_EQ(Linhas(TSQLTicketsItemPivot::Def()), itens);

    TNovoCasoLogica sumiu = NovoCaso();
    // The first case is the only ticket stored, so its ID plus 1000 belongs to no ticket. The ids
    // are set directly, and it is Grava() that reports the case as not found.
    sumiu.DefineIDs(cliente, n.IDTicket() + 1000);
    EXPECT_FALSE(sumiu.Grava(&erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("não foi encontrado"))) << erro.toStdString();
    EXPECT_EQ(Linhas(TSQLTicketsItem::Def()), itens);
}

TEST_F(NovoCasoTeste, NoMailboxStoresNothing) {
    TNovoCasoLogica n = NovoCaso();
    // Zero means that no mailbox was chosen. All other fields stay valid, so the refusal can only
    // come from this one.
    n.IDCaixa = 0;
    QString erro;
    EXPECT_FALSE(n.Grava(&erro));
    EXPECT_EQ(erro, QStringLiteral("Você deve preencher o campo Caixa!"));
    NadaGravado();
}

namespace {

// The server refuses one of the case's writes (a trigger in its database): the failure comes from
// the server in the middle of its transaction, after the rows before it were written.
class NovoCasoServidorRecusa : public NovoCasoTeste, public ::testing::WithParamInterface<const char*> {
protected:
    // The tables are created here because SQLite refuses a trigger on a table that does not exist.
    // The model is declared before the database built from it, so it is destroyed after it.
    void PreparaBanco() override {
        std::unique_ptr<orm::Model> modelo(CriaModeloDB());
        orm::Database db(s->arquivoBanco(), *modelo);
        db.open();
        db.createMissingTables();
        // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the transaction
        // open. Rows written earlier disappear only if the server rolls back, which is what the
        // test checks.
        ASSERT_TRUE(db.execute(QStringLiteral("CREATE TRIGGER recusa %1 BEGIN SELECT RAISE(ABORT, "
                                              "'linha recusada'); END")
                                   .arg(QString::fromUtf8(GetParam()))));
    }
};

} // namespace

TEST_P(NovoCasoServidorRecusa, RefusedRowUndoesTheWholeCase) {
    TNovoCasoLogica n = NovoCaso();
    QString erro;
    EXPECT_FALSE(n.Grava(&erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("linha recusada"))) << erro.toStdString();
    NadaGravado();
}

// For Tickets the trigger fires on the update, not on the insert. The ticket row is then already
// written when the refusal comes, so its removal proves the rollback.
INSTANTIATE_TEST_SUITE_P(CadaLinha, NovoCasoServidorRecusa,
                         ::testing::Values("BEFORE UPDATE ON Tickets", "BEFORE INSERT ON TicketsItem",
                                           "BEFORE INSERT ON TicketsItemPivot",
                                           "BEFORE INSERT ON TicketsHistorico",
                                           "BEFORE INSERT ON TicketsHistoricoPivot"));

TEST_F(NovoCasoTeste, QuickCustomerSkipsBlankLinesAndStoresThePhone) {
    QString erro;
    // The address is valid here, so only the blank name can cause the refusal. A result of zero
    // means that no customer was stored.
    EXPECT_EQ(GravaNovoCliente(sessao(), QStringLiteral(" "), {}, {}, QStringLiteral("a@b.com"), &erro), 0);
    EXPECT_EQ(erro, QStringLiteral("Você deve preencher o campo Nome!"));
    EXPECT_EQ(GravaNovoCliente(sessao(), QStringLiteral("Ana"), {}, {}, QStringLiteral("\n  \n"), &erro), 0);
    EXPECT_EQ(erro, QStringLiteral("Você deve preencher o campo E-mails!"));
    // SetUp() has already stored a customer, so the count is compared with its earlier value.
    const qint64 antes = Linhas(TSQLClientes::Def());

    // The address text mixes CR LF and LF and holds an empty line, a blank line and spaces around
    // the second address. Out of this come two addresses, both trimmed, and the phone number loses
    // its outer spaces too.
    const qint64 id = GravaNovoCliente(sessao(), QStringLiteral("Ana Lima"), QStringLiteral("Lima ME"),
                                       QStringLiteral(" (11) 5555-0000 "),
                                       QStringLiteral("ana@lima.com\r\n\r\n  \n outra@lima.com \n"), &erro);
    ASSERT_GT(id, 0) << erro.toStdString();
    EXPECT_EQ(Linhas(TSQLClientes::Def()), antes + 1);
    EXPECT_EQ(Linhas(TSQLClientesEmails::Def(), QStringLiteral("ID_Cliente=?"), {id}), 2);
    EXPECT_EQ(Linhas(TSQLClientesEmails::Def(), QStringLiteral("ID_Cliente=? and Email=?"),
                     {id, QStringLiteral("outra@lima.com")}),
              1);
    EXPECT_EQ(Linhas(TSQLClientesEmailsPivot::Def(), QStringLiteral("Source=?"), {id}), 2);
    EXPECT_EQ(Linhas(TSQLClientesFones::Def(), QStringLiteral("IDCliente=? and Numero=?"),
                     {id, QStringLiteral("(11) 5555-0000")}),
              1);

    // The new customer as the picker reads it: in a job.
    TTrabalhos trabalhos(sessao());
    std::optional<TClienteEncontrado> c;
    // The callback writes into a local variable by reference, so the variable may be read only
    // after Espera() has returned.
    PedeClientePorID(trabalhos, sessao(), id,
                     [&](TResultadoDe<std::optional<TClienteEncontrado>> r) { c = r.Valor(); });
    ASSERT_TRUE(trabalhos.Espera());
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->Emails.size(), 2);
}

TEST_F(NovoCasoTeste, PickerByProtocolEmailAndName) {
    const QDateTime agora = QDateTime::currentDateTime();
    const qint64 semEmail = Cliente(QStringLiteral("Sem Endereço"));
    Ticket(cliente, ttFone, agora, caixa, QStringLiteral("{ABC.0001}"));
    Ticket(cliente, ttPresencial, agora, caixa, QStringLiteral("{ABC.0002}"));
    Ticket(cliente, ttEmail, agora, caixa, QStringLiteral("{ABC.0003}"));
    Ticket(semEmail, ttChat, agora, caixa, QStringLiteral("{ABC.0004}"));

    // With the last argument false, all four tickets match. With true, only the telephone and
    // in-person ones remain, 0001 and 0002, and both belong to the same customer.
    auto todos = PesquisaClientes(sessao(), cpProtocolo, QStringLiteral("ABC"), false);
    ASSERT_EQ(todos.size(), 4) << "one row per ticket";
    auto fones = PesquisaClientes(sessao(), cpProtocolo, QStringLiteral("ABC"), true);
    ASSERT_EQ(fones.size(), 2);
    for (const auto& f : fones) {
        EXPECT_EQ(f.ID, cliente);
        EXPECT_EQ(f.Emails, QStringList{QStringLiteral("joao@exemplo.com")});
    }
    EXPECT_EQ(fones.at(0).Protocolo, QStringLiteral("{ABC.0001}"));

    // Part of an address is enough and case does not matter. The customer has three tickets but
    // appears once, with an empty protocol, because this search goes by customer and not by
    // ticket.
    auto porEmail = PesquisaClientes(sessao(), cpEmail, QStringLiteral("EXEMPLO"), true);
    ASSERT_EQ(porEmail.size(), 1);
    EXPECT_EQ(porEmail.at(0).Nome, QStringLiteral("João"));
    EXPECT_TRUE(porEmail.at(0).Protocolo.isEmpty());

    // A customer without an address is still found; the row just has an empty list of addresses.
    auto porNome = PesquisaClientes(sessao(), cpNome, QStringLiteral("endereço"), false);
    ASSERT_EQ(porNome.size(), 1);
    EXPECT_EQ(porNome.at(0).ID, semEmail);
    EXPECT_TRUE(porNome.at(0).Emails.isEmpty());

    // A typed "%" or quote is a value, never SQL.
    EXPECT_TRUE(PesquisaClientes(sessao(), cpNome, QStringLiteral("' or 1=1 --"), false).isEmpty());

    const auto dia = DiaAtualizacaoProtocolo(sessao(), QStringLiteral("{ABC.0002}"));
    ASSERT_TRUE(dia.has_value());
    // The day is compared with the moment taken at the start of the test, so a run that passes
    // midnight still agrees.
    EXPECT_EQ(*dia, agora.date());
}
