// The audit e-mails with a clock set by the test, the rows on the project's REST service on
// 127.0.0.1: the weekday mask and the timer's interval, one e-mail per customer and interval, the
// text's placeholders, which answers count, the recipient of a bare name, a failing pass that moves
// no date, and the main window's first pass and timer.
#include "servico_monitor_teste.h"

#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbConfigGlobal.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "monitor/dmDados_Monitor.h"
#include "monitor/untAuditoria.h"
#include "monitor/untGlobais_Monitor.h"
#include "monitor/untPrincipal_Monitor.h"

#include <QTimer>

namespace {

const QString kTexto =
    QStringLiteral("Atendente: </atendente>\r\nCaixa: </caixa>\r\nData: </data> (</data>)");
const QString kAssunto = QStringLiteral("Como foi o atendimento?");
// Sending and creation fall on different days on purpose: the audit text must show 15/02/2026, the
// day the answer was sent, and not 27/02/2026, the day it was created.
const QDateTime kEnviada(QDate(2026, 2, 15), QTime(14, 30));
// 2 March 2026 is a Monday, so the second character of a mailbox's mask decides for it. Tests that
// change this date must keep the weekday in step with the masks they use.
const QDateTime kSegunda(QDate(2026, 3, 2), QTime(10, 0));
// Three days before kSegunda, so an answer made with the defaults is there to be found by the
// first pass.
const QDateTime kCriada(QDate(2026, 2, 27), QTime(9, 0));

// An agent's answer as the tests make it.
struct Resp {
    // The cases fill this struct by position, as in {depois, {}, tilSaida}, so the order of the
    // fields matters. The defaults describe an answer that counts: archived, normal and written by
    // an agent.
    QDateTime criado = kCriada;
    QString cliente = QStringLiteral("Ana <ana@cliente.test>");
    TTicketItemLocalizacao localizacao = tilArquivo;
    TTicketItemDefinicao definicao = tidNormal;
    TTicketItemOrigem origem = tioInterno;
};

// Each test stores mailboxes, customers, tickets and answers through the helpers, sets agora,
// calls MontaAuditoria and then reads the rows back. The rows, not the return of the call, are
// what the tests judge.
class AuditoriaTeste : public ServicoMonitorTeste {
protected:
    void SetUp() override {
        ServicoMonitorTeste::SetUp();
        // The clock reads agora at the moment it is asked, so a test moves time just by assigning
        // to that member between two passes.
        auditoria.Relogio = [this] { return agora; };
        TSQLCaixas aud;
        aud.Nome = QStringLiteral("Auditoria");
        aud.Email = QStringLiteral("auditoria@vexor.test");
        // The audit e-mails belong to this mailbox, while the answers they ask about belong to
        // caixa. Keeping the two apart lets a test see which ID ends up in the new item.
        config.CaixaAuditoria = static_cast<int>(aud.Insere(true, false));
        config.AssuntoAuditoria = kAssunto;
        config.TextoAuditoria = kTexto;
        // All seven days are on and the interval is 7 days, so by default the mailbox is due
        // whatever the date in agora.
        caixa = NovaCaixa(QStringLiteral("Suporte"), QStringLiteral("1111111"), 7);
        TSQLUsuarios maria;
        maria.Nome = QStringLiteral("Maria");
        agente = maria.Insere(true, false);
        ana = NovoCliente(QStringLiteral("Ana"), {QStringLiteral("ana@cliente.test")});
    }

    qint64 NovaCaixa(const QString& nome, const QString& dias, int intervalo) {
        TSQLCaixas c;
        c.Nome = nome;
        c.Email = nome.toLower() + QStringLiteral("@vexor.test");
        c.EnviaAuditoria = true;
        c.Auditoria_DiasEnvio = dias;
        c.Auditoria_Intervalo = intervalo;
        return c.Insere(true, false);
    }
    // Reads the row again at each call, so a check sees what the pass saved and not an older copy.
    // An id of 0 stands for the fixture's own mailbox.
    std::unique_ptr<TSQLCaixas> Caixa(qint64 id = 0) { return TSQLCaixas::CriaEPopula(id ? id : caixa); }
    void DefineDias(const QString& dias) {
        auto c = Caixa();
        c->Auditoria_DiasEnvio = dias;
        ASSERT_TRUE(c->Salva());
    }

    // The customer is inserted before the addresses because each address row and its association
    // need the customer's ID. The addresses go in in list order, which matters to the test that
    // expects the first one as recipient.
    qint64 NovoCliente(const QString& nome, const QStringList& emails, double ultima = 0,
                       bool naoEnvia = false) {
        TSQLClientes c;
        c.Nome = nome;
        c.UltimaAuditoria = ultima;
        c.NaoEnviaAuditoria = naoEnvia;
        c.ID = c.Insere(true, false);
        for (const QString& e : emails) {
            TSQLClientesEmails ce;
            ce.ID_Cliente = static_cast<int>(c.ID);
            ce.Email = e;
            ce.ID = ce.Insere(true, false);
            c.Associa(QStringLiteral("Emails"), c.ID, ce.ID);
        }
        return c.ID;
    }
    std::unique_ptr<TSQLClientes> Cliente(qint64 id) { return TSQLClientes::CriaEPopula(id); }

    // Saved in two steps: the protocol is built from the ID, which exists only after the insert.
    qint64 NovoTicket(qint64 idCaixa, qint64 idCliente) {
        TSQLTickets t;
        t.ID_Caixa = static_cast<int>(idCaixa);
        t.ID_Cliente = static_cast<int>(idCliente);
        t.ID = t.Insere();
        t.Protocolo = GeraProtocolo(t.ID, QDate(2026, 3, 1));
        EXPECT_TRUE(t.Salva());
        return t.ID;
    }

    // An agent's answer in the ticket.
    qint64 Resposta(qint64 idTicket, const Resp& r = {}) {
        // Mailbox, customer and protocol are copied from the ticket, so the answer agrees with it
        // and a test chooses them through NovoTicket alone.
        auto t = TSQLTickets::CriaEPopula(idTicket);
        TSQLTicketsItem i;
        i.ID_Ticket = static_cast<int>(idTicket);
        i.ID_Caixa = t->ID_Caixa;
        i.ID_Cliente = t->ID_Cliente;
        i.ID_Atendente = static_cast<int>(agente);
        i.Cliente = r.cliente;
        i.Para = r.cliente;
        i.Localizacao = r.localizacao;
        i.Definicao = r.definicao;
        i.Criado_Por = r.origem;
        i.Criado_EM = orm::toDayCount(r.criado);
        i.Enviado_EM = orm::toDayCount(kEnviada);
        i.Assunto = QStringLiteral("RE: Pedido");
        i.SetProtocolo(t->Protocolo);
        i.SetPath_Ano(QStringLiteral("2026"));
        i.SetPath_Mes(QStringLiteral("Fevereiro"));
        i.ID = i.Insere(true, false);
        // This link adds a pivot row with the ticket as Source. Tests that count those rows must
        // allow one for the answer itself.
        t->Associa(QStringLiteral("Itens"), idTicket, i.ID);
        return i.ID;
    }

    // The rows come in the order they were created; each fillOne moves to the next one and returns
    // false when none is left.
    std::unique_ptr<TSQLTicketsItem> Auditorias() {
        return TSQLTicketsItem::CriaEPopula(QStringLiteral("Definicao=? order by ID"), {int(tidAuditoria)});
    }
    qint64 NumAuditorias() {
        return Linhas(TSQLTicketsItem::Def(), QStringLiteral("Definicao=?"), {int(tidAuditoria)});
    }

    QDateTime agora = kSegunda;
    TSQLConfigGlobal config;
    // Members are built in the order they are declared, so config has to stay above auditoria.
    // SetUp fills config only after auditoria was built from it, so the tests depend on later
    // changes being seen.
    TAuditoria auditoria{config};
    qint64 caixa = 0;
    qint64 agente = 0;
    qint64 ana = 0;
};

} // namespace

TEST_F(AuditoriaTeste, TheWeekdayMaskDecidesAndTheIntervalGrowsOnlyWhenAMailboxIsDue) {
    Resposta(NovoTicket(caixa, ana));
    struct Caso {
        QString dias;
        QDate dia;
    };
    // Sunday is the first character; a mask that is empty or too short has no "1" for the day.
    for (const Caso& c :
         {Caso{QStringLiteral("0111111"), QDate(2026, 3, 1)}, Caso{QString(), QDate(2026, 3, 2)},
          Caso{QStringLiteral("111111"), QDate(2026, 2, 28)},
          Caso{QStringLiteral("1011111"), QDate(2026, 3, 2)}}) {
        // The four cases fail for different reasons: Sunday's character is 0; there is no mask;
        // Saturday needs a seventh character and the mask has six; Monday's character is 0. The
        // answer stored above would count on a permitted day, so only the mask holds the e-mail
        // back.
        SCOPED_TRACE(c.dias.toStdString());
        DefineDias(c.dias);
        agora = QDateTime(c.dia, QTime(10, 0));
        auditoria.MontaAuditoria();
        EXPECT_EQ(NumAuditorias(), 0);
        EXPECT_EQ(double(Caixa()->Auditoria_Ultima), 0.0);
        EXPECT_EQ(auditoria.Intervalo(), TAuditoria::IntervaloInicial);
    }

    DefineDias(QStringLiteral("0111111"));
    agora = kSegunda;
    auditoria.MontaAuditoria();
    EXPECT_EQ(NumAuditorias(), 1);
    // The mailbox keeps the day without the time, midnight of 2 March here, unlike the customer's
    // date, which keeps the hour.
    EXPECT_EQ(double(Caixa()->Auditoria_Ultima), orm::toDayCount(kSegunda.date()));
    EXPECT_EQ(auditoria.Intervalo(), TAuditoria::IntervaloDepois);

    // Once some mailbox was due, the pass stays hourly even on a day no mailbox has.
    agora = QDateTime(QDate(2026, 3, 8), QTime(10, 0));
    auditoria.MontaAuditoria();
    EXPECT_EQ(auditoria.Intervalo(), TAuditoria::IntervaloDepois);
    // 8 March is a Sunday, which this mask excludes, so the mailbox's date stays at 2 March.
    EXPECT_EQ(double(Caixa()->Auditoria_Ultima), orm::toDayCount(kSegunda.date()));
}

TEST_F(AuditoriaTeste, OneEmailPerCustomerAndIntervalWithItsTextAndHistory) {
    const qint64 t1 = NovoTicket(caixa, ana);
    const qint64 t2 = NovoTicket(caixa, ana);
    const qint64 r1 = Resposta(t1);
    Resposta(t2, {QDateTime(QDate(2026, 2, 28), QTime(9, 0))});
    auditoria.MontaAuditoria();

    auto a = Auditorias();
    ASSERT_TRUE(a->fillOne());
    EXPECT_FALSE(a->fillOne()) << "two answers, one customer: one e-mail";
    // The second fillOne has already run past the only row, so the query is made again to read its
    // fields.
    a = Auditorias();
    a->fillOne();
    auto ticket = TSQLTickets::CriaEPopula(t1);
    // The e-mail hangs on the ticket of the older answer, from 27 February, although the other
    // ticket has one from the 28th.
    EXPECT_EQ(a->ID_Ticket, t1);
    EXPECT_EQ(a->Para, QStringLiteral("Ana <ana@cliente.test>"));
    EXPECT_EQ(a->Cliente, QStringLiteral("Ana <ana@cliente.test>"));
    EXPECT_EQ(a->ID_Caixa, config.CaixaAuditoria);
    EXPECT_EQ(a->ID_Atendente, agente);
    EXPECT_EQ(a->Localizacao, tilSaida);
    EXPECT_EQ(a->Status, tisNormal);
    EXPECT_EQ(a->Criado_Por, tioInterno);
    EXPECT_EQ(a->Tamanho, 0.0);
    EXPECT_EQ(a->Assunto, kAssunto);
    EXPECT_EQ(a->Protocolo(), ticket->Protocolo);
    EXPECT_EQ(a->Path_Ano(), QStringLiteral("2026"));
    // Year and month of the folder come from the pass's clock; the answer itself is filed under
    // Fevereiro.
    EXPECT_EQ(a->Path_Mes(), QStringLiteral("Março"));
    EXPECT_EQ(double(a->Criado_EM), orm::toDayCount(kSegunda));
    EXPECT_EQ(double(a->Enviado_EM), orm::toDayCount(kSegunda));
    // Each placeholder replaced once: the second "</data>" stays.
    EXPECT_EQ(LeBytes(MontaDestino(*a) + QStringLiteral("email.txt")),
              QByteArray("Atendente: Maria\r\nCaixa: Suporte\r\nData: 15/02/2026 (</data>)\r\n"));
    EXPECT_TRUE(MontaDestino(*a).contains(QStringLiteral("/SMTP.AUDIT.")));
    EXPECT_EQ(Linhas(TSQLTicketsItemPivot::Def(), QStringLiteral("Source=? and Dest=?"), {t1, a->ID}), 1);
    EXPECT_EQ(Linhas(TSQLTicketsHistorico::Def(),
                     QStringLiteral("ID_Ticket=? and ID_TicketItem=? and Tipo=?"),
                     {t1, a->ID, int(thtEnviouAuditoria)}),
              1);
    EXPECT_EQ(double(Cliente(ana)->UltimaAuditoria), orm::toDayCount(kSegunda));
    EXPECT_NE(r1, 0);

    // An hour later the day is looked at again; the customer's interval holds.
    agora = kSegunda.addSecs(3600);
    auditoria.MontaAuditoria();
    EXPECT_EQ(NumAuditorias(), 1);

    // Eight days later: only answers since the mailbox's last pass count, and the interval is over.
    Resposta(t1, {QDateTime(QDate(2026, 3, 9), QTime(9, 0))});
    agora = QDateTime(QDate(2026, 3, 10), QTime(10, 0));
    auditoria.MontaAuditoria();
    EXPECT_EQ(NumAuditorias(), 2);
    EXPECT_EQ(double(Cliente(ana)->UltimaAuditoria), orm::toDayCount(agora));
}

TEST_F(AuditoriaTeste, OnlyArchivedAgentAnswersOfTheMailboxSinceTheStartCount) {
    // The first pass of a mailbox starts at DataUltimaAuditoria.
    GravaConfigMonitor(QStringLiteral("DataUltimaAuditoria"), QStringLiteral("20/02/2026 00:00:00"));
    // The mask of zeros keeps this mailbox from being due, so an e-mail for its ticket could only
    // come from the other mailbox's pass taking an answer that is not its own.
    const qint64 outraCaixa = NovaCaixa(QStringLiteral("Vendas"), QStringLiteral("0000000"), 7);
    const QDateTime depois(QDate(2026, 2, 21), QTime(9, 0));
    struct Caso {
        const char* nome;
        qint64 ticket;
        bool audita;
    };
    // Each case gets its own customer; with a shared one, the first e-mail would start the
    // interval and hide the result of the later cases.
    auto cli = [this](const char* nome, double ultima = 0, bool naoEnvia = false) {
        return NovoCliente(QString::fromLatin1(nome),
                           {QString::fromLatin1(nome) + QStringLiteral("@cliente.test")}, ultima, naoEnvia);
    };
    QList<Caso> casos;
    // The answer is taken by value because the lambda overwrites its cliente, which is why the
    // cases can leave that field as {}.
    auto caso = [&](const char* nome, qint64 idCaixa, qint64 idCliente, Resp r, bool audita) {
        const qint64 t = NovoTicket(idCaixa, idCliente);
        r.cliente = QString::fromLatin1(nome) + QStringLiteral("@cliente.test");
        Resposta(t, r);
        casos << Caso{nome, t, audita};
    };
    caso("conta", caixa, cli("conta"), {depois}, true);
    caso("outracaixa", outraCaixa, cli("outracaixa"), {depois}, false);
    caso("recebida", caixa, cli("recebida"), {depois, {}, tilArquivo, tidNormal, tioExterno}, false);
    caso("nasaida", caixa, cli("nasaida"), {depois, {}, tilSaida}, false);
    caso("autoresposta", caixa, cli("autoresposta"), {depois, {}, tilArquivo, tidAutoResposta}, false);
    // One hour before the start at midnight on 20 February.
    caso("antesdoinicio", caixa, cli("antesdoinicio"), {QDateTime(QDate(2026, 2, 19), QTime(23, 0))}, false);
    caso("naoenvia", caixa, cli("naoenvia", 0, true), {depois}, false);
    // With a 7-day interval, 24 February runs to 3 March, past the clock's 2 March, so nothing
    // goes out. In the next case 22 February runs to 1 March, which is already over.
    caso("dentrodointervalo", caixa, cli("dentrodointervalo", orm::toDayCount(QDate(2026, 2, 24))), {depois},
         false);
    caso("foradointervalo", caixa, cli("foradointervalo", orm::toDayCount(QDate(2026, 2, 22))), {depois},
         true);

    auditoria.MontaAuditoria();
    for (const Caso& c : casos)
        EXPECT_EQ(Linhas(TSQLTicketsItem::Def(), QStringLiteral("ID_Ticket=? and Definicao=?"),
                         {c.ticket, int(tidAuditoria)}),
                  c.audita ? 1 : 0)
            << c.nome;
    EXPECT_EQ(double(Caixa(outraCaixa)->Auditoria_Ultima), 0.0);
}

TEST_F(AuditoriaTeste, ABareNameGoesToTheCustomersFirstAddress) {
    const qint64 bia = NovoCliente(QStringLiteral("Bia"),
                                   {QStringLiteral("bia@primeiro.test"), QStringLiteral("bia@segundo.test")});
    const qint64 caio = NovoCliente(QStringLiteral("Caio"), {});
    const qint64 tBia = NovoTicket(caixa, bia);
    // The answer carries a name with no address in it, so the recipient has to be looked up in the
    // customer's addresses.
    Resposta(tBia, {kCriada, QStringLiteral("Bia Souza")});
    Resposta(NovoTicket(caixa, caio), {kCriada, QStringLiteral("Caio")});
    auditoria.MontaAuditoria();

    auto a = Auditorias();
    ASSERT_TRUE(a->fillOne());
    EXPECT_EQ(a->ID_Ticket, tBia);
    EXPECT_EQ(a->Para, QStringLiteral("bia@primeiro.test"));
    EXPECT_EQ(a->Cliente, QStringLiteral("Bia Souza"));
    EXPECT_FALSE(a->fillOne()) << "no address: nothing queued";
    // Nothing was sent to the customer without an address; the mailbox's pass is done all the same.
    EXPECT_EQ(double(Cliente(caio)->UltimaAuditoria), 0.0);
    EXPECT_EQ(double(Cliente(bia)->UltimaAuditoria), orm::toDayCount(kSegunda));
    EXPECT_EQ(double(Caixa()->Auditoria_Ultima), orm::toDayCount(kSegunda.date()));
}

TEST_F(AuditoriaTeste, AFailedPassMovesNoDateAndTheNextPassSends) {
    const qint64 t = NovoTicket(caixa, ana);
    Resposta(t);
    // The folder of the audit e-mail to come holds a folder named email.txt: its text cannot be written.
    TSQLTicketsItem futuro;
    // Predicts the ID the next item will get, which holds only while the IDs run from 1 without
    // gaps. The object is never inserted; it exists to let MontaDestino compute the folder, so its
    // fields must match those the pass will set.
    futuro.ID = Linhas(TSQLTicketsItem::Def()) + 1;
    futuro.Criado_Por = tioInterno;
    futuro.Definicao = tidAuditoria;
    futuro.SetProtocolo(TSQLTickets::CriaEPopula(t)->Protocolo);
    futuro.SetPath_Ano(QStringLiteral("2026"));
    futuro.SetPath_Mes(QStringLiteral("Março"));
    const QString bloqueio = MontaDestino(futuro) + QStringLiteral("email.txt");
    // mkpath makes email.txt itself a directory, and a directory cannot be opened for writing as a
    // file, whatever the user's permissions.
    ASSERT_TRUE(QDir().mkpath(bloqueio));

    auditoria.MontaAuditoria();
    EXPECT_EQ(NumAuditorias(), 0) << "no half-made e-mail in the outbox";
    // The one row left is the link to the agent's answer; none remains for the failed e-mail.
    EXPECT_EQ(Linhas(TSQLTicketsItemPivot::Def(), QStringLiteral("Source=?"), {t}), 1);
    EXPECT_EQ(double(Cliente(ana)->UltimaAuditoria), 0.0);
    EXPECT_EQ(double(Caixa()->Auditoria_Ultima), 0.0);

    ASSERT_TRUE(QDir(bloqueio).removeRecursively());
    agora = kSegunda.addSecs(3600);
    auditoria.MontaAuditoria();
    EXPECT_EQ(NumAuditorias(), 1);
    // The retry depends on the dates checked above: had the failed pass moved the customer's date,
    // the 7-day interval would now hold this e-mail back.
    EXPECT_EQ(double(Cliente(ana)->UltimaAuditoria), orm::toDayCount(agora));
    EXPECT_EQ(double(Caixa()->Auditoria_Ultima), orm::toDayCount(kSegunda.date()));
}

TEST_F(AuditoriaTeste, TheMainWindowRunsAPassAtCreationAndKeepsItsTimer) {
    qputenv("XDG_RUNTIME_DIR", tmp.path().toUtf8());
    DefineNomePrograma(QStringLiteral("VDesk_Monitor"));
    ConfigGlobal().CaixaAuditoria = config.CaixaAuditoria;
    ConfigGlobal().AssuntoAuditoria = kAssunto;
    ConfigGlobal().TextoAuditoria = kTexto;
    // The window is given no test clock, so the answer is dated relative to the real time, and the
    // masks below are all zeros or all ones so that the result does not depend on the day the test
    // runs.
    Resposta(NovoTicket(caixa, ana), {QDateTime::currentDateTime().addDays(-1)});

    DefineDias(QStringLiteral("0000000"));
    {
        // No event loop runs here, so whatever the checks find was done while the window was being
        // built. The block destroys it before the second one is created.
        TfrmPrincipal_Monitor janela;
        ASSERT_TRUE(janela.tmrMontaAuditoria);
        EXPECT_TRUE(janela.tmrMontaAuditoria->isActive());
        EXPECT_EQ(janela.tmrMontaAuditoria->interval(), TAuditoria::IntervaloInicial);
        EXPECT_EQ(NumAuditorias(), 0);
    }
    DefineDias(QStringLiteral("1111111"));
    {
        TfrmPrincipal_Monitor janela;
        EXPECT_TRUE(janela.tmrMontaAuditoria->isActive());
        EXPECT_EQ(janela.tmrMontaAuditoria->interval(), TAuditoria::IntervaloDepois);
        EXPECT_EQ(NumAuditorias(), 1);
    }
    // ConfigGlobal outlives the fixture, so its fields are emptied to keep this test's settings
    // from reaching later ones.
    ConfigGlobal().CaixaAuditoria = 0;
    ConfigGlobal().AssuntoAuditoria.clear();
    ConfigGlobal().TextoAuditoria.clear();
}
