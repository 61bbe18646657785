// The supervision core and the SPAM and trash core against the real server process: decisions
// (accept, reject with its history and event, cancel, a revoked right, a decision raced by a second
// supervisor), the panel and the agent's reminder; marking and unmarking SPAM (refusal when the
// customer has replies, the batch verb), purging the SPAM folder (black list, orphans, an item
// restored by another agent survives), moving marked items and emptying the trash.
#include "cliente_teste.h"

#include "client/email/logic/untSpamLixeiraLogica.h"
#include "client/email/logic/untSupervisaoLogica.h"
#include "common/untComInt_Comum.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbGruposAcesso.h"
#include "model/dbListaNegra.h"
#include "model/dbTickets.h"
#include "platform/rest/Client.h"
#include "platform/ui/message_box.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace ui;

namespace {

// ---------------------------------------------------------------------------------------------
// Black-list address

struct CasoEndereco {
    // Becomes the last part of the test's name, so it has to be unique in the suite and made of
    // letters and digits.
    const char* nome;
    const char* entrada;
    const char* saida;
};
// GoogleTest finds this function through the argument's type. Without it a case would be printed
// as raw bytes, here the values of three pointers.
void PrintTo(const CasoEndereco& c, std::ostream* os) {
    *os << c.nome;
}
std::string NomeEndereco(const ::testing::TestParamInfo<CasoEndereco>& i) {
    return i.param.nome;
}
class EnderecoListaNegraCasos : public ::testing::TestWithParam<CasoEndereco> {};

} // namespace

TEST_P(EnderecoListaNegraCasos, FirstBracketPairTrimmedLowerCase) {
    EXPECT_EQ(TSpamLixeira::EnderecoListaNegra(QString::fromUtf8(GetParam().entrada)),
              QString::fromUtf8(GetParam().saida));
}
INSTANTIATE_TEST_SUITE_P(
    Casos, EnderecoListaNegraCasos,
    ::testing::Values(CasoEndereco{"NomeEEndereco", "Maria Souza <Maria@Cliente.TEST>", "maria@cliente.test"},
                      CasoEndereco{"SemColchete", "  SPAM@Lixo.COM \t", "spam@lixo.com"},
                      CasoEndereco{"DoisPares", "a <B@x.com> c <d@y.com>", "b@x.com"},
                      CasoEndereco{"TextoDepois", "Nome <b@x.com> (via lista)", "b@x.com"},
                      CasoEndereco{"SemFechar", "Nome <b@x.com", "b@x.com"},
                      CasoEndereco{"SoAscii", "ÉLIO@X.COM", "Élio@x.com"}),
    NomeEndereco);

namespace {

// An event the core sent, with what the server held when it left.
struct EventoVisto {
    QString tipo, texto;
    // Stays -1 when no item is being observed or when reading it failed.
    int situacaoNoEnvio = -1;
};

// Common ground of both suites: a running server with one mailbox, a recorder for the events, and
// scripted answers to message boxes. The tests change and check rows through admin, apart from the
// sessions under test, so they see what the server holds and not what a session remembers.
class EmailAcoesTeste : public ClienteTeste {
protected:
    // The server has to be running before CriaCaixa, which stores the mailbox through it.
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        caixa = CriaCaixa();
        // The callback runs inside the sending call, on the sender's thread. Reading the item at
        // that moment shows whether the event left before or after the change reached the server.
        DefineCanalEventos([this](const QString& dica, const QString& texto) {
            EventoVisto e{dica, texto};
            // Zero switches the observation off. It also keeps the callback away from observador
            // until that connection has been created further down.
            if (idObservado > 0) {
                TSQLTicketsItem i;
                if (observador->retrieve(i, idObservado))
                    e.situacaoNoEnvio = i.SituacaoAuditoria;
            }
            // The lock is taken after the read, so no request to the server is made while holding
            // it.
            std::scoped_lock trava(travaEventos);
            eventos.push_back(e);
            return true;
        });
        // A connection of its own, so the read made during an event does not go through the one
        // the code under test is using.
        observador = s->cliente();
        ASSERT_TRUE(observador->connect());
        // Answers are looked up by the exact text of the question, and an unlisted text gets
        // IDYES. A key that differs by one character therefore counts as a Yes.
        ponte->responde = [this](const QString& t) { return respostas.value(t, IDYES); };
    }
    void TearDown() override {
        // The callback captures this fixture, so it is removed before the rest is torn down.
        DefineCanalEventos({});
        ClienteTeste::TearDown();
    }

    qint64 CriaCaixa() {
        TSQLCaixas c;
        c.Nome = QStringLiteral("Suporte");
        c.Grupo = QStringLiteral("Atendimento");
        c.Email = QStringLiteral("suporte@vexor.test");
        return admin->add(c, true, false);
    }
    // Logs a new user in and fills the session the way the cores expect it. With the default
    // arguments the user is an administrator without an access group.
    std::unique_ptr<Agente> Entra(const QString& login, TUsuarioAuditoria auditoria,
                                  bool administrador = true, int grupoAcesso = 0) {
        const qint64 id = CriaUsuario(login, QStringLiteral("x"), administrador, grupoAcesso);
        TSQLUsuarios u;
        admin->retrieve(u, id);
        // The supervision role is stored before UsuarioAtivo is loaded below, so session and
        // server agree at the start. Tests that need them to differ change the server afterwards.
        u.Auditoria = auditoria;
        admin->update(u);
        auto a = NovoAgente(login, login, QStringLiteral("x"));
        a->sessao.UsuarioAtivo = TSQLUsuarios::CriaEPopula(id);
        if (grupoAcesso > 0)
            a->sessao.GrupoAcessoAtivo = TSQLGruposAcesso::CriaEPopula(grupoAcesso);
        return a;
    }
    qint64 Cliente(const QString& nome) {
        TSQLClientes c;
        c.Nome = nome;
        return admin->add(c, true, false);
    }
    qint64 Ticket(qint64 cliente) {
        TSQLTickets t;
        t.ID_Caixa = int(caixa);
        t.ID_Cliente = int(cliente);
        // Tickets share this same protocol, so tests must tell them apart by ID.
        t.Protocolo = QStringLiteral("P");
        return admin->add(t, true, false);
    }
    // Returns the new row's ID. Fields that are not parameters, such as Status or Criado_Por, are
    // set by the tests in a second write.
    qint64 Item(qint64 ticket, qint64 cliente, TTicketItemLocalizacao loc, TTicketItemDefinicao def,
                int atendente = 0) {
        TSQLTicketsItem i;
        i.ID_Ticket = int(ticket);
        i.ID_Cliente = int(cliente);
        i.ID_Caixa = int(caixa);
        i.ID_Atendente = atendente;
        i.Localizacao = loc;
        i.Definicao = def;
        i.Assunto = QStringLiteral("Assunto");
        return admin->add(i, true, false);
    }
    // Reads the row anew at each call and does not tell whether it was found. Use Existe to check
    // for presence.
    std::unique_ptr<TSQLTicketsItem> Le(qint64 id) {
        auto i = std::make_unique<TSQLTicketsItem>();
        admin->retrieve(*i, id);
        return i;
    }
    // Stands for a change made elsewhere: it goes through admin, so the sessions and row lists
    // under test know nothing of it. A failing ASSERT leaves this helper but does not stop the
    // calling test.
    void Move(qint64 id, TTicketItemLocalizacao loc) {
        auto i = Le(id);
        i->Localizacao = loc;
        ASSERT_TRUE(admin->update(*i));
    }
    qint64 Conta(const orm::TableDef& t, const QString& where, const QVariantList& p) {
        // A failed request gives -1, so it cannot pass for the count of 0 that several tests
        // expect.
        return admin->count(t, where, p).value_or(-1);
    }
    // Returns a copy taken under the lock, so a test can go through it without holding the mutex.
    std::vector<EventoVisto> Eventos() {
        std::scoped_lock trava(travaEventos);
        return eventos;
    }
    static bool Existe(rest::Client& c, const orm::TableDef& t, qint64 id) {
        return c.count(t, QStringLiteral("ID=?"), {id}).value_or(-1) == 1;
    }

    qint64 caixa = 0;
    std::unique_ptr<rest::Client> observador;
    // ID of the item whose state is recorded with each event; 0 for none.
    qint64 idObservado = 0;
    std::mutex travaEventos;
    std::vector<EventoVisto> eventos;
    // Question text to button code. Tests that change an answer reset it when a later call needs
    // the default again.
    QHash<QString, int> respostas;
};

// ---------------------------------------------------------------------------------------------
// Supervision

class SupervisaoTeste : public EmailAcoesTeste {
protected:
    // Prepares an outgoing item of an audited agent that waits for a decision, and two supervisors
    // with sessions of their own so that they can compete for it.
    void SetUp() override {
        EmailAcoesTeste::SetUp();
        agente = Entra(QStringLiteral("ana"), uaEhAuditado);
        sup1 = Entra(QStringLiteral("sup1"), uaAuditor);
        sup2 = Entra(QStringLiteral("sup2"), uaAuditor);
        const qint64 c = Cliente(QStringLiteral("Maria"));
        ticket = Ticket(c);
        TSQLTicketsItem i;
        // The item is created first and read back, because its audit fields are not parameters of
        // Item. The agent's ID on the item is what lets RejeicaoPendente find a rejection for that
        // agent later.
        admin->retrieve(i, Item(ticket, c, tilSaida, tidNormal, int(agente->sessao.IDUsuario())));
        i.Status = tisAuditado;
        i.SituacaoAuditoria = tisaPendente;
        admin->update(i);
        item = i.ID;
        // Set once the item exists; from here on the recorder notes its audit state with each
        // event.
        idObservado = item;
    }
    std::unique_ptr<Agente> agente, sup1, sup2;
    qint64 ticket = 0, item = 0;
};

} // namespace

TEST_F(SupervisaoTeste, AcceptReleasesItemForSending) {
    // PedeMotivo is left unset here: accepting has to work without asking for a reason.
    TSupervisao s(sup1->sessao);
    int situacao = -1;
    // The third argument says whether the audit panel is visible. The last one receives the item's
    // resulting state; it starts at -1 so that an unwritten value is noticed.
    EXPECT_EQ(s.AuditaEmail(item, TDecisaoAuditoria::Aceitar, true, &situacao), TResultadoAuditoria::Feito);
    EXPECT_EQ(situacao, int(tisaLiberado));
    const auto pi = Le(item);
    const auto& i = *pi;
    EXPECT_EQ(i.SituacaoAuditoria, tisaLiberado);
    EXPECT_EQ(i.Status, tisNormal);
    EXPECT_EQ(i.Localizacao, tilSaida);
    // Accepting is silent: no event goes out, and the agent gets no reminder.
    EXPECT_TRUE(Eventos().empty());
    EXPECT_FALSE(TSupervisao::RejeicaoPendente(agente->sessao.IDUsuario()));
}

TEST_F(SupervisaoTeste, RejectWritesHistoryThenTellsTheAgent) {
    TSupervisao s(sup1->sessao);
    // The core asks for the reason through this callback. A text goes on with the rejection, while
    // an empty optional cancels it.
    s.PedeMotivo = [&](qint64 id, TTicketHistoricoTipo tipo) -> std::optional<QString> {
        EXPECT_EQ(id, item);
        EXPECT_EQ(tipo, thtRejeitouEmail);
        return QStringLiteral("Falta a saudação");
    };
    EXPECT_EQ(s.AuditaEmail(item, TDecisaoAuditoria::Rejeitar, true), TResultadoAuditoria::Feito);
    const auto pi = Le(item);
    const auto& i = *pi;
    EXPECT_EQ(i.SituacaoAuditoria, tisaRejeitado);
    EXPECT_EQ(i.Status, tisAuditado); // not sent
    // Exactly one history row must exist for the item, and column 0 of the result is taken as its
    // ID for the check of the link below.
    auto h = admin->select(TSQLTicketsHistorico::Def(), {}, QStringLiteral("ID_TicketItem=? and Tipo=?"),
                           {item, int(thtRejeitouEmail)});
    ASSERT_TRUE(h);
    ASSERT_EQ(h->rowCount(), 1);
    const qint64 idH = h->value(0, 0).toLongLong();
    // The history row also has to be linked to the ticket through the pivot table, with the ticket
    // as Source and the history as Dest.
    EXPECT_EQ(Conta(TSQLTicketsHistoricoPivot::Def(), QStringLiteral("Source=? and Dest=?"), {ticket, idH}),
              1);

    const auto ev = Eventos();
    // An ASSERT, since the lines below index the vector and would read past its end if no event
    // had come.
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].tipo, QStringLiteral("EMAIL_REJEITADO"));
    EXPECT_TRUE(ev[0].texto.contains(QStringLiteral("Falta a saudação")));
    // The event left after the commit: the server already held the rejection.
    EXPECT_EQ(ev[0].situacaoNoEnvio, int(tisaRejeitado));

    // The agent's reminder and panel.
    EXPECT_EQ(TSupervisao::RejeicaoPendente(agente->sessao.IDUsuario()), QStringLiteral("Falta a saudação"));
    TSupervisao doAgente(agente->sessao);
    // The status and audit state are passed in by the caller, while the header and the reason come
    // from the stored rejection.
    const auto p = doAgente.MostraPainelAuditoria(item, tisAuditado, tisaRejeitado, true);
    EXPECT_TRUE(p.Visivel);
    EXPECT_TRUE(p.AuditadoVisivel);
    EXPECT_FALSE(p.AuditorVisivel);
    // Just the start of the header and its final colon are compared; the part between them is left
    // open.
    EXPECT_TRUE(p.Cabecalho.startsWith(QStringLiteral("E-mail rejeitado por Agente sup1 em ")))
        << p.Cabecalho.toStdString();
    EXPECT_TRUE(p.Cabecalho.endsWith(u':'));
    EXPECT_EQ(p.Motivo, QStringLiteral("Falta a saudação"));
    // A pending item shows the agent nothing; the supervisor gets the buttons.
    EXPECT_FALSE(doAgente.MostraPainelAuditoria(item, tisAuditado, tisaPendente, true).Visivel);
    // The server already holds this item as rejected. The pending state passed as an argument
    // decides what is shown, so the same item serves for this case too.
    const auto ps = TSupervisao(sup2->sessao).MostraPainelAuditoria(item, tisAuditado, tisaPendente, true);
    EXPECT_TRUE(ps.Visivel && ps.AuditorVisivel);
    // With false as the last argument the panel stays hidden, even for a supervisor and a pending
    // item.
    EXPECT_FALSE(
        TSupervisao(sup2->sessao).MostraPainelAuditoria(item, tisAuditado, tisaPendente, false).Visivel);
}

TEST_F(SupervisaoTeste, CancelledReasonOrHiddenPanelChangesNothing) {
    TSupervisao s(sup1->sessao);
    // An empty optional is the answer of a supervisor who gave up typing the reason.
    s.PedeMotivo = [](qint64, TTicketHistoricoTipo) { return std::optional<QString>(); };
    EXPECT_EQ(s.AuditaEmail(item, TDecisaoAuditoria::Rejeitar, true), TResultadoAuditoria::Cancelado);
    // Accepting asks for nothing, so here it is the hidden panel (false) that cancels.
    EXPECT_EQ(s.AuditaEmail(item, TDecisaoAuditoria::Aceitar, false), TResultadoAuditoria::Cancelado);
    EXPECT_EQ(Le(item)->SituacaoAuditoria, tisaPendente);
    EXPECT_TRUE(Eventos().empty());
    // No history row may be left behind: the reason has to be known before anything is written.
    EXPECT_EQ(Conta(TSQLTicketsHistorico::Def(), QStringLiteral("ID_TicketItem=?"), {item}), 0);
}

TEST_F(SupervisaoTeste, RightRevokedOnTheServerIsRefused) {
    // The session still says auditor; the users register no longer does.
    TSQLUsuarios u;
    // The role is changed through admin and the session is left alone, so AuditaEmail can get
    // SemDireito here only by asking the server.
    admin->retrieve(u, sup1->sessao.IDUsuario());
    u.Auditoria = uaNenhum;
    admin->update(u);
    TSupervisao s(sup1->sessao);
    EXPECT_EQ(s.AuditaEmail(item, TDecisaoAuditoria::Aceitar, true), TResultadoAuditoria::SemDireito);
    EXPECT_EQ(Le(item)->SituacaoAuditoria, tisaPendente);
    // And an agent who is no supervisor at all.
    EXPECT_EQ(TSupervisao(agente->sessao).AuditaEmail(item, TDecisaoAuditoria::Aceitar, true),
              TResultadoAuditoria::SemDireito);
}

TEST_F(SupervisaoTeste, OfTwoDecisionsOneWins) {
    // Supervisor 2 is typing the reason when supervisor 1 accepts the same item.
    TSupervisao s1(sup1->sessao), s2(sup2->sessao);
    // Calling s1 from inside the question makes the race repeatable. s2 has already found the item
    // pending when s1's decision is stored, so the refusal must come from a second check after the
    // reason is given.
    s2.PedeMotivo = [&](qint64, TTicketHistoricoTipo) -> std::optional<QString> {
        EXPECT_EQ(s1.AuditaEmail(item, TDecisaoAuditoria::Aceitar, true), TResultadoAuditoria::Feito);
        return QStringLiteral("tarde demais");
    };
    int situacao = -1;
    EXPECT_EQ(s2.AuditaEmail(item, TDecisaoAuditoria::Rejeitar, true, &situacao),
              TResultadoAuditoria::JaSupervisionado);
    // The loser gets the state the winner left, tisaLiberado, and not the one it asked for.
    EXPECT_EQ(situacao, int(tisaLiberado));
    EXPECT_TRUE(ponte->textos.contains(QStringLiteral("Este e-mail já foi supervisionado!")));
    const auto pi = Le(item);
    const auto& i = *pi;
    EXPECT_EQ(i.SituacaoAuditoria, tisaLiberado);
    EXPECT_EQ(i.Status, tisNormal);
    // The losing rejection must leave no history, although its reason had already been typed.
    EXPECT_EQ(Conta(TSQLTicketsHistorico::Def(), QStringLiteral("ID_TicketItem=?"), {item}), 0);
    EXPECT_TRUE(Eventos().empty());
    // A later decision on the stale row is refused before any question.
    ponte->textos.clear();
    EXPECT_EQ(s1.AuditaEmail(item, TDecisaoAuditoria::Aceitar, true), TResultadoAuditoria::JaSupervisionado);
    // The list was cleared just before, so comparing it whole proves that this message alone was
    // shown.
    EXPECT_EQ(ponte->textos, QStringList{QStringLiteral("Este e-mail já foi supervisionado!")});
}

TEST_F(SupervisaoTeste, ConcurrentDecisionsFromTwoThreads) {
    // Both decide at once, each over its own connection: exactly one is applied.
    std::atomic<int> feitos{0}, recusados{0};
    // The core object is created inside the thread, with that agent's session, so the two threads
    // share no session. The reason is given without waiting, and only the rejection uses it.
    const auto decide = [&](Agente& a, TDecisaoAuditoria d) {
        TSupervisao s(a.sessao);
        s.PedeMotivo = [](qint64, TTicketHistoricoTipo) {
            return std::optional<QString>(QStringLiteral("não"));
        };
        const auto r = s.AuditaEmail(item, d, true);
        (r == TResultadoAuditoria::Feito ? feitos : recusados)++;
    };
    std::thread t1([&] { decide(*sup1, TDecisaoAuditoria::Aceitar); });
    std::thread t2([&] { decide(*sup2, TDecisaoAuditoria::Rejeitar); });
    // Both threads use locals of this test by reference, so they are joined before anything is
    // checked.
    t1.join();
    t2.join();
    EXPECT_EQ(feitos.load(), 1);
    EXPECT_EQ(recusados.load(), 1);
    const auto pi = Le(item);
    const auto& i = *pi;
    // Which thread wins is left open, so the history is checked against the final state: none
    // after an acceptance, one after a rejection.
    const qint64 historicos = Conta(TSQLTicketsHistorico::Def(), QStringLiteral("ID_TicketItem=?"), {item});
    if (i.SituacaoAuditoria == tisaLiberado)
        EXPECT_EQ(historicos, 0);
    else
        EXPECT_EQ(historicos, 1);
    EXPECT_NE(i.SituacaoAuditoria, tisaPendente);
}

// ---------------------------------------------------------------------------------------------
// SPAM and trash

namespace {

class SpamTeste : public EmailAcoesTeste {
protected:
    // Two agents let one change rows behind the other's list. Both enter as administrators, which
    // gives them the right to purge without an access group.
    void SetUp() override {
        EmailAcoesTeste::SetUp();
        a = Entra(QStringLiteral("ana"), uaNenhum);
        b = Entra(QStringLiteral("bia"), uaNenhum);
    }
    // Builds the row as a list on screen would hold it. The spam flag comes from the caller and is
    // not read from the item, so a test can make a row that disagrees with the server on purpose.
    TLinhaSpam Linha(qint64 id, const QString& email, bool spam) {
        const auto pi = Le(id);
        // The sender the server reads for the black list is the item's own.
        if (pi->Cliente != email) {
            // Creating the row may therefore write to the server. Tests that count requests have
            // to build their rows before they take the starting count.
            pi->Cliente = email;
            admin->update(*pi);
        }
        const auto& i = *pi;
        TLinhaSpam l;
        l.ID = id;
        l.IDTicket = i.ID_Ticket;
        l.Caixa = i.ID_Caixa;
        l.EmailParaResposta = email;
        l.Spam = spam;
        return l;
    }
    std::unique_ptr<Agente> a, b;
};

} // namespace

TEST_F(SpamTeste, MarkingRefusedWhenTheCustomerHasReplies) {
    const qint64 c = Cliente(QStringLiteral("Maria"));
    const qint64 t = Ticket(c);
    const qint64 recebido = Item(t, c, tilEntrada, tidNormal);
    TSQLTicketsItem resposta;
    admin->retrieve(resposta, Item(t, c, tilArquivo, tidNormal));
    // An item of the same customer created internally counts as a reply, and this is what makes
    // the marking below be refused.
    resposta.Criado_Por = tioInterno;
    admin->update(resposta);

    TSpamLixeira sl(a->sessao);
    TLinhaSpam l = Linha(recebido, QStringLiteral("Maria <maria@x.com>"), false);
    // The result is the mark the row ends up with, not success. False here means refused; in the
    // next test false is also what a successful unmarking returns.
    EXPECT_FALSE(sl.MarcaSPAM(l));
    // The message quotes the row's address as it stands, with the name and brackets and without
    // lower-casing.
    EXPECT_EQ(ponte->textos,
              QStringList{QStringLiteral("Existem respostas de e-mail para o endereço \"Maria "
                                         "<maria@x.com>\", não é possível marcá-lo como SPAM!")});
    EXPECT_EQ(Le(recebido)->Definicao, tidNormal);
    EXPECT_TRUE(Eventos().empty());
    EXPECT_EQ(Conta(TSQLTicketsHistorico::Def(), QStringLiteral("ID_TicketItem=?"), {recebido}), 0);
}

TEST_F(SpamTeste, MarkThenUnmarkFromTheSpamFolder) {
    const qint64 c = Cliente(QStringLiteral("Spammer"));
    const qint64 id = Item(Ticket(c), c, tilEntrada, tidNormal);
    TSpamLixeira sl(a->sessao);
    TLinhaSpam l = Linha(id, QStringLiteral("X <Spam@Lixo.com>"), false);
    // The call inverts the mark, so passing the same row again further down unmarks it.
    EXPECT_TRUE(sl.MarcaSPAM(l));
    EXPECT_EQ(Le(id)->Definicao, tidSPAM);
    EXPECT_EQ(Conta(TSQLTicketsHistorico::Def(), QStringLiteral("ID_TicketItem=? and Tipo=?"),
                    {id, int(thtMarcouSPAM)}),
              1);

    // In the SPAM folder, with the sender black-listed: unmarking brings it back to the inbox.
    Move(id, tilSPAM);
    TSQLListaNegra n;
    n.Email = QStringLiteral("spam@lixo.com");
    admin->add(n, true, false);
    EXPECT_FALSE(sl.MarcaSPAM(l));
    EXPECT_EQ(Le(id)->Definicao, tidNormal);
    EXPECT_EQ(Le(id)->Localizacao, tilEntrada);
    EXPECT_EQ(Conta(TSQLListaNegra::Def(), QStringLiteral("Email=?"), {QStringLiteral("spam@lixo.com")}), 0);
    EXPECT_EQ(Conta(TSQLTicketsHistorico::Def(), QStringLiteral("ID_TicketItem=? and Tipo=?"),
                    {id, int(thtDesmarcouSPAM)}),
              1);
    const auto ev = Eventos();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].tipo, QStringLiteral("MARCOU_SPAM"));
    // The event text carries the item's ID and its new mark: item 7 would give "7=1" when marked
    // and "7=0" when unmarked.
    EXPECT_TRUE(ev[0].texto.contains(QStringLiteral("%1=1").arg(id)));
    EXPECT_TRUE(ev[1].texto.contains(QStringLiteral("%1=0").arg(id)));
}

TEST_F(SpamTeste, BatchVerbAppliesToEverySelectedRow) {
    const qint64 c = Cliente(QStringLiteral("S"));
    const qint64 t = Ticket(c);
    const qint64 normal = Item(t, c, tilEntrada, tidNormal);
    const qint64 jaSpam = Item(t, c, tilEntrada, tidSPAM);
    TSpamLixeira sl(a->sessao);
    // The direction comes from the menu caption, shortcut included: "Marcar como SPAM [...]" leads
    // to the question with "marcar", and "Desmarcar" to the one with "desmarcar".
    const auto feitas = sl.MarcaSelecionados(
        {Linha(normal, QStringLiteral("s@x.com"), false), Linha(jaSpam, QStringLiteral("s@x.com"), true)},
        QStringLiteral("Marcar como SPAM [Ctrl + Shift + Del]"), false);
    EXPECT_TRUE(
        ponte->textos.contains(QStringLiteral("Deseja marcar todos os itens selecionados como SPAM ?")));
    // The row that was SPAM already is left out of the result, since nothing was done to it.
    ASSERT_EQ(feitas.size(), 1);
    EXPECT_EQ(feitas[0].ID, normal);
    EXPECT_EQ(Le(normal)->Definicao, tidSPAM);
    EXPECT_EQ(Le(jaSpam)->Definicao, tidSPAM); // not inverted back
    // Both items belong to this ticket, so a count of 1 shows that the skipped one got no history
    // entry.
    EXPECT_EQ(Conta(TSQLTicketsHistorico::Def(), QStringLiteral("ID_Ticket=?"), {t}), 1);

    // "Não" changes nothing.
    respostas[QStringLiteral("Deseja desmarcar todos os itens selecionados como SPAM ?")] = IDNO;
    // The rows are built anew with the mark they have by now. The key set above must equal the
    // question exactly, or the default Yes would unmark them.
    EXPECT_TRUE(sl.MarcaSelecionados({Linha(normal, QStringLiteral("s@x.com"), true),
                                      Linha(jaSpam, QStringLiteral("s@x.com"), true)},
                                     QStringLiteral("Desmarcar como SPAM"), false)
                    .isEmpty());
    EXPECT_EQ(Le(normal)->Definicao, tidSPAM);
}

// With the window's jobs: one request off the main thread; only Definicao and Localizacao change
// (the priority another agent set meanwhile stays); the refused row comes back with its message.
TEST_F(SpamTeste, MarkingRunsAsOneJobAndWritesOnlyItsFields) {
    const qint64 c = Cliente(QStringLiteral("S")), comResposta = Cliente(QStringLiteral("R"));
    const qint64 id = Item(Ticket(c), c, tilEntrada, tidNormal);
    // The refused item belongs to another customer, so that customer's reply does not block the
    // first row.
    const qint64 tr = Ticket(comResposta);
    const qint64 recusado = Item(tr, comResposta, tilEntrada, tidNormal);
    TSQLTicketsItem resposta;
    admin->retrieve(resposta, Item(tr, comResposta, tilArquivo, tidNormal));
    resposta.Criado_Por = tioInterno;
    admin->update(resposta);

    TSpamLixeira sl(a->sessao);
    // From this call on the work goes to a job, and the result comes through the callback instead
    // of the return value.
    sl.UsaTrabalhos();
    TSQLTicketsItem outro;
    ASSERT_TRUE(admin->retrieve(outro, id));
    // A save that also wrote other columns from default or older values would show up below as a
    // changed priority.
    outro.Prioridade = tipCritico;
    ASSERT_TRUE(admin->update(outro));
    QList<TLinhaSpam> aplicadas;
    const QList<TLinhaSpam> linhas{Linha(id, QStringLiteral("s@x.com"), false),
                                   Linha(recusado, QStringLiteral("r@x.com"), false)};
    // Taken after the rows are built, because Linha makes requests on this thread.
    const quint64 naJanela = rest::Client::requestsOnMainThread();
    // The returned list is empty because the job has not delivered yet; it does not mean that no
    // row was marked.
    EXPECT_TRUE(sl.MarcaSelecionados(linhas, QStringLiteral("Marcar como SPAM"), false,
                                     [&](const QList<TLinhaSpam>& Feitas) { aplicadas = Feitas; })
                    .isEmpty());
    // Waits for the job and its callback. Without it the checks would read aplicadas before it is
    // filled.
    ASSERT_TRUE(sl.Trabalhos()->Espera());
    // Has to come before the calls to Le, which make requests on this thread and would raise the
    // count.
    EXPECT_EQ(rest::Client::requestsOnMainThread(), naJanela);
    ASSERT_EQ(aplicadas.size(), 1);
    EXPECT_EQ(aplicadas[0].ID, id);
    EXPECT_TRUE(aplicadas[0].Spam);
    EXPECT_EQ(Le(id)->Definicao, tidSPAM);
    EXPECT_EQ(Le(id)->Prioridade, tipCritico);
    EXPECT_EQ(Le(recusado)->Definicao, tidNormal);
    EXPECT_TRUE(ponte->textos.contains(QStringLiteral(
        "Existem respostas de e-mail para o endereço \"r@x.com\", não é possível marcá-lo como SPAM!")));
}

TEST_F(SpamTeste, PurgeBlackListsDeletesOrphansAndSparesARestoredItem) {
    // Customer 1: one ticket with one SPAM item (all goes). Customer 2: a ticket with a SPAM item
    // and a normal one (ticket and customer stay). Customer 3: a SPAM item that agent B restores
    // while A's list is on screen (survives; its sender is not black-listed).
    const qint64 c1 = Cliente(QStringLiteral("C1")), c2 = Cliente(QStringLiteral("C2")),
                 c3 = Cliente(QStringLiteral("C3"));
    const qint64 t1 = Ticket(c1), t2 = Ticket(c2), t3 = Ticket(c3);
    const qint64 s1 = Item(t1, c1, tilSPAM, tidSPAM);
    const qint64 s2 = Item(t2, c2, tilSPAM, tidSPAM);
    const qint64 n2 = Item(t2, c2, tilEntrada, tidNormal);
    const qint64 s3 = Item(t3, c3, tilSPAM, tidSPAM);
    // The senders are written in three shapes: name with brackets and capitals, a trailing blank,
    // and plain. The black list is checked below for the normalised addresses.
    const QList<TLinhaSpam> linhas{Linha(s1, QStringLiteral("Um <UM@x.com>"), true),
                                   Linha(s2, QStringLiteral("dois@x.com "), true),
                                   Linha(s3, QStringLiteral("tres@x.com"), true)};
    // The restore works on a copy, so that A's list still shows the item as SPAM.
    TLinhaSpam restaurada = linhas[2];
    EXPECT_FALSE(TSpamLixeira(b->sessao).MarcaSPAM(restaurada));
    // Drops the event sent by the restore, so the count below covers the purge alone.
    eventos.clear();

    TSpamLixeira sl(a->sessao);
    const QList<qint64> apagados = sl.ApagaSPAMs(linhas);
    // Compared as sets, because the order of the deleted IDs does not matter.
    EXPECT_EQ(QSet<qint64>(apagados.begin(), apagados.end()), (QSet<qint64>{s1, s2}));
    EXPECT_FALSE(Existe(*admin, TSQLTicketsItem::Def(), s1));
    EXPECT_FALSE(Existe(*admin, TSQLTicketsItem::Def(), s2));
    EXPECT_TRUE(Existe(*admin, TSQLTicketsItem::Def(), n2));
    EXPECT_TRUE(Existe(*admin, TSQLTicketsItem::Def(), s3));
    EXPECT_EQ(Le(s3)->Localizacao, tilEntrada);
    // The purge took the only item of this ticket, so the ticket goes, and then the customer, left
    // without tickets.
    EXPECT_FALSE(Existe(*admin, TSQLTickets::Def(), t1));
    EXPECT_FALSE(Existe(*admin, TSQLClientes::Def(), c1));
    // The normal item n2 keeps its ticket, and through it the customer.
    EXPECT_TRUE(Existe(*admin, TSQLTickets::Def(), t2));
    EXPECT_TRUE(Existe(*admin, TSQLClientes::Def(), c2));
    EXPECT_TRUE(Existe(*admin, TSQLTickets::Def(), t3));
    EXPECT_EQ(Conta(TSQLListaNegra::Def(), QStringLiteral("Email=?"), {QStringLiteral("um@x.com")}), 1);
    EXPECT_EQ(Conta(TSQLListaNegra::Def(), QStringLiteral("Email=?"), {QStringLiteral("dois@x.com")}), 1);
    EXPECT_EQ(Conta(TSQLListaNegra::Def(), QStringLiteral("Email=?"), {QStringLiteral("tres@x.com")}), 0);
    const auto ev = Eventos();
    // Two items were deleted but one event is sent: it covers the purge as a whole.
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].tipo, QStringLiteral("LIMPOU_PASTA_SPAM"));

    // A second purge of the same sender adds no second black-list row.
    const qint64 s4 = Item(t2, c2, tilSPAM, tidSPAM);
    sl.ApagaSPAMs({Linha(s4, QStringLiteral("DOIS@x.com"), true)});
    EXPECT_EQ(Conta(TSQLListaNegra::Def(), QStringLiteral("Email=?"), {QStringLiteral("dois@x.com")}), 1);
}

TEST_F(SpamTeste, PurgeAndEmptyNeedTheRight) {
    TSQLGruposAcesso g;
    g.Nome = QStringLiteral("Sem limpeza");
    // Mailbox IDs are stored between dots, so mailbox 5 gives ".5.".
    g.AcessaCaixas = QStringLiteral(".%1.").arg(caixa);
    const qint64 idGrupo = admin->add(g, true, false);
    // Not an administrator, so the rights come from the group, whose two cleaning rights have not
    // been granted yet.
    auto semDireito = Entra(QStringLiteral("caio"), uaNenhum, false, int(idGrupo));
    const qint64 c = Cliente(QStringLiteral("C"));
    const qint64 t = Ticket(c);
    const qint64 spam = Item(t, c, tilSPAM, tidSPAM);
    const qint64 lixo = Item(t, c, tilLixeira, tidNormal);
    TSpamLixeira sl(semDireito->sessao);
    // An empty result is how the refusal reaches the caller; the checks further down confirm that
    // both items are still there.
    EXPECT_TRUE(sl.ApagaSPAMs({Linha(spam, QStringLiteral("c@x.com"), true)}).isEmpty());
    EXPECT_TRUE(ponte->textos.contains(
        QStringLiteral("Seu usuário não tem permissão para limpar a Caixa de SPAMs!!")));
    EXPECT_TRUE(sl.LimpaLixeira({lixo}).isEmpty());
    EXPECT_TRUE(Existe(*admin, TSQLTicketsItem::Def(), spam));
    EXPECT_TRUE(Existe(*admin, TSQLTicketsItem::Def(), lixo));

    // The group's rights, read at the time of the action.
    admin->retrieve(g, idGrupo);
    // Neither the session nor sl is renewed after this change. The calls below succeed because the
    // group is read again on the server.
    g.Emails_PodeLimparSPAM = true;
    g.Emails_PodeLimparLixeira = true;
    admin->update(g);
    EXPECT_EQ(sl.ApagaSPAMs({Linha(spam, QStringLiteral("c@x.com"), true)}), QList<qint64>{spam});
    EXPECT_EQ(sl.LimpaLixeira({lixo}), QList<qint64>{lixo});
}

TEST_F(SpamTeste, MovingMarkedRowsToTheSpamFolder) {
    const qint64 c = Cliente(QStringLiteral("C"));
    const qint64 t = Ticket(c);
    const qint64 marcado = Item(t, c, tilEntrada, tidSPAM);
    const qint64 normal = Item(t, c, tilEntrada, tidNormal);
    const qint64 desmarcadoPorOutro = Item(t, c, tilEntrada, tidNormal);
    TLinhaSpam apagada;
    // An ID that no row has, flagged as deleted: the row has to leave the list although there is
    // nothing to move.
    apagada.ID = 999999;
    apagada.Spam = true;
    apagada.Apagado = true;
    // Four cases: marked in both places, marked in neither, marked on screen but normal on the
    // server, and already deleted. The first and the last leave the list.
    QList<TLinhaSpam> todas{Linha(marcado, {}, true), Linha(normal, {}, false),
                            Linha(desmarcadoPorOutro, {}, true), apagada};
    const auto saem = TSpamLixeira(a->sessao).MoveSPAMs(todas);
    EXPECT_EQ(QSet<qint64>(saem.begin(), saem.end()), (QSet<qint64>{marcado, 999999}));
    EXPECT_EQ(Le(marcado)->Localizacao, tilSPAM);
    EXPECT_EQ(Le(normal)->Localizacao, tilEntrada);
    // The server's mark decides: the row says SPAM, but the item is tidNormal there and stays in
    // the inbox.
    EXPECT_EQ(Le(desmarcadoPorOutro)->Localizacao, tilEntrada);
    const auto ev = Eventos();
    // One event stands for the whole move, not one per row.
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].tipo, QStringLiteral("APAGOU_SPAM"));

    // With the window's jobs: one request off the main thread, the rows that leave by Aplica.
    const qint64 outro = Item(t, c, tilEntrada, tidSPAM);
    const QList<TLinhaSpam> linhas{Linha(outro, {}, true), Linha(normal, {}, false)};
    TSpamLixeira sl(a->sessao);
    sl.UsaTrabalhos();
    QList<qint64> aplicadas;
    // Taken after Item and Linha, whose requests run on this thread.
    const quint64 naJanela = rest::Client::requestsOnMainThread();
    // The callback receives the IDs that leave the list; the direct return value stays empty in
    // this mode.
    EXPECT_TRUE(sl.MoveSPAMs(linhas, [&](const QList<qint64>& Saem) { aplicadas = Saem; }).isEmpty());
    // The list and the stored location are settled once this wait returns.
    ASSERT_TRUE(sl.Trabalhos()->Espera());
    EXPECT_EQ(rest::Client::requestsOnMainThread(), naJanela);
    EXPECT_EQ(aplicadas, QList<qint64>{outro});
    EXPECT_EQ(Le(outro)->Localizacao, tilSPAM);
}

TEST_F(SpamTeste, EmptyingTheTrashSparesRestoredItemsAndAsksNothingWhenEmpty) {
    TSpamLixeira sl(a->sessao);
    // An empty list ends the call before the question, so no message box appears.
    EXPECT_TRUE(sl.LimpaLixeira({}).isEmpty());
    EXPECT_TRUE(ponte->textos.isEmpty());

    const qint64 c = Cliente(QStringLiteral("C"));
    const qint64 t = Ticket(c);
    const qint64 l1 = Item(t, c, tilLixeira, tidNormal);
    const qint64 l2 = Item(t, c, tilLixeira, tidNormal);
    // Agent B restores l2 after A's trash list was read.
    Move(l2, tilEntrada);

    // With No as the answer both items must stay, including l1, which is still in the trash.
    respostas[QStringLiteral("Deseja apagar todos os itens da Lixeira ?")] = IDNO;
    EXPECT_TRUE(sl.LimpaLixeira({l1, l2}).isEmpty());
    EXPECT_TRUE(Existe(*admin, TSQLTicketsItem::Def(), l1));
    respostas.clear();
    // With the answers cleared the question gets Yes again. l2 is still in the list passed, but
    // its location on the server is the inbox, so l1 alone is deleted.
    EXPECT_EQ(sl.LimpaLixeira({l1, l2}), QList<qint64>{l1});
    EXPECT_FALSE(Existe(*admin, TSQLTicketsItem::Def(), l1));
    EXPECT_TRUE(Existe(*admin, TSQLTicketsItem::Def(), l2));
    const auto ev = Eventos();
    // Three calls were made and one event came: neither the empty list nor the refused question
    // sends anything.
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].tipo, QStringLiteral("LIMPOU_LIXEIRA"));
}
