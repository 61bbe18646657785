// The summaries screen's logic against the real server: three agents over five days with a table
// of expected cells per tab (received/answered per case and totals, sent per day by type,
// rejections with their percentage and the day's reasons), the period cap, the reopening of two
// closed cases, and failures (a step of the client or a trigger of the server) that reopen nothing.
#include "casos_teste.h"

#include "../navegacao_teste.h"
#include "client/cases/logic/untResumosLogica.h"
#include "model/dbUsuarios.h"
#include "support/fault_proxy.h"

#include <gtest/gtest.h>

namespace {

// Day index d in this fixture means kDia0 plus d days, so 0 is Monday 02/03/2026 and 4 is Friday
// 06/03/2026. The weekday headers and the dates in the expected tables depend on this value.
const QDate kDia0(2026, 3, 2); // a Monday

// SetUp writes rows through admin, and the tests read them back through TResumosLogica. The
// expected tables are worked out from exactly these rows, so one more case, item or rejection in
// SetUp changes totals in several tests.
class ResumosTeste : public CasosTeste {
protected:
    void SetUp() override {
        CasosTeste::SetUp();
        suporte = Caixa(QStringLiteral("Suporte"));
        vendas = Caixa(QStringLiteral("Vendas"));
        alfa = Agente(QStringLiteral("ALFA"));
        beta = Agente(QStringLiteral("BETA"));
        gama = Agente(QStringLiteral("GAMA"));
        // ALFA: one case a day, one message and one reply; plus a closed case on day 0.
        // BETA: one case a day, one message and d replies; a SPAM reply on day 1.
        // GAMA: cases on days 0 and 4 in Vendas, two messages each, no reply.
        for (int d = 0; d < 5; ++d) {
            // Cases are created day by day in the order ALFA, BETA, GAMA, which fixes the row
            // numbers of the case list. Day 0 holds rows 0 to 2, days 1, 2 and 3 hold two rows
            // each (3 to 8), and day 4 holds rows 9 to 11.
            const qint64 ta = Caso(alfa, suporte, d, tsAberto);
            ItemDe(ta, alfa, suporte, tioExterno, Hora(d, 9));
            respostasAlfa << ItemDe(ta, alfa, suporte, tioInterno, Hora(d, 10));
            const qint64 tb = Caso(beta, suporte, d, tsAberto);
            ItemDe(tb, beta, suporte, tioExterno, Hora(d, 9));
            QList<qint64> rb;
            // On day d this adds d replies, one an hour from 10:00. Day 0 has none, and day 4 has
            // four, from 10:00 to 13:00.
            for (int r = 0; r < d; ++r)
                rb << ItemDe(tb, beta, suporte, tioInterno, Hora(d, 10 + r));
            respostasBeta << rb;
            // Day 1 therefore holds two internal items for BETA, but the expected tables count one
            // reply, because the SPAM one is left out.
            if (d == 1)
                ItemDe(tb, beta, suporte, tioInterno, Hora(d, 15), tidSPAM);
            if (d == 0 || d == 4) {
                const qint64 tg = Caso(gama, vendas, d, tsAberto);
                ItemDe(tg, gama, vendas, tioExterno, Hora(d, 9));
                ItemDe(tg, gama, vendas, tioExterno, Hora(d, 11));
            }
            // This case is missing from the received/answered tab, yet its 08:00 message does
            // count in the sent summary. That is why ALFA shows 2 received there on day 0 and 1 on
            // the other days.
            if (d == 0)
                ItemDe(Caso(alfa, suporte, d, tsFechado), alfa, suporte, tioExterno, Hora(d, 8));
        }
        // Rejections by the supervisor (ana): ALFA once on day 1; BETA once on day 2, twice on day 4.
        Rejeicao(respostasAlfa.at(1), Hora(1, 12), QStringLiteral("Faltou a saudação"));
        // The indexes are day, then reply. Day 2 has two replies, and the first one is rejected
        // here.
        Rejeicao(respostasBeta.at(2).at(0), Hora(2, 12), QStringLiteral("Texto errado"));
        // The 14:30 rejection is stored before the 13:00 one, so the list can show "Primeira"
        // first only if it sorts by time and not by the order of writing.
        Rejeicao(respostasBeta.at(4).at(1), Hora(4, 14, 30), QStringLiteral("Segunda"));
        Rejeicao(respostasBeta.at(4).at(0), Hora(4, 13), QStringLiteral("Primeira"));
    }

    // Creates an audited user and returns the new row's id. The audit flag is what puts the three
    // agents, but not ana, in the audited list and in the rejection totals.
    qint64 Agente(const QString& login) {
        TSQLUsuarios u;
        u.Login = login;
        u.Nome = QStringLiteral("Agente ") + login;
        u.Senha = QStringLiteral("x");
        u.Auditoria = uaEhAuditado;
        return admin->add(u, true, false);
    }
    static QDateTime Hora(int d, int h, int m = 0) { return QDateTime(kDia0.addDays(d), QTime(h, m)); }
    // Stores a case created and last updated at 08:00 of day d. The counter gives each case its
    // own protocol, which is kept under the new id because ItemDe and Fechado need it later.
    qint64 Caso(qint64 agente, qint64 caixa, int d, TTicketStatus status) {
        TSQLTickets t;
        t.ID_Atendente = int(agente);
        t.ID_Caixa = int(caixa);
        t.Criado_EM = orm::toDayCount(Hora(d, 8));
        t.Atualizado_EM = t.Criado_EM;
        t.Status = status;
        t.Assunto = QStringLiteral("Caso %1 dia %2").arg(agente).arg(d);
        t.Protocolo = QStringLiteral("{P%1}").arg(++contaProtocolo_);
        const qint64 id = admin->add(t, true, false);
        protocolos.insert(id, t.Protocolo);
        return id;
    }
    // Stores one message or reply in a case. The ticket must come from Caso: for an unknown id
    // protocolos.value returns an empty string, and the item would carry no protocol.
    qint64 ItemDe(qint64 ticket, qint64 agente, qint64 caixa, TTicketItemOrigem por, const QDateTime& quando,
                  TTicketItemDefinicao def = tidNormal) {
        TSQLTicketsItem i;
        i.ID_Ticket = int(ticket);
        i.ID_Atendente = int(agente);
        i.ID_Caixa = int(caixa);
        i.Criado_Por = por;
        i.Definicao = def;
        i.Criado_EM = orm::toDayCount(quando);
        i.Cliente = QStringLiteral("Cliente %1<c%1@x.com>").arg(ticket); // as received mail stores it
        i.SetProtocolo(protocolos.value(ticket));
        i.Assunto = QStringLiteral("Item");
        return admin->add(i, true, false);
    }
    // Writes the history row that a rejection leaves, with ana as the author. The ticket id is
    // copied from the item, so the item has to be stored first. The ASSERT macros need a void
    // function, and on failure they leave only this helper, not SetUp.
    void Rejeicao(qint64 item, const QDateTime& quando, const QString& texto) {
        TSQLTicketsItem i;
        ASSERT_TRUE(admin->retrieve(i, item));
        TSQLTicketsHistorico h;
        h.ID_Ticket = i.ID_Ticket;
        h.ID_TicketItem = int(item);
        h.ID_Usuario = int(idAgente);
        h.Tipo = thtRejeitouEmail;
        h.Texto = texto;
        h.Criado_EM = orm::toDayCount(quando);
        ASSERT_GT(admin->add(h, true, false), 0);
    }
    qint64 ItemTicket(qint64 item) {
        TSQLTicketsItem i;
        // EXPECT is used since ASSERT cannot return from a function that has a value to give back.
        EXPECT_TRUE(admin->retrieve(i, item));
        return i.ID_Ticket;
    }
    // A case closed by hand: its item in the archive.
    qint64 Fechado(const QDateTime& quando, const QString& texto, bool fechado = true,
                   TTicketItemLocalizacao local = tilArquivo) {
        const qint64 t = Caso(alfa, suporte, 0, tsAberto);
        const qint64 id = Item(t, protocolos.value(t), texto, 0, QString(), quando);
        TSQLTicketsItem i;
        // The row is read back before the update so that the fields written by Item are kept and
        // only the four set here change.
        EXPECT_TRUE(admin->retrieve(i, id));
        i.ID_Atendente = int(alfa);
        i.FechadoManualmente = fechado;
        i.Localizacao = local;
        // The same text serves as body and subject, so a test can recognise an item in the grid as
        // well as in the body view.
        i.Assunto = texto;
        EXPECT_TRUE(admin->update(i));
        return id;
    }

    // The logic with its lists loaded.
    std::unique_ptr<TResumosLogica> Logica(TSessaoCliente& s) {
        // The lists are read in a job, so the wait must come before a test checks entries in them
        // or compares their contents.
        auto l = std::make_unique<TResumosLogica>(s);
        l->CarregaListasAsync();
        EXPECT_TRUE(l->Trabalhos().Espera());
        return l;
    }
    std::unique_ptr<TResumosLogica> Logica() { return Logica(sessao()); }

    // Every displayed cell of a model, row by row, as text.
    static QList<QStringList> Celulas(const QAbstractItemModel& m) {
        // Values are compared as shown, so a cell without a value becomes an empty string. That is
        // how the empty GAMA cells in the rejection totals are checked.
        QList<QStringList> linhas;
        for (int r = 0; r < m.rowCount(); ++r) {
            QStringList l;
            for (int c = 0; c < m.columnCount(); ++c)
                l << m.data(m.index(r, c), Qt::DisplayRole).toString();
            linhas << l;
        }
        return linhas;
    }
    static QStringList Cabecalhos(const QAbstractItemModel& m) {
        QStringList h;
        for (int c = 0; c < m.columnCount(); ++c)
            h << m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        return h;
    }
    // Sets the checks to exactly these ids and clears the others. An empty list therefore removes
    // the filter, because a list with nothing checked means everyone.
    static void Marca(QList<TItemFiltro>& itens, const QList<qint64>& ids) {
        for (TItemFiltro& i : itens)
            i.Marcado = ids.contains(i.ID);
    }

    qint64 suporte = 0, vendas = 0, alfa = 0, beta = 0, gama = 0;
    // There is one reply a day, so the index is the day.
    QList<qint64> respostasAlfa;
    // Indexed by day and then by reply. The entry for day 0 is an empty list, so it has no first
    // element to read.
    QList<QList<qint64>> respostasBeta;
    // Protocol by ticket id, filled by Caso.
    QHash<qint64, QString> protocolos;
};

// The literals hold accented letters in UTF-8, and decoding them as such keeps texts like
// "Usuário" equal to what the logic returns.
QString L(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace

TEST_F(ResumosTeste, FilterListsHoldActiveUsersAuditedUsersMailboxesAndGroups) {
    CriaUsuario(QStringLiteral("VELHO"), QStringLiteral("x"), false, 0, true); // inactive: not listed
    auto l = Logica();
    // The expected order ignores case: "Agente ana" comes between "Agente ALFA" and "Agente BETA",
    // while a comparison by character code would put it last.
    QStringList usuarios;
    for (const TItemFiltro& u : l->Listas.Usuarios)
        usuarios << u.Nome;
    // The server's own administrator row is listed too.
    EXPECT_EQ(usuarios, (QStringList{L("Administrador"), L("Agente ALFA"), L("Agente ana"), L("Agente BETA"),
                                     L("Agente GAMA")}));
    // ALFA, BETA and GAMA only; ana and the administrator are in the user list but are not
    // audited.
    EXPECT_EQ(l->Listas.Auditados.size(), 3);
    EXPECT_EQ(l->CaixasEmails.size(), 2);
    // A group checks its users and leaves the other checks; "(Limpar Seleção)" clears.
    QList<TItemFiltro> itens{{1, L("A"), 7}, {2, L("B"), 8, true}, {3, L("C"), 7}};
    // B belongs to group 8 and was checked beforehand, so after group 7 is applied all three are
    // checked: A and C by the group, B from before.
    AplicaGrupo(itens, 7);
    EXPECT_EQ(Marcados(itens), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(TextoMarcados(itens, L("(todos os usuários)")), L("A, B, C"));
    // The group id -1 stands for the clearing entry, and with nothing checked the text falls back
    // to the one passed in.
    AplicaGrupo(itens, -1);
    EXPECT_TRUE(Marcados(itens).isEmpty());
    EXPECT_EQ(TextoMarcados(itens, L("(todos os usuários)")), L("(todos os usuários)"));
}

TEST_F(ResumosTeste, ReceivedAndAnsweredPerCaseWithTotalsPerAgent) {
    auto l = Logica();
    l->VisualizaEmailsAsync(kDia0, kDia0.addDays(4));
    ASSERT_TRUE(l->Trabalhos().Espera());
    // Both ends of the period count, which gives five cases for ALFA, five for BETA and two for
    // GAMA, 12 rows in all.
    const QList<QStringList> casos = Celulas(*l->ModeloCasos());
    // Open cases only (the closed one is left out), in ticket order; the SPAM reply is not counted.
    ASSERT_EQ(casos.size(), 12);
    // One expected row of the case list, with its cells as displayed text. The index follows the
    // order in which SetUp creates the cases.
    struct Esperado {
        int linha;
        const char* usuario;
        const char* iniciado;
        const char* recebidos;
        const char* respostas;
    };
    const Esperado esperado[] = {
        {0, "Agente ALFA", "02/03/2026 08:00:00", "1", "1"},
        {1, "Agente BETA", "02/03/2026 08:00:00", "1", "0"},
        {2, "Agente GAMA", "02/03/2026 08:00:00", "2", "0"},
        {4, "Agente BETA", "03/03/2026 08:00:00", "1", "1"},
        {10, "Agente BETA", "06/03/2026 08:00:00", "1", "4"},
        {11, "Agente GAMA", "06/03/2026 08:00:00", "2", "0"},
    };
    for (const Esperado& e : esperado) {
        SCOPED_TRACE(e.linha);
        const QStringList& c = casos.at(e.linha);
        EXPECT_EQ(c.at(0), L(e.usuario));
        EXPECT_TRUE(c.at(1).startsWith(QStringLiteral("Cliente "))) << c.at(1).toStdString();
        // Shown as a person reads it: a space before the address.
        EXPECT_TRUE(c.at(1).contains(QStringLiteral(" <c"))) << c.at(1).toStdString();
        EXPECT_EQ(c.at(3), L(e.iniciado));
        EXPECT_EQ(c.at(4), L(e.recebidos));
        EXPECT_EQ(c.at(5), L(e.respostas));
    }
    // BETA's replies add up to 0+1+2+3+4 = 10, and the SPAM one would make 11. ALFA would have 6
    // received if the closed case counted. GAMA has two messages in each of two cases, so 4.
    EXPECT_EQ(Celulas(*l->ModeloTotais()), (QList<QStringList>{{L("Agente ALFA"), L("5"), L("5")},
                                                               {L("Agente BETA"), L("5"), L("10")},
                                                               {L("Agente GAMA"), L("4"), L("0")}}));

    // The items of a case, with their bodies; the first one is focused.
    const qint64 ticket = l->Emails().Casos.at(10).IDTicket;
    // Row 10 is BETA's case of day 4, which already has one message and four replies. This sixth
    // item is written last but dated 07:00, so it must come first when the items are sorted by
    // time.
    const qint64 comTexto =
        Item(ticket, protocolos.value(ticket), L("Olá, tudo certo?"), 0, QString(), Hora(4, 7));
    l->FocaCaso(10);
    // The items arrive through a job, so the grid must not be read before this wait.
    ASSERT_TRUE(l->Trabalhos().Espera());
    const QList<QStringList> itens = Celulas(*l->ModeloItens());
    ASSERT_EQ(itens.size(), 6);
    EXPECT_EQ(itens.at(0), (QStringList{L("E-mail recebido"), L("06/03/2026 07:00:00")}));
    EXPECT_EQ(itens.at(2), (QStringList{L("Resposta"), L("06/03/2026 10:00:00")}));
    EXPECT_EQ(l->ItensCaso().at(0).ID, comTexto);
    // The body comes back with a line break at its end that the text passed to Item does not have.
    EXPECT_EQ(l->TextoEmail(), L("Olá, tudo certo?\r\n"));
    // Items made by ItemDe have no body, so the text becomes empty. No wait is needed, as the
    // bodies came with the case.
    l->FocaItemCaso(1);
    EXPECT_EQ(l->TextoEmail(), QString());

    // Filters: one agent; one mailbox.
    Marca(l->UsuariosEmails, {beta});
    l->VisualizaEmailsAsync(kDia0, kDia0.addDays(4));
    ASSERT_TRUE(l->Trabalhos().Espera());
    // 6 and not 5, because the message added above for the focused case now counts as well.
    EXPECT_EQ(Celulas(*l->ModeloTotais()), (QList<QStringList>{{L("Agente BETA"), L("6"), L("10")}}));
    // The agent check is removed first so that the mailbox alone limits the rows.
    Marca(l->UsuariosEmails, {});
    Marca(l->CaixasEmails, {vendas});
    // Starting on day 1 leaves out GAMA's first case, so 2 messages remain of the 4.
    l->VisualizaEmailsAsync(kDia0.addDays(1), kDia0.addDays(4));
    ASSERT_TRUE(l->Trabalhos().Espera());
    EXPECT_EQ(Celulas(*l->ModeloTotais()), (QList<QStringList>{{L("Agente GAMA"), L("2"), L("0")}}));
}

TEST_F(ResumosTeste, SentPerAgentAndDayByType) {
    auto l = Logica();
    // Inside this test the struct hides the fixture's Caso method.
    struct Caso {
        int tipo;
        QList<QStringList> linhas;
    };
    // Type 0 counts everything, 1 the received messages and 2 the replies. ALFA on day 0 has 2
    // received plus 1 reply, so 3. For type 2 GAMA has no row at all, since an agent without
    // counts is not listed.
    const Caso casos[] = {
        {0,
         {{L("Agente ALFA"), L("3"), L("2"), L("2"), L("2"), L("2"), L("11")},
          {L("Agente BETA"), L("1"), L("2"), L("3"), L("4"), L("5"), L("15")},
          {L("Agente GAMA"), L("2"), L("0"), L("0"), L("0"), L("2"), L("4")}}},
        {1,
         {{L("Agente ALFA"), L("2"), L("1"), L("1"), L("1"), L("1"), L("6")},
          {L("Agente BETA"), L("1"), L("1"), L("1"), L("1"), L("1"), L("5")},
          {L("Agente GAMA"), L("2"), L("0"), L("0"), L("0"), L("2"), L("4")}}},
        {2,
         {{L("Agente ALFA"), L("1"), L("1"), L("1"), L("1"), L("1"), L("5")},
          {L("Agente BETA"), L("0"), L("1"), L("2"), L("3"), L("4"), L("10")}}},
    };
    // The same logic object serves the three types, so each refresh has to replace the previous
    // grid, including the number of rows.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tipo);
        l->VisualizaResumoAsync(kDia0, kDia0.addDays(4), c.tipo);
        ASSERT_TRUE(l->Trabalhos().Espera());
        EXPECT_EQ(Cabecalhos(*l->ModeloResumo()),
                  (QStringList{L("Usuário"), L("Seg, 02/03/2026"), L("Ter, 03/03/2026"), L("Qua, 04/03/2026"),
                               L("Qui, 05/03/2026"), L("Sex, 06/03/2026"), L("Total")}));
        // The column name is a prefix plus the day as ddMMyyyy. Colunas begins with the first day;
        // the user column is not part of it.
        EXPECT_EQ(l->Resumo().Colunas.first().Nome, L("GridResumo_02032026"));
        EXPECT_EQ(Celulas(*l->ModeloResumo()), c.linhas);
    }
    // Three selected rows: red, blue, green, with the day counts; an eighth series is red again.
    l->VisualizaResumoAsync(kDia0, kDia0.addDays(4), 0);
    ASSERT_TRUE(l->Trabalhos().Espera());
    // The rows are passed out of order, but the series come back in grid order, and the colours
    // follow that order: ALFA red, BETA blue, GAMA green.
    const QList<TSerieResumo> series = l->SeriesSelecionadas({2, 0, 1});
    ASSERT_EQ(series.size(), 3);
    EXPECT_EQ(series.at(0).Nome, L("Agente ALFA"));
    EXPECT_EQ(series.at(0).Cor, sessao().Cores.Vermelho);
    EXPECT_EQ(series.at(1).Cor, sessao().Cores.Azul);
    EXPECT_EQ(series.at(2).Cor, sessao().Cores.Verde);
    // The values are the day columns only; BETA's total of 15 must not become a point in the
    // chart.
    EXPECT_EQ(series.at(1).Valores, (QList<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(CorDaSerie(sessao().Cores, 7), sessao().Cores.Vermelho);
    // One agent and one day: one day column.
    Marca(l->UsuariosResumo, {gama});
    l->VisualizaResumoAsync(kDia0.addDays(4), kDia0.addDays(4), 0);
    ASSERT_TRUE(l->Trabalhos().Espera());
    // Start and end on the same day still cover the whole day, so the messages of 09:00 and 11:00
    // both count.
    EXPECT_EQ(Celulas(*l->ModeloResumo()), (QList<QStringList>{{L("Agente GAMA"), L("2"), L("2")}}));
}

TEST_F(ResumosTeste, PeriodsWithoutDaysOrLongerThanTheCap) {
    auto l = Logica();
    // A start after the end: no day column and no counts.
    l->VisualizaResumoAsync(kDia0.addDays(4), kDia0, 0);
    ASSERT_TRUE(l->Trabalhos().Espera());
    EXPECT_EQ(Cabecalhos(*l->ModeloResumo()), (QStringList{L("Usuário"), L("Total")}));
    EXPECT_EQ(l->ModeloResumo()->rowCount(), 0);
    // Longer than the cap: refused with a message, the grid left as it was.
    l->VisualizaResumoAsync(kDia0, kDia0.addDays(4), 0);
    ASSERT_TRUE(l->Trabalhos().Espera());
    TResultado falha;
    // Connected after the good refresh, so the result caught here belongs to the refused one.
    QObject::connect(l.get(), &TResumosLogica::ResumoVisualizado, [&](const TResultado& r) { falha = r; });
    // Both ends count, so adding MaxDiasResumo gives 94 days, one above the cap of 93. The last
    // two checks use MaxDiasResumo - 1, which is exactly the cap and must pass.
    l->VisualizaResumoAsync(kDia0, kDia0.addDays(MaxDiasResumo), 0);
    ASSERT_TRUE(l->Trabalhos().Espera());
    EXPECT_FALSE(falha.Ok());
    EXPECT_EQ(falha.Erro(), L("O período pode ter no máximo 93 dias. Escolha um período menor."));
    // The three agents of the earlier refresh are still there, so a refusal does not clear the
    // grid.
    EXPECT_EQ(l->ModeloResumo()->rowCount(), 3);
    EXPECT_EQ(ColunasDias(L("x"), kDia0, kDia0.addDays(MaxDiasResumo - 1)).size(), MaxDiasResumo);
    EXPECT_TRUE(ConferePeriodo(kDia0, kDia0.addDays(MaxDiasResumo - 1)).Ok());
}

TEST_F(ResumosTeste, RejectionsPerAuditedAgentWithPercentDayReasonsPieAndOpenCase) {
    auto l = Logica();
    NavegacaoGravada nav;
    // The session keeps a plain pointer to this local recorder, which notes the navigation
    // requests instead of opening a screen.
    sessao().Navegacao = &nav;
    // The percentage compares rejections with replies, not with received messages: ALFA has 1 of
    // 5, which is 20 %, and BETA 3 of 10, which is 30 %.
    l->VisualizaRejeicoesAsync(kDia0, kDia0.addDays(4));
    ASSERT_TRUE(l->Trabalhos().Espera());
    const QStringList cab = Cabecalhos(*l->ModeloRejeicoesTotais());
    EXPECT_EQ(cab.mid(cab.size() - 3), (QStringList{L("Rejeitados"), L("Total Enviados"), L("% Rejeições")}));
    // GAMA sent nothing: "Total Enviados" and "% Rejeições" stay empty.
    EXPECT_EQ(Celulas(*l->ModeloRejeicoesTotais()),
              (QList<QStringList>{
                  {L("Agente ALFA"), L("0"), L("1"), L("0"), L("0"), L("0"), L("1"), L("5"), L("20 %")},
                  {L("Agente BETA"), L("0"), L("0"), L("1"), L("0"), L("2"), L("3"), L("10"), L("30 %")},
                  {L("Agente GAMA"), L("0"), L("0"), L("0"), L("0"), L("0"), L("0"), QString(), QString()}}));

    // A day cell lists that agent's rejections of that day, in time order.
    l->FocaCelulaRejeicao(1, 5);
    ASSERT_TRUE(l->Trabalhos().Espera());
    // Both rejected replies of day 4 belong to one case, so the two rows of the list share a
    // protocol. Column 0 is the user, which makes column 5 the fifth day.
    const QString prot = protocolos.value(ItemTicket(respostasBeta.at(4).at(0)));
    EXPECT_EQ(Celulas(*l->ModeloRejeicoes()),
              (QList<QStringList>{{L("Agente ana"), L("06/03/2026 13:00:00"), L("Primeira"), prot},
                                  {L("Agente ana"), L("06/03/2026 14:30:00"), L("Segunda"), prot}}));
    // The pie: 3 rejected, 7 others sent.
    const QList<TFatiaPizza> pizza = l->Pizza();
    ASSERT_EQ(pizza.size(), 2);
    EXPECT_EQ(pizza.at(0).Nome, L("Rejeitados"));
    EXPECT_EQ(pizza.at(0).Valor, 3);
    EXPECT_EQ(pizza.at(0).Cor, sessao().Cores.VerdeClaro);
    // The second slice is what remains, 10 sent minus 3 rejected, so the two slices add up to the
    // total.
    EXPECT_EQ(pizza.at(1).Valor, 7);
    EXPECT_EQ(pizza.at(1).Cor, sessao().Cores.Verde);
    // "Abrir Caso" goes to the tickets screen with the protocol.
    ASSERT_TRUE(l->PodeAbrirCaso());
    l->AbreCaso();
    ASSERT_EQ(nav.pedidos.size(), 1);
    EXPECT_EQ(nav.pedidos.at(0).Oque, L("AbreTicketsProtocolo"));
    EXPECT_EQ(nav.pedidos.at(0).Como.Protocolo, prot);
    // Another column empties the list.
    l->FocaCelulaRejeicao(1, 6);
    // Column 6 is "Rejeitados", the first one after the five days, and so it names no day to list.
    ASSERT_TRUE(l->Trabalhos().Espera());
    EXPECT_EQ(l->ModeloRejeicoes()->rowCount(), 0);
    EXPECT_FALSE(l->PodeAbrirCaso());
    // The pointer must be cleared before nav goes out of scope, or the session would be left
    // pointing at a destroyed object.
    sessao().Navegacao = nullptr;
}

TEST(ResumosTexto, PercentTextAndNoDivisionByZero) {
    struct Caso {
        std::optional<double> valor;
        const char* texto;
    };
    // At most two decimals, with a comma for decimals and a dot for thousands. Zero is a real
    // value and shows as "0 %", while a missing value shows as empty text.
    const Caso casos[] = {
        {25.0, "25 %"}, {100.0 / 3, "33,33 %"}, {1234.5, "1.234,5 %"}, {0.0, "0 %"}, {std::nullopt, ""}};
    for (const Caso& c : casos)
        EXPECT_EQ(TextoPercentual(c.valor), QString::fromUtf8(c.texto)) << c.texto;
    EXPECT_EQ(PercentualRejeicoes(3, 12), 25.0);
    EXPECT_EQ(PercentualRejeicoes(3, std::nullopt), std::nullopt);
    // With nothing sent there is no percentage at all, which keeps 0/0 from reaching the screen as
    // a number.
    EXPECT_EQ(PercentualRejeicoes(0, 0), std::nullopt);
}

TEST_F(ResumosTeste, EachRefreshTakesAtMostFourRequests) {
    FaultProxy proxy(s->porta);
    // The proxy's port is written to the configuration before the second client is made, so that
    // client's requests pass through the proxy and can be counted.
    GravaCfgCliente(proxy.port());
    auto a = NovoAgente(QStringLiteral("PC2"));
    a->sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
    a->sessao.UsuarioAtivo->ID = idAgente;
    // Loading the lists costs requests too, but it happens before the first count is taken.
    auto l = Logica(a->sessao);
    const std::pair<const char*, std::function<void()>> refrescos[] = {
        {"emails", [&] { l->VisualizaEmailsAsync(kDia0, kDia0.addDays(4)); }},
        {"resumo", [&] { l->VisualizaResumoAsync(kDia0, kDia0.addDays(4), 0); }},
        {"rejeicoes", [&] { l->VisualizaRejeicoesAsync(kDia0, kDia0.addDays(4)); }},
        {"fechados", [&] { l->VisualizaFechadosAsync(kDia0, kDia0.addDays(4)); }},
    };
    for (const auto& [nome, refresca] : refrescos) {
        SCOPED_TRACE(nome);
        // Without this, names cached by an earlier refresh would make the later ones look cheaper
        // than a first use.
        AjustesTeste::LimpaCachesNomes(); // the names are read again too
        const int antes = proxy.requests();
        refresca();
        ASSERT_TRUE(l->Trabalhos().Espera());
        EXPECT_LE(proxy.requests() - antes, 4);
        // A client that bypassed the proxy would show 0 requests and pass the upper limit, so the
        // count must also be above zero.
        EXPECT_GT(proxy.requests() - antes, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Closed by hand

TEST_F(ResumosTeste, ReopeningTwoSelectedCasesStoresThemInTheInboxWithTheirHistory) {
    const qint64 f1 = Fechado(Hora(1, 9), L("Primeiro"));
    const qint64 f2 = Fechado(Hora(2, 9), L("Segundo"));
    const qint64 f3 = Fechado(Hora(3, 9), L("Terceiro"));
    Fechado(Hora(3, 10), L("Na entrada"), true, tilEntrada);         // not closed by hand any more
    Fechado(Hora(3, 11), L("Arquivado"), false);                     // archived, not by hand
    Fechado(QDateTime(kDia0.addDays(-10), QTime(9, 0)), L("Antes")); // outside the period
    // Prepares a positive answer to the confirmation, so it has to come before
    // ReabrirSelecionados. The message texts are still recorded in ponte->textos.
    ConfirmaTudo();
    auto l = Logica();
    l->VisualizaFechadosAsync(kDia0, kDia0.addDays(4));
    ASSERT_TRUE(l->Trabalhos().Espera());
    // The item named "Antes" belongs to a case created on day 0, inside the period, so it is the
    // item's own date that keeps it out.
    EXPECT_EQ(Celulas(*l->ModeloFechados()),
              (QList<QStringList>{{L("Agente ALFA"), L("Primeiro"), L("03/03/2026 09:00:00")},
                                  {L("Agente ALFA"), L("Segundo"), L("04/03/2026 09:00:00")},
                                  {L("Agente ALFA"), L("Terceiro"), L("05/03/2026 09:00:00")}}));
    l->FocaFechado(1);
    ASSERT_TRUE(l->Trabalhos().Espera());
    EXPECT_EQ(l->CorpoFechado(), L("Segundo\r\n"));

    // Nothing selected: the information, no request.
    l->ReabrirSelecionados({});
    EXPECT_EQ(ponte->textos.value(0), L("Nenhum e-mail selecionado!"));
    // Rows 0 and 2 are f1 and f3. Skipping the middle row shows that the selected rows are mapped
    // to the right items.
    l->ReabrirSelecionados({0, 2});
    ASSERT_TRUE(l->Trabalhos().Espera());
    EXPECT_EQ(ponte->textos.value(1), L("Confirma a reabertura dos casos selecionados?"));
    // The reopened rows leave the grid without another call to VisualizaFechadosAsync from the
    // test.
    EXPECT_EQ(Celulas(*l->ModeloFechados()),
              (QList<QStringList>{{L("Agente ALFA"), L("Segundo"), L("04/03/2026 09:00:00")}}));
    for (qint64 id : {f1, f3}) {
        TSQLTicketsItem i;
        ASSERT_TRUE(admin->retrieve(i, id));
        EXPECT_FALSE(i.FechadoManualmente);
        EXPECT_EQ(i.Localizacao, tilEntrada);
        // The history row must name the item, the reopening type and the user who did it, and
        // there must be exactly one for each item.
        EXPECT_EQ(Linhas(TSQLTicketsHistorico::Def(), L("ID_TicketItem=? and Tipo=? and ID_Usuario=?"),
                         {id, int(thtReabriuCaso), idAgente}),
                  1);
        // Besides the history row itself, one pivot row must have the ticket as its source.
        EXPECT_EQ(Linhas(TSQLTicketsHistoricoPivot::Def(), L("Source=?"), {i.ID_Ticket}), 1);
    }
    // The row that was not selected must keep both its flag and its place in the archive.
    TSQLTicketsItem segundo;
    ASSERT_TRUE(admin->retrieve(segundo, f2));
    EXPECT_TRUE(segundo.FechadoManualmente);
    EXPECT_EQ(segundo.Localizacao, tilArquivo);
}

TEST_F(ResumosTeste, AFailureAtAnyStepOfTheReopeningChangesNothing) {
    Fechado(Hora(1, 9), L("Primeiro"));
    Fechado(Hora(2, 9), L("Segundo"));
    ConfirmaTudo();
    auto l = Logica();
    l->VisualizaFechadosAsync(kDia0, kDia0.addDays(4));
    ASSERT_TRUE(l->Trabalhos().Espera());
    // The three points are the reading of the items, the batch and the commit. The hook is called
    // with the step's name, and throwing from it makes that step fail.
    for (const char* passo : {"TicketsItem", "lote", "commit"}) {
        SCOPED_TRACE(passo);
        // Counts the item reads of this turn only. The increment sits behind the name checks, so
        // "lote" and "commit" fail at their first call while the read fails at its second.
        int vezes = 0;
        l->AntesDoPasso = [passo, &vezes](const QString& p) {
            // The second item's read fails: the first one was already taken.
            if (p == QLatin1String(passo) && (p != QLatin1String("TicketsItem") || ++vezes == 2))
                throw std::runtime_error("falha de teste");
        };
        ponte->textos.clear();
        l->ReabrirSelecionados({0, 1});
        ASSERT_TRUE(l->Trabalhos().Espera());
        // The grid and the database must agree after the failure: two rows shown, two items still
        // flagged and no reopening in the history.
        EXPECT_EQ(l->ModeloFechados()->rowCount(), 2);
        EXPECT_EQ(Linhas(TSQLTicketsItem::Def(), L("FechadoManualmente=?"), {1}), 2);
        EXPECT_EQ(Linhas(TSQLTicketsHistorico::Def(), L("Tipo=?"), {int(thtReabriuCaso)}), 0);
    }
    // The connection is usable afterwards.
    l->AntesDoPasso = {};
    // Uses the same logic object as the failed attempts, so something left half done by them would
    // show up here.
    l->ReabrirSelecionados({0, 1});
    ASSERT_TRUE(l->Trabalhos().Espera());
    EXPECT_EQ(l->ModeloFechados()->rowCount(), 0);
    EXPECT_EQ(Linhas(TSQLTicketsHistorico::Def(), L("Tipo=?"), {int(thtReabriuCaso)}), 2);
}

namespace {

// The server refuses the reopening's history rows (a trigger in its database).
class ResumosServidorRecusa : public ResumosTeste {
protected:
    void PreparaBanco() override {
        // The database object is built on a reference to the model, so the model is declared first
        // and destroyed last.
        std::unique_ptr<orm::Model> modelo(CriaModeloDB());
        orm::Database db(s->arquivoBanco(), *modelo);
        db.open();
        // SQLite refuses to create a trigger on a table that does not exist, so the tables have to
        // come first.
        db.createMissingTables();
        // The WHEN clause lets other history rows in, including the rejections that SetUp stores.
        // RAISE(ABORT) undoes only the failing statement, so earlier changes of the same batch
        // disappear only if the whole transaction is rolled back, which is what the test checks.
        ASSERT_TRUE(db.execute(
            QStringLiteral("CREATE TRIGGER recusa_reabertura BEFORE INSERT ON TicketsHistorico "
                           "WHEN NEW.Tipo=%1 BEGIN SELECT RAISE(ABORT, 'reabertura recusada'); END")
                .arg(int(thtReabriuCaso))));
    }
};

} // namespace

TEST_F(ResumosServidorRecusa, ARefusedHistoryRowReopensNothingAndTellsWhy) {
    const qint64 f1 = Fechado(Hora(1, 9), L("Primeiro"));
    Fechado(Hora(2, 9), L("Segundo"));
    ConfirmaTudo();
    auto l = Logica();
    l->VisualizaFechadosAsync(kDia0, kDia0.addDays(4));
    ASSERT_TRUE(l->Trabalhos().Espera());
    TResultado fim;
    QObject::connect(l.get(), &TResumosLogica::Reaberto, [&](const TResultado& r) { fim = r; });
    l->ReabrirSelecionados({0, 1});
    ASSERT_TRUE(l->Trabalhos().Espera());
    EXPECT_FALSE(fim.Ok());
    // Only the fixed heading is compared; the details of the failure follow the blank line and are
    // printed if the check fails.
    EXPECT_TRUE(fim.Erro().startsWith(L("Erro ao reabrir casos!\n\n"))) << fim.Erro().toStdString();
    EXPECT_EQ(l->ModeloFechados()->rowCount(), 2);
    TSQLTicketsItem i;
    // Read straight from the database, since the grid alone would not show a change stored
    // halfway.
    ASSERT_TRUE(admin->retrieve(i, f1));
    EXPECT_TRUE(i.FechadoManualmente);
    EXPECT_EQ(i.Localizacao, tilArquivo);
    EXPECT_EQ(Linhas(TSQLTicketsHistorico::Def(), L("Tipo=?"), {int(thtReabriuCaso)}), 0);
}
