// The customers' cores against the real server process: the summary by type and its chart series,
// CPF/CNPJ, the list editor and the merge (each one request, all or nothing, refused rows and
// concurrent deletes changing nothing, a concurrent writer never waiting on the agent's link, the
// merge right checked by the server) and the follow-up board; the register screen's jobs (row,
// details, agents, saves) and their failures.
#include "clientes_teste.h"

#include "client/cases/logic/untAcompanhamentoClientesLogica.h"
#include "client/cases/logic/untClientesLogica.h"
#include "client/cases/logic/untClientes_MesclarLogica.h"
#include "client/logic/untBaseCadastros.h"
#include "model/dbGruposAcesso.h"
#include "support/fault_proxy.h"

#include <QTimer>

#include "client/pedidos_em_trabalho.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The texts come back in row order, so comparing them with a list also checks the order in which
// the query returned the rows; an empty table gives an empty list.
QStringList Valores(const orm::ResultTable& t, int coluna) {
    QStringList r;
    for (int i = 0; i < t.rowCount(); ++i)
        r << t.value(i, coluna).toString();
    return r;
}

// The merge dialog reads a customer into a slot by job, as the window asks.
void SetCliente(TMesclaClientes& m, int posicao, qint64 id) {
    // The call only queues the read, so a caller that went on without the wait below would still
    // see the slot as it was before.
    m.SetClienteAsync(posicao, id);
    EXPECT_TRUE(m.Trabalhos().Espera());
}

// The list editor stores by job, as the window asks: "" when stored, or the message.
QString Salva(TClientesEditaOutros& e) {
    // The request is passed as a lambda so that the helper can make it once it is ready to catch
    // Salvou; no value here means the signal did not arrive.
    const auto salvou = PedeEEspera(e, &TClientesEditaOutros::Salvou, [&e] { e.SalvaAsync(); });
    EXPECT_TRUE(salvou.has_value());
    // An empty text means "stored", so a missing answer becomes a text of its own and cannot pass
    // for a successful save.
    return salvou ? salvou->Erro() : QStringLiteral("sem resposta");
}

// The customer suites whose database refuses some rows: triggers keyed on values a test chooses
// (an address or a phone number, or the kept customer's Observacoes naming the step to refuse).
class ClientesRecusasTeste : public ClientesTeste {
protected:
    // The tables have to exist before a trigger can name them. RAISE(ABORT) in SQLite undoes only
    // the statement that fired it and leaves the transaction open, so rows written earlier in the
    // same request disappear only if the server rolls the whole request back. That is what the
    // "nothing changed" checks rely on.
    void PreparaBanco() override {
        auto db = s->abreBanco();
        db->createMissingTables();
        // Builds a subquery that reads the note of the customer the new row points to. During a
        // merge that is the kept customer, so a note on customer 1 picks the step that fails,
        // while other customers' rows go through.
        const auto obs = [](const char* campo) {
            return QStringLiteral("(select Observacoes from Clientes where ID=NEW.%1)")
                .arg(QLatin1String(campo));
        };
        // The placeholders stand for the three column names that hold the customer: %1 is
        // ID_Cliente, %2 is IDCliente and %3 is Source. The two triggers on Clientes look at the
        // row's own old note instead. Since recusa_cliente compares the old note on any update, a
        // customer marked 'recusa cliente' cannot have the note cleared afterwards, whereas 'nao
        // apagar' blocks only the deletion and can be.
        const QString sql =
            QStringLiteral(
                "CREATE TRIGGER recusa_itens BEFORE UPDATE OF ID_Cliente ON TicketsItem WHEN %1='recusa "
                "itens' "
                "BEGIN SELECT RAISE(ABORT, 'itens recusados'); END;"
                "CREATE TRIGGER recusa_tickets BEFORE UPDATE OF ID_Cliente ON Tickets WHEN %1='recusa "
                "tickets' "
                "BEGIN SELECT RAISE(ABORT, 'tickets recusados'); END;"
                "CREATE TRIGGER recusa_fones BEFORE UPDATE OF IDCliente ON ClientesFones WHEN %2='recusa "
                "fones' "
                "BEGIN SELECT RAISE(ABORT, 'telefones recusados'); END;"
                "CREATE TRIGGER recusa_tarefas BEFORE UPDATE OF IDCliente ON Tarefas WHEN %2='recusa "
                "tarefas' "
                "BEGIN SELECT RAISE(ABORT, 'tarefas recusadas'); END;"
                "CREATE TRIGGER recusa_emails BEFORE INSERT ON ClientesEmails WHEN "
                "NEW.Email='recusado@x.com' "
                "OR %1='recusa emails' BEGIN SELECT RAISE(ABORT, 'endereço recusado'); END;"
                "CREATE TRIGGER recusa_ligacao BEFORE INSERT ON ClientesEmailsPivot WHEN %3='recusa ligacao' "
                "BEGIN SELECT RAISE(ABORT, 'ligação recusada'); END;"
                "CREATE TRIGGER recusa_cliente BEFORE UPDATE ON Clientes WHEN OLD.Observacoes='recusa "
                "cliente' "
                "BEGIN SELECT RAISE(ABORT, 'cliente recusado'); END;"
                "CREATE TRIGGER recusa_exclusao BEFORE DELETE ON Clientes WHEN OLD.Observacoes='nao apagar' "
                "BEGIN SELECT RAISE(ABORT, 'exclusão recusada'); END;"
                "CREATE TRIGGER recusa_fone BEFORE INSERT ON ClientesFones WHEN NEW.Numero='0000' "
                "BEGIN SELECT RAISE(ABORT, 'telefone recusado'); END;")
                .arg(obs("ID_Cliente"), obs("IDCliente"), obs("Source"));
        ASSERT_TRUE(db->executeAll(sql)) << db->lastErrorText().toStdString();
    }

    // Changes a row of Clientes itself, so call it before taking a Tudo() snapshot, and after
    // creating the customer's addresses, because some notes make the triggers refuse new ones.
    void Observacoes(qint64 cliente, const QString& texto) {
        TSQLClientes c;
        ASSERT_TRUE(admin->retrieve(c, cliente));
        c.Observacoes = texto;
        ASSERT_TRUE(admin->update(c));
    }

    // The list's rows, read by job.
    static void Carrega(TClientesEditaOutros& e, qint64 cliente) {
        // An ASSERT that fails here leaves only this helper and the calling test goes on, which is
        // why the callers check the row count themselves before using a row index where it
        // matters.
        e.SetIDCliente(cliente);
        ASSERT_TRUE(e.Trabalhos().Espera());
        ASSERT_EQ(e.IDCliente(), cliente);
    }

    // Every table a merge or a list save may touch, row by row.
    QList<QStringList> Tudo() {
        QList<QStringList> t;
        // The fixed order of the tables lets two snapshots be compared with ==, which notices a
        // row added, removed or altered. A table that a merge or list save starts to write must be
        // added here, or its changes would escape these comparisons.
        for (const orm::TableDef* d :
             {&TSQLClientes::Def(), &TSQLClientesEmails::Def(), &TSQLClientesEmailsPivot::Def(),
              &TSQLClientesFones::Def(), &TSQLTickets::Def(), &TSQLTicketsItem::Def(), &TSQLTarefas::Def()})
            t << Linhas(*d);
        return t;
    }
};

} // namespace

// The count of digits left after stripping decides the result: 11 take the CPF mask, 14 the CNPJ
// mask, and other lengths come back bare and not valid, as "12.34-5" gives "12345". Valid refers
// to the length and not to the check digits: 123.456.789-01 is accepted although its check digits
// would be 09.
TEST(FormataDocumento, FormatsCpfAndCnpjAndKeepsOtherLengthsStripped) {
    struct Caso {
        const char* digitado;
        const char* resultado;
        bool valido;
    };
    const Caso casos[] = {
        {"12345678901", "123.456.789-01", true},
        {"123.456.789-01", "123.456.789-01", true},
        {" 123 456 789 01 ", "123.456.789-01", true},
        {"12345678000199", "12.345.678/0001-99", true},
        {"12.345.678/0001-99", "12.345.678/0001-99", true},
        {"12345", "12345", false},
        {"12.34-5", "12345", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.digitado);
        // Starts as the opposite of the expected answer, so a function that leaves the flag
        // unwritten fails the check.
        bool valido = !c.valido;
        EXPECT_EQ(FormataDocumento(QString::fromUtf8(c.digitado), &valido), QString::fromUtf8(c.resultado));
        EXPECT_EQ(valido, c.valido);
    }
}

// Adds nothing to the base: it gives these tests a suite name of their own on the database with
// the refusing triggers.
class ClientesCoreTeste : public ClientesRecusasTeste {};

TEST_F(ClientesCoreTeste, SummaryCountsOpenAndTotalPerTypeAndFeedsTheChart) {
    const qint64 c = CriaCliente(QStringLiteral("Cliente Resumo"));
    const qint64 outro = CriaCliente(QStringLiteral("Outro"));
    CriaTicket(c, ttChat, tsAberto);
    CriaTicket(c, ttChat, tsFechado);
    CriaTicket(c, ttEmail, tsAberto);
    CriaTicket(c, ttEmail, tsAberto);
    CriaTicket(c, ttEmail, tsCancelado);
    CriaTicket(c, ttPresencial, tsFechado);
    // The only phone ticket belongs to another customer, so the zero expected for "Telefonemas"
    // fails if the summary forgets to filter by customer.
    CriaTicket(outro, ttFone, tsAberto);

    // The four types come in a fixed order, with a row even for a type that has no tickets. The
    // three e-mail tickets (two open, one cancelled) give 2 open and 3 in total: a cancelled case
    // leaves the open count but stays in the total.
    const QList<TLinhaResumo> r = MontaResumo(agente->sessao, c);
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0].Tipo, QStringLiteral("E-mails"));
    EXPECT_EQ(r[0].Abertos, 2);
    EXPECT_EQ(r[0].Total, 3);
    EXPECT_EQ(r[1].Tipo, QStringLiteral("Telefonemas"));
    EXPECT_EQ(r[1].Abertos, 0);
    EXPECT_EQ(r[1].Total, 0);
    EXPECT_EQ(r[2].Tipo, QStringLiteral("Chats On-line"));
    EXPECT_EQ(r[2].Abertos, 1);
    EXPECT_EQ(r[2].Total, 2);
    EXPECT_EQ(r[3].Tipo, QStringLiteral("Atendimentos Presenciais"));
    EXPECT_EQ(r[3].Total, 1);

    EXPECT_EQ(CategoriasResumo(),
              (QStringList{QStringLiteral("Casos Abertos"), QStringLiteral("Total de Casos")}));
    // Each type becomes one series whose values follow the order of CategoriasResumo, open first
    // and total second. The single closed visit gives {0, 1}, and one open and one closed chat
    // give {1, 2}.
    const QList<TSerieGrafico> s = SeriesResumo(r);
    ASSERT_EQ(s.size(), 4);
    EXPECT_EQ(s[3].Nome, QStringLiteral("Atendimentos Presenciais"));
    EXPECT_EQ(s[3].Valores, (QList<double>{0, 1}));
    EXPECT_EQ(s[2].Valores, (QList<double>{1, 2}));

    // A ticket of a type the summary does not know.
    TSQLTickets t;
    // This ticket has to come after the counts above: once it is stored, a summary of this
    // customer throws instead of giving totals that silently leave a case out.
    t.ID_Cliente = int(c);
    t.Tipo = static_cast<TTicketTipo>(7);
    t.Protocolo = QStringLiteral("{999999999}");
    ASSERT_GT(admin->add(t, true, false), 0);
    EXPECT_THROW(MontaResumo(agente->sessao, c), std::runtime_error);
    // No customer: zeros.
    EXPECT_EQ(MontaResumo(agente->sessao, 0)[0].Total, 0);
}

TEST_F(ClientesCoreTeste, ListEditorStoresInOneRequestAndDeletesTheLinkToo) {
    const qint64 c = CriaCliente(QStringLiteral("Cliente Lista"));
    const qint64 antigo = CriaEmail(c, QStringLiteral("antigo@x.com"));
    CriaFone(c, QStringLiteral("1111"));

    // Deleting a stored address and not saving ("Cancelar") keeps it.
    {
        // The editor lives in its own block and is destroyed without a save, so its pending
        // deletion goes with it.
        TClientesEditaOutros e(agente->sessao, TListaCliente::Emails);
        Carrega(e, c);
        ASSERT_EQ(e.rowCount(), 1);
        EXPECT_EQ(e.Titulo(), QStringLiteral("E-mails do Cliente"));
        EXPECT_EQ(e.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Endereço"));
        // Deleting takes the row off the list and only notes its ID; the server hears of it with
        // the save.
        e.Apaga(0);
        EXPECT_EQ(e.Excluidos(), QList<qint64>{antigo});
    }
    EXPECT_EQ(Valores(EmailsDoCliente(agente->sessao, c), 1), QStringList{QStringLiteral("antigo@x.com")});

    // Two added, one of them deleted before Ok, the old one deleted: only the other is stored,
    // linked to the customer; the old one's link is gone with it.
    TClientesEditaOutros e(agente->sessao, TListaCliente::Emails);
    Carrega(e, c);
    const int a = e.Insere(QStringLiteral("a@x.com"));
    const int b = e.Insere(QStringLiteral("b@x.com"));
    // A row not yet stored has no positive ID, which is what tells it apart from a stored one when
    // it is changed or deleted.
    EXPECT_LE(e.Linhas().at(a).id, 0);
    EXPECT_LE(e.Linhas().at(b).id, 0);
    // The rows are now 0 the old address, 1 "a" and 2 "b". Taking the higher index first keeps
    // index 0 on the old address, and since "b" never reached the server, only the old address
    // ends up among the deletions.
    e.Apaga(b);
    e.Apaga(0);
    EXPECT_EQ(e.Excluidos(), QList<qint64>{antigo});
    EXPECT_EQ(Salva(e), QString());
    const orm::ResultTable emails = EmailsDoCliente(agente->sessao, c);
    EXPECT_EQ(Valores(emails, 1), QStringList{QStringLiteral("a@x.com")});
    // Counts links by the address they point to, since a link left behind would not show in the
    // customer's list of addresses.
    EXPECT_EQ(Linhas(TSQLClientesEmailsPivot::Def(), QStringLiteral("Dest=?"), {antigo}).size(), 0);
    const qint64 novo = emails.value(0, 0).toLongLong();
    auto pivo = admin->select(TSQLClientesEmailsPivot::Def(), {QStringLiteral("Source")},
                              QStringLiteral("Dest=?"), {novo});
    ASSERT_TRUE(pivo);
    ASSERT_EQ(pivo->rowCount(), 1);
    // Source is the only column asked for, yet it is read at index 1, because the result carries
    // another column ahead of it.
    EXPECT_EQ(pivo->value(0, 1).toLongLong(), c);

    // A row the server refuses after others were written (an address changed, one added, the
    // refused one added): every row stays as it was.
    {
        const QList<QStringList> antes = Tudo();
        TClientesEditaOutros f(agente->sessao, TListaCliente::Emails);
        Carrega(f, c);
        f.SetaValor(0, QStringLiteral("trocado@x.com"));
        f.Insere(QStringLiteral("c@x.com"));
        f.Insere(QStringLiteral("recusado@x.com"));
        const QString erro = Salva(f);
        EXPECT_TRUE(erro.startsWith(QStringLiteral("Não foi possível gravar: "))) << erro.toStdString();
        EXPECT_TRUE(erro.contains(QStringLiteral("endereço recusado"))) << erro.toStdString();
        EXPECT_EQ(Tudo(), antes);
    }

    // An address deleted meanwhile by another agent, or moved to another customer, is never
    // written, and nothing else of the save is.
    {
        const qint64 outro = CriaCliente(QStringLiteral("Outro"));
        const qint64 segundo = CriaEmail(c, QStringLiteral("segundo@x.com"));
        TClientesEditaOutros f(agente->sessao, TListaCliente::Emails);
        Carrega(f, c);
        ASSERT_EQ(f.rowCount(), 2);
        f.Insere(QStringLiteral("d@x.com"));
        f.SetaValor(0, QStringLiteral("sumiu@x.com"));
        // The address goes after the editor has read it, so the editor still holds its ID. The
        // snapshot comes after this removal, so a difference found later can only come from the
        // save.
        ASSERT_TRUE(admin->remove(TSQLClientesEmails::Def(), novo));
        QList<QStringList> antes = Tudo();
        EXPECT_EQ(Salva(f),
                  QStringLiteral("Não foi possível gravar: o endereço %1 não existe mais").arg(novo));
        EXPECT_EQ(Tudo(), antes);

        // A refused save leaves the editor's rows in place, so the same editor is used again.
        // Removing the vanished address moves "segundo" to row 0, and the next message has to name
        // that one, not the address that is already gone.
        f.Apaga(0);
        f.SetaValor(0, QStringLiteral("mudou@x.com"));
        TSQLClientesEmails e2;
        ASSERT_TRUE(admin->retrieve(e2, segundo));
        e2.ID_Cliente = int(outro);
        ASSERT_TRUE(admin->update(e2));
        antes = Tudo();
        EXPECT_EQ(Salva(f),
                  QStringLiteral("Não foi possível gravar: o endereço %1 não é deste cliente").arg(segundo));
        EXPECT_EQ(Tudo(), antes);
    }

    // Phones: the same without links, in one batch; a refused number changes nothing.
    TClientesEditaOutros fones(agente->sessao, TListaCliente::Fones);
    Carrega(fones, c);
    EXPECT_EQ(fones.TituloColuna(), QStringLiteral("Número"));
    // The rows become 0 "2222" (stored as "1111"), 1 "3333" and 2 "0000", which the trigger
    // refuses.
    fones.SetaValor(0, QStringLiteral("2222"));
    fones.Insere(QStringLiteral("3333"));
    fones.Insere(QStringLiteral("0000"));
    const QList<QStringList> antes = Tudo();
    EXPECT_TRUE(Salva(fones).contains(QStringLiteral("telefone recusado")));
    EXPECT_EQ(Tudo(), antes);
    // Only the refused row is taken out. The other edits survived the failed save, so the second
    // attempt stores "2222" and "3333" without typing them again.
    fones.Apaga(2);
    EXPECT_EQ(Salva(fones), QString());
    EXPECT_EQ(Valores(FonesDoCliente(agente->sessao, c), 1),
              (QStringList{QStringLiteral("2222"), QStringLiteral("3333")}));
}

// The customer in slot 1 is kept and the one in slot 2 is absorbed: its rows pass to the first and
// its own record is deleted. The test first goes through the refusals, then merges and counts the
// rows on both sides.
TEST_F(ClientesCoreTeste, MergeMovesEverythingInOneRequest) {
    const qint64 c1 = CriaCliente(QStringLiteral("Maria"), QStringLiteral("Maria ME"));
    const qint64 c2 = CriaCliente(QStringLiteral("Maria"), QStringLiteral("Maria Comércio Ltda"));
    // An uninvolved customer with an address, a ticket and an item of his own. An update that
    // forgot its condition would pull his rows into the merge and raise the counts checked below.
    const qint64 terceiro = CriaCliente(QStringLiteral("Terceiro"));
    CriaEmail(c1, QStringLiteral("maria@x.com"));
    // Differs from the first customer's address only in case, so the merge has to compare
    // addresses without regard to case to see them as one.
    CriaEmail(c2, QStringLiteral("MARIA@X.COM"));
    CriaEmail(c2, QStringLiteral("vendas@y.com"));
    CriaEmail(terceiro, QStringLiteral("t@z.com"));
    const qint64 t1 = CriaTicket(c2, ttEmail, tsAberto);
    const qint64 t2 = CriaTicket(c2, ttFone, tsFechado);
    const qint64 t3 = CriaTicket(terceiro, ttEmail, tsAberto);
    const QDateTime agora = QDateTime::currentDateTime();
    CriaItem(t1, c2, 1, QStringLiteral("<maria@x.com>"), agora);
    CriaItem(t2, c2, 1, QStringLiteral("<vendas@y.com>"), agora);
    CriaItem(t3, terceiro, 1, QStringLiteral("<t@z.com>"), agora);
    CriaFone(c2, QStringLiteral("9999"));
    CriaTarefa(c2, QStringLiteral("Ligar"));

    // Slots empty or the same customer twice: refused, nothing changes.
    TMesclaClientes m(agente->sessao);
    SetCliente(m, 1, c1);
    // The direct call gives its answer as a text: empty when merged, otherwise the message to
    // show.
    EXPECT_EQ(m.Mescla(), QStringLiteral("É necessário selecionar dois clientes!"));
    SetCliente(m, 2, c1);
    EXPECT_EQ(m.Mescla(), QStringLiteral("É necessário selecionar dois clientes diferentes!"));
    // A count that fails has no value, and the fallback is chosen to differ from the expected
    // number: 0 where 1 is expected, -1 where 0 is. A failed query therefore cannot pass as a
    // right answer.
    EXPECT_EQ(admin->count(TSQLClientes::Def(), QStringLiteral("ID=?"), {c1}).value_or(0), 1);

    // The same name offered once; both company names offered, the first chosen; the second picked.
    SetCliente(m, 2, c2);
    EXPECT_EQ(m.OpcoesNome().Opcoes, QStringList{QStringLiteral("Maria")});
    EXPECT_EQ(m.OpcoesRazaoSocial().Opcoes,
              (QStringList{QStringLiteral("Maria ME"), QStringLiteral("Maria Comércio Ltda")}));
    EXPECT_EQ(m.OpcoesRazaoSocial().Escolhida, 0);
    // The options follow the slots, so index 1 is the absorbed customer's company name. Left at 0,
    // the kept customer would stay "Maria ME" and the check on the stored row could not tell a
    // choice from no change.
    m.OpcoesRazaoSocial().Escolhida = 1;
    EXPECT_EQ(m.Emails(2), (QStringList{QStringLiteral("MARIA@X.COM"), QStringLiteral("vendas@y.com")}));
    EXPECT_EQ(m.Mescla(), QString());

    auto c = TSQLClientes::CriaEPopula(c1);
    EXPECT_EQ(c->RazaoSocial, QStringLiteral("Maria Comércio Ltda"));
    EXPECT_EQ(admin->count(TSQLClientes::Def(), QStringLiteral("ID=?"), {c2}).value_or(-1), 0);
    // The first customer had no ticket or item before, so both counts of 2 come from the second
    // one.
    EXPECT_EQ(admin->count(TSQLTickets::Def(), QStringLiteral("ID_Cliente=?"), {c1}).value_or(-1), 2);
    EXPECT_EQ(admin->count(TSQLTicketsItem::Def(), QStringLiteral("ID_Cliente=?"), {c1}).value_or(-1), 2);
    EXPECT_EQ(admin->count(TSQLTicketsItem::Def(), QStringLiteral("ID_Cliente=?"), {terceiro}).value_or(-1),
              1);
    EXPECT_EQ(admin->count(TSQLClientesFones::Def(), QStringLiteral("IDCliente=?"), {c1}).value_or(-1), 1);
    EXPECT_EQ(admin->count(TSQLTarefas::Def(), QStringLiteral("IDCliente=?"), {c1}).value_or(-1), 1);
    // The address present in both (in another case) is not duplicated; the new one is linked.
    const orm::ResultTable emails = EmailsDoCliente(agente->sessao, c1);
    EXPECT_EQ(Valores(emails, 1),
              (QStringList{QStringLiteral("maria@x.com"), QStringLiteral("vendas@y.com")}));
    EXPECT_EQ(admin->count(TSQLClientesEmailsPivot::Def(), QStringLiteral("Source=?"), {c1}).value_or(-1), 2);
    EXPECT_EQ(admin->count(TSQLClientesEmails::Def(), QStringLiteral("ID_Cliente=?"), {c2}).value_or(-1), 0);
    EXPECT_EQ(admin->count(TSQLClientesEmailsPivot::Def(), QStringLiteral("Source=?"), {c2}).value_or(-1), 0);
    // Row 0 holds the e-mails: of the two tickets moved, t1 is an e-mail and t2 a phone call, so
    // the total is 1.
    EXPECT_EQ(MontaResumo(agente->sessao, c1)[0].Total, 1);
}

// AdicionaOpcao returns true only when the list grew. A text is trimmed before it is compared, so
// " Ana " is kept as "Ana" and a later "Ana" is a duplicate, while blanks alone add nothing. Later
// additions do not move the choice away from index 0.
TEST(OpcoesMescla, AddsTrimmedDistinctTextsAndChoosesTheFirst) {
    TOpcoesMescla o;
    EXPECT_FALSE(o.Visivel());
    EXPECT_FALSE(o.AdicionaOpcao(QStringLiteral("   ")));
    EXPECT_FALSE(o.Visivel());
    EXPECT_TRUE(o.AdicionaOpcao(QStringLiteral(" Ana ")));
    EXPECT_FALSE(o.AdicionaOpcao(QStringLiteral("Ana")));
    EXPECT_TRUE(o.AdicionaOpcao(QStringLiteral("Ana Maria")));
    EXPECT_EQ(o.Opcoes, (QStringList{QStringLiteral("Ana"), QStringLiteral("Ana Maria")}));
    EXPECT_EQ(o.Escolhida, 0);
    EXPECT_EQ(o.Texto(), QStringLiteral("Ana"));
    EXPECT_TRUE(o.Visivel());
}

// The board goes by the sender's address written between angle brackets in each item, not by the
// customer the item is filed under. The data mixes near misses with real matches, so that each
// reason for leaving an item out has an item that would show it up.
TEST_F(ClientesCoreTeste, BoardCountsItemsPerMailboxAndDayForTheCustomersAddressesOnly) {
    const qint64 caixaA = CriaCaixa(QStringLiteral("suporte"), QStringLiteral("TI"));
    const qint64 caixaB = CriaCaixa(QStringLiteral("vendas"), QStringLiteral("Comercial"));
    const qint64 joao = CriaCliente(QStringLiteral("João"), QString(), true);
    const qint64 irmao = CriaCliente(QStringLiteral("Irmão"), QString(), true);
    CriaCliente(QStringLiteral("Não acompanhado"));
    CriaEmail(joao, QStringLiteral(" joao_x@a.com "));
    // "%" and "_" are wildcards in a SQL LIKE, and both may appear in an address, so they have to
    // be taken literally.
    CriaEmail(joao, QStringLiteral("j%2@a.com"));
    // With "_" read as any one character, "joao_x" would match "joaoax" and this sibling's mail
    // would be counted for the other customer.
    CriaEmail(irmao, QStringLiteral("joaoax@a.com"));
    const qint64 t = CriaTicket(joao, ttEmail, tsAberto, QStringLiteral("{000000777}"));
    const QDate d1(2025, 5, 5), d2(2025, 5, 6);
    // Two items of the same ticket on the same day and mailbox; one on the next day in another
    // mailbox; the sibling's address (which "_" would match unescaped); an address without angle
    // brackets; one outside the period.
    CriaItem(t, joao, caixaA, QStringLiteral("João <joao_x@a.com>"), QDateTime(d1, QTime(8, 0)),
             QStringLiteral("{000000777}"));
    // One second before midnight and in capitals: it still belongs to the first day and to the
    // same address, so the first mailbox reaches 2 on that day.
    CriaItem(t, joao, caixaA, QStringLiteral("João <JOAO_X@a.com>"), QDateTime(d1, QTime(23, 59, 59)),
             QStringLiteral("{000000777}"));
    // Exactly midnight belongs to the day that starts, which puts this item in the second column.
    CriaItem(t, joao, caixaB, QStringLiteral("<j%2@a.com>"), QDateTime(d2, QTime(0, 0)),
             QStringLiteral("{000000888}"));
    CriaItem(t, irmao, caixaA, QStringLiteral("Irmão <joaoax@a.com>"), QDateTime(d1, QTime(9, 0)));
    CriaItem(t, irmao, caixaA, QStringLiteral("Irmão <j%2Xa.com>"), QDateTime(d1, QTime(9, 0)));
    CriaItem(t, joao, caixaA, QStringLiteral("joao_x@a.com"), QDateTime(d1, QTime(10, 0)));
    // Midnight right after the last day is the first moment outside the period; a limit that
    // included it would raise the total from 3 to 4.
    CriaItem(t, joao, caixaA, QStringLiteral("<joao_x@a.com>"), QDateTime(d2.addDays(1), QTime(0, 0)));

    // The followed customers, or the chosen one, with their trimmed addresses.
    const QList<TClienteAcompanhado> todos = CarregaClientesAcompanhados(agente->sessao, 0);
    ASSERT_EQ(todos.size(), 2);
    EXPECT_EQ(todos[1].Nome, QStringLiteral("João"));
    EXPECT_EQ(todos[1].Emails, (QStringList{QStringLiteral("joao_x@a.com"), QStringLiteral("j%2@a.com")}));
    const QList<TClienteAcompanhado> um = CarregaClientesAcompanhados(agente->sessao, irmao);
    ASSERT_EQ(um.size(), 1);
    EXPECT_EQ(um[0].ID, irmao);

    // Both ends of the period are included, so two days make two columns. Of the seven items three
    // remain: two in the first mailbox on day one, {2, 0}, and one in the second mailbox on day
    // two, {0, 1}.
    const TQuadroAcompanhamento q = MontaQuadro(agente->sessao, todos[1].Emails, d1, d2);
    EXPECT_EQ(q.NomesColunas, (QStringList{QStringLiteral("col05052025"), QStringLiteral("col06052025")}));
    EXPECT_EQ(q.Titulos.first(), QStringLiteral("Seg, 05/05/2025"));
    ASSERT_EQ(q.Linhas.size(), 2);
    EXPECT_EQ(q.Linhas[0].Caixa, NomeCaixaComGrupo(caixaA));
    EXPECT_EQ(q.Linhas[0].Contagens, (QList<int>{2, 0}));
    EXPECT_EQ(q.Linhas[1].Contagens, (QList<int>{0, 1}));
    EXPECT_EQ(q.Itens, 3);
    // Counted by the protocol written on each item, not by its ticket: all the items here hang on
    // the same ticket, yet "{000000888}" has an entry of its own.
    EXPECT_EQ(q.Protocolos.value(QStringLiteral("{000000777}")), 2);
    EXPECT_EQ(q.Protocolos.value(QStringLiteral("{000000888}")), 1);

    // By day there is one series per mailbox row with a value for each column; by case there is
    // one series per protocol holding a single value, its number of items.
    const QList<TSerieGrafico> porDia = SeriesPorDia(q);
    ASSERT_EQ(porDia.size(), 2);
    EXPECT_EQ(porDia[1].Nome, NomeCaixaComGrupo(caixaB));
    EXPECT_EQ(porDia[1].Valores, (QList<double>{0, 1}));
    const QList<TSerieGrafico> porCasos = SeriesPorCasos(q);
    ASSERT_EQ(porCasos.size(), 2);
    EXPECT_EQ(porCasos[0].Nome, QStringLiteral("{000000777}"));
    EXPECT_EQ(porCasos[0].Valores, QList<double>{2});

    // The sibling's board never counts the customer's mail.
    const TQuadroAcompanhamento s = MontaQuadro(agente->sessao, um[0].Emails, d1, d2);
    ASSERT_EQ(s.Linhas.size(), 1);
    EXPECT_EQ(s.Linhas[0].Contagens, (QList<int>{1, 0}));

    // One day: one column; a reversed period: none; no address: columns and no rows.
    EXPECT_EQ(MontaQuadro(agente->sessao, todos[1].Emails, d1, d1).Dias.size(), 1);
    const TQuadroAcompanhamento r = MontaQuadro(agente->sessao, todos[1].Emails, d2, d1);
    EXPECT_TRUE(r.Dias.isEmpty());
    EXPECT_TRUE(r.Linhas.isEmpty());
    const TQuadroAcompanhamento v = MontaQuadro(agente->sessao, {}, d1, d2);
    EXPECT_EQ(v.Dias.size(), 2);
    EXPECT_TRUE(v.Linhas.isEmpty());
    EXPECT_TRUE(SeriesPorCasos(v).isEmpty());
    // A period without items: empty board and charts.
    const TQuadroAcompanhamento w =
        MontaQuadro(agente->sessao, todos[1].Emails, d1.addDays(-30), d1.addDays(-29));
    EXPECT_TRUE(w.Linhas.isEmpty());
    EXPECT_TRUE(SeriesPorDia(w).isEmpty());
}

// ---------------------------------------------------------------------------------------------
// The register screen's jobs

namespace {

class ClientesTrabalhosTeste : public ClientesRecusasTeste {
protected:
    // An agent whose connection goes through the fault proxy (reads time out after 1.5 s).
    std::unique_ptr<Agente> PeloProxy(FaultProxy& proxy) {
        // The port goes into the client's settings first, so that the agent created next connects
        // through the proxy. The tests declare the proxy before this agent, and as locals are
        // destroyed in reverse order the agent is gone before the proxy it talks through.
        GravaCfgCliente(proxy.port());
        auto a = NovoAdministrador(QStringLiteral("PC2"));
        // The short limit lets a test with a hung answer end well within the 20 seconds it is
        // given.
        a->dm->TempoLeituraMs = 1500;
        return a;
    }
};

QStringList Textos(const QList<QPair<qint64, QString>>& l) {
    QStringList r;
    for (const auto& p : l)
        r << p.second;
    return r;
}

} // namespace

// Each request replaces the one before it. A customer chosen while another is still being read
// makes the earlier answer useless, and showing it would put one customer's details beside
// another's row.
TEST_F(ClientesTrabalhosTeste, DetailsLoadAsJobsAndOnlyTheNewestRequestIsApplied) {
    const qint64 ana = CriaCliente(QStringLiteral("Ana"));
    const qint64 bia = CriaCliente(QStringLiteral("Bia"));
    CriaEmail(ana, QStringLiteral("ana@x.com"));
    CriaFone(ana, QStringLiteral("1111"));
    CriaTicket(ana, ttFone, tsAberto);
    CriaEmail(bia, QStringLiteral("bia@x.com"));
    FaultProxy proxy(s->porta);
    auto a = PeloProxy(proxy);

    TClientesTela tela(a->sessao);
    QList<qint64> aplicados;
    // Records the customer shown at each signal, so the list tells how many loads were applied as
    // well as which.
    QObject::connect(&tela, &TClientesTela::DetalhesCarregados, [&](const TResultado& r) {
        EXPECT_TRUE(r.Ok()) << r.Erro().toStdString();
        aplicados << tela.IDDetalhes();
    });
    // Nothing is read before a customer is asked for; the request returns at once.
    EXPECT_EQ(tela.IDDetalhes(), -1);
    EXPECT_EQ(tela.Detalhes().Resumo.size(), 4);
    const int antes = proxy.requests();
    // Both calls are made before the event loop runs again, so the second one is already known
    // when the first answer could be applied. Only the second customer may be signalled.
    tela.CarregaDetalhes(ana);
    tela.CarregaDetalhes(bia);
    EXPECT_TRUE(tela.Trabalhos().Ocupado());
    ASSERT_TRUE(tela.Trabalhos().Espera());
    EXPECT_EQ(aplicados, QList<qint64>{bia});
    EXPECT_EQ(Textos(tela.Detalhes().Emails), QStringList{QStringLiteral("bia@x.com")});
    // Two requests per customer at most, whatever its number of cases.
    EXPECT_LE(proxy.requests() - antes, 4);

    aplicados.clear();
    const int antesAna = proxy.requests();
    tela.CarregaDetalhes(ana);
    ASSERT_TRUE(tela.Trabalhos().Espera());
    EXPECT_EQ(proxy.requests() - antesAna, 2);
    EXPECT_EQ(aplicados, QList<qint64>{ana});
    EXPECT_EQ(Textos(tela.Detalhes().Emails), QStringList{QStringLiteral("ana@x.com")});
    EXPECT_EQ(Textos(tela.Detalhes().Fones), QStringList{QStringLiteral("1111")});
    // The summary is indexed by the ticket type's own value, so the order of its rows must stay in
    // step with that enumeration.
    EXPECT_EQ(tela.Detalhes().Resumo[int(ttFone)].Abertos, 1);

    // The agents arrive by job too, "nenhum específico" first.
    std::optional<TResultado> atendentes;
    QObject::connect(&tela, &TClientesTela::AtendentesCarregados,
                     [&](const TResultado& r) { atendentes = r; });
    tela.CarregaAtendentes();
    ASSERT_TRUE(Espera([&] { return atendentes.has_value(); }));
    ASSERT_TRUE(atendentes->Ok());
    ASSERT_GE(tela.Atendentes().size(), 2);
    // In these pairs the ID is the second part, while in the details' pairs it is the first. ID 0
    // stands for no particular agent.
    EXPECT_EQ(tela.Atendentes()[0].second, 0);
    EXPECT_EQ(tela.Atendentes()[1].second, 1);
}

// Two failures have to stay distinct: a server that accepts the request and never answers, and a
// server that cannot be reached. In both, the customer shown before remains whole, its ID together
// with its lists.
TEST_F(ClientesTrabalhosTeste, AHungOrUnreachableServerKeepsTheDetailsShownAndSaysWhy) {
    const qint64 ana = CriaCliente(QStringLiteral("Ana"));
    const qint64 bia = CriaCliente(QStringLiteral("Bia"));
    CriaEmail(ana, QStringLiteral("ana@x.com"));
    FaultProxy proxy(s->porta);
    auto a = PeloProxy(proxy);
    TClientesTela tela(a->sessao);
    std::optional<TResultado> fim;
    QObject::connect(&tela, &TClientesTela::DetalhesCarregados, [&](const TResultado& r) { fim = r; });
    tela.CarregaDetalhes(ana);
    ASSERT_TRUE(Espera([&] { return fim.has_value(); }));
    ASSERT_TRUE(fim->Ok());

    // Hung: the event loop keeps turning meanwhile and the failure names the reason.
    int tiques = 0;
    QTimer relogio;
    // A tick every 10 ms over a wait of 1.5 s could give about 150. Asking for more than 5 leaves
    // room for a slow machine, while a read that blocked this thread would give next to none.
    QObject::connect(&relogio, &QTimer::timeout, [&] { ++tiques; });
    relogio.start(10);
    fim.reset();
    // Scripted only after the first load has ended, so the hang falls on the second customer's
    // request.
    proxy.script({FaultProxy::Act::Hang});
    tela.CarregaDetalhes(bia);
    ASSERT_TRUE(Espera([&] { return fim.has_value(); }, 20000));
    EXPECT_GT(tiques, 5);
    ASSERT_FALSE(fim->Ok());
    // A late answer is not a lost connection, so the text advises trying again and the
    // reconnection flag stays off.
    EXPECT_FALSE(fim->SemConexao());
    EXPECT_EQ(fim->Erro(),
              QStringLiteral("Não foi possível montar o resumo do cliente: o servidor do Vexor Desk "
                             "não respondeu a tempo. Tente de novo em instantes."));
    // The ID moves only together with the data: had it changed to the new customer, the old
    // addresses would appear under the wrong name.
    EXPECT_EQ(tela.IDDetalhes(), ana);
    EXPECT_EQ(Textos(tela.Detalhes().Emails), QStringList{QStringLiteral("ana@x.com")});

    // Unreachable: the reconnection question applies.
    fim.reset();
    proxy.stopListening();
    tela.CarregaDetalhes(bia);
    ASSERT_TRUE(Espera([&] { return fim.has_value(); }, 20000));
    ASSERT_FALSE(fim->Ok());
    EXPECT_TRUE(fim->SemConexao());
    EXPECT_EQ(tela.IDDetalhes(), ana);
}

TEST_F(ClientesTrabalhosTeste, TheRegisterWithJobsNavigatesSavesAndNeverAppliesAStaleRow) {
    const qint64 ana = CriaCliente(QStringLiteral("Ana"));
    const qint64 bia = CriaCliente(QStringLiteral("Bia"));
    FaultProxy proxy(s->porta);
    auto a = PeloProxy(proxy);
    // Declared before the register, which is handed a pointer to it, so the queue outlives the
    // object that uses it.
    TTrabalhos trabalhos(a->sessao);
    TCadastro cad(a->sessao, IDTelaClientes);
    // Has to come before SetaTabela so that the very first read already runs as a job.
    cad.UsaTrabalhos(&trabalhos);
    int carregados = 0;
    QObject::connect(&cad, &TCadastro::Carregado, [&] { ++carregados; });
    std::optional<TResultado> gravou;
    QObject::connect(&cad, &TCadastro::Gravou, [&](const TResultado& r) { gravou = r; });

    // The first row arrives by job; the call never waits.
    ASSERT_TRUE(cad.SetaTabela(QStringLiteral("Clientes")));
    // 0 means that no row has arrived yet; the true returned above says only that the request was
    // accepted.
    EXPECT_EQ(cad.IDAtual(), 0);
    ASSERT_TRUE(trabalhos.Espera());
    EXPECT_EQ(cad.IDAtual(), ana);
    // True again means accepted. The row on screen changes when the job ends, so the ID is checked
    // after the wait.
    EXPECT_TRUE(cad.Proximo());
    ASSERT_TRUE(trabalhos.Espera());
    EXPECT_EQ(cad.IDAtual(), bia);
    EXPECT_EQ(cad.Valor(QStringLiteral("Nome")).toString(), QStringLiteral("Bia"));

    // Typing while the next row is on its way: the edit stays, the row read is dropped.
    const int antes = carregados;
    // Asks for the previous row, and the typing that follows puts the current one in edit before
    // the answer is in. Applying that answer would wipe out the edit, so Carregado must not come
    // and the ID must stay.
    cad.Anterior();
    ASSERT_TRUE(cad.SetaValor(QStringLiteral("Nome"), QStringLiteral("Beatriz")));
    ASSERT_TRUE(trabalhos.Espera());
    EXPECT_EQ(carregados, antes);
    EXPECT_EQ(cad.IDAtual(), bia);
    EXPECT_TRUE(cad.EmEdicao());

    // The save runs as a job: while it runs nothing else is accepted; then the server's copy.
    ASSERT_TRUE(cad.Salva());
    EXPECT_TRUE(cad.Gravando());
    // A second save or a cancel is turned down rather than queued, because either would act on a
    // row whose outcome is not known yet.
    EXPECT_FALSE(cad.Salva());
    EXPECT_FALSE(cad.Cancela());
    ASSERT_TRUE(Espera([&] { return gravou.has_value(); }));
    EXPECT_TRUE(gravou->Ok()) << gravou->Erro().toStdString();
    EXPECT_FALSE(cad.Gravando());
    EXPECT_FALSE(cad.EmEdicao());
    EXPECT_EQ(cad.IDAtual(), bia);
    TSQLClientes c;
    ASSERT_TRUE(admin->retrieve(c, bia));
    EXPECT_EQ(c.Nome, QStringLiteral("Beatriz"));

    // A failed save keeps the row on screen, in edit, and says why (shown once).
    ponte->responde = [](const QString&) { return IDOK; };
    ASSERT_TRUE(cad.SetaValor(QStringLiteral("Nome"), QStringLiteral("Bia Lima")));
    gravou.reset();
    // The first request of the save passes and the second gets the error, so the failure comes
    // when the job is already under way. The row read back further down must still say "Beatriz".
    proxy.script({FaultProxy::Act::Pass, FaultProxy::Act::Error500});
    ASSERT_TRUE(cad.Salva());
    ASSERT_TRUE(Espera([&] { return gravou.has_value(); }));
    ASSERT_FALSE(gravou->Ok());
    EXPECT_TRUE(gravou->Erro().startsWith(QStringLiteral("Não foi possível gravar o registro")))
        << gravou->Erro().toStdString();
    EXPECT_TRUE(cad.EmEdicao());
    EXPECT_EQ(cad.Valor(QStringLiteral("Nome")).toString(), QStringLiteral("Bia Lima"));
    // The count catches a failure reported twice, once by the register and once by whoever listens
    // to Gravou.
    ASSERT_EQ(ponte->textos.size(), 1);
    EXPECT_EQ(ponte->textos[0], gravou->Erro());
    ASSERT_TRUE(admin->retrieve(c, bia));
    EXPECT_EQ(c.Nome, QStringLiteral("Beatriz"));

    // A new row saved by job, then deleted by job: the first row comes back.
    ponte->responde = [](const QString& texto) {
        return texto.startsWith(QStringLiteral("Confirma")) ? IDYES : IDOK;
    };
    // Cancelling drops the typed name and brings the stored row back by a job, hence the wait
    // before the value is read.
    ASSERT_TRUE(cad.Cancela());
    ASSERT_TRUE(trabalhos.Espera());
    EXPECT_EQ(cad.Valor(QStringLiteral("Nome")).toString(), QStringLiteral("Beatriz"));
    ASSERT_TRUE(cad.Insere());
    cad.SetaValor(QStringLiteral("Nome"), QStringLiteral("Carla"));
    gravou.reset();
    ASSERT_TRUE(cad.Salva());
    // Waits for the queue to empty as well as for the signal, because the current ID is read next
    // and a job that follows the save could still be replacing the row.
    ASSERT_TRUE(Espera([&] { return gravou.has_value() && !trabalhos.Ocupado(); }));
    ASSERT_TRUE(gravou->Ok()) << gravou->Erro().toStdString();
    const qint64 carla = cad.IDAtual();
    EXPECT_GT(carla, bia);
    gravou.reset();
    ASSERT_TRUE(cad.Apaga());
    ASSERT_TRUE(Espera([&] { return gravou.has_value() && !trabalhos.Ocupado(); }));
    EXPECT_TRUE(gravou->Ok());
    // The deleted row cannot stay on screen, so the register goes to the first customer and not to
    // the neighbour, who would be Bia.
    EXPECT_EQ(cad.IDAtual(), ana);
    EXPECT_FALSE(admin->retrieve(c, carla));
}

TEST_F(ClientesTrabalhosTeste, TheListEditorReadsAndStoresByJobAndAFailedStoreKeepsTheRows) {
    const qint64 ana = CriaCliente(QStringLiteral("Ana"));
    CriaFone(ana, QStringLiteral("1111"));
    TClientesEditaOutros e(agente->sessao, TListaCliente::Fones);
    std::optional<TResultado> carregou, salvou;
    QObject::connect(&e, &TClientesEditaOutros::Carregou, [&](const TResultado& r) { carregou = r; });
    QObject::connect(&e, &TClientesEditaOutros::Salvou, [&](const TResultado& r) { salvou = r; });
    e.CarregaAsync(ana);
    // The call returns before anything is read, so the list is still empty here; the row appears
    // only with Carregou.
    EXPECT_EQ(e.rowCount(), 0);
    ASSERT_TRUE(Espera([&] { return carregou.has_value(); }));
    ASSERT_TRUE(carregou->Ok());
    ASSERT_EQ(e.rowCount(), 1);

    e.Insere(QStringLiteral("2222"));
    e.Insere(QStringLiteral("0000")); // refused by the server
    e.SalvaAsync();
    ASSERT_TRUE(Espera([&] { return salvou.has_value(); }));
    ASSERT_FALSE(salvou->Ok());
    EXPECT_TRUE(salvou->Erro().contains(QStringLiteral("telefone recusado"))) << salvou->Erro().toStdString();
    // The three rows are "1111", "2222" and "0000": a failed store keeps the stored row and both
    // typed ones, while the server still has just the first.
    EXPECT_EQ(e.rowCount(), 3);
    EXPECT_EQ(Valores(FonesDoCliente(agente->sessao, ana), 1), QStringList{QStringLiteral("1111")});

    // Index 2 goes before index 0 so that the first removal does not shift the second. That leaves
    // "2222" to add and the stored "1111" to delete.
    e.Apaga(2);
    e.Apaga(0);
    salvou.reset();
    e.SalvaAsync();
    ASSERT_TRUE(Espera([&] { return salvou.has_value(); }));
    ASSERT_TRUE(salvou->Ok()) << salvou->Erro().toStdString();
    // The noted deletions are cleared once stored; kept, they would be sent again with the next
    // save.
    EXPECT_TRUE(e.Excluidos().isEmpty());
    EXPECT_EQ(Valores(FonesDoCliente(agente->sessao, ana), 1), QStringList{QStringLiteral("2222")});
}

TEST_F(ClientesTrabalhosTeste, TheMergeReadsBothCustomersAndMergesByJob) {
    const qint64 c1 = CriaCliente(QStringLiteral("Maria"), QStringLiteral("Maria ME"));
    const qint64 c2 = CriaCliente(QStringLiteral("Maria S."), QStringLiteral("Maria Comércio"));
    CriaEmail(c2, QStringLiteral("vendas@y.com"));
    TMesclaClientes m(agente->sessao);
    QList<int> carregados;
    std::optional<TResultado> mesclou;
    QObject::connect(&m, &TMesclaClientes::Carregou, [&](int p, const TResultado& r) {
        EXPECT_TRUE(r.Ok());
        carregados << p;
    });
    QObject::connect(&m, &TMesclaClientes::Mesclou, [&](const TResultado& r) { mesclou = r; });
    m.SetClienteAsync(1, c1);
    m.SetClienteAsync(2, c2);
    // Both reads are only queued at this point, so the slot still holds 0, the value of an empty
    // one.
    EXPECT_EQ(m.Cliente1(), 0);
    ASSERT_TRUE(m.Trabalhos().Espera());
    // The slots answer in the order they were asked for, which also fixes the order of the
    // options: the kept customer's name first.
    EXPECT_EQ(carregados, (QList<int>{1, 2}));
    EXPECT_EQ(m.Nome(2), QStringLiteral("Maria S."));
    EXPECT_EQ(m.Emails(2), QStringList{QStringLiteral("vendas@y.com")});
    EXPECT_EQ(m.OpcoesNome().Opcoes, (QStringList{QStringLiteral("Maria"), QStringLiteral("Maria S.")}));

    // A failure at the last step leaves everything as it was and says why.
    Observacoes(c2, QStringLiteral("nao apagar"));
    const QList<QStringList> antes = Tudo();
    m.MesclaAsync();
    ASSERT_TRUE(Espera([&] { return mesclou.has_value(); }));
    ASSERT_FALSE(mesclou->Ok());
    EXPECT_TRUE(mesclou->Erro().startsWith(QStringLiteral("Não foi possível mesclar os clientes: ")));
    EXPECT_TRUE(mesclou->Erro().contains(QStringLiteral("exclusão recusada")))
        << mesclou->Erro().toStdString();
    EXPECT_EQ(Tudo(), antes);

    // The choice made before the request is the one stored.
    Observacoes(c2, QString());
    // The choice is copied when the request is made. Setting it back to 0 right after the call
    // must not reach the job, or the kept customer would be stored as "Maria" instead of "Maria
    // S.".
    m.OpcoesNome().Escolhida = 1;
    mesclou.reset();
    m.MesclaAsync();
    m.OpcoesNome().Escolhida = 0; // changed after the request: not taken
    ASSERT_TRUE(Espera([&] { return mesclou.has_value(); }));
    ASSERT_TRUE(mesclou->Ok()) << mesclou->Erro().toStdString();
    TSQLClientes c;
    ASSERT_TRUE(admin->retrieve(c, c1));
    EXPECT_EQ(c.Nome, QStringLiteral("Maria S."));
    EXPECT_EQ(admin->count(TSQLClientes::Def(), QStringLiteral("ID=?"), {c2}).value_or(-1), 0);

    // Two checks happen before any job: the same customer twice is refused at once.
    TMesclaClientes mesmo(agente->sessao);
    SetCliente(mesmo, 1, c1);
    SetCliente(mesmo, 2, c1);
    mesclou.reset();
    QObject::connect(&mesmo, &TMesclaClientes::Mesclou, [&](const TResultado& r) { mesclou = r; });
    mesmo.MesclaAsync();
    // Checked without waiting: the refusal is signalled from inside the call itself, so a caller
    // has to be connected to Mesclou before asking.
    ASSERT_TRUE(mesclou.has_value());
    EXPECT_EQ(mesclou->Erro(), QStringLiteral("É necessário selecionar dois clientes diferentes!"));
    EXPECT_FALSE(mesmo.Trabalhos().Ocupado());
}

// ---------------------------------------------------------------------------------------------
// The merge and the list save: one request each, in one short server transaction

namespace {

// Two customers with everything a merge moves: the first keeps one address, the second has the
// same one in another case and one more, a ticket with its item, a phone and a task.
struct ParMescla {
    // c1 goes to slot 1 and is kept; c2 goes to slot 2 and is absorbed.
    qint64 c1 = 0, c2 = 0;
};

} // namespace

class MesclaUmPedidoTeste : public ClientesTrabalhosTeste {
protected:
    ParMescla CriaPar(const QString& nome) {
        ParMescla p;
        p.c1 = CriaCliente(nome, nome + QStringLiteral(" ME"));
        p.c2 = CriaCliente(nome + QStringLiteral(" S."), nome + QStringLiteral(" Ltda"));
        CriaEmail(p.c1, nome + QStringLiteral("@x.com"));
        CriaEmail(p.c2, nome.toUpper() + QStringLiteral("@X.COM"));
        CriaEmail(p.c2, QStringLiteral("vendas.") + nome + QStringLiteral("@y.com"));
        const qint64 t = CriaTicket(p.c2, ttEmail, tsAberto);
        CriaItem(t, p.c2, 1, QStringLiteral("<vendas@y.com>"), QDateTime::currentDateTime());
        CriaFone(p.c2, QStringLiteral("9999"));
        CriaTarefa(p.c2, QStringLiteral("Ligar"));
        return p;
    }
    // The merge of the pair by job, the second name chosen; its result.
    TResultado Mescla(Agente& a, const ParMescla& p) {
        TMesclaClientes m(a.sessao);
        std::optional<TResultado> fim;
        QObject::connect(&m, &TMesclaClientes::Mesclou, [&](const TResultado& r) { fim = r; });
        m.SetClienteAsync(1, p.c1);
        m.SetClienteAsync(2, p.c2);
        EXPECT_TRUE(m.Trabalhos().Espera());
        m.OpcoesNome().Escolhida = 1;
        m.MesclaAsync();
        EXPECT_TRUE(Espera([&] { return fim.has_value(); }));
        // No answer turns into a failure with a text of its own, so a caller that expects success
        // cannot mistake it for one.
        return fim.value_or(TResultado::Falha(QStringLiteral("sem resposta")));
    }
};

TEST_F(MesclaUmPedidoTeste, ARowRefusedAtAnyStepOrACustomerDeletedMeanwhileChangesNothing) {
    struct Caso {
        const char* passo; // the kept customer's Observacoes names the refused step
        const char* motivo;
    };
    // The address and link triggers fire on INSERT, so those two cases depend on the merge storing
    // the second customer's extra address as new rows of the kept one. CriaPar supplies that
    // address for them.
    const Caso casos[] = {
        {"recusa itens", "itens recusados"},     {"recusa tickets", "tickets recusados"},
        {"recusa fones", "telefones recusados"}, {"recusa tarefas", "tarefas recusadas"},
        {"recusa emails", "endereço recusado"},  {"recusa ligacao", "ligação recusada"},
        {"recusa cliente", "cliente recusado"},
    };
    int n = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.passo);
        // Each case has a fresh pair, as the pair of the case before remains unmerged with its
        // note. The note is written after the pair is created; otherwise the address trigger would
        // already refuse the setup.
        const ParMescla p = CriaPar(QStringLiteral("cli%1").arg(++n));
        Observacoes(p.c1, QString::fromUtf8(c.passo));
        const QList<QStringList> antes = Tudo();
        const TResultado r = Mescla(*agente, p);
        ASSERT_FALSE(r.Ok());
        EXPECT_TRUE(r.Erro().startsWith(QStringLiteral("Não foi possível mesclar os clientes: ")));
        EXPECT_TRUE(r.Erro().contains(QString::fromUtf8(c.motivo))) << r.Erro().toStdString();
        EXPECT_EQ(Tudo(), antes);
    }
    // The absorbed customer's deletion refused.
    {
        const ParMescla p = CriaPar(QStringLiteral("exclusao"));
        // Here the note is on the absorbed customer, because this trigger looks at the row being
        // deleted and not at the new owner of moved rows.
        Observacoes(p.c2, QStringLiteral("nao apagar"));
        const QList<QStringList> antes = Tudo();
        EXPECT_TRUE(Mescla(*agente, p).Erro().contains(QStringLiteral("exclusão recusada")));
        EXPECT_EQ(Tudo(), antes);
    }
    // The second customer deleted by another agent after the dialog read it: nothing of it moves.
    {
        const ParMescla p = CriaPar(QStringLiteral("sumiu"));
        TMesclaClientes m(agente->sessao);
        SetCliente(m, 1, p.c1);
        SetCliente(m, 2, p.c2);
        // Removing the customer leaves its ticket, item, phone and task behind. They still carry
        // the old ID, and the merge must refuse before it touches them, so the ticket is counted
        // under that ID at the end.
        ASSERT_TRUE(admin->remove(TSQLClientes::Def(), p.c2));
        const QList<QStringList> antes = Tudo();
        EXPECT_EQ(
            m.Mescla(),
            QStringLiteral("Não foi possível mesclar os clientes: o cliente %1 não existe mais").arg(p.c2));
        EXPECT_EQ(Tudo(), antes);
        EXPECT_EQ(admin->count(TSQLTickets::Def(), QStringLiteral("ID_Cliente=?"), {p.c2}).value_or(-1), 1);
    }
}

TEST_F(MesclaUmPedidoTeste, TheMergeAndEachListSaveAreOneRequestAndAConcurrentWriterNeverWaits) {
    const ParMescla p = CriaPar(QStringLiteral("maria"));
    FaultProxy proxy(s->porta);
    auto a = PeloProxy(proxy);

    // The merge: the dialog's two reads, then one request. While its answer is still on the wire
    // (the server already committed), another connection writes at once: no transaction waits on
    // the agent's link.
    TMesclaClientes m(a->sessao);
    std::optional<TResultado> mesclou;
    QObject::connect(&m, &TMesclaClientes::Mesclou, [&](const TResultado& r) { mesclou = r; });
    m.SetClienteAsync(1, p.c1);
    m.SetClienteAsync(2, p.c2);
    ASSERT_TRUE(m.Trabalhos().Espera());
    m.OpcoesRazaoSocial().Escolhida = 1;
    // Scripted after the dialog's reads, so that the held answer is the merge's own.
    proxy.script({FaultProxy::Act::HoldAnswer});
    const int antes = proxy.requests();
    m.MesclaAsync();
    // A held answer means that the server has finished its part while the agent knows nothing yet,
    // and this is the moment when a transaction tied to the agent's link would still be open.
    ASSERT_TRUE(Espera([&] { return proxy.held() == 1; }));
    // Goes around the proxy. Were the database still locked, this insertion would have to wait or
    // fail.
    EXPECT_GT(CriaCliente(QStringLiteral("Escritor")), 0);
    EXPECT_FALSE(mesclou.has_value());
    proxy.release();
    ASSERT_TRUE(Espera([&] { return mesclou.has_value(); }));
    ASSERT_TRUE(mesclou->Ok()) << mesclou->Erro().toStdString();
    EXPECT_EQ(proxy.requests() - antes, 1);

    // The same rows as the merge always gave.
    TSQLClientes c;
    ASSERT_TRUE(admin->retrieve(c, p.c1));
    EXPECT_EQ(c.Nome, QStringLiteral("maria"));
    EXPECT_EQ(c.RazaoSocial, QStringLiteral("maria Ltda"));
    // (The writer's row may have taken the absorbed customer's ID again: look for it by name.)
    EXPECT_EQ(admin->count(TSQLClientes::Def(), QStringLiteral("Nome=?"), {QStringLiteral("maria S.")})
                  .value_or(-1),
              0);
    // The kept customer began with none of these rows, so a count of 1 for it and 0 for the
    // absorbed one shows that the row was moved, neither copied nor lost. The customer column has
    // two names among the four tables, hence the pairs.
    for (const auto& [tabela, campo] :
         {std::pair{&TSQLTickets::Def(), "ID_Cliente"}, std::pair{&TSQLTicketsItem::Def(), "ID_Cliente"},
          std::pair{&TSQLClientesFones::Def(), "IDCliente"}, std::pair{&TSQLTarefas::Def(), "IDCliente"}}) {
        const QString onde = QString::fromLatin1(campo) + QStringLiteral("=?");
        EXPECT_EQ(admin->count(*tabela, onde, {p.c1}).value_or(-1), 1) << tabela->tableName.toStdString();
        EXPECT_EQ(admin->count(*tabela, onde, {p.c2}).value_or(-1), 0) << tabela->tableName.toStdString();
    }
    EXPECT_EQ(Valores(EmailsDoCliente(agente->sessao, p.c1), 1),
              (QStringList{QStringLiteral("maria@x.com"), QStringLiteral("vendas.maria@y.com")}));
    EXPECT_EQ(admin->count(TSQLClientesEmailsPivot::Def(), QStringLiteral("Source=?"), {p.c1}).value_or(-1),
              2);
    EXPECT_EQ(admin->count(TSQLClientesEmailsPivot::Def(), QStringLiteral("Source=?"), {p.c2}).value_or(-1),
              0);
    EXPECT_EQ(admin->count(TSQLClientesEmails::Def(), QStringLiteral("ID_Cliente=?"), {p.c2}).value_or(-1),
              0);

    // Each list save: one request, whatever the number of rows changed, added and deleted; the
    // concurrent writer does not wait either.
    for (TListaCliente lista : {TListaCliente::Emails, TListaCliente::Fones}) {
        SCOPED_TRACE(int(lista));
        TClientesEditaOutros e(a->sessao, lista);
        std::optional<TResultado> salvou;
        QObject::connect(&e, &TClientesEditaOutros::Salvou, [&](const TResultado& r) { salvou = r; });
        Carrega(e, p.c1);
        ASSERT_GE(e.rowCount(), 1);
        // Row 0 is a stored row. After the five additions the last one, "novo4", is taken out
        // again and so is never sent.
        e.SetaValor(0, QStringLiteral("trocado"));
        for (int i = 0; i < 5; ++i)
            e.Insere(QStringLiteral("novo%1").arg(i));
        e.Apaga(e.rowCount() - 1);
        if (lista == TListaCliente::Emails)
            e.Apaga(1);
        // Set once the list has been read, so that the save is the request held.
        proxy.script({FaultProxy::Act::HoldAnswer});
        const int antesLista = proxy.requests();
        e.SalvaAsync();
        ASSERT_TRUE(Espera([&] { return proxy.held() == 1; }));
        EXPECT_GT(CriaCliente(QStringLiteral("Outro escritor")), 0);
        proxy.release();
        ASSERT_TRUE(Espera([&] { return salvou.has_value(); }));
        ASSERT_TRUE(salvou->Ok()) << salvou->Erro().toStdString();
        EXPECT_EQ(proxy.requests() - antesLista, 1);
        const QStringList esperado{QStringLiteral("trocado"), QStringLiteral("novo0"),
                                   QStringLiteral("novo1"), QStringLiteral("novo2"), QStringLiteral("novo3")};
        EXPECT_EQ(Valores(lista == TListaCliente::Emails ? EmailsDoCliente(agente->sessao, p.c1)
                                                         : FonesDoCliente(agente->sessao, p.c1),
                          1),
                  esperado);
    }
    // Every stored address keeps exactly one link to the customer.
    EXPECT_EQ(admin->count(TSQLClientesEmailsPivot::Def(), QStringLiteral("Source=?"), {p.c1}).value_or(-1),
              5);
}

// Tells apart what the client thinks of its user and what the server finds when the merge arrives:
// a user deactivated during the session is refused, an active one is accepted.
TEST_F(MesclaUmPedidoTeste, TheServerChecksTheMergingUserIsActiveWhateverTheClientBelieves) {
    TSQLGruposAcesso semDireitos;
    semDireitos.Nome = QStringLiteral("Sem direitos no cadastro");
    semDireitos.AcessaTelas = QStringLiteral("<3@1000>");
    const qint64 g = admin->add(semDireitos, true, false);
    ASSERT_GT(g, 0);
    struct Caso {
        const char* nome;
        qint64 usuario;
        bool desativadoDepoisDeEntrar;
    };
    // Both users are created while this table is built, before the loop starts, and their IDs then
    // also keep the names of pairs and machines apart.
    const Caso casos[] = {
        {"administrator deactivated after he logged on", CriaUsuario(QStringLiteral("INATIVO"), QString()),
         true},
        {"active agent without rights on the customers register",
         CriaUsuario(QStringLiteral("AGENTE"), QString(), false, int(g)), false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const ParMescla p = CriaPar(QStringLiteral("par%1").arg(c.usuario));
        // The client believes it is an administrator: only the server's answer counts.
        auto a = NovoAdministrador(QStringLiteral("PC-%1").arg(c.usuario), c.usuario);
        // The active agent is expected to merge, although his group has no rights on the customers
        // register: what stops a merge in this test is the deactivation.
        if (!c.desativadoDepoisDeEntrar) {
            const TResultado r = Mescla(*a, p);
            EXPECT_TRUE(r.Ok()) << r.Erro().toStdString();
            continue;
        }
        // Deactivated once the dialog read both customers: his session ends, the merge changes nothing.
        TMesclaClientes m(a->sessao);
        SetCliente(m, 1, p.c1);
        SetCliente(m, 2, p.c2);
        m.OpcoesNome().Escolhida = 1;
        // Deactivated only after both slots are read, so the user was still active for the reads
        // and it is the merge itself that meets the refusal.
        TSQLUsuarios u;
        ASSERT_TRUE(admin->retrieve(u, c.usuario));
        u.Inativo = true;
        ASSERT_TRUE(admin->update(u));
        const QList<QStringList> antes = Tudo();
        const QString erro = m.Mescla();
        // Only the start of the message is compared, as the reason that follows it is not fixed by
        // this test.
        EXPECT_TRUE(erro.startsWith(QStringLiteral("Não foi possível mesclar os clientes")))
            << erro.toStdString();
        EXPECT_EQ(Tudo(), antes);
    }
}

// Calls the services with hand-written bodies, which skips the checks the dialogs make before
// sending, so a refusal here can only be the server's.
TEST_F(MesclaUmPedidoTeste, TheServicesRefuseIncompleteRequestsAndChangeNothing) {
    const ParMescla p = CriaPar(QStringLiteral("entrada"));
    struct Caso {
        const char* servico;
        QByteArray corpo;
        const char* status;
    };
    const QByteArray c1 = QByteArray::number(p.c1), c2 = QByteArray::number(p.c2);
    // The administrator's own session (the body names him, as the client does, or another user).
    const QByteArray eu = QByteArray::number(agente->sessao.IDUsuario());
    // Each case spoils one thing: the same customer twice, a number where the name should be a
    // text, an unknown customer, a user other than the session's, a missing list, a new row
    // without an address, and an unknown customer in a list save. Malformed bodies give 400,
    // unknown customers 404 and the wrong user 409.
    const Caso casos[] = {
        {"MesclaClientes", "{\"Cliente1\":" + c1 + ",\"Cliente2\":" + c1 + ",\"IDUsuario\":" + eu + "}",
         "400"},
        {"MesclaClientes",
         "{\"Cliente1\":" + c1 + ",\"Cliente2\":" + c2 + ",\"IDUsuario\":" + eu + ",\"Nome\":7}", "400"},
        {"MesclaClientes", "{\"Cliente1\":" + c1 + ",\"Cliente2\":999999,\"IDUsuario\":" + eu + "}", "404"},
        {"MesclaClientes", "{\"Cliente1\":" + c1 + ",\"Cliente2\":" + c2 + ",\"IDUsuario\":999999}", "409"},
        {"GravaEmailsCliente", "{\"IDCliente\":" + c1 + "}", "400"},
        {"GravaEmailsCliente", "{\"IDCliente\":" + c1 + ",\"Linhas\":[{\"ID\":0}]}", "400"},
        {"GravaEmailsCliente", "{\"IDCliente\":999999,\"Linhas\":[{\"ID\":0,\"Email\":\"a@b.c\"}]}", "404"},
    };
    // One snapshot serves for all the requests, since none of them may write.
    const QList<QStringList> antes = Tudo();
    rest::Client& sessao = agente->dm->Cliente();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.corpo.toStdString());
        EXPECT_FALSE(sessao.callMethod(QString::fromLatin1(c.servico), c.corpo));
        // The error text begins with the HTTP status, so the prefix tells which check refused the
        // request and not merely that it failed.
        EXPECT_TRUE(sessao.lastErrorText().startsWith(QLatin1String(c.status)))
            << sessao.lastErrorText().toStdString();
    }
    // Without a user, on the server's own account, the body must name one.
    EXPECT_FALSE(admin->callMethod(QStringLiteral("MesclaClientes"),
                                   "{\"Cliente1\":" + c1 + ",\"Cliente2\":" + c2 + "}"));
    EXPECT_TRUE(admin->lastErrorText().startsWith(QLatin1String("400")))
        << admin->lastErrorText().toStdString();
    EXPECT_EQ(Tudo(), antes);
}
