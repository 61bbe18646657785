// The e-mail view's item actions against the real server process: closing cases (whole or not at
// all when the server is lost mid-way), deleting and restoring per folder (the outbox reply with
// and without a parent, drafts back to the drafts, the right read when the action runs),
// designation seen by a second agent's view only once saved, priority over every selected row,
// categories, "Enviar Agora" and following a customer.
#include "client/cliente_teste.h"

#include "client/email/logic/untAcoesEmailLogica.h"
#include "client/email/logic/untEmailsLogica.h"
#include "common/untComInt_Comum.h"
#include "common/untFuncoesSQL.h"
#include "model/dbCaixas.h"
#include "model/dbCategorias.h"
#include "model/dbClientes.h"
#include "model/dbGruposAcesso.h"
#include "model/dbTickets.h"
#include "platform/ui/message_box.h"
#include "support/fault_proxy.h"

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

using namespace ui;

namespace {

// The item as another program read it.
struct ItemVisto {
    int Localizacao = -1, Status = -1, ID_Caixa = 0, ID_Atendente = 0;
};
// An event the core sent, with the item as another program read it at that moment.
struct EventoVisto {
    TMensagem m;
    // Empty when the event's value gave no positive ID or the observer could not read the item.
    // Tests assert that it is set before they look inside.
    std::optional<ItemVisto> itemNoEnvio;
};

// Runs each action against a real server and looks at it from three sides. `admin` creates the
// rows and reads back what was stored, `observador` reads an item at the moment an event about it
// is sent, and `ponte` records the messages shown and answers questions with `resposta`. The
// helpers fill in the mailbox and customer made in SetUp, so a test names only what matters to it.
class AcoesEmailTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        // The event hook reads through its own connection, so it sees what the server has stored
        // and not what the acting session holds in memory.
        observador = s->cliente();
        ASSERT_TRUE(observador->connect());
        DefineCanalEventos([this](const QString&, const QString& texto) {
            EventoVisto e;
            e.m.FromString(texto);
            TSQLTicketsItem i;
            // Two forms of value are understood. "ID=57;CaixaAtual=3;" is cut at the first
            // semicolon to "ID=57", and dropping three characters leaves 57. Other values are
            // converted whole, and text that is not a number gives 0, which skips the read below.
            const qint64 id = e.m.Valor.startsWith(QStringLiteral("ID="))
                                  ? e.m.Valor.section(u';', 0, 0).mid(3).toLongLong()
                                  : e.m.Valor.toLongLong();
            if (id > 0 && observador->retrieve(i, id))
                e.itemNoEnvio = ItemVisto{int(i.Localizacao), int(i.Status), i.ID_Caixa, i.ID_Atendente};
            {
                // The lock covers only the insertion. It is released before AoEvento runs, because
                // this mutex is not recursive and a callback that called Eventos() would otherwise
                // block on itself.
                std::scoped_lock trava(travaEventos);
                eventos.push_back(e);
            }
            // Runs after the event is recorded and the item was read, so whatever the callback
            // does cannot alter itemNoEnvio. Tests that need no relay leave it empty.
            if (AoEvento)
                AoEvento(texto);
            return true;
        });
        // The lambda reads `resposta` at each question, so a test changes the person's answer
        // between two actions just by assigning the field.
        ponte->responde = [this](const QString&) { return resposta; };
        caixa = Caixa(QStringLiteral("Suporte"));
        cliente = Cliente(QStringLiteral("Maria"));
    }
    void TearDown() override {
        // The hook captures this fixture. It is removed before the base class tears down, so that
        // a late event does not run on members that are about to go away.
        DefineCanalEventos({});
        ClienteTeste::TearDown();
    }

    qint64 Caixa(const QString& nome) {
        TSQLCaixas c;
        c.Nome = nome;
        c.Grupo = QStringLiteral("Atendimento");
        return admin->add(c, true, false);
    }
    qint64 Cliente(const QString& nome) {
        TSQLClientes c;
        c.Nome = nome;
        return admin->add(c, true, false);
    }
    // Passing 0 as mailbox means the default one, and 0 as agent leaves the ticket with nobody.
    // The counter gives each ticket of a test its own protocol: "{26A.1}", then "{26A.2}".
    qint64 Ticket(qint64 naCaixa = 0, qint64 atendente = 0) {
        TSQLTickets t;
        t.Tipo = ttEmail;
        t.ID_Caixa = int(naCaixa ? naCaixa : caixa);
        t.ID_Cliente = int(cliente);
        t.ID_Atendente = int(atendente);
        t.Protocolo = QStringLiteral("{26A.%1}").arg(++protocolos);
        return admin->add(t, true, false);
    }
    // Zero for `pai` means the item answers no other, and zero for `naCaixa` takes the default
    // mailbox. The item's protocol is built from the ticket's row ID, the same number that Linha()
    // uses without the braces.
    qint64 Item(qint64 ticket, TTicketItemLocalizacao loc, TTicketItemDefinicao def = tidNormal, int pai = 0,
                qint64 atendente = 0, qint64 naCaixa = 0) {
        TSQLTicketsItem i;
        i.ID_Ticket = int(ticket);
        i.ID_Cliente = int(cliente);
        i.ID_Caixa = int(naCaixa ? naCaixa : caixa);
        i.ID_Atendente = int(atendente);
        i.Localizacao = loc;
        i.Definicao = def;
        i.TicketItem_Pai = pai;
        i.Assunto = QStringLiteral("Assunto");
        i.Cliente = QStringLiteral("Maria <maria@cliente.test>");
        i.SetProtocolo(QStringLiteral("{26A.%1}").arg(ticket));
        i.SetPath_Ano(QStringLiteral("2026"));
        i.SetPath_Mes(QStringLiteral("Dezembro"));
        return admin->add(i, true, false);
    }
    // Returns null when the item cannot be read or the record came back with another ID. The
    // deletion tests rely on that null; callers that dereference the result directly must pass an
    // item they expect to exist.
    std::unique_ptr<TSQLTicketsItem> Le(qint64 id) {
        auto i = std::make_unique<TSQLTicketsItem>();
        if (!admin->retrieve(*i, id) || i->ID != id)
            return nullptr;
        return i;
    }
    // The row of the list for an item, as the view fills it (the fields the actions use).
    TLinhaEmail Linha(qint64 id) {
        const auto i = Le(id);
        TLinhaEmail l;
        // An item that is gone gives a default row instead of a crash, so a test that deletes an
        // item must build its rows beforehand if it wants the real IDs in them.
        if (!i)
            return l;
        l.ID = id;
        l.IDTicket = i->ID_Ticket;
        l.IDCaixa = i->ID_Caixa;
        l.IDAtendente = i->ID_Atendente;
        l.Protocolo = QStringLiteral("26A.%1").arg(i->ID_Ticket);
        l.Prioridade = i->Prioridade;
        l.Status = i->Status;
        return l;
    }
    QList<TLinhaEmail> Linhas(const QList<qint64>& ids) {
        QList<TLinhaEmail> r;
        for (qint64 id : ids)
            r << Linha(id);
        return r;
    }
    // History rows of a kind for an item, and how many of them are linked to their ticket.
    qint64 Historicos(qint64 item, TTicketHistoricoTipo tipo) {
        // A failed count becomes -1, so that it can never be taken for the valid answer of zero
        // rows.
        return admin
            ->count(TSQLTicketsHistorico::Def(), QStringLiteral("ID_TicketItem=? and Tipo=?"),
                    {item, int(tipo)})
            .value_or(-1);
    }
    // Reads the ID and the ticket of each matching history row, then counts the pivot rows going
    // from that ticket (column 1, Source) to that history row (column 0, Dest). It adds up links,
    // not linked rows: a missing link makes the total smaller than Historicos() and a duplicated
    // one makes it larger.
    qint64 HistoricosLigados(qint64 item, TTicketHistoricoTipo tipo) {
        auto h =
            admin->select(TSQLTicketsHistorico::Def(), {QStringLiteral("ID"), QStringLiteral("ID_Ticket")},
                          QStringLiteral("ID_TicketItem=? and Tipo=?"), {item, int(tipo)});
        if (!h)
            return -1;
        qint64 ligados = 0;
        for (int r = 0; r < h->rowCount(); ++r)
            ligados += admin
                           ->count(TSQLTicketsHistoricoPivot::Def(), QStringLiteral("Source=? and Dest=?"),
                                   {h->value(r, 1), h->value(r, 0)})
                           .value_or(0);
        return ligados;
    }
    // Creates the user on the server, opens an agent for it and loads the user record into the
    // session. The access group is loaded only when one is given. From then on the session holds
    // copies, so a later change made through `admin` does not show up in them by itself.
    std::unique_ptr<Agente> Entra(const QString& login, bool administrador = true, qint64 grupo = 0) {
        const qint64 id = CriaUsuario(login, QStringLiteral("x"), administrador, int(grupo));
        auto a = NovoAgente(login, login, QStringLiteral("x"));
        a->sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
        // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used
        // in a function that returns one.
        EXPECT_TRUE(admin->retrieve(*a->sessao.UsuarioAtivo, id));
        if (grupo > 0) {
            a->sessao.GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
            EXPECT_TRUE(admin->retrieve(*a->sessao.GrupoAcessoAtivo, grupo));
        }
        return a;
    }
    // Builds a group limited to the default mailbox, whose ID is written between dots: mailbox 7
    // gives ".7.". Screen rights come as the text the caller passes, while the right to designate
    // is a separate flag that is off by default.
    qint64 Grupo(const QString& telas, bool designa = false) {
        TSQLGruposAcesso g;
        g.Nome = QStringLiteral("G%1").arg(++grupos);
        g.AcessaCaixas = QStringLiteral(".%1.").arg(caixa);
        g.AcessaTelas = telas;
        g.Emails_PodeDesignar = designa;
        return admin->add(g, true, false);
    }
    // Copies the matching events under the lock, in the order they were sent, so the caller can go
    // through them while others are still arriving. The type must match exactly.
    std::vector<EventoVisto> Eventos(const QString& tipo) {
        std::scoped_lock trava(travaEventos);
        std::vector<EventoVisto> r;
        for (const EventoVisto& e : eventos)
            if (e.m.Tipo == tipo)
                r.push_back(e);
        return r;
    }

    std::unique_ptr<rest::Client> observador;
    std::function<void(const QString&)> AoEvento;
    std::mutex travaEventos;
    std::vector<EventoVisto> eventos;
    int resposta = IDYES;
    qint64 caixa = 0, cliente = 0;
    int protocolos = 0, grupos = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Fechar Caso

TEST_F(AcoesEmailTeste, ClosingArchivesEverySelectedItemWithItsLinkedHistoryAndNoLeavesAll) {
    auto a = Entra(QStringLiteral("ana"));
    const qint64 t = Ticket();
    const QList<qint64> itens{Item(t, tilEntrada), Item(t, tilEntrada)};
    // Belongs to the same ticket but is not selected. It must stay in the inbox, which shows that
    // closing works on the chosen items and not on the whole ticket.
    const qint64 fora = Item(t, tilEntrada);
    TAcoesEmail acoes(a->sessao);

    // The refusal runs first on the same items, so the later success also shows that a "no" leaves
    // nothing behind that would block a second attempt.
    resposta = IDNO;
    EXPECT_FALSE(acoes.FechaCasos(Linhas(itens)).Feito);
    EXPECT_EQ(Le(itens[0])->Localizacao, tilEntrada);
    EXPECT_EQ(ponte->textos.last(),
              QStringLiteral("Deseja realmente dar este(s) caso(s) como encerrado(s)?"));

    resposta = IDYES;
    const TResultadoAcaoEmail r = acoes.FechaCasos(Linhas(itens));
    EXPECT_TRUE(r.Feito);
    // Compared as sets, since the order in which the rows leave the list does not matter.
    EXPECT_EQ(QSet<qint64>(r.Saem.begin(), r.Saem.end()), QSet<qint64>(itens.begin(), itens.end()));
    for (qint64 id : itens) {
        EXPECT_EQ(Le(id)->Localizacao, tilArquivo);
        EXPECT_TRUE(Le(id)->FechadoManualmente);
        EXPECT_EQ(Historicos(id, thtFechouCaso), 1);
        EXPECT_EQ(HistoricosLigados(id, thtFechouCaso), 1);
    }
    EXPECT_EQ(Le(fora)->Localizacao, tilEntrada);
}

namespace {

// Closing goes to the server as one request (the items' two fields, the history rows and their
// links in one batch); where that request is lost decides whether the cases end up closed, never a
// part of them.
struct CasoQueda {
    const char* nome;
    FaultProxy::Act acao;
    // What the server holds afterwards, not what the agent is told: the agent gets a failure in
    // all three cases.
    bool fechados;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const CasoQueda& c, std::ostream* os) {
    *os << c.nome;
}
// The name becomes part of the test's name, so each case needs a unique one made of letters and
// digits, without spaces.
std::string NomeQueda(const ::testing::TestParamInfo<CasoQueda>& i) {
    return i.param.nome;
}

class FechaCasoQueda : public AcoesEmailTeste, public ::testing::WithParamInterface<CasoQueda> {};

} // namespace

TEST_P(FechaCasoQueda, ClosingIsOneRequestThatStaysWholeWhenTheServerIsLost) {
    constexpr int N = 3;
    FaultProxy proxy(s->porta);
    // The proxy's port is written before the agent is created, so the agent's requests are the
    // ones that go through it. The checks at the end read through `admin`, which must not depend
    // on the proxy, because the faults scripted below would hit those reads too.
    GravaCfgCliente(proxy.port());
    auto a = Entra(QStringLiteral("ana"));
    TAcoesEmail acoes(a->sessao);
    const qint64 t = Ticket();
    // A first close warms the name caches and counts the requests of one close of N items.
    QList<qint64> ensaio, itens;
    for (int i = 0; i < N; ++i) {
        ensaio << Item(t, tilEntrada);
        itens << Item(t, tilEntrada);
    }
    // Done before the counter is read, so that looking up the user's name is not counted as part
    // of the close.
    NomeUsuario(a->sessao.IDUsuario());
    const int antes = proxy.requests();
    ASSERT_TRUE(acoes.FechaCasos(Linhas(ensaio)).Feito);
    // The rest of the test depends on this. If a close took two requests, the scripted fault would
    // hit only the first of them, and the final state would say nothing about the whole operation.
    ASSERT_EQ(proxy.requests() - antes, 1);

    std::vector<FaultProxy::Act> roteiro{GetParam().acao};
    // The fault under test comes first and 40 dropped connections follow, 41 entries in all. A
    // retry or a follow-up request by the client therefore fails as well and cannot turn the loss
    // into a success.
    roteiro.resize(roteiro.size() + 40, FaultProxy::Act::CloseBeforeRead);
    for (FaultProxy::Act ato : roteiro)
        proxy.script({ato});
    const TResultadoAcaoEmail r = acoes.FechaCasos(Linhas(itens));
    // Expected even when the batch was executed: with the answer lost, the client cannot know that
    // the cases were closed, so it reports a failure and keeps the rows.
    EXPECT_FALSE(r.Feito);
    EXPECT_TRUE(r.Saem.isEmpty()); // the rows stay until the next refresh
    EXPECT_TRUE(ponte->textos.last().startsWith(QStringLiteral("Não foi possível gravar: ")))
        << ponte->textos.last().toStdString();

    for (qint64 id : itens) {
        const auto i = Le(id);
        ASSERT_TRUE(i);
        // Location, flag, history and link are checked for every item against the same
        // expectation, so a batch applied in part fails here. With CloseAfterExecute each of the
        // three items is archived with one linked history row; with the other two acts none has
        // changed.
        EXPECT_EQ(i->Localizacao, GetParam().fechados ? tilArquivo : tilEntrada) << id;
        EXPECT_EQ(i->FechadoManualmente, GetParam().fechados);
        EXPECT_EQ(Historicos(id, thtFechouCaso), GetParam().fechados ? 1 : 0);
        EXPECT_EQ(HistoricosLigados(id, thtFechouCaso), GetParam().fechados ? 1 : 0);
    }
}
INSTANTIATE_TEST_SUITE_P(
    Casos, FechaCasoQueda,
    ::testing::Values(CasoQueda{"LostBeforeTheServerReadIt", FaultProxy::Act::CloseBeforeRead, false},
                      CasoQueda{"RefusedByTheServer", FaultProxy::Act::Error500, false},
                      CasoQueda{"BatchExecutedAnswerLost", FaultProxy::Act::CloseAfterExecute, true}),
    NomeQueda);

// ---------------------------------------------------------------------------------------------
// Apagar / Restaurar

namespace {

// -1: the item is deleted.
constexpr int kApagado = -1;

// One selected row: where its item starts, whether it is a draft, whether it answers an item (the
// answered item waits archived), and where both end.
struct ItemApaga {
    TTicketItemLocalizacao inicio;
    TTicketItemDefinicao definicao;
    bool comPai;
    // Either a location or kApagado. The location is stored as an int so that both fit in one
    // field.
    int fim;
    // Read only when comPai is true; the cases without a parent put 0 here as a filler.
    int fimDoPai;
};
// One run of the delete action: the folder on screen, the user's right and answer, the selected
// rows, and everything that must be true afterwards. The three counts are totals for the whole
// selection.
struct CasoApaga {
    const char* nome;
    TTipoPasta pasta;
    bool comDireito;
    int resposta;
    std::vector<ItemApaga> itens;
    const char* pergunta; // "" when none is asked
    TTicketHistoricoTipo historico;
    int historicos; // rows of that kind, over the items and their parents
    int eventos;    // "ENVIOU_EMAIL_LIXEIRA"
    // Rows that leave the list, which can differ from the items changed: a reply that was already
    // sent is not deleted, yet its row still leaves the outbox view.
    int saem;
};
void PrintTo(const CasoApaga& c, std::ostream* os) {
    *os << c.nome;
}
std::string NomeApaga(const ::testing::TestParamInfo<CasoApaga>& i) {
    return i.param.nome;
}

class ApagaPorPasta : public AcoesEmailTeste, public ::testing::WithParamInterface<CasoApaga> {};

} // namespace

TEST_P(ApagaPorPasta, DeletesOrRestoresByTheFolderOnScreen) {
    const CasoApaga& c = GetParam();
    // Without the right: a group that may see the e-mail view but not delete in it.
    auto a = c.comDireito ? Entra(QStringLiteral("ana"))
                          : Entra(QStringLiteral("ana"), false, Grupo(QStringLiteral("<1@1110>")));
    const qint64 t = Ticket();
    QList<qint64> itens, pais;
    for (const ItemApaga& i : c.itens) {
        // The parent is created first because the reply stores its ID. A zero is added when there
        // is none, which keeps `pais` and `itens` aligned by index for the checks below.
        const qint64 pai = i.comPai ? Item(t, tilArquivo) : 0;
        pais << pai;
        itens << Item(t, i.inicio, i.definicao, int(pai));
    }
    resposta = c.resposta;
    TAcoesEmail acoes(a->sessao);
    const TResultadoAcaoEmail r = acoes.Apaga(c.pasta, Linhas(itens));

    // Without a question, an earlier message may exist but the last one must not be a
    // confirmation. With one, the text is searched in the whole list, because other messages can
    // come after it.
    if (QString::fromUtf8(c.pergunta).isEmpty())
        EXPECT_TRUE(ponte->textos.isEmpty() || !ponte->textos.last().startsWith(QStringLiteral("Deseja")));
    else
        EXPECT_TRUE(ponte->textos.contains(QString::fromUtf8(c.pergunta)))
            << ponte->textos.join('|').toStdString();
    // The whole list is compared, so the refusal must be the only message and no question may come
    // before it.
    if (!c.comDireito)
        EXPECT_EQ(ponte->textos,
                  QStringList{QStringLiteral(
                      "Você não possui permissão para apagar e-mails. Contate o Administrador do Sistema!")});
    qint64 historicos = 0;
    for (int k = 0; k < itens.size(); ++k) {
        const auto i = Le(itens[k]);
        // A deleted item must read back as null. For the others a missing item becomes -2, a value
        // different from kApagado and not used as an expected end, so the check fails with a clear
        // number instead of dereferencing null.
        if (c.itens[size_t(k)].fim == kApagado)
            EXPECT_FALSE(i) << k;
        else
            EXPECT_EQ(i ? int(i->Localizacao) : -2, c.itens[size_t(k)].fim) << k;
        historicos += Historicos(itens[k], c.historico);
        // Equal totals mean that the history rows found are matched by as many links to the
        // ticket. The parent gets the same check below, since an outbox deletion can affect it
        // too.
        EXPECT_EQ(HistoricosLigados(itens[k], c.historico), Historicos(itens[k], c.historico));
        if (pais[k] > 0) {
            EXPECT_EQ(int(Le(pais[k])->Localizacao), c.itens[size_t(k)].fimDoPai) << k;
            historicos += Historicos(pais[k], c.historico);
            EXPECT_EQ(HistoricosLigados(pais[k], c.historico), Historicos(pais[k], c.historico));
        }
    }
    EXPECT_EQ(historicos, c.historicos);
    EXPECT_EQ(r.Saem.size(), c.saem);
    // Each event leaves once its item is in the trash for every program.
    const auto ev = Eventos(QStringLiteral("ENVIOU_EMAIL_LIXEIRA"));
    // Fatal on a mismatch, so the loop below never examines a list of the wrong length.
    ASSERT_EQ(int(ev.size()), c.eventos);
    for (const EventoVisto& e : ev) {
        ASSERT_TRUE(e.itemNoEnvio);
        EXPECT_EQ(e.itemNoEnvio->Localizacao, int(tilLixeira));
        EXPECT_EQ(e.m.Caixa, QString::number(caixa));
        EXPECT_EQ(e.m.IDUsuario_Criou, QString::number(a->sessao.IDUsuario()));
    }
    // No other item of the ticket moved, and no history was written elsewhere.
    EXPECT_EQ(admin->count(TSQLTicketsHistorico::Def(), QStringLiteral("ID_Ticket=?"), {t}).value_or(-1),
              c.historicos);
}
// The folder decides what the same action does. From an inbox, two items go to the trash with two
// history rows and two events. From the trash they are restored, and the definition picks the
// destination: tidNormal returns to tilEntrada and tidRascunho to tilRascunho. From the outbox the
// reply is deleted for good, and its archived parent, if it has one, goes back to the inbox.
INSTANTIATE_TEST_SUITE_P(
    Casos, ApagaPorPasta,
    ::testing::Values(CasoApaga{"InboxToTrash",
                                TTipoPasta::Caixa,
                                true,
                                IDYES,
                                {{tilEntrada, tidNormal, false, tilLixeira, 0},
                                 {tilEntrada, tidNormal, false, tilLixeira, 0}},
                                "Deseja realmente apagar este(s) caso(s) ?",
                                thtMandouLixeira,
                                2,
                                2,
                                2},
                      CasoApaga{"InboxAnsweredNo",
                                TTipoPasta::EntradaCompleta,
                                true,
                                IDNO,
                                {{tilEntrada, tidNormal, false, tilEntrada, 0}},
                                "Deseja realmente apagar este(s) caso(s) ?",
                                thtMandouLixeira,
                                0,
                                0,
                                0},
                      CasoApaga{"TrashRestoresMailToInboxAndDraftsToDrafts",
                                TTipoPasta::Lixeira,
                                true,
                                IDYES,
                                {{tilLixeira, tidNormal, false, tilEntrada, 0},
                                 {tilLixeira, tidRascunho, false, tilRascunho, 0}},
                                "Deseja realmente restaurar este(s) e-mail(s)?",
                                thtRestaurouLixeira,
                                2,
                                0,
                                2},
                      CasoApaga{
                          "OutboxReplyReturnsItsParentToTheInbox",
                          TTipoPasta::Saida,
                          true,
                          IDYES,
                          // Only the first selected reply goes; the second stays with its parent archived.
                          {{tilSaida, tidNormal, true, kApagado, tilEntrada},
                           {tilSaida, tidNormal, true, tilSaida, tilArquivo}},
                          "Deseja realmente apagar esta resposta ?",
                          thtFechouComResposta,
                          1,
                          0,
                          1},
                      CasoApaga{"OutboxNewMailWithoutParentTouchesNoOtherItem",
                                TTipoPasta::Saida,
                                true,
                                IDYES,
                                {{tilSaida, tidNormal, false, kApagado, 0}},
                                "Deseja realmente apagar esta resposta ?",
                                thtFechouComResposta,
                                0,
                                0,
                                1},
                      CasoApaga{"OutboxReplyAlreadySentIsNotDeleted",
                                TTipoPasta::Saida,
                                true,
                                IDYES,
                                {{tilArquivo, tidNormal, true, tilArquivo, tilArquivo}},
                                "Deseja realmente apagar esta resposta ?",
                                thtFechouComResposta,
                                0,
                                0,
                                1},
                      CasoApaga{"RefusedWithoutTheDeleteRight",
                                TTipoPasta::Caixa,
                                false,
                                IDYES,
                                {{tilEntrada, tidNormal, false, tilEntrada, 0}},
                                "",
                                thtMandouLixeira,
                                0,
                                0,
                                0},
                      CasoApaga{"OutboxRefusedWithoutTheDeleteRight",
                                TTipoPasta::Saida,
                                false,
                                IDYES,
                                {{tilSaida, tidNormal, true, tilSaida, tilArquivo}},
                                "",
                                thtFechouComResposta,
                                0,
                                0,
                                0}),
    NomeApaga);

TEST_F(AcoesEmailTeste, TheDeleteRightIsReadWhenTheActionRuns) {
    // The session was loaded with the right; the administrator takes it away before the click.
    const qint64 g = Grupo(QStringLiteral("<1@1111>"));
    // The group is copied into the session here, before the administrator's update. That copy
    // still grants the right, so the refusal below has to come from a new read.
    auto a = Entra(QStringLiteral("ana"), false, g);
    TSQLGruposAcesso grupo;
    ASSERT_TRUE(admin->retrieve(grupo, g));
    grupo.AcessaTelas = QStringLiteral("<1@1110>");
    ASSERT_TRUE(admin->update(grupo));
    const qint64 item = Item(Ticket(), tilEntrada);
    TAcoesEmail acoes(a->sessao);
    EXPECT_TRUE(acoes.Apaga(TTipoPasta::Caixa, Linhas({item})).Saem.isEmpty());
    EXPECT_EQ(Le(item)->Localizacao, tilEntrada);
    // One message means the refusal alone: the confirmation question was not asked first.
    EXPECT_EQ(ponte->textos.size(), 1);
}

// ---------------------------------------------------------------------------------------------
// Designar

namespace {

// A designation from Ana to Beto. The two flags decide which changes Beto's view must show and
// whether the row stays on Ana's screen.
struct CasoDesigna {
    const char* nome;
    bool paraOutraCaixa;
    bool telaCaixaInteira; // the designating agent looks at the mailbox's whole inbox
    const char* comentario;
};
void PrintTo(const CasoDesigna& c, std::ostream* os) {
    *os << c.nome;
}
std::string NomeDesigna(const ::testing::TestParamInfo<CasoDesigna>& i) {
    return i.param.nome;
}

class DesignaDoisAgentes : public AcoesEmailTeste, public ::testing::WithParamInterface<CasoDesigna> {};

} // namespace

TEST_P(DesignaDoisAgentes, TheOtherAgentSeesTheItemOnlyOnceSaved) {
    const CasoDesigna& c = GetParam();
    const qint64 vendas = Caixa(QStringLiteral("Vendas"));
    auto ana = Entra(QStringLiteral("ana"));
    auto beto = Entra(QStringLiteral("beto"));
    const qint64 idAna = ana->sessao.IDUsuario(), idBeto = beto->sessao.IDUsuario();
    const qint64 destino = c.paraOutraCaixa ? vendas : caixa;
    // Ticket and item both start with Ana, so the later checks can tell whether the action moved
    // both of them or only the item.
    const qint64 t = Ticket(caixa, idAna);
    const qint64 item = Item(t, tilEntrada, tidNormal, 0, idAna);

    // Beto looks at his own folder of the destination mailbox.
    TVisaoEmails vBeto(beto->sessao);
    vBeto.CriaCaixas();
    const int pastaBeto = vBeto.Arvore().PegaIndexPeloIDCaixa(int(destino));
    ASSERT_TRUE(vBeto.MostraPasta(pastaBeto));
    // The folder has to be empty beforehand; otherwise the row or the count found at the end could
    // not be credited to the event.
    ASSERT_EQ(vBeto.Modelo().rowCount(), 0);
    // The relay hands the event to Beto's view as it leaves Ana's program.
    AoEvento = [&](const QString& texto) { vBeto.TrataMensagemInterna(texto); };

    TAcoesEmail acoes(ana->sessao);
    // Start at -1, so the checks after the call also show that the dialog was opened and received
    // the current mailbox and agent.
    qint64 caixaPedida = -1, usuarioPedido = -1;
    // Stands in for the dialog: it notes what it was offered and answers with Beto and the
    // destination mailbox, as if the person had confirmed.
    acoes.PedeDesignacao = [&](qint64 caixaAtual,
                               qint64 usuarioAtual) -> std::optional<TResultadoDesignacao> {
        caixaPedida = caixaAtual;
        usuarioPedido = usuarioAtual;
        TResultadoDesignacao d;
        d.CaixaAtual = caixaAtual;
        d.UsuarioAtual = usuarioAtual;
        d.CaixaNovo = destino;
        d.UsuarioNovo = idBeto;
        d.Comentario = QString::fromUtf8(c.comentario);
        return d;
    };
    // The folder's number tells the action what is on screen: the plain mailbox ID is the agent's
    // own folder, and the ID plus DeslocamentoEntrada is the whole inbox of that mailbox.
    const int pastaAna = c.telaCaixaInteira ? int(caixa) + DeslocamentoEntrada : int(caixa);
    const TResultadoAcaoEmail r = acoes.Designa(Linha(item), pastaAna);
    EXPECT_TRUE(r.Feito);
    EXPECT_EQ(caixaPedida, caixa);
    EXPECT_EQ(usuarioPedido, idAna);

    // The event left after the save: item and ticket already carried the new values.
    const auto ev = Eventos(QStringLiteral("DESIGNOU_EMAIL"));
    // A single event is expected even when mailbox and agent change together, since its value
    // carries the old and the new of both.
    ASSERT_EQ(ev.size(), 1u);
    ASSERT_TRUE(ev[0].itemNoEnvio);
    EXPECT_EQ(ev[0].itemNoEnvio->ID_Atendente, idBeto);
    EXPECT_EQ(ev[0].itemNoEnvio->ID_Caixa, destino);
    EXPECT_EQ(ev[0].m.Valor,
              QStringLiteral("ID=%1;CaixaAtual=%2;CaixaNova=%3;UsuarioAtual=%4;UsuarioNovo=%5;")
                  .arg(item)
                  .arg(caixa)
                  .arg(destino)
                  .arg(idAna)
                  .arg(idBeto));
    TSQLTickets ticket;
    ASSERT_TRUE(admin->retrieve(ticket, t));
    EXPECT_EQ(ticket.ID_Atendente, idBeto);
    EXPECT_EQ(ticket.ID_Caixa, destino);

    // Beto: the row in his folder on screen (same mailbox, read by job), or the counter of his new
    // folder.
    ASSERT_TRUE(vBeto.Trabalhos().Espera());
    if (c.paraOutraCaixa) {
        EXPECT_EQ(vBeto.Arvore().Pasta(pastaBeto).Total(), 1);
    } else {
        ASSERT_EQ(vBeto.Modelo().rowCount(), 1);
        EXPECT_EQ(vBeto.Modelo().Linha(0).ID, item);
    }
    // Ana: from her own folder the row leaves; from the whole inbox it stays with Beto's name
    // unless the mailbox changed.
    const bool sai = c.paraOutraCaixa || !c.telaCaixaInteira;
    // Over the three cases: own folder and same mailbox, the row leaves; whole inbox and same
    // mailbox, it stays; another mailbox, it leaves even though Ana was looking at the whole
    // inbox.
    EXPECT_EQ(r.Saem.contains(item), sai);
    if (!sai) {
        ASSERT_EQ(r.Linhas.size(), 1);
        EXPECT_EQ(r.Linhas[0].IDAtendente, idBeto);
        EXPECT_EQ(r.Linhas[0].NomeAtendente, QStringLiteral("Agente beto"));
    }
    // Each part of the designation writes its own history. The agent's row is there in every case,
    // the mailbox row only if the mailbox changed, and the comment row only if the comment has
    // text.
    EXPECT_EQ(Historicos(item, thtDesignouPara), 1);
    EXPECT_EQ(Historicos(item, thtAlterouCaixa), c.paraOutraCaixa ? 1 : 0);
    EXPECT_EQ(Historicos(item, thtAdicionouComentario), QString::fromUtf8(c.comentario).isEmpty() ? 0 : 1);
    EXPECT_EQ(HistoricosLigados(item, thtDesignouPara), 1);
}
INSTANTIATE_TEST_SUITE_P(Casos, DesignaDoisAgentes,
                         ::testing::Values(CasoDesigna{"ToAnAgentFromTheOwnFolder", false, false,
                                                       "Veja o anexo"},
                                           CasoDesigna{"ToAnAgentFromTheWholeInbox", false, true, ""},
                                           CasoDesigna{"ToAnotherMailboxAndAgent", true, true, ""}),
                         NomeDesigna);

TEST_F(AcoesEmailTeste, DesignationNeedsItsRightAndACancelledDialogChangesNothing) {
    auto semDireito = Entra(QStringLiteral("ana"), false, Grupo(QStringLiteral("<1@1111>"), false));
    const qint64 item = Item(Ticket(), tilEntrada);
    bool abriu = false;
    TAcoesEmail acoes(semDireito->sessao);
    acoes.PedeDesignacao = [&](qint64, qint64) -> std::optional<TResultadoDesignacao> {
        abriu = true;
        return std::nullopt;
    };
    // The right is checked before the dialog: the call fails and `abriu` stays false, so the
    // person is not asked to fill in something that would then be refused.
    EXPECT_FALSE(acoes.Designa(Linha(item), int(caixa)).Feito);
    EXPECT_FALSE(abriu);
    EXPECT_EQ(ponte->textos,
              QStringList{QStringLiteral("Seu usuário não tem permissão para designar e-mails! "
                                         "Contate o Administrador do Sistema!")});

    auto comDireito = Entra(QStringLiteral("beto"), false, Grupo(QStringLiteral("<1@1111>"), true));
    TAcoesEmail outra(comDireito->sessao);
    // The copied callback still refers to the same `abriu`, so the second agent's call turns it
    // true. This time the action stops because the dialog returned nothing, not because of a
    // missing right.
    outra.PedeDesignacao = acoes.PedeDesignacao;
    EXPECT_FALSE(outra.Designa(Linha(item), int(caixa)).Feito);
    EXPECT_TRUE(abriu);
    EXPECT_TRUE(Eventos(QStringLiteral("DESIGNOU_EMAIL")).empty());
    // IDs are positive, so this counts the whole history table: neither the refusal nor the
    // cancellation may have written a row.
    EXPECT_EQ(admin->count(TSQLTicketsHistorico::Def(), QStringLiteral("ID>?"), {0}).value_or(-1), 0);
}

// ---------------------------------------------------------------------------------------------
// Prioridade, categorias, enviar agora, acompanhar

TEST_F(AcoesEmailTeste, PriorityAppliesToEverySelectedRowAndAnUnknownEntryChangesNothing) {
    auto a = Entra(QStringLiteral("ana"));
    const qint64 t = Ticket();
    const QList<qint64> itens{Item(t, tilEntrada), Item(t, tilEntrada)};
    TAcoesEmail acoes(a->sessao);
    // A text that is not a known priority is rejected as a whole, so the values checked below come
    // from the second call.
    EXPECT_FALSE(acoes.DefinePrioridade(Linhas(itens), QStringLiteral("Altíssima")).Feito);
    const TResultadoAcaoEmail r = acoes.DefinePrioridade(Linhas(itens), QStringLiteral("Crítico"));
    ASSERT_EQ(r.Linhas.size(), 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(Le(itens[k])->Prioridade, tipCritico);
        EXPECT_EQ(r.Linhas[k].Prioridade, int(tipCritico));
    }
    // Surrounding spaces and letter case are ignored: " urgente " is accepted as tipUrgente. Only
    // the first item is passed, so the second must keep the priority set before.
    acoes.DefinePrioridade(Linhas({itens[0]}), QStringLiteral(" urgente "));
    EXPECT_EQ(Le(itens[0])->Prioridade, tipUrgente);
    EXPECT_EQ(Le(itens[1])->Prioridade, tipCritico);
}

TEST_F(AcoesEmailTeste, CategoryOfTheFocusedRowNeedsTheCategoriesScreen) {
    TSQLCategorias cat;
    cat.Descricao = QStringLiteral("Financeiro");
    cat.Cor = 255;
    const qint64 idCat = admin->add(cat, true, false);
    const qint64 item = Item(Ticket(), tilEntrada);
    auto sem = Entra(QStringLiteral("ana"), false, Grupo(QStringLiteral("<1@1111>")));
    // Differs from the group above only by the added entry for screen 13, so that entry is what
    // makes the second attempt succeed.
    auto com = Entra(QStringLiteral("beto"), false, Grupo(QStringLiteral("<1@1111><13@1000>")));
    QList<qint64> pedidos;
    // Notes the ID passed to the dialog at each opening, then answers with the category created
    // above.
    auto dialogo = [&](qint64 id) -> std::optional<qint64> {
        pedidos << id;
        return idCat;
    };
    TAcoesEmail recusada(sem->sessao);
    recusada.PedeCategoria = dialogo;
    const TLinhaEmail l = Linha(item);
    EXPECT_FALSE(recusada.Categoriza(&l).Feito);
    // An empty list shows that the dialog was not opened for the agent without the screen.
    EXPECT_TRUE(pedidos.isEmpty());
    TAcoesEmail aceita(com->sessao);
    aceita.PedeCategoria = dialogo;
    const TResultadoAcaoEmail r = aceita.Categoriza(&l);
    ASSERT_EQ(r.Linhas.size(), 1);
    EXPECT_EQ(r.Linhas[0].IDCategoria, idCat);
    // With no focused row the dialog still opens, but receives 0 and there is no row to update.
    // That is why the list below holds the item's ID followed by 0.
    EXPECT_TRUE(aceita.Categoriza(nullptr).Linhas.isEmpty());
    EXPECT_EQ(pedidos, (QList<qint64>{item, 0}));
}

TEST_F(AcoesEmailTeste, SendNowResetsAnSmtpFailureBeforeTellingTheMonitor) {
    auto a = Entra(QStringLiteral("ana"));
    const qint64 t = Ticket();
    const qint64 falhou = Item(t, tilSaida), auditado = Item(t, tilSaida);
    // Items are created without a status of their own, so each is read back and updated: one has
    // failed to send, the other is held for a supervisor.
    for (auto [id, status] : {std::pair{falhou, tisErroSMTP}, std::pair{auditado, tisAuditado}}) {
        auto i = Le(id);
        i->Status = status;
        ASSERT_TRUE(admin->update(*i));
    }
    TAcoesEmail acoes(a->sessao);
    EXPECT_TRUE(acoes.EnviaAgora(Linha(falhou)));
    // The request is accepted and its event is sent for the held reply as well; the difference is
    // that its status is left alone.
    EXPECT_TRUE(acoes.EnviaAgora(Linha(auditado)));
    const auto ev = Eventos(QStringLiteral("ENVIAR_EMAILS_AGORA"));
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].m.Valor, QString::number(falhou));
    EXPECT_EQ(ev[0].m.Caixa, QString::number(caixa));
    ASSERT_TRUE(ev[0].itemNoEnvio);
    // This is the status the observer read while the event was being sent, so the reset was
    // already stored by then. Sending the event first would let the monitor still find the failed
    // status.
    EXPECT_EQ(ev[0].itemNoEnvio->Status, int(tisNormal));
    // A reply waiting for its supervisor is not released by "Enviar Agora".
    EXPECT_EQ(Le(auditado)->Status, tisAuditado);
}

TEST_F(AcoesEmailTeste, FollowingACustomerAsksOnceAndSaysWhenAlreadyFollowed) {
    auto a = Entra(QStringLiteral("ana"));
    const qint64 item = Item(Ticket(), tilEntrada);
    TAcoesEmail acoes(a->sessao);
    EXPECT_EQ(acoes.ClienteDoItem(item), cliente);
    resposta = IDNO;
    // Declining must not mark the customer: the next call asks the same question again, and the
    // expected texts at the end contain it twice.
    EXPECT_FALSE(acoes.AcompanhaCliente(Linha(item)));
    resposta = IDYES;
    EXPECT_TRUE(acoes.AcompanhaCliente(Linha(item)));
    TSQLClientes c;
    ASSERT_TRUE(admin->retrieve(c, cliente));
    EXPECT_TRUE(c.Acompanhar);
    // The customer is already followed, so no question is asked. The person gets a notice and the
    // call returns false, because nothing was changed.
    EXPECT_FALSE(acoes.AcompanhaCliente(Linha(item)));
    EXPECT_EQ(ponte->textos, (QStringList{QStringLiteral("Deseja acompanhar esse cliente?"),
                                          QStringLiteral("Deseja acompanhar esse cliente?"),
                                          QStringLiteral("Esse cliente já está sendo acompanhado!")}));
}

// ---------------------------------------------------------------------------------------------
// Concurrent changes and refused writes

// An action over a row read a moment ago, while another agent changes another field of the same
// item in between: the action writes only its own fields, so the other change stays.
TEST_F(AcoesEmailTeste, AnActionKeepsAnotherAgentsChangeOfAnotherField) {
    auto a = Entra(QStringLiteral("ana"));
    const qint64 vendas = Caixa(QStringLiteral("Vendas"));
    NomeCaixa(caixa);
    NomeCaixa(vendas);
    // One interleaving of two agents: `outro` is the change made in between, `acao` the action
    // that runs on the row read earlier, and `confere` checks that both results are in the stored
    // item.
    struct Caso {
        const char* nome;
        TTicketItemLocalizacao inicio;
        TTicketItemStatus status;
        std::function<void(TSQLTicketsItem&)> outro;
        std::function<void(TAcoesEmail&, const TLinhaEmail&)> acao;
        std::function<void(const TSQLTicketsItem&)> confere;
    };
    const std::vector<Caso> casos{
        {"CloseKeepsANewPriority", tilEntrada, tisNormal,
         [](TSQLTicketsItem& i) { i.Prioridade = tipCritico; },
         [](TAcoesEmail& acoes, const TLinhaEmail& l) { acoes.FechaCasos({l}); },
         [](const TSQLTicketsItem& i) {
             EXPECT_EQ(i.Localizacao, tilArquivo);
             EXPECT_EQ(i.Prioridade, tipCritico);
         }},
        {"PriorityKeepsAMove", tilEntrada, tisNormal, [](TSQLTicketsItem& i) { i.Localizacao = tilArquivo; },
         [](TAcoesEmail& acoes, const TLinhaEmail& l) {
             acoes.DefinePrioridade({l}, QStringLiteral("Urgente"));
         },
         [](const TSQLTicketsItem& i) {
             EXPECT_EQ(i.Prioridade, tipUrgente);
             EXPECT_EQ(i.Localizacao, tilArquivo);
         }},
        {"DesignationKeepsANewPriority", tilEntrada, tisNormal,
         [](TSQLTicketsItem& i) { i.Prioridade = tipCritico; },
         [vendas](TAcoesEmail& acoes, const TLinhaEmail& l) {
             acoes.PedeDesignacao = [vendas](qint64 c, qint64 u) -> std::optional<TResultadoDesignacao> {
                 TResultadoDesignacao d;
                 d.CaixaAtual = c;
                 // The agent stays the same, so this designation changes only the mailbox.
                 d.UsuarioAtual = d.UsuarioNovo = u;
                 d.CaixaNovo = vendas;
                 return d;
             };
             acoes.Designa(l, 0);
         },
         [vendas](const TSQLTicketsItem& i) {
             EXPECT_EQ(i.ID_Caixa, vendas);
             EXPECT_EQ(i.Prioridade, tipCritico);
         }},
        {"SendNowKeepsANewSubject", tilSaida, tisErroSMTP,
         [](TSQLTicketsItem& i) { i.Assunto = QStringLiteral("Assunto corrigido"); },
         [](TAcoesEmail& acoes, const TLinhaEmail& l) { acoes.EnviaAgora(l); },
         [](const TSQLTicketsItem& i) {
             EXPECT_EQ(i.Status, tisNormal);
             EXPECT_EQ(i.Assunto, QStringLiteral("Assunto corrigido"));
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case gets its own ticket and item, so what one case changes cannot influence the
        // next.
        const qint64 id = Item(Ticket(), c.inicio);
        auto i = Le(id);
        i->Status = c.status;
        ASSERT_TRUE(admin->update(*i));
        // The row must be taken before the other agent's change. Taken afterwards, it would
        // already carry the new value, and an action that wrote the whole row back would pass
        // unnoticed.
        const TLinhaEmail linha = Linha(id);
        i = Le(id);
        c.outro(*i);
        ASSERT_TRUE(admin->update(*i));
        // Created anew for each case, so the designation callback set by one does not remain for
        // the next.
        TAcoesEmail acoes(a->sessao);
        c.acao(acoes, linha);
        c.confere(*Le(id));
    }
}

// A write the server refuses changes nothing: one of the rows was deleted by another agent after
// the list was read, so neither the other row nor any history row is written; the person is told
// why and the rows stay.
TEST_F(AcoesEmailTeste, ARefusedWriteChangesNothingAndTheRowsStay) {
    auto a = Entra(QStringLiteral("ana"));
    const qint64 t = Ticket();
    const QList<qint64> itens{Item(t, tilEntrada), Item(t, tilEntrada)};
    // Read while both items exist. After the removal below, Linha() would return a default row for
    // the second one and the action would not have its ID.
    const QList<TLinhaEmail> linhas = Linhas(itens);
    // The second item is the one removed, so the first is still a valid write. It must be left
    // unchanged all the same, which shows that the request is refused as a unit.
    ASSERT_TRUE(admin->remove(TSQLTicketsItem::Def(), itens[1]));
    TAcoesEmail acoes(a->sessao);

    const TResultadoAcaoEmail fechou = acoes.FechaCasos(linhas);
    EXPECT_FALSE(fechou.Feito);
    EXPECT_TRUE(fechou.Saem.isEmpty());
    EXPECT_TRUE(ponte->textos.last().startsWith(QStringLiteral("Não foi possível gravar: ")))
        << ponte->textos.last().toStdString();
    // The same stale rows go through a second action, so the rule is checked for priority as well
    // as for closing. An empty list means that no row on screen gets the new value.
    const TResultadoAcaoEmail prioridade = acoes.DefinePrioridade(linhas, QStringLiteral("Crítico"));
    EXPECT_TRUE(prioridade.Linhas.isEmpty());

    const auto i = Le(itens[0]);
    EXPECT_EQ(i->Localizacao, tilEntrada);
    EXPECT_FALSE(i->FechadoManualmente);
    EXPECT_EQ(i->Prioridade, tipNormal);
    // Both tables are counted in full, so a history row or a link left behind for either item
    // would be noticed.
    EXPECT_EQ(admin->count(TSQLTicketsHistorico::Def(), QStringLiteral("ID>?"), {0}).value_or(-1), 0);
    EXPECT_EQ(admin->count(TSQLTicketsHistoricoPivot::Def(), QStringLiteral("ID>?"), {0}).value_or(-1), 0);
}
