// The customers' cores against the real server process: the summary by type and its chart series,
// CPF/CNPJ, the list editor's one transaction, the merge (all or nothing) and the follow-up board.
#include "clientes_teste.h"

#include "client/cases/logic/untAcompanhamentoClientesLogica.h"
#include "client/cases/logic/untClientesLogica.h"
#include "client/cases/logic/untClientes_MesclarLogica.h"

#include <gtest/gtest.h>

namespace {

QStringList Valores(const orm::ResultTable& t, int coluna) {
    QStringList r;
    for (int i = 0; i < t.rowCount(); ++i)
        r << t.value(i, coluna).toString();
    return r;
}

} // namespace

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
        bool valido = !c.valido;
        EXPECT_EQ(FormataDocumento(QString::fromUtf8(c.digitado), &valido), QString::fromUtf8(c.resultado));
        EXPECT_EQ(valido, c.valido);
    }
}

class ClientesCoreTeste : public ClientesTeste {};

TEST_F(ClientesCoreTeste, SummaryCountsOpenAndTotalPerTypeAndFeedsTheChart) {
    const qint64 c = CriaCliente(QStringLiteral("Cliente Resumo"));
    const qint64 outro = CriaCliente(QStringLiteral("Outro"));
    CriaTicket(c, ttChat, tsAberto);
    CriaTicket(c, ttChat, tsFechado);
    CriaTicket(c, ttEmail, tsAberto);
    CriaTicket(c, ttEmail, tsAberto);
    CriaTicket(c, ttEmail, tsCancelado);
    CriaTicket(c, ttPresencial, tsFechado);
    CriaTicket(outro, ttFone, tsAberto);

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
    const QList<TSerieGrafico> s = SeriesResumo(r);
    ASSERT_EQ(s.size(), 4);
    EXPECT_EQ(s[3].Nome, QStringLiteral("Atendimentos Presenciais"));
    EXPECT_EQ(s[3].Valores, (QList<double>{0, 1}));
    EXPECT_EQ(s[2].Valores, (QList<double>{1, 2}));

    // A ticket of a type the summary does not know.
    TSQLTickets t;
    t.ID_Cliente = int(c);
    t.Tipo = static_cast<TTicketTipo>(7);
    t.Protocolo = QStringLiteral("{999999999}");
    ASSERT_GT(admin->add(t, true, false), 0);
    EXPECT_THROW(MontaResumo(agente->sessao, c), std::runtime_error);
    // No customer: zeros.
    EXPECT_EQ(MontaResumo(agente->sessao, 0)[0].Total, 0);
}

TEST_F(ClientesCoreTeste, ListEditorStoresInOneTransactionAndDeletesTheLinkToo) {
    const qint64 c = CriaCliente(QStringLiteral("Cliente Lista"));
    const qint64 antigo = CriaEmail(c, QStringLiteral("antigo@x.com"));
    CriaFone(c, QStringLiteral("1111"));

    // Deleting a stored address and not saving ("Cancelar") keeps it.
    {
        TClientesEditaOutros e(agente->sessao, TListaCliente::Emails);
        e.SetIDCliente(c);
        ASSERT_EQ(e.rowCount(), 1);
        EXPECT_EQ(e.Titulo(), QStringLiteral("E-mails do Cliente"));
        EXPECT_EQ(e.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Endereço"));
        e.Apaga(0);
        EXPECT_EQ(e.Excluidos(), QList<qint64>{antigo});
    }
    EXPECT_EQ(Valores(EmailsDoCliente(agente->sessao, c), 1), QStringList{QStringLiteral("antigo@x.com")});

    // Two added, one of them deleted before Ok, the old one deleted: only the other is stored,
    // linked to the customer; the old one's link is gone with it.
    TClientesEditaOutros e(agente->sessao, TListaCliente::Emails);
    e.SetIDCliente(c);
    const int a = e.Insere(QStringLiteral("a@x.com"));
    const int b = e.Insere(QStringLiteral("b@x.com"));
    EXPECT_LE(e.Linhas().at(a).id, 0);
    EXPECT_LE(e.Linhas().at(b).id, 0);
    e.Apaga(b);
    e.Apaga(0);
    EXPECT_EQ(e.Excluidos(), QList<qint64>{antigo});
    EXPECT_EQ(e.Salva(), QString());
    const orm::ResultTable emails = EmailsDoCliente(agente->sessao, c);
    EXPECT_EQ(Valores(emails, 1), QStringList{QStringLiteral("a@x.com")});
    EXPECT_EQ(Linhas(TSQLClientesEmailsPivot::Def(), QStringLiteral("Dest=?"), {antigo}).size(), 0);
    const qint64 novo = emails.value(0, 0).toLongLong();
    auto pivo = admin->select(TSQLClientesEmailsPivot::Def(), {QStringLiteral("Source")},
                              QStringLiteral("Dest=?"), {novo});
    ASSERT_TRUE(pivo);
    ASSERT_EQ(pivo->rowCount(), 1);
    EXPECT_EQ(pivo->value(0, 1).toLongLong(), c);

    // A failure in the middle leaves every row as it was.
    const QStringList antesEmails = Linhas(TSQLClientesEmails::Def());
    const QStringList antesPivo = Linhas(TSQLClientesEmailsPivot::Def());
    TClientesEditaOutros f(agente->sessao, TListaCliente::Emails);
    f.SetIDCliente(c);
    f.SetaValor(0, QStringLiteral("trocado@x.com"));
    f.Insere(QStringLiteral("c@x.com"));
    f.AntesDoPasso = [](int passo) {
        if (passo == 3)
            throw std::runtime_error("falha de teste");
    };
    EXPECT_TRUE(f.Salva().contains(QStringLiteral("falha de teste")));
    EXPECT_EQ(Linhas(TSQLClientesEmails::Def()), antesEmails);
    EXPECT_EQ(Linhas(TSQLClientesEmailsPivot::Def()), antesPivo);

    // Phones: the same without links.
    TClientesEditaOutros fones(agente->sessao, TListaCliente::Fones);
    fones.SetIDCliente(c);
    EXPECT_EQ(fones.TituloColuna(), QStringLiteral("Número"));
    fones.SetaValor(0, QStringLiteral("2222"));
    fones.Insere(QStringLiteral("3333"));
    EXPECT_EQ(fones.Salva(), QString());
    EXPECT_EQ(Valores(FonesDoCliente(agente->sessao, c), 1),
              (QStringList{QStringLiteral("2222"), QStringLiteral("3333")}));
}

TEST_F(ClientesCoreTeste, MergeMovesEverythingInOneTransaction) {
    const qint64 c1 = CriaCliente(QStringLiteral("Maria"), QStringLiteral("Maria ME"));
    const qint64 c2 = CriaCliente(QStringLiteral("Maria"), QStringLiteral("Maria Comércio Ltda"));
    const qint64 terceiro = CriaCliente(QStringLiteral("Terceiro"));
    CriaEmail(c1, QStringLiteral("maria@x.com"));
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
    m.SetCliente(1, c1);
    EXPECT_EQ(m.Mescla(), QStringLiteral("É necessário selecionar dois clientes!"));
    m.SetCliente(2, c1);
    EXPECT_EQ(m.Mescla(), QStringLiteral("É necessário selecionar dois clientes diferentes!"));
    EXPECT_EQ(admin->count(TSQLClientes::Def(), QStringLiteral("ID=?"), {c1}).value_or(0), 1);

    // A failure at any step leaves every row as it was.
    const orm::TableDef* tabelas[] = {
        &TSQLClientes::Def(),      &TSQLClientesEmails::Def(), &TSQLClientesEmailsPivot::Def(),
        &TSQLClientesFones::Def(), &TSQLTickets::Def(),        &TSQLTicketsItem::Def(),
        &TSQLTarefas::Def()};
    QList<QStringList> antes;
    for (const orm::TableDef* t : tabelas)
        antes << Linhas(*t);
    for (int falha = 1; falha <= 7; ++falha) {
        SCOPED_TRACE(falha);
        TMesclaClientes f(agente->sessao);
        f.SetCliente(1, c1);
        f.SetCliente(2, c2);
        f.AntesDoPasso = [falha](int passo) {
            if (passo == falha)
                throw std::runtime_error("falha de teste");
        };
        EXPECT_TRUE(f.Mescla().contains(QStringLiteral("falha de teste")));
        for (size_t i = 0; i < std::size(tabelas); ++i)
            EXPECT_EQ(Linhas(*tabelas[i]), antes[int(i)]) << tabelas[i]->tableName.toStdString();
    }

    // The same name offered once; both company names offered, the first chosen; the second picked.
    m.SetCliente(2, c2);
    EXPECT_EQ(m.OpcoesNome().Opcoes, QStringList{QStringLiteral("Maria")});
    EXPECT_EQ(m.OpcoesRazaoSocial().Opcoes,
              (QStringList{QStringLiteral("Maria ME"), QStringLiteral("Maria Comércio Ltda")}));
    EXPECT_EQ(m.OpcoesRazaoSocial().Escolhida, 0);
    m.OpcoesRazaoSocial().Escolhida = 1;
    EXPECT_EQ(m.Emails(2), (QStringList{QStringLiteral("MARIA@X.COM"), QStringLiteral("vendas@y.com")}));
    EXPECT_EQ(m.Mescla(), QString());

    auto c = TSQLClientes::CriaEPopula(c1);
    EXPECT_EQ(c->RazaoSocial, QStringLiteral("Maria Comércio Ltda"));
    EXPECT_EQ(admin->count(TSQLClientes::Def(), QStringLiteral("ID=?"), {c2}).value_or(-1), 0);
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
    EXPECT_EQ(MontaResumo(agente->sessao, c1)[0].Total, 1);
}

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

TEST_F(ClientesCoreTeste, BoardCountsItemsPerMailboxAndDayForTheCustomersAddressesOnly) {
    const qint64 caixaA = CriaCaixa(QStringLiteral("suporte"), QStringLiteral("TI"));
    const qint64 caixaB = CriaCaixa(QStringLiteral("vendas"), QStringLiteral("Comercial"));
    const qint64 joao = CriaCliente(QStringLiteral("João"), QString(), true);
    const qint64 irmao = CriaCliente(QStringLiteral("Irmão"), QString(), true);
    CriaCliente(QStringLiteral("Não acompanhado"));
    CriaEmail(joao, QStringLiteral(" joao_x@a.com "));
    CriaEmail(joao, QStringLiteral("j%2@a.com"));
    CriaEmail(irmao, QStringLiteral("joaoax@a.com"));
    const qint64 t = CriaTicket(joao, ttEmail, tsAberto, QStringLiteral("{000000777}"));
    const QDate d1(2025, 5, 5), d2(2025, 5, 6);
    // Two items of the same ticket on the same day and mailbox; one on the next day in another
    // mailbox; the sibling's address (which "_" would match unescaped); an address without angle
    // brackets; one outside the period.
    CriaItem(t, joao, caixaA, QStringLiteral("João <joao_x@a.com>"), QDateTime(d1, QTime(8, 0)),
             QStringLiteral("{000000777}"));
    CriaItem(t, joao, caixaA, QStringLiteral("João <JOAO_X@a.com>"), QDateTime(d1, QTime(23, 59, 59)),
             QStringLiteral("{000000777}"));
    CriaItem(t, joao, caixaB, QStringLiteral("<j%2@a.com>"), QDateTime(d2, QTime(0, 0)),
             QStringLiteral("{000000888}"));
    CriaItem(t, irmao, caixaA, QStringLiteral("Irmão <joaoax@a.com>"), QDateTime(d1, QTime(9, 0)));
    CriaItem(t, irmao, caixaA, QStringLiteral("Irmão <j%2Xa.com>"), QDateTime(d1, QTime(9, 0)));
    CriaItem(t, joao, caixaA, QStringLiteral("joao_x@a.com"), QDateTime(d1, QTime(10, 0)));
    CriaItem(t, joao, caixaA, QStringLiteral("<joao_x@a.com>"), QDateTime(d2.addDays(1), QTime(0, 0)));

    // The followed customers, or the chosen one, with their trimmed addresses.
    const QList<TClienteAcompanhado> todos = CarregaClientesAcompanhados(agente->sessao, 0);
    ASSERT_EQ(todos.size(), 2);
    EXPECT_EQ(todos[1].Nome, QStringLiteral("João"));
    EXPECT_EQ(todos[1].Emails, (QStringList{QStringLiteral("joao_x@a.com"), QStringLiteral("j%2@a.com")}));
    const QList<TClienteAcompanhado> um = CarregaClientesAcompanhados(agente->sessao, irmao);
    ASSERT_EQ(um.size(), 1);
    EXPECT_EQ(um[0].ID, irmao);

    const TQuadroAcompanhamento q = MontaQuadro(agente->sessao, todos[1].Emails, d1, d2);
    EXPECT_EQ(q.NomesColunas, (QStringList{QStringLiteral("col05052025"), QStringLiteral("col06052025")}));
    EXPECT_EQ(q.Titulos.first(), QStringLiteral("Seg, 05/05/2025"));
    ASSERT_EQ(q.Linhas.size(), 2);
    EXPECT_EQ(q.Linhas[0].Caixa, NomeCaixaComGrupo(caixaA));
    EXPECT_EQ(q.Linhas[0].Contagens, (QList<int>{2, 0}));
    EXPECT_EQ(q.Linhas[1].Contagens, (QList<int>{0, 1}));
    EXPECT_EQ(q.Itens, 3);
    EXPECT_EQ(q.Protocolos.value(QStringLiteral("{000000777}")), 2);
    EXPECT_EQ(q.Protocolos.value(QStringLiteral("{000000888}")), 1);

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
