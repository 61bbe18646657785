// The main window's core without the window: which tiles show (registered screens, rights), the
// badges' counts against the real server and their texts, task reminders under clock jumps, the
// pending history writer while the server is down, the message dispatch and closing.
#include "client/cliente_teste.h"

#include "common/untSenhas.h"

#include "client/logic/untPrincipal_ClienteLogica.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbPalavrasDicionario.h"
#include "model/dbTarefas.h"
#include "model/dbTickets.h"

#include <QObject>

namespace {

// ---------------------------------------------------------------------------------------------
// Tile visibility

struct CasoBloco {
    const char* nome;
    bool administrador;
    // Read for agents alone: an administrator row leaves the session without a group, so its text
    // is empty.
    const char* direitos; // AcessaTelas of the user's group
    bool registrada;
    // Must be the ID of an entry in BlocosPrincipal(), otherwise the lookup in the test stops at
    // its assertion.
    int tela;
    bool visivel;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CasoBloco. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const CasoBloco& c, std::ostream* os) {
    *os << c.nome;
}

class VisibilidadeBloco : public ::testing::TestWithParam<CasoBloco> {};

TEST_P(VisibilidadeBloco, Table) {
    const CasoBloco& c = GetParam();
    TSessaoCliente sessao;
    sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
    sessao.UsuarioAtivo->Administrador = c.administrador;
    // For an administrator GrupoAcessoAtivo stays null, so these rows also require BlocoVisivel to
    // decide without a group.
    if (!c.administrador) {
        sessao.GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
        sessao.GrupoAcessoAtivo->AcessaTelas = QString::fromUtf8(c.direitos);
    }
    TRegistroTelas registro;
    if (c.registrada)
        registro.Registra(c.tela, [] { return new QObject; });
    const auto& blocos = BlocosPrincipal();
    auto it = std::find_if(blocos.begin(), blocos.end(), [&](const TDefBloco& b) { return b.ID == c.tela; });
    // Has to be fatal: the next line dereferences the iterator, which would be undefined at end().
    ASSERT_NE(it, blocos.end());
    EXPECT_EQ(BlocoVisivel(sessao, registro, *it), c.visivel);
}

// The rights text holds one block per screen, the ID before the @ and a row of digits after it.
// The first digit decides the tile: <8@1000> shows screen 8, while <8@0111> hides it although the
// other three are set. <8@10> starts with 1 but is too short and counts as no right. An
// unregistered screen is hidden whatever the rights say, even from an administrator. The last
// argument turns the row name into the test name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Casos, VisibilidadeBloco,
    ::testing::Values(CasoBloco{"AdminSeesARegisteredScreen", true, "", true, 8, true},
                      CasoBloco{"AdminNeverSeesAnUnregisteredScreen", true, "", false, 8, false},
                      CasoBloco{"AgentWithAccessRight", false, "<8@1000>", true, 8, true},
                      CasoBloco{"AgentWithoutAccessRightButOthers", false, "<8@0111>", true, 8, false},
                      CasoBloco{"AgentWithoutTheScreenBlock", false, "<7@1000>", true, 8, false},
                      CasoBloco{"AgentWithADamagedBlock", false, "<8@10>", true, 8, false},
                      CasoBloco{"AgentRightButUnregistered", false, "<8@1000>", false, 8, false},
                      CasoBloco{"AboutBoxNotYetPresent", true, "", false, 0, false}),
    [](const ::testing::TestParamInfo<CasoBloco>& i) { return std::string(i.param.nome); });

// Screen 11 has a description but no tile, so the two lists differ on purpose: adding a screen
// means deciding whether it belongs in BlocosPrincipal() as well as in DescricoesTelas().
TEST(BlocosPrincipal, EveryScreenHasItsTileAndTheRightsOnlyScreensHaveNone) {
    const QMap<int, QString> d = DescricoesTelas();
    EXPECT_EQ(d.size(), 18);
    EXPECT_EQ(d.value(11), QStringLiteral("Cadastro de Respostas Prontas"));
    EXPECT_EQ(d.value(13), QStringLiteral("Categorias de E-mails"));
    EXPECT_EQ(d.value(16), QStringLiteral("Gerenciar Corretor Ortográfico"));
    for (const TDefBloco& b : BlocosPrincipal())
        EXPECT_NE(b.ID, 11) << b.Nome.toStdString();
    TCoresPermitidas cores;
    // The gradient ends 15 higher in each channel and stops at 255: 0x10 gives 0x1F and 0x20 gives
    // 0x2F, but 0xF5 plus 0x0F would be 0x104 and is held at 0xFF.
    EXPECT_EQ(FimGradiente(QColor(0x10, 0x20, 0xF5)), QColor(0x1F, 0x2F, 0xFF));
    EXPECT_EQ(CorDoBloco(cores, TCorBloco::Vermelho), cores.Vermelho);
}

// ---------------------------------------------------------------------------------------------
// Badge texts

struct CasoTexto {
    const char* nome;
    // The text function under test; one table can serve all the badges because they share this
    // signature.
    std::function<TTextoContador(const TContadores&)> texto;
    TContadores contadores;
    const char* padrao;
    bool visivel;
    const char* superior;
    const char* inferior;
};

void PrintTo(const CasoTexto& c, std::ostream* os) {
    *os << c.nome;
}

class TextoContador : public ::testing::TestWithParam<CasoTexto> {};

// The four parts of the text are compared without stopping at the first difference, so one run
// shows everything that is wrong in a row. Parts a badge does not use are expected empty.
TEST_P(TextoContador, Table) {
    const CasoTexto& c = GetParam();
    const TTextoContador t = c.texto(c.contadores);
    EXPECT_EQ(t.Padrao, QString::fromUtf8(c.padrao));
    EXPECT_EQ(t.Visivel, c.visivel);
    EXPECT_EQ(t.SuperiorEsquerdo, QString::fromUtf8(c.superior));
    EXPECT_EQ(t.InferiorEsquerdo, QString::fromUtf8(c.inferior));
}

// Builds the counters inside an expression, so a table row names just the ones it changes and the
// rest keep their defaults.
TContadores Com(std::function<void(TContadores&)> f) {
    TContadores c;
    f(c);
    return c;
}

// A zero count hides the badge, empties both corner texts and leaves the title without a number.
// Counts of one and of several are separate rows because the Portuguese wording changes with them.
// The mailbox badge differs from the others: its title carries no number even when visible, and
// its lower text uses one form for both.
INSTANTIATE_TEST_SUITE_P(
    Casos, TextoContador,
    ::testing::Values(
        CasoTexto{"TasksNone", TextoTarefas, {}, "Tarefas", false, "", ""},
        CasoTexto{"TasksOneNew", TextoTarefas, Com([](TContadores& c) { c.TarefasNovas = 1; }), "Tarefas (1)",
                  true, "Você tem tarefas pendentes.", "1 nova"},
        CasoTexto{"TasksNewAndPostponed", TextoTarefas, Com([](TContadores& c) {
                      // The title shows the sum, 2 + 3 = 5, while the lower text keeps new and
                      // postponed apart, one per line.
                      c.TarefasNovas = 2;
                      c.TarefasAdiadas = 3;
                  }),
                  "Tarefas (5)", true, "Você tem tarefas pendentes.", "2 novas\n3 adiadas"},
        CasoTexto{"TasksOnePostponed", TextoTarefas, Com([](TContadores& c) { c.TarefasAdiadas = 1; }),
                  "Tarefas (1)", true, "Você tem tarefas pendentes.", "1 adiada"},
        CasoTexto{"PauseNone", TextoFluxoEmails, {}, "Fluxo de E-mails", false, "", ""},
        CasoTexto{"PauseOne", TextoFluxoEmails, Com([](TContadores& c) { c.UsuariosEmPausa = 1; }),
                  "Fluxo de E-mails (1)", true, "Atenção!\n\n1 Usuário foi colocado Em Pausa", ""},
        CasoTexto{"PauseTwo", TextoFluxoEmails, Com([](TContadores& c) { c.UsuariosEmPausa = 2; }),
                  "Fluxo de E-mails (2)", true, "Atenção!\n\n2 Usuários foram colocados Em Pausa", ""},
        CasoTexto{"FollowUpOne", TextoAcompanhamento, Com([](TContadores& c) { c.ClientesAcompanhados = 1; }),
                  "Acompanhamento de Clientes (1)", true, "", "1 cliente"},
        CasoTexto{"FollowUpMany", TextoAcompanhamento,
                  Com([](TContadores& c) { c.ClientesAcompanhados = 12; }), "Acompanhamento de Clientes (12)",
                  true, "", "12 clientes"},
        CasoTexto{"MailboxesWithoutAgents", TextoCaixasSemAtendente,
                  Com([](TContadores& c) { c.CaixasSemAtendente = 2; }), "Caixas", true,
                  "Existem caixas sem atendentes", "2 caixa(s)"},
        CasoTexto{"MailboxesAllServed", TextoCaixasSemAtendente, {}, "Caixas", false, "", ""},
        CasoTexto{"WordsOne", TextoDicionario, Com([](TContadores& c) { c.PalavrasPendentes = 1; }),
                  "Gerenciar Corretor Ortográfico (1)", true, "Existem palavras aguardando aprovação",
                  "1 palavra"},
        CasoTexto{"WordsNone", TextoDicionario, {}, "Gerenciar Corretor Ortográfico", false, "", ""}),
    [](const ::testing::TestParamInfo<CasoTexto>& i) { return std::string(i.param.nome); });

} // namespace

// ---------------------------------------------------------------------------------------------
// Against the server

TEST_F(ClienteTeste, BadgeCountsByCounts) {
    IniciaServidor();
    // Groups: A lists mailboxes 1 and 2 and has a user; B lists 2 and 3 and has none. Mailbox 4 is
    // in no group. So 3 and 4 have no agents (2 is served through A).
    QList<qint64> caixas;
    // The IDs are kept in order of insertion, so caixas[0] is mailbox 1; the group lists below are
    // built from these IDs and not from assumed numbers.
    for (int i = 0; i < 4; ++i) {
        TSQLCaixas c;
        c.Nome = QStringLiteral("Caixa %1").arg(i + 1);
        caixas << admin->add(c, true, false);
    }
    TSQLGruposAcesso ga, gb;
    ga.Nome = QStringLiteral("A");
    // Each ID stands between dots, so with IDs 1 and 2 the list reads .1.2. and an ID can be told
    // from a longer one containing the same digits.
    ga.AcessaCaixas = QStringLiteral(".%1.%2.").arg(caixas[0]).arg(caixas[1]);
    gb.Nome = QStringLiteral("B");
    gb.AcessaCaixas = QStringLiteral(".%1.%2.").arg(caixas[1]).arg(caixas[2]);
    // The ID is needed for the user created below: a group gives its mailboxes an agent only
    // through a user who belongs to it.
    const qint64 idA = admin->add(ga, true, false);
    ASSERT_GT(admin->add(gb, true, false), 0);
    const qint64 eu =
        CriaUsuario(QStringLiteral("CARLA"), GeraHashSenha(QStringLiteral("s")), false, int(idA));
    // Paused users: one active, one inactive (not counted).
    TSQLUsuarios p1, p2;
    p1.Login = QStringLiteral("P1");
    p1.EmPausa = true;
    p2.Login = QStringLiteral("P2");
    p2.EmPausa = true;
    p2.Inativo = true;
    admin->add(p1, true, false);
    admin->add(p2, true, false);
    // Two tasks with status 0 are the new ones and the one with status 2 is postponed; status 1
    // must enter neither count.
    for (int status : {0, 0, 2, 1}) {
        TSQLTarefas t;
        t.IDResponsavel = int(eu);
        t.Status = status;
        admin->add(t, true, false);
    }
    // A task for somebody else, which must stay out of CARLA's counts.
    TSQLTarefas outra;
    outra.IDResponsavel = int(eu) + 100;
    admin->add(outra, true, false);
    for (bool acompanhar : {true, true, false}) {
        TSQLClientes c;
        c.Acompanhar = acompanhar;
        admin->add(c, true, false);
    }
    int n = 0;
    // Three of the four words are not released, and these are the pending ones; the counter only
    // keeps the words distinct.
    for (bool liberada : {false, true, false, false}) {
        TSQLPalavrasDicionario w;
        w.Palavra = QStringLiteral("palavra%1").arg(++n);
        w.Liberada = liberada;
        admin->add(w, true, false);
    }
    auto a = NovoAgente(QStringLiteral("ATEND1"));
    // The session's user is set by hand with nothing but the ID, which is what ties the task
    // counts to CARLA.
    a->sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
    a->sessao.UsuarioAtivo->ID = eu;
    TContadores c;
    ContaTudo(a->sessao, c);
    EXPECT_EQ(c.TarefasNovas, 2);
    EXPECT_EQ(c.TarefasAdiadas, 1);
    EXPECT_EQ(c.UsuariosEmPausa, 1);
    EXPECT_EQ(c.ClientesAcompanhados, 2);
    EXPECT_EQ(c.CaixasSemAtendente, 2);
    EXPECT_EQ(c.PalavrasPendentes, 3);
}

TEST_F(ClienteTeste, RemindersCoverEachTaskOnceUnderClockJumps) {
    IniciaServidor();
    const qint64 eu = CriaUsuario(QStringLiteral("CARLA"), GeraHashSenha(QStringLiteral("s")));
    // Half a minute past ten on purpose: the window opens at the start of the minute, 10:00:00, so
    // the limit at -30 s differs from the moment of the first pass.
    const QDateTime base(QDate(2026, 12, 16), QTime(10, 0, 30));
    struct T {
        int segundos; // AvisarEm relative to base
        int status;
        bool avisar;
    };
    // Expected to fire are the tasks at 0, 20, 45, 100 and 600 s. The second one at 100 s has
    // status 1, the one at 130 s asks for no reminder, and the one at -60 s falls at 09:59:30,
    // before the window.
    const T tarefas[] = {{0, 0, true},   {20, 2, true},   {45, 0, true},  {100, 0, true},
                         {100, 1, true}, {130, 0, false}, {600, 0, true}, {-60, 0, true}};
    QMap<qint64, int> quando;
    for (const T& t : tarefas) {
        TSQLTarefas r;
        r.IDResponsavel = int(eu);
        r.Status = t.status;
        r.Avisar = t.avisar;
        r.AvisarEm = orm::toDayCount(base.addSecs(t.segundos));
        const qint64 id = admin->add(r, true, false);
        // Mirrors the rule under test and must change together with the table: not status 1,
        // reminder wanted, due no earlier than 10:00:00.
        if (t.status != 1 && t.avisar && t.segundos >= -30)
            quando.insert(id, t.segundos);
    }
    auto a = NovoAgente(QStringLiteral("ATEND1"));
    a->sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
    a->sessao.UsuarioAtivo->ID = eu;
    QDateTime agora = base;
    // The clock is read through a reference to agora, so assigning to agora moves the time for the
    // next pass; agora must outlive this object.
    TLembretesTarefas lembretes([&] { return agora; });
    QList<qint64> todos;
    // Passes at irregular moments: forward, back by two minutes, stalled, a jump of ten minutes.
    for (int s : {0, 25, 50, -70, -70, 20, 60, 110, 700}) {
        agora = base.addSecs(s);
        // IDs are collected with repetitions, so a task that fires twice makes the final lists
        // differ just as a missed one does.
        todos += lembretes.Passada(a->sessao);
    }
    // The task a minute before the window opened (10:00:00 minute starts at base - 30 s) is
    // outside it; every other pending task with a reminder fires exactly once.
    QList<qint64> esperados = quando.keys();
    std::sort(todos.begin(), todos.end());
    std::sort(esperados.begin(), esperados.end());
    EXPECT_EQ(todos, esperados);
}

TEST_F(ClienteTeste, HistoryEntriesLeaveTheQueueOnlyWhenWrittenAlsoWhileTheServerIsDown) {
    IniciaServidor();
    TSQLTickets ticket;
    const qint64 idTicket = admin->add(ticket, true, false);
    ASSERT_GT(idTicket, 0);
    auto a = NovoAgente(QStringLiteral("ATEND1"));
    TRegistroTelas telas;
    TPrincipalCliente principal(a->sessao, telas);
    // The queue is reached through a free function and a static count, not through principal, so
    // it is shared by the process: entries left behind would show up in later tests.
    AdicionaHistoricoEmails(int(idTicket), 11, thtCriou, QStringLiteral("um"), 0, 0, 0, 0);
    AdicionaHistoricoEmails(int(idTicket), 12, thtCriou, QStringLiteral("dois"), 0, 0, 0, 0);
    AdicionaHistoricoEmails(int(idTicket), 13, thtCriou, QStringLiteral("tres"), 0, 0, 0, 0);
    // One step writes one entry, which leaves two of the three pending.
    ASSERT_TRUE(principal.Historico().Passo(a->sessao)) << a->dm->PegaUltimoErro().toStdString();
    EXPECT_EQ(TGravadorHistorico::Pendentes(), 2);

    s->mata();
    principal.Historico().EsperaAposFalhaMs = 60000; // after a failure the 25 ms timer waits
    // A failed step must put nothing at risk: after five of them the same two entries are still
    // waiting.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(principal.Historico().Passo(a->sessao));
    EXPECT_EQ(TGravadorHistorico::Pendentes(), 2);
    // Closing while the server is down gives up at the time limit and keeps the entries.
    EXPECT_EQ(principal.Historico().Esvazia(a->sessao, 300), 2);

    ASSERT_TRUE(s->inicia()) << s->log().toStdString();
    principal.ChecaElo(); // the keep-alive finds the refused session and logs on again
    // The new logon runs as a job, so it has to finish before the steps below; otherwise a refusal
    // could come from the missing session and not from the waiting time.
    ASSERT_TRUE(principal.Trabalhos().Espera());
    // The 60000 ms set above have not passed, so the step declines although the server answers
    // again. Esvazia below does not observe this wait.
    EXPECT_FALSE(principal.Historico().Passo(a->sessao)); // still resting after the failure
    EXPECT_EQ(TGravadorHistorico::Pendentes(), 2);
    // Closing writes them at once.
    EXPECT_EQ(principal.Historico().Esvazia(a->sessao, 10000), 0);
    // The test's own connection went down with the server and has to be opened again before it can
    // read the table.
    ASSERT_TRUE(admin->connect());

    auto h =
        admin->select(TSQLTicketsHistorico::Def(), {QStringLiteral("ID_TicketItem"), QStringLiteral("Texto")},
                      QStringLiteral("ID_Ticket=?"), {idTicket});
    ASSERT_TRUE(h);
    QStringList textos;
    for (int r = 0; r < h->rowCount(); ++r)
        textos << h->value(r, h->columnIndex(u"Texto")).toString();
    // The query asks for no order, so the texts are sorted before comparing. Each must appear
    // exactly once: "um" was written before the server went down, the other two after it, and none
    // was lost or doubled.
    textos.sort();
    EXPECT_EQ(textos, (QStringList{QStringLiteral("dois"), QStringLiteral("tres"), QStringLiteral("um")}));
}

TEST_F(ClienteTeste, DispatchPassesOtherMessagesToTheMailViewAndClosingAsksFirst) {
    TSessaoCliente sessao;
    sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
    sessao.UsuarioAtivo->ID = 7;
    sessao.UsuarioAtivo->Administrador = true;
    sessao.NomeComputador = QStringLiteral("ATEND1");
    TRegistroTelas telas;
    // Receives what the registry delivers to screen 1, the e-mail view, through the second
    // function given to Registra.
    QStringList naTelaEmails;
    telas.Registra(
        1, [] { return new QObject; }, [&](QObject*, const QString& t) { naTelaEmails << t; });
    TPrincipalCliente principal(sessao, telas);
    QStringList tarefas;
    principal.AvisoNovaTarefa = [&](const QString& d) { tarefas << d; };
    const auto msg = [](const char* tipo, const char* valor, const char* destino) {
        return TMensagem{QString::fromUtf8(tipo),    QString::fromUtf8(valor),
                         QStringLiteral("0"),        QStringLiteral("1"),
                         QString::fromUtf8(destino), QStringLiteral("01/02/2026 10:00:00")}
            .ToString();
    };
    // Not in the form of a TMensagem; it must reach neither the task notice nor the e-mail view.
    principal.TrataMensagemInterna(QStringLiteral("PONG"));
    principal.TrataMensagemInterna(msg("NOVA_TAREFA", "Ligar ao cliente", "7"));
    // Addressed to user 8 while the session belongs to user 7, so it raises no task notice here
    // and goes on to the e-mail view as its first message.
    principal.TrataMensagemInterna(msg("NOVA_TAREFA", "De outro", "8"));
    // The value equals this session's NomeComputador, so the client must not log itself off; the
    // message is passed on and becomes the second one in the view.
    principal.TrataMensagemInterna(msg("DESLOGA_USUARIO", "ATEND1", "7")); // our own broadcast
    principal.TrataMensagemInterna(msg("NOVO_EMAIL", "55", "0"));
    EXPECT_EQ(tarefas, QStringList{QStringLiteral("Ligar ao cliente")});
    // Fatal because the checks below index into the list.
    ASSERT_EQ(naTelaEmails.size(), 3);
    EXPECT_TRUE(naTelaEmails[0].contains(QStringLiteral("De outro")));
    EXPECT_TRUE(naTelaEmails[2].contains(QStringLiteral("NOVO_EMAIL")));

    // Without the access right on the e-mail view, it is never created for a message.
    sessao.UsuarioAtivo->Administrador = false;
    sessao.GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
    // The block for screen 1 exists but its first digit is 0. The view opened earlier through
    // telas gets nothing more either, so the count stays at 3.
    sessao.GrupoAcessoAtivo->AcessaTelas = QStringLiteral("<1@0000>");
    principal.TrataMensagemInterna(msg("NOVO_EMAIL", "56", "0"));
    EXPECT_EQ(naTelaEmails.size(), 3);
    // A fresh registry is needed to prove that the view is not created: in telas screen 1 was
    // already opened by the earlier messages.
    TRegistroTelas outras;
    outras.Registra(
        1, [] { return new QObject; }, [&](QObject*, const QString& t) { naTelaEmails << t; });
    TPrincipalCliente semDireito(sessao, outras);
    semDireito.TrataMensagemInterna(msg("NOVO_EMAIL", "57", "0"));
    EXPECT_EQ(outras.Aberta(1), nullptr);
    EXPECT_EQ(naTelaEmails.size(), 3);

    ponte->responde = [](const QString&) { return IDNO; };
    EXPECT_FALSE(principal.ConfirmaFechamento());
    // The bridge records each text shown, so this also proves that none of the messages above
    // opened a dialog.
    EXPECT_EQ(ponte->textos, QStringList{QStringLiteral("Deseja fechar o Vexor Desk?")});
}
