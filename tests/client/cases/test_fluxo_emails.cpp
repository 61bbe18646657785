// The e-mail flow board's logic against the real server process: the board of three agents (and
// the inactive ones) cell by cell from a fixture of inbox items over several days, in at most four
// requests; the pause through the server's service (only the pause fields change, the alter right
// of the screen is required on both sides, the main window's badge is told); the replies chart
// with its hour buckets.
#include "casos_teste.h"

#include "../navegacao_teste.h"
#include "client/cases/logic/untFluxoEmailsLogica.h"
#include "model/dbGruposAcesso.h"
#include "model/dbUsuarios.h"
#include "model/dbUsuariosLogados.h"
#include "support/fault_proxy.h"

#include <gtest/gtest.h>

namespace {

// Rows are written through the fixture's own connection and not through the client under test, so
// each scenario is in place before the board loads it. The static helpers flatten the tree model
// into strings, letting a test compare the whole board at once.
class FluxoEmailsTeste : public CasosTeste {
protected:
    qint64 Grupo(const QString& telas) {
        TSQLGruposAcesso g;
        // The counter gives each group of a test its own name, even when two have the same telas.
        g.Nome = QStringLiteral("Grupo %1").arg(++grupos_);
        g.AcessaTelas = telas;
        return admin->add(g, true, false);
    }
    qint64 Usuario(const QString& nome, qint64 grupo = 0, bool inativo = false) {
        TSQLUsuarios u;
        u.Login = nome.toUpper();
        u.Nome = nome;
        u.Senha = QStringLiteral("x");
        // Group 0, the default, leaves the user without a group.
        u.IDGrupo = int(grupo);
        u.Inativo = inativo;
        return admin->add(u, true, false);
    }
    qint64 CaixaComGrupo(const QString& nome, const QString& grupo) {
        TSQLCaixas c;
        c.Nome = nome;
        c.Grupo = grupo;
        return admin->add(c, true, false);
    }
    // An item of an agent: where it is, who wrote it and when it was sent.
    qint64 ItemDe(qint64 atendente, qint64 caixa, TTicketItemLocalizacao local, const QDateTime& enviado,
                  TTicketItemOrigem origem = tioExterno) {
        // No ticket is set: the item stands alone, with its agent, mailbox, location and origin.
        // Creation and sending get the same instant.
        TSQLTicketsItem i;
        i.ID_Atendente = int(atendente);
        i.ID_Caixa = int(caixa);
        i.Localizacao = local;
        i.Criado_Por = origem;
        i.Criado_EM = i.Enviado_EM = orm::toDayCount(enviado);
        i.Assunto = QStringLiteral("Item");
        return admin->add(i, true, false);
    }
    void Sessao(qint64 usuario, const QDateTime& login, const QString& vendo, const QString& versao) {
        TSQLUsuariosLogados l;
        l.IDUsuario = int(usuario);
        l.DataHoraLogin = orm::toDayCount(login);
        l.Computador = QStringLiteral("PC-%1").arg(usuario);
        l.Visualizando = vendo;
        l.Versao = versao;
        // ASSERT_GT returns from the function on failure, which is why this helper is void and
        // gives no ID back.
        ASSERT_GT(admin->add(l, true, false), 0);
    }
    // An agent logged on to the service as that user (his group loaded when he is not an administrator).
    std::unique_ptr<Agente> Logado(qint64 id) { return NovoAgenteComoUsuario(QStringLiteral("SUP"), id); }
    static QStringList Linha(const QAbstractItemModel& m, const QModelIndex& i) {
        QStringList r;
        for (int c = 0; c < Grid_Colunas; ++c)
            r << m.index(i.row(), c, i.parent()).data().toString();
        return r;
    }
    // Every row of the tree: a user row's eight cells, its mailbox rows indented by "  ".
    static QStringList Arvore(const TModeloFluxo& m) {
        // Two levels are walked. A mailbox row contributes its first two columns only, the name
        // and the count.
        QStringList r;
        for (int u = 0; u < m.rowCount(); ++u) {
            const QModelIndex iu = m.index(u, 0);
            r << Linha(m, iu).join(u'|');
            for (int c = 0; c < m.rowCount(iu); ++c) {
                const QModelIndex ic = m.index(c, 0, iu);
                r << QStringLiteral("  ") + ic.data().toString() + u'|' + m.index(c, 1, iu).data().toString();
            }
        }
        return r;
    }
    std::unique_ptr<TSQLUsuarios> Le(qint64 id) {
        auto u = std::make_unique<TSQLUsuarios>();
        // EXPECT and not ASSERT, because the function returns a value. If the read fails the test
        // is marked as failed, but the caller still gets an object, with its default fields.
        EXPECT_TRUE(admin->retrieve(*u, id));
        return u;
    }

    int grupos_ = 0;
};

} // namespace

TEST_F(FluxoEmailsTeste, TheBoardShowsEachAgentsPendingMailPerMailboxStatusAndSessionInFourRequests) {
    const qint64 suporte = CaixaComGrupo(QStringLiteral("Suporte"), QStringLiteral("A"));
    const qint64 vendas = CaixaComGrupo(QStringLiteral("Vendas"), QString());
    const qint64 g = Grupo(QStringLiteral("<10@1000>"));
    const qint64 bruno = Usuario(QStringLiteral("Bruno"), g);
    const qint64 carla = Usuario(QStringLiteral("Carla"), g);
    const qint64 davi = Usuario(QStringLiteral("Davi"), g, true);
    Usuario(QStringLiteral("Eva"), g, true); // inactive, nothing pending: not listed
    const QDate d0(2026, 12, 7);
    // Five days of mail: only what waits in the inbox of a mailbox counts.
    for (int dia = 0; dia < 5; ++dia) {
        const QDateTime t(d0.addDays(dia), QTime(9 + dia, 15));
        ItemDe(idAgente, suporte, tilEntrada, t); // ana: 5 in Suporte
        ItemDe(bruno, suporte, tilEntrada, t);    // bruno: 5 in Suporte ...
        // Days 0, 2 and 4 pass, which gives Bruno his three items in Vendas and a total of 5 + 3 =
        // 8.
        if (dia % 2 == 0)
            ItemDe(bruno, vendas, tilEntrada, t); // ... and 3 in Vendas
        ItemDe(carla, suporte, tilArquivo, t);    // archived, sent, trash, SPAM and no mailbox: none
        ItemDe(carla, suporte, tilSaida, t, tioInterno);
        ItemDe(carla, vendas, tilLixeira, t);
        ItemDe(carla, vendas, tilSPAM, t);
        ItemDe(carla, 0, tilEntrada, t);
    }
    // This single item is what brings an inactive user onto the board; Eva, inactive without any,
    // must stay off it.
    ItemDe(davi, vendas, tilEntrada, QDateTime(d0, QTime(8, 0)));
    // Bruno was paused by ana; carla is logged in.
    auto b = Le(bruno);
    b->EmPausa = true;
    b->EmPausaPor = int(idAgente);
    b->EmPausaEm = orm::toDayCount(QDateTime(QDate(2026, 12, 11), QTime(14, 5, 6)));
    // The pause is written directly to the database, so this test covers how it is shown and not
    // how it is made.
    ASSERT_TRUE(admin->update(*b));
    Sessao(carla, QDateTime(QDate(2026, 12, 15), QTime(8, 1, 2)), QStringLiteral("Tickets"),
           QStringLiteral("1.0.0.77"));

    // The proxy stands between client and server to count requests. The client's configuration has
    // to point to it before the agent is created.
    FaultProxy proxy(s->porta);
    GravaCfgCliente(proxy.port());
    auto a = Logado(idAgente);
    TFluxoEmails f(a->sessao);
    // The session's log-on is done before counting.
    ASSERT_TRUE(a->dm->Dados().count(TSQLCaixas::Def(), QStringLiteral("ID>?"), {0}));
    // Read after the query above, so that the requests of the log-on are not charged to the load.
    const int antes = proxy.requests();
    bool pronto = false;
    // The load runs in the background and reports through the callback. pronto proves that the
    // callback ran; without it, the check inside could be passed over unnoticed.
    f.Carrega([&](const TResultado& r) {
        EXPECT_TRUE(r.Ok()) << r.Erro().toStdString();
        pronto = true;
    });
    ASSERT_TRUE(f.Trabalhos().Espera());
    ASSERT_TRUE(pronto);
    // The text after << is built only when the check fails; it then lists the start of each
    // recorded request line, to show which request was one too many.
    EXPECT_LE(proxy.requests() - antes, 4) << [&] {
        std::string r;
        for (const QByteArray& l : proxy.recorded().split('\n'))
            if (l.startsWith("GET ") || l.startsWith("POST ") || l.startsWith("PUT "))
                r += l.left(150).toStdString() + "\n";
        return r;
    }();

    // The installation's own administrator (ID 1) is listed too.
    const QStringList esperado{
        QStringLiteral("Administrador|0|Normal||1|0||"),
        QStringLiteral("Agente ana|5|Normal||%1|0||").arg(idAgente),
        QStringLiteral("  A - Suporte|5"),
        QStringLiteral("Bruno|8|Em Pausa por Agente ana em 11/12/2026 14:05:06||%1|1||").arg(bruno),
        QStringLiteral("  A - Suporte|5"),
        QStringLiteral("  Vendas|3"),
        QStringLiteral("Carla|0|Normal|Logado em 15/12/2026 08:01:02|%1|0|Tickets|1.0.0.77").arg(carla),
        QStringLiteral("Davi (inativo)|1|||%1|-1||").arg(davi),
        QStringLiteral("  Vendas|1"),
    };
    // The user cells are name, pending count, status, session, ID, status image, what is being
    // viewed and version. The image is 0 for normal, 1 for paused and -1 for inactive. Joining the
    // rows with line breaks gives a line-by-line difference on failure.
    EXPECT_EQ(Arvore(f.Modelo()).join(u'\n').toStdString(), esperado.join(u'\n').toStdString());
    // The pending counts of the user rows add up to this: 0 + 5 + 8 + 0 + 1 = 14.
    EXPECT_EQ(f.Modelo().Maximo(), 14);

    // The buttons: a mailbox row acts for its user; inactive users get neither.
    struct Caso {
        const char* nome;
        QModelIndex foco;
        bool pausa, play;
    };
    const TModeloFluxo& m = f.Modelo();
    // Row numbers follow the expected list above: 0 Administrador, 1 ana, 2 Bruno, 3 Carla, 4
    // Davi. A mailbox index is built with its user's index as parent.
    for (const Caso& c : {Caso{"ana", m.index(1, 0), true, false},
                          Caso{"ana's mailbox", m.index(0, 0, m.index(1, 0)), true, false},
                          Caso{"bruno (paused)", m.index(2, 0), false, true},
                          Caso{"bruno's Vendas", m.index(1, 0, m.index(2, 0)), false, true},
                          Caso{"davi (inactive)", m.index(4, 0), false, false},
                          Caso{"davi's mailbox", m.index(0, 0, m.index(4, 0)), false, false}}) {
        const TBotoesFluxo b = f.Botoes(c.foco);
        EXPECT_EQ(b.Pausa, c.pausa) << c.nome;
        EXPECT_EQ(b.Play, c.play) << c.nome;
    }
    // Starts as true so that the check passes only if Botoes writes false. The last case above
    // already had both buttons off, so losing the focus changes nothing.
    bool mudou = true;
    f.Botoes(QModelIndex(), &mudou);
    EXPECT_FALSE(mudou);
    // A mailbox row must answer with the ID of the user it hangs from, the one a pause would act
    // on.
    EXPECT_EQ(f.IDUsuario(m.index(1, 0, m.index(2, 0))), bruno);
}

TEST_F(FluxoEmailsTeste, PausingChangesOnlyThePauseFieldsAndTellsTheMainWindow) {
    const qint64 g1 = Grupo(QStringLiteral("<10@1000>"));
    const qint64 g2 = Grupo(QStringLiteral("<10@1000>"));
    const qint64 bruno = Usuario(QStringLiteral("Bruno"), g1);
    auto a = Logado(idAgente);
    NavegacaoGravada nav;
    // The recorder takes the place of the main window and keeps each request it gets in pedidos,
    // which is counted below.
    a->sessao.Navegacao = &nav;
    TFluxoEmails f(a->sessao);
    f.Carrega();
    ASSERT_TRUE(f.Trabalhos().Espera());

    // Meanwhile another administrator moves bruno to another group and changes his password.
    auto outro = Le(bruno);
    outro->IDGrupo = int(g2);
    outro->Senha = QStringLiteral("nova");
    ASSERT_TRUE(admin->update(*outro));

    const double antes = orm::nowDayCount();
    TResultado res;
    f.Pausa(bruno, true, [&](const TResultado& r) { res = r; });
    ASSERT_TRUE(f.Trabalhos().Espera());
    ASSERT_TRUE(res.Ok()) << res.Erro().toStdString();
    auto u = Le(bruno);
    EXPECT_TRUE(u->EmPausa);
    EXPECT_EQ(u->EmPausaPor, idAgente);
    // Times are day counts, so 1.0 / 86400 is one second. The margin lets a stored time that lost
    // its fraction of a second still pass.
    EXPECT_GE(double(u->EmPausaEm), antes - 1.0 / 86400);
    EXPECT_EQ(u->IDGrupo, g2);
    EXPECT_EQ(u->Senha, QStringLiteral("nova"));
    // The test does not call Carrega again: once Espera returns, the row must already show the
    // pause.
    const QModelIndex linha = f.Modelo().IndiceUsuario(bruno);
    EXPECT_EQ(f.Modelo().index(linha.row(), Grid_StatusImagem).data().toInt(), 1);
    // Only the beginning is compared, because the rest is the moment of the pause.
    EXPECT_TRUE(f.Modelo()
                    .index(linha.row(), Grid_Status)
                    .data()
                    .toString()
                    .startsWith(QStringLiteral("Em Pausa por Agente ana em ")));
    ASSERT_EQ(nav.pedidos.size(), 1);
    EXPECT_EQ(nav.pedidos.first().Oque, QStringLiteral("AtualizaFluxoEmails"));
    // The main window's count sees him.
    EXPECT_EQ(admin->count(TSQLUsuarios::Def(), QStringLiteral("Inativo=? and EmPausa=?"), {false, true})
                  .value_or(-1),
              1);

    // Back to the distribution.
    f.Pausa(bruno, false, [&](const TResultado& r) { res = r; });
    ASSERT_TRUE(f.Trabalhos().Espera());
    ASSERT_TRUE(res.Ok()) << res.Erro().toStdString();
    u = Le(bruno);
    EXPECT_FALSE(u->EmPausa);
    EXPECT_EQ(u->EmPausaPor, 0);
    EXPECT_EQ(double(u->EmPausaEm), 0.0);
    // Only the row number of the earlier index is reused; the cell is looked up again in the
    // model.
    EXPECT_EQ(f.Modelo().index(linha.row(), Grid_Status).data().toString(), QStringLiteral("Normal"));
    EXPECT_EQ(nav.pedidos.size(), 2);
}

TEST_F(FluxoEmailsTeste, PausingNeedsTheAlterRightOfTheScreenOnTheClientAndOnTheServer) {
    // The two groups differ under 10 in the third digit, 1010 against 1000, and only the first is
    // expected to be allowed. The second also has 1111 under 11, which must not count for this
    // screen.
    const qint64 altera = Grupo(QStringLiteral("<10@1010>"));
    const qint64 soVe = Grupo(QStringLiteral("<10@1000><11@1111>"));
    const qint64 bruno = Usuario(QStringLiteral("Bruno"));
    const qint64 inativo = Usuario(QStringLiteral("Ivo"), 0, true);
    const qint64 supervisor = Usuario(QStringLiteral("Sara"), altera);
    const qint64 agente2 = Usuario(QStringLiteral("Tiago"), soVe);

    // Counting requests shows where a refusal was made, which the result alone does not tell.
    FaultProxy proxy(s->porta);
    GravaCfgCliente(proxy.port());
    struct Caso {
        const char* nome;
        qint64 quem;
        bool forjaAdministrador; // the client believes it is an administrator; the server knows better
        qint64 alvo;
        bool pausa;
        // False when the client must refuse by itself without sending anything; true when the
        // request has to reach the server, whether it is accepted or refused there.
        bool pedeAoServidor;
    };
    for (const Caso& c : {Caso{"group with the alter right", supervisor, false, bruno, true, true},
                          Caso{"group that only sees the screen", agente2, false, bruno, false, false},
                          Caso{"forged administrator", agente2, true, bruno, false, true},
                          Caso{"inactive target", idAgente, false, inativo, false, true}}) {
        // Bruno is the target of three cases and the first leaves him paused. Without this reset,
        // the following refusals would find him still paused and fail.
        auto zera = Le(bruno);
        zera->EmPausa = false;
        zera->EmPausaPor = 0;
        zera->EmPausaEm = 0.0;
        ASSERT_TRUE(admin->update(*zera));
        auto a = Logado(c.quem);
        // Changed only in the client's memory and after the agent was created, so the client's own
        // check passes and the refusal has to come from the server.
        if (c.forjaAdministrador)
            a->sessao.UsuarioAtivo->Administrador = true;
        const int antes = proxy.requests();
        // Calls the function directly, without a board or background work, so the result is
        // available at once.
        TResultadoDe<TPausa> r = PausaUsuario(a->sessao, c.alvo, true);
        EXPECT_EQ(r.Ok(), c.pausa) << c.nome << ": " << r.Erro().toStdString();
        EXPECT_EQ(proxy.requests() - antes > 0, c.pedeAoServidor) << c.nome;
        // Read back from the database, so a refusal that had changed the row anyway would be
        // noticed.
        EXPECT_EQ(Le(c.alvo)->EmPausa, c.pausa) << c.nome;
        // A refusal must not look like a lost connection, which would send the user after the
        // wrong problem.
        if (!c.pausa)
            EXPECT_FALSE(r.SemConexao()) << c.nome;
        // The inactive target is left out because its caller is an administrator: that refusal is
        // about the target and not about missing permission.
        if (!c.pausa && c.alvo == bruno)
            EXPECT_EQ(r.Erro(), QStringLiteral("Seu usuário não tem permissão para pausar ou retomar a "
                                               "distribuição de e-mails!"))
                << c.nome;
    }
}

// Needs neither server nor database, hence a plain TEST without the fixture.
TEST(FluxoEmailsHoras, RepliesRoundToTheNearestHourHalfPastGoingUp) {
    struct Caso {
        QTime hora;
        QString balde;
    };
    const QDate d(2026, 12, 15);
    // The seconds do not round up on their own: 10:29:59 still belongs to 10:00. At 23:30 the date
    // moves along with the hour.
    for (const Caso& c : {Caso{QTime(10, 0), QStringLiteral("15/12/2026 10:00")},
                          Caso{QTime(10, 29), QStringLiteral("15/12/2026 10:00")},
                          Caso{QTime(10, 29, 59), QStringLiteral("15/12/2026 10:00")},
                          Caso{QTime(10, 30), QStringLiteral("15/12/2026 11:00")},
                          Caso{QTime(10, 59, 59), QStringLiteral("15/12/2026 11:00")},
                          Caso{QTime(23, 30), QStringLiteral("16/12/2026 00:00")}})
        EXPECT_EQ(HoraDaResposta(QDateTime(d, c.hora)), c.balde) << c.hora.toString().toStdString();
}

TEST_F(FluxoEmailsTeste, TheChartsCountTheAgentsRepliesOfThePeriodPerHourAndMailbox) {
    const qint64 suporte = CaixaComGrupo(QStringLiteral("Suporte"), QStringLiteral("A"));
    const qint64 vendas = CaixaComGrupo(QStringLiteral("Vendas"), QString());
    const qint64 bruno = Usuario(QStringLiteral("Bruno"));
    const QDate d(2026, 12, 15);
    // A reply here is an archived item of internal origin, sent at the given time.
    auto resposta = [&](qint64 quem, qint64 caixa, const QDateTime& quando) {
        ItemDe(quem, caixa, tilArquivo, quando, tioInterno);
    };
    // Buckets: 10:29 and 9:45 both go to 10:00, and 10:30 goes to 11:00. The reply at 23:59:59 on
    // the 16th rounds to 00:00 on the 17th, a label beyond the period although the reply lies
    // inside it.
    resposta(bruno, suporte, QDateTime(d, QTime(10, 29)));
    resposta(bruno, vendas, QDateTime(d, QTime(10, 30)));
    resposta(bruno, suporte, QDateTime(d, QTime(9, 45)));
    resposta(bruno, suporte, QDateTime(d.addDays(-1), QTime(0, 0)));      // the first day's start
    resposta(bruno, suporte, QDateTime(d.addDays(1), QTime(23, 59, 59))); // the last day's end
    resposta(bruno, suporte, QDateTime(d.addDays(2), QTime(0, 0)));       // after the period
    resposta(idAgente, suporte, QDateTime(d, QTime(10, 0)));              // another agent
    ItemDe(bruno, suporte, tilEntrada, QDateTime(d, QTime(10, 0)));       // a customer's message

    auto a = Logado(idAgente);
    TFluxoEmails f(a->sessao);
    TResultadoDe<TGraficosFluxo> g;
    // The period runs from the 14th to the 16th, and both days count in full.
    f.MontaGraficos(bruno, d.addDays(-1), d.addDays(1),
                    [&](const TResultadoDe<TGraficosFluxo>& r) { g = r; });
    ASSERT_TRUE(f.Trabalhos().Espera());
    ASSERT_TRUE(g.Ok()) << g.Erro().toStdString();
    // Eight items were written; the one after the period, the other agent's and the customer's
    // message drop out, leaving five.
    EXPECT_EQ(g.Valor().Total, 5);
    // The list opens with an empty label whose count is 0. After it come only the hours that have
    // replies, in time order, without slots for the hours between.
    EXPECT_EQ(g.Valor().Periodos,
              (QStringList{QString(), QStringLiteral("14/12/2026 00:00"), QStringLiteral("15/12/2026 10:00"),
                           QStringLiteral("15/12/2026 11:00"), QStringLiteral("17/12/2026 00:00")}));
    EXPECT_EQ(g.Valor().PorPeriodo, (QList<int>{0, 1, 2, 1, 1}));
    EXPECT_EQ(g.Valor().Caixas, (QStringList{QStringLiteral("A - Suporte"), QStringLiteral("Vendas")}));
    // Suporte has the replies of 10:29, 9:45, the 14th and the 16th; Vendas has the one of 10:30.
    // The sum is again 5.
    EXPECT_EQ(g.Valor().PorCaixa, (QList<int>{4, 1}));
    EXPECT_EQ(DicaPeriodo(g.Valor().Periodos.at(2), 2),
              QStringLiteral("Em 15/12/2026 10:00 foram respondidos 2 e-mails"));
    EXPECT_EQ(DicaCaixa(QStringLiteral("Vendas"), 1), QStringLiteral("1 e-mails enviados da caixa Vendas"));

    // A period without replies: only the empty first category.
    f.MontaGraficos(bruno, d.addDays(10), d.addDays(11),
                    [&](const TResultadoDe<TGraficosFluxo>& r) { g = r; });
    ASSERT_TRUE(f.Trabalhos().Espera());
    // g still holds the first result until the new callback replaces it, so the total of 0 below
    // also proves that the second answer arrived.
    ASSERT_TRUE(g.Ok());
    EXPECT_EQ(g.Valor().Total, 0);
    EXPECT_EQ(g.Valor().Periodos, QStringList{QString()});
    EXPECT_EQ(g.Valor().PorPeriodo, QList<int>{0});
    EXPECT_TRUE(g.Valor().Caixas.isEmpty());
}

TEST_F(FluxoEmailsTeste, AFailedLoadKeepsTheBoardAndSaysWhy) {
    const qint64 bruno = Usuario(QStringLiteral("Bruno"));
    auto a = Logado(idAgente);
    TFluxoEmails f(a->sessao);
    f.Carrega();
    ASSERT_TRUE(f.Trabalhos().Espera());
    // The three are the installation's administrator, ana and Bruno. The count is asserted first
    // so that the board is known to have something to lose.
    ASSERT_EQ(f.Modelo().rowCount(), 3); // with the installation's administrator
    // The server is stopped between the two loads, so the second one fails on a board that is
    // already filled.
    s->mata();
    TResultado res;
    f.Carrega([&](const TResultado& r) { res = r; });
    ASSERT_TRUE(f.Trabalhos().Espera(60000));
    EXPECT_FALSE(res.Ok());
    // Only the fixed beginning is compared; what follows it depends on how the connection failed.
    EXPECT_TRUE(res.Erro().startsWith(QStringLiteral("Não foi possível carregar o fluxo de e-mails: ")))
        << res.Erro().toStdString();
    EXPECT_EQ(f.Modelo().rowCount(), 3);
    // Beyond the number of rows, Bruno himself must still be found, so the old content was kept
    // and not replaced by other rows.
    EXPECT_TRUE(f.Modelo().IndiceUsuario(bruno).isValid());
}
