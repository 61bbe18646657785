// A received message becomes a ticket item: ticket and customer look-ups, agent choice, black
// list, history, the files of the item folder and the rollback of a store that fails; directly
// with parsed messages and through a POP3 session against Dovecot. The record operations go to a
// real REST service on 127.0.0.1 over a temporary database.
#include "gravacao_teste.h"
#include "pares_monitor_teste.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"
#include "model/dbCategorias.h"
#include "model/dbClientes.h"
#include "model/dbConfigGlobal.h"
#include "model/dbGruposAcesso.h"
#include "model/dbListaNegra.h"
#include "model/dbLogs.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "monitor/untDistribuicao.h"
#include "monitor/untGravaEmail.h"
#include "monitor/untPOP3Sessao.h"
#include "platform/mail/MailPeers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTest>
#include <QTimeZone>

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Reads one stored message as raw bytes. A file that cannot be opened is reported as a failure
// with its name, but the test goes on with an empty array, so later failures of the same test may
// only follow from that one.
QByteArray Fixture(const char* nome) {
    QFile f(QStringLiteral(VD_FIXTURES_DIR "/../monitor/emails/") + QString::fromLatin1(nome));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nome;
    return f.readAll();
}

// Puts a whole message together. The blank line that ends the headers comes right after
// `cabecalhos`, so each extra header line must bring its own CRLF. The date is fixed because a
// test compares the stored sending time with it. Address and subject go in as plain UTF-8, without
// encoded words.
QByteArray Mensagem(const QString& de, const QString& assunto, const QByteArray& corpo = "Corpo.\r\n",
                    const QByteArray& cabecalhos = {}) {
    return "From: " + de.toUtf8() + "\r\nTo: suporte@peer.test\r\nSubject: " + assunto.toUtf8() +
           "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n" + cabecalhos + "\r\n" + corpo;
}

// The marker "<ausente>" keeps a file that cannot be opened apart from one that is empty, so a
// comparison with an expected text shows which of the two happened.
QString LeArquivo(const QString& arquivo) {
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<ausente>");
}

class GravaEmailTeste : public GravacaoTeste {
protected:
    // Inserts a mailbox row and keeps the ID it got. Mailboxes made here share their name and
    // address, so tests that need two of them tell them apart by ID only. Fields changed
    // afterwards on the returned object stay in memory until Salva is called.
    std::unique_ptr<TSQLCaixas> NovaCaixa(TTipoDistribuicao modo = tdNenhuma, bool eml = false,
                                          bool html = false) {
        auto caixa = std::make_unique<TSQLCaixas>();
        caixa->Nome = QStringLiteral("Suporte");
        caixa->Email = QStringLiteral("suporte@peer.test");
        caixa->TipoDistribuicao = modo;
        caixa->POP3_SalvaEML = eml;
        caixa->POP3_SalvaHTML = html;
        caixa->ID = caixa->Insere(true, false);
        EXPECT_GT(caixa->ID, 0);
        return caixa;
    }

    // An agent in a group of its own that receives the given mailboxes.
    qint64 NovoAtendente(const QString& recebe, bool pausa = false, bool inativo = false) {
        TSQLGruposAcesso grupo;
        grupo.Nome = QStringLiteral("Grupo");
        // The list holds mailbox IDs between dots, such as ".1." for mailbox 1. The dots on both
        // sides are what keeps a search for ".1." from matching ".11.".
        grupo.RecebeCaixas = recebe;
        const qint64 idGrupo = grupo.Insere(true, false);
        TSQLUsuarios u;
        u.Nome = QStringLiteral("Atendente");
        u.IDGrupo = static_cast<int>(idGrupo);
        u.EmPausa = pausa;
        u.Inativo = inativo;
        return u.Insere(true, false);
    }

    // Stores the message; the new item (empty when it was not stored).
    std::unique_ptr<TSQLTicketsItem> Grava(const TSQLCaixas& caixa, const QByteArray& bruto,
                                           TGravacaoEmail* saida = nullptr) {
        // A local result is filled first, so the checks below work for callers that pass no
        // `saida`. It is copied out before the early return, so a caller also sees the result of a
        // failed store.
        TGravacaoEmail r;
        const bool ok = armazem.GravaEmail(Recebido(caixa, bruto), r);
        if (saida)
            *saida = r;
        // The return value and the error text must agree: a stored message leaves no error, and a
        // failed one has to name its reason.
        EXPECT_EQ(ok, r.Erro.isEmpty()) << r.Erro.toStdString();
        if (!ok)
            return nullptr;
        // A reply joins a ticket that already has items, so the ticket's ID alone is not enough:
        // the highest item ID is the one just stored.
        auto item =
            TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Ticket=? order by ID desc"), {r.IDTicket});
        // The query object holds a row's values only after fillOne has moved to it; the fields
        // must not be read before.
        EXPECT_TRUE(item->fillOne());
        pasta = r.PastaDestino;
        return item;
    }

    // Item folder of the last message that Grava stored. A store that fails leaves the value of
    // the one before.
    QString pasta;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Tickets, customers, agents and history

TEST_F(GravaEmailTeste, NewMessageMakesTicketCustomerItemAndHistory) {
    // A queue mailbox with a single agent that receives it leaves the distribution one possible
    // choice, so the agent expected below is certain.
    auto caixa = NovaCaixa(tdFila);
    const qint64 agente = NovoAtendente(QStringLiteral(".%1.").arg(caixa->ID));
    TGravacaoEmail r;
    auto item =
        Grava(*caixa, Mensagem(QStringLiteral("Ana Souza <ana@cliente.test>"), QStringLiteral("Ajuda")), &r);
    ASSERT_TRUE(item);

    auto ticket = TSQLTickets::CriaEPopula(r.IDTicket);
    EXPECT_EQ(ticket->Protocolo, GeraProtocolo(r.IDTicket));
    EXPECT_EQ(ticket->ID_Caixa, caixa->ID);
    EXPECT_EQ(ticket->Assunto, QStringLiteral("Ajuda"));
    EXPECT_EQ(ticket->ID_Atendente, agente);
    EXPECT_EQ(ticket->Tipo, ttEmail);
    auto cli = TSQLClientes::CriaEPopula(ticket->ID_Cliente);
    EXPECT_EQ(cli->Nome, QStringLiteral("Ana Souza"));
    // The address is a row of its own that points to the customer, so one customer can have
    // several addresses.
    EXPECT_EQ(Linhas(TSQLClientesEmails::Def(), QStringLiteral("Email=? and ID_Cliente=?"),
                     {QStringLiteral("ana@cliente.test"), ticket->ID_Cliente}),
              1);

    // The item keeps name and address in one text with no blank between them, unlike the From
    // header it was read from.
    EXPECT_EQ(item->Cliente, QStringLiteral("Ana Souza<ana@cliente.test>"));
    EXPECT_EQ(item->Definicao, tidNormal);
    EXPECT_EQ(item->Localizacao, tilEntrada);
    EXPECT_EQ(item->ID_Atendente, agente);
    EXPECT_EQ(item->Protocolo(), ticket->Protocolo);
    EXPECT_EQ(item->Criado_Por, tioExterno);
    EXPECT_EQ(item->UIDL, QStringLiteral("uidl-1"));
    // Year and month of the folder come from the day of storing, not from the Date header, which
    // only sets Enviado_EM below.
    EXPECT_EQ(item->Path_Ano(), QDate::currentDate().toString(QStringLiteral("yyyy")));
    EXPECT_EQ(item->Path_Mes(), NomeMes(QDate::currentDate()));
    // Enviado_EM is kept as a day count. It is turned back into a date and compared in UTC, so the
    // time zone of the machine running the test does not matter.
    EXPECT_EQ(orm::fromDayCount(item->Enviado_EM).toUTC(),
              QDateTime(QDate(2026, 12, 15), QTime(10, 0), Qt::UTC));
    // MontaDestino builds the folder again from the stored row. It must give the folder the store
    // wrote to, as the row is all that later readers have to find the files.
    EXPECT_EQ(pasta, MontaDestino(*item));
    EXPECT_EQ(LeArquivo(pasta + QStringLiteral("email.txt")), QStringLiteral("Corpo.\r\n"));

    // A new message that gets an agent leaves two history rows on its item: one for the creation
    // and one for the assignment, which names the agent.
    EXPECT_EQ(Linhas(TSQLTicketsHistorico::Def(), QStringLiteral("ID_TicketItem=? and Tipo=?"),
                     {item->ID, int(thtCriou)}),
              1);
    EXPECT_EQ(Linhas(TSQLTicketsHistorico::Def(),
                     QStringLiteral("ID_TicketItem=? and Tipo=? and UsuarioNovo=?"),
                     {item->ID, int(thtDesignouPara), agente}),
              1);
    EXPECT_EQ(
        Linhas(TSQLTicketsItemPivot::Def(), QStringLiteral("Source=? and Dest=?"), {r.IDTicket, item->ID}),
        1);
    // One stored message announces itself exactly once, and the announcement carries the item's
    // ID.
    ASSERT_EQ(eventos.size(), 1);
    EXPECT_TRUE(eventos.first().startsWith(QStringLiteral("NOVO_EMAIL|")));
    EXPECT_TRUE(eventos.first().contains(QString::number(item->ID)));
    EXPECT_FALSE(cliente->inTransaction());
}

// One reply to a ticket whose tag was rewritten to a chosen year: where the reply carries the tag,
// and whether it has to land in the first ticket or open a new one.
struct CasoResposta {
    const char* nome;
    int onde;      // 0 subject, 1 body footer
    int anosAtras; // the tag's year: 0 this year, 1 last year, 2 two years ago
    // True puts the first ticket in another mailbox. The reply still arrives in the usual one, so
    // a valid tag of this year must not join the two.
    bool outraCaixa;
    bool junta; // expected: the reply joins the first ticket
};

class RespostaTeste : public GravaEmailTeste, public ::testing::WithParamInterface<CasoResposta> {};

TEST_P(RespostaTeste, TagFindsTheTicket) {
    const CasoResposta c = GetParam();
    auto caixa = NovaCaixa();
    auto outra = NovaCaixa();
    // The first ticket, its tag rewritten to the year of the case.
    TGravacaoEmail r;
    ASSERT_TRUE(Grava(c.outraCaixa ? *outra : *caixa,
                      Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("Primeira")), &r));
    auto ticket = TSQLTickets::CriaEPopula(r.IDTicket);
    // The stored tag itself is moved to the other year, and the reply quotes that same text. With
    // `anosAtras` 2 a ticket with exactly this tag does exist, so a new ticket can only come from
    // the limit on the year.
    ticket->Protocolo = GeraProtocolo(r.IDTicket, QDate::currentDate().addYears(-c.anosAtras));
    ASSERT_TRUE(ticket->Salva());

    const QString tag = ticket->Protocolo;
    // In the footer cases the subject has no tag, so only the body can lead to the ticket. The
    // body holds UTF-8 bytes, which is why these cases declare their charset.
    const QByteArray resposta =
        c.onde == 0 ? Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("RE: Primeira ") + tag)
                    : Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("RE: Primeira"),
                               "Obrigada.\r\n\r\n" + QByteArray(71, '_') +
                                   "\r\nPor favor, n\xc3\xa3o remova esta linha - " + tag.toUtf8() + "\r\n",
                               "Content-Type: text/plain; charset=utf-8\r\n");
    TGravacaoEmail r2;
    ASSERT_TRUE(Grava(*caixa, resposta, &r2));
    // Compares two truth values: the IDs must be equal when the case expects a join and different
    // when it expects a new ticket.
    EXPECT_EQ(r2.IDTicket == r.IDTicket, c.junta) << c.nome;
    EXPECT_EQ(Linhas(TSQLClientes::Def()), 1) << "one customer for the one address";
}

// Subject and footer both find tags of this year and of the last one. The last two cases open a
// second ticket, yet the customer count in the test stays at one, because the sender's address is
// already known.
INSTANTIATE_TEST_SUITE_P(Tabela, RespostaTeste,
                         ::testing::Values(CasoResposta{"AssuntoEsteAno", 0, 0, false, true},
                                           CasoResposta{"AssuntoAnoPassado", 0, 1, false, true},
                                           CasoResposta{"RodapeEsteAno", 1, 0, false, true},
                                           CasoResposta{"RodapeAnoPassado", 1, 1, false, true},
                                           CasoResposta{"DoisAnosAtras", 0, 2, false, false},
                                           CasoResposta{"OutraCaixa", 0, 0, true, false}),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST_F(GravaEmailTeste, NewAddressOnExistingTicketJoinsItsCustomer) {
    auto caixa = NovaCaixa();
    TGravacaoEmail r;
    ASSERT_TRUE(Grava(*caixa, Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("Primeira")), &r));
    auto ticket = TSQLTickets::CriaEPopula(r.IDTicket);
    // The sender is unknown, but the tag in the subject leads to Ana's ticket. The new address is
    // therefore added to that ticket's customer, and no second customer is made.
    ASSERT_TRUE(Grava(*caixa, Mensagem(QStringLiteral("Bia <bia@cliente.test>"),
                                       QStringLiteral("RE: ") + ticket->Protocolo)));
    EXPECT_EQ(Linhas(TSQLClientes::Def()), 1);
    EXPECT_EQ(Linhas(TSQLClientesEmails::Def(), QStringLiteral("Email=? and ID_Cliente=?"),
                     {QStringLiteral("bia@cliente.test"), ticket->ID_Cliente}),
              1);
    // The pivot links the customer to both addresses, the first one and the one the reply brought.
    EXPECT_EQ(Linhas(TSQLClientesEmailsPivot::Def(), QStringLiteral("Source=?"), {ticket->ID_Cliente}), 2);
}

TEST_F(GravaEmailTeste, InactiveAgentIsReplacedByTheDistribution) {
    auto caixa = NovaCaixa(tdFila);
    const qint64 primeiro = NovoAtendente(QStringLiteral(".%1.").arg(caixa->ID));
    const qint64 segundo = NovoAtendente(QStringLiteral(".%1.").arg(caixa->ID));
    TGravacaoEmail r;
    // The queue has no state file yet, so it begins with the first agent. The ASSERT on the ticket
    // below makes sure of this, as the rest of the test depends on it.
    ASSERT_TRUE(Grava(*caixa, Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("Primeira")), &r));
    auto ticket = TSQLTickets::CriaEPopula(r.IDTicket);
    ASSERT_EQ(ticket->ID_Atendente, primeiro);
    // The agent is made inactive only after getting the ticket, so the reply meets a ticket that
    // still points to someone who can no longer take it.
    auto u = TSQLUsuarios::CriaEPopula(primeiro);
    u->Inativo = true;
    ASSERT_TRUE(u->Salva());
    auto item = Grava(
        *caixa, Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("RE: ") + ticket->Protocolo));
    ASSERT_TRUE(item);
    // Ticket and new item must both move to the replacement; the second agent is the only active
    // one left. The change is also written to the history of the new item.
    EXPECT_EQ(TSQLTickets::CriaEPopula(r.IDTicket)->ID_Atendente, segundo);
    EXPECT_EQ(item->ID_Atendente, segundo);
    EXPECT_EQ(Linhas(TSQLTicketsHistorico::Def(),
                     QStringLiteral("ID_TicketItem=? and Tipo=? and UsuarioNovo=?"),
                     {item->ID, int(thtDesignouPara), segundo}),
              1);
}

TEST_F(GravaEmailTeste, BlackListedSenderIsSpamWithoutAgentOrAutoReply) {
    auto caixa = NovaCaixa(tdFila);
    // Set in memory only. That is enough here, since Grava hands this very object to the store
    // instead of reading the mailbox again.
    caixa->AutoResposta_Envia = true;
    // An agent who could take the message has to exist; otherwise the checks for agent 0 below
    // would pass for a message that is not spam as well.
    NovoAtendente(QStringLiteral(".%1.").arg(caixa->ID));
    TSQLCategorias categoria;
    categoria.Descricao = QStringLiteral("Lista Negra");
    const qint64 idCategoria = categoria.Insere(true, false);
    TSQLListaNegra negra;
    negra.Email = QStringLiteral("spam@ruim.test");
    negra.Insere(true, false);
    int autoRespostas = 0;
    // The hook stands in for the sending and only counts its calls, so the test can tell "not
    // asked to reply" from "asked and failed".
    armazem.EnviaAutoResposta = [&](const TEmailRecebido&, const TSQLTickets&, const TSQLTicketsItem&) {
        ++autoRespostas;
        return true;
    };
    TGravacaoEmail r;
    auto item =
        Grava(*caixa, Mensagem(QStringLiteral("Spammer <spam@ruim.test>"), QStringLiteral("Oferta")), &r);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Definicao, tidSPAM);
    EXPECT_EQ(item->Localizacao, tilSPAM);
    EXPECT_EQ(item->ID_Categoria, idCategoria);
    EXPECT_EQ(item->ID_Atendente, 0);
    EXPECT_EQ(TSQLTickets::CriaEPopula(r.IDTicket)->ID_Atendente, 0);
    EXPECT_EQ(autoRespostas, 0);
    EXPECT_FALSE(r.SMTPPendente);
    // Counts assignments in the whole table, so this must stay ahead of the second store, whose
    // normal sender does get an agent.
    EXPECT_EQ(Linhas(TSQLTicketsHistorico::Def(), QStringLiteral("Tipo=?"), {int(thtDesignouPara)}), 0);

    // A normal sender of the same mailbox gets the auto-reply hook.
    ASSERT_TRUE(Grava(*caixa, Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("Ajuda")), &r));
    EXPECT_EQ(autoRespostas, 1);
    EXPECT_TRUE(r.SMTPPendente);
}

// Return-Path and Sender each win over From, and an empty Return-Path counts as not there. The
// address loses the blanks around it but keeps its upper and lower case, as the last row of the
// table shows.
TEST_F(GravaEmailTeste, SenderSources) {
    auto caixa = NovaCaixa();
    struct Caso {
        QByteArray bruto;
        QString esperado;
    } casos[] = {
        {"Return-Path: <volta@cliente.test>\r\n" +
             Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("a")),
         QStringLiteral("volta@cliente.test")},
        // A bounce's empty return path goes on to the next source.
        {"Return-Path: <>\r\n" + Mensagem(QStringLiteral("Ana <ana@cliente.test>"), QStringLiteral("b")),
         QStringLiteral("ana@cliente.test")},
        {"Sender: lista@cliente.test\r\n" + Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("c")),
         QStringLiteral("lista@cliente.test")},
        {Mensagem(QStringLiteral("  Ana   <ANA@Cliente.test> "), QStringLiteral("d")),
         QStringLiteral("ANA@Cliente.test")},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(armazem.EnderecoRemetente(Recebido(*caixa, c.bruto)), c.esperado) << c.bruto.constData();

    // A chat mailbox takes the address of the transcript's "Email: " line.
    caixa->EhRetornoDeChat = true;
    // For a chat mailbox the From address is only the site that sent the transcript; the
    // customer's own address is in the body. The second call has no such line, so it falls back to
    // the From address and logs that.
    EXPECT_EQ(armazem.EnderecoRemetente(Recebido(
                  *caixa, Mensagem(QStringLiteral("chat@site.test"), QStringLiteral("Chat"),
                                   "Nome: Ana\r\nEmail: ana.chat@cliente.test\r\nPergunta: oi\r\n"))),
              QStringLiteral("ana.chat@cliente.test"));
    EXPECT_EQ(armazem.EnderecoRemetente(Recebido(*caixa, Mensagem(QStringLiteral("chat@site.test"),
                                                                  QStringLiteral("Chat"), "Sem linha.\r\n"))),
              QStringLiteral("chat@site.test"));
    EXPECT_TRUE(logArmazem.contains(QStringLiteral("E-mail não encontrado. Retornando chat@site.test")));

    // The same rule through a whole store: the ticket becomes a chat, and the customer is named
    // after the address of the transcript. The name "Site" belongs to the sender of the transcript
    // and must not become the customer's.
    TGravacaoEmail r;
    ASSERT_TRUE(Grava(*caixa,
                      Mensagem(QStringLiteral("Site <chat@site.test>"), QStringLiteral("Chat"),
                               "Email: novo@cliente.test\r\n"),
                      &r));
    auto ticket = TSQLTickets::CriaEPopula(r.IDTicket);
    EXPECT_EQ(ticket->Tipo, ttChat);
    EXPECT_EQ(TSQLClientes::CriaEPopula(ticket->ID_Cliente)->Nome, QStringLiteral("novo@cliente.test"));
}

// ExtraiProtocolo is static and gets the date as an argument, so this test needs neither fixture
// nor database, and its fixed prefixes hold in whatever year it runs.
TEST(ExtraiProtocolo, SubjectThenBodyThisAndLastYear) {
    const QDate hoje(2024, 6, 1); // prefix "{18", last year "{17"
    // Each row gives a subject, a body and the tag expected from them; an empty tag means none was
    // found. A full tag such as "{1800.0001}" has 11 characters and so closes within the 12 that
    // are looked at, while "{1800.000000000}" has 16 and is refused.
    struct Caso {
        const char* assunto;
        const char* corpo;
        const char* tag;
    } casos[] = {
        {"RE: Pedido {1800.0001}", "", "{1800.0001}"},
        {"RE: {17ZZ.ZZZZ} resto", "", "{17ZZ.ZZZZ}"},
        {"RE: [x] {1800.0002", "", ""}, // no closing brace
        {"{16AB.CDEF}", "", ""},        // two years ago
        {"RE: sem", "linha - {1800.0003}\r\n", "{1800.0003}"},
        {"RE: sem", "a {17AA.0001} b {1800.0004}", "{1800.0004}"}, // this year's first
        {"RE: sem", "{1800.000000000}", ""},                       // no brace in 12 characters
        {"Preço {x} {1800.0005}", "", "{x}"},                      // from the first brace of the subject
    };
    for (const Caso& c : casos)
        EXPECT_EQ(
            TArmazenaEmail::ExtraiProtocolo(QString::fromUtf8(c.assunto), QString::fromUtf8(c.corpo), hoje),
            QString::fromUtf8(c.tag))
            << c.assunto << " / " << c.corpo;
}

// ---------------------------------------------------------------------------------------------
// Files of the item folder

struct CasoCorpo {
    const char* nome;
    const char* arquivo;
    // Goes into the mailbox as its setting for keeping HTML. The setting alone does not decide:
    // "HtmlOnly" has it on and still expects no email.html, while "MultipartHtmlOnlyKept" expects
    // one.
    bool salvaHtml;
    // Only a part of the text, as the test looks for it anywhere in email.txt.
    const char* texto;  // expected in email.txt
    bool html;          // email.html kept
    // The order counts: the names are joined again with CRLF and compared with the item's field as
    // a whole.
    const char* anexos; // the item's Anexos, "|" between names
};

class CorpoTeste : public GravaEmailTeste, public ::testing::WithParamInterface<CasoCorpo> {};

TEST_P(CorpoTeste, BodyRules) {
    const CasoCorpo c = GetParam();
    // The raw copy is switched on in every case, so each fixture also checks that email.eml is the
    // received message byte for byte.
    auto caixa = NovaCaixa(tdNenhuma, true, c.salvaHtml);
    const QByteArray bruto = Fixture(c.arquivo);
    auto item = Grava(*caixa, bruto);
    ASSERT_TRUE(item);
    const QString texto = LeArquivo(pasta + QStringLiteral("email.txt"));
    EXPECT_TRUE(texto.contains(QString::fromUtf8(c.texto))) << texto.toStdString();
    EXPECT_EQ(QFileInfo::exists(pasta + QStringLiteral("email.html")), c.html);
    // Read as bytes and not through LeArquivo, which decodes as UTF-8 and would change the Latin-1
    // fixtures before the comparison.
    QFile eml(pasta + QStringLiteral("email.eml"));
    ASSERT_TRUE(eml.open(QIODevice::ReadOnly));
    EXPECT_EQ(eml.readAll(), bruto);
    // Skipping empty parts turns "" into an empty list. Without it the cases with no attachment
    // would expect one file with an empty name.
    const QStringList anexos = QString::fromUtf8(c.anexos).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    EXPECT_EQ(item->Anexos, anexos.join(QStringLiteral("\r\n")));
    for (const QString& a : anexos)
        EXPECT_TRUE(QFileInfo(pasta + a).isFile()) << a.toStdString();
}

// Text whose transfer encoding is not declared stays as it came, hence "Pre=E7o =3D 10". In the
// hostile case no folder parts are left in the names, an attachment cannot take "email.txt" from
// the body and becomes "email (1).txt", and a second "dados.csv" is numbered the same way.
INSTANTIATE_TEST_SUITE_P(
    Tabela, CorpoTeste,
    ::testing::Values(
        CasoCorpo{"Plain", "plain.eml", true, "Olá, tudo bem?\r\nSegunda linha.", false, ""},
        CasoCorpo{"HtmlOnly", "html_only.eml", true, "Olá mundo", false, ""},
        CasoCorpo{"AlternativeKeepsHtml", "alternative.eml", true, "Texto simples com acentuação", true, ""},
        CasoCorpo{"AlternativeNoHtml", "alternative.eml", false, "Texto simples com acentuação", false, ""},
        CasoCorpo{"MultipartHtmlOnlyNoHtml", "multipart_html.eml", false, "Só html aqui", false, ""},
        CasoCorpo{"MultipartHtmlOnlyKept", "multipart_html.eml", true, "Só html aqui", true, ""},
        CasoCorpo{"NestedWithAttachments", "nested.eml", false, "Veja os anexos.", false,
                  "relatorio.pdf|orçamento.txt"},
        CasoCorpo{"QuotedPrintableDeclared", "qp_declarado.eml", false, "Preço = 10", false, ""},
        CasoCorpo{"QuotedPrintableUndeclared", "qp_sem_cabecalho.eml", false, "Pre=E7o =3D 10", false, ""},
        CasoCorpo{"EightBitUtf8", "oito_bits_utf8.eml", false, "Coração em UTF-8", false, ""},
        CasoCorpo{"EightBitLatin1", "oito_bits_latin1.eml", false, "Coração em Latin-1", false, ""},
        CasoCorpo{"HostileAndDuplicateNames", "hostis.eml", false, "Nomes hostis.", false,
                  "passwd|evil.exe|email (1).txt|dados.csv|dados (1).csv|Anexo6|tabx.bin"}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(GravaEmailTeste, AttachmentContentAndExistingFileKept) {
    auto caixa = NovaCaixa();
    auto item = Grava(*caixa, Fixture("nested.eml"));
    ASSERT_TRUE(item);
    QFile pdf(pasta + QStringLiteral("relatorio.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // The PDF holds bytes that are not text, so the expected content is written in base64 and
    // compared after decoding.
    EXPECT_EQ(pdf.readAll(), QByteArray::fromBase64("JVBERi0xLjQKJcOkw7zDtsOfCg=="));
    EXPECT_EQ(LeArquivo(pasta + QStringLiteral("orçamento.txt")), QStringLiteral("conteúdo"));
    // Nothing escaped the folder.
    EXPECT_FALSE(QFileInfo::exists(raiz + QStringLiteral("/passwd")));

    // Writing the same parts again into the folder keeps the files there and numbers the new ones.
    armazem.SalvaCorpoEAnexos(Recebido(*caixa, Fixture("nested.eml")), pasta);
    // SalvaCorpoEAnexos, called directly, does not empty the folder first. The second
    // "relatorio.pdf" therefore gets a number, and the first stays in place.
    EXPECT_TRUE(QFileInfo(pasta + QStringLiteral("relatorio (1).pdf")).isFile());
    EXPECT_TRUE(QFileInfo(pasta + QStringLiteral("relatorio.pdf")).isFile());
}

TEST_F(GravaEmailTeste, FilesLeftByAnInterruptedStoreAreNotTakenForThisMessage) {
    auto caixa = NovaCaixa();
    // A store killed before its commit left files in the folder the first item gets (its IDs are
    // used again): one under a name this message's attachment takes, and another.
    TSQLTicketsItem futuro;
    // Works out in advance the folder the store will use: the tables are empty, so the first
    // ticket and the first item both get ID 1, and protocol, year and month follow from that and
    // from today. The fields must match what the store sets, or the files below land in another
    // folder.
    futuro.ID = 1;
    futuro.Criado_Por = tioExterno;
    futuro.SetProtocolo(GeraProtocolo(1));
    futuro.SetPath_Ano(QDate::currentDate().toString(QStringLiteral("yyyy")));
    futuro.SetPath_Mes(NomeMes(QDate::currentDate()));
    const QString destino = MontaDestino(futuro);
    StringToFile(destino + QStringLiteral("relatorio.pdf"), QStringLiteral("anexo de outra mensagem"));
    StringToFile(destino + QStringLiteral("planilha.xls"), QStringLiteral("de outra mensagem"));

    auto item = Grava(*caixa, Fixture("nested.eml"));
    ASSERT_TRUE(item);
    // Proves the folder was foreseen correctly. If it differed, the leftover files would never
    // have been in the way and the checks below would mean nothing.
    ASSERT_EQ(pasta, destino);
    QFile pdf(pasta + QStringLiteral("relatorio.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdf.readAll(), QByteArray::fromBase64("JVBERi0xLjQKJcOkw7zDtsOfCg=="));
    // No numbered copy means the old file was gone before the attachment was written. The missing
    // "planilha.xls" shows that the whole folder was emptied, not just the names this message
    // needs.
    EXPECT_FALSE(QFileInfo::exists(pasta + QStringLiteral("relatorio (1).pdf")));
    EXPECT_FALSE(QFileInfo::exists(pasta + QStringLiteral("planilha.xls")));
    for (const QString& nome : item->Anexos.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        EXPECT_TRUE(QFileInfo(pasta + nome).isFile()) << nome.toStdString();
}

TEST_F(GravaEmailTeste, ADetourFailingAfterTheCommitKeepsTheItemAndItsFiles) {
    auto caixa = NovaCaixa();
    // The detour of this mailbox runs after the item's commit: its failure (the older system down)
    // is logged and neither undoes the item nor counts as a failed store.
    EscreveTslCfg("DetourTandem_IDCaixa=" + QByteArray::number(caixa->ID) + "\n");
    QString pastaEscrita;
    qint64 idVisto = 0;
    // Notes what it was given before it throws, so the checks below can tell a detour that ran and
    // failed from one that was never called.
    armazem.DesviaParaTandem = [&](const QList<const TSQLTicketsItem*>& Itens) -> QStringList {
        pastaEscrita = MontaDestino(*Itens.value(0));
        idVisto = Itens.value(0)->ID;
        throw std::runtime_error("desvio indisponível");
    };
    TGravacaoEmail r;
    EXPECT_TRUE(armazem.GravaEmail(Recebido(*caixa, Fixture("nested.eml")), r)) << r.Erro.toStdString();
    // The hook holds references to local variables of this test, so it is taken out before they go
    // away.
    armazem.DesviaParaTandem = nullptr;
    ASSERT_FALSE(pastaEscrita.isEmpty());
    EXPECT_GT(idVisto, 0) << "the detour sees the committed item";
    EXPECT_TRUE(QFileInfo::exists(pastaEscrita + QStringLiteral("email.txt")));
    EXPECT_EQ(Linhas(TSQLTicketsItem::Def()), 1);
}

TEST_F(GravaEmailTeste, StoreFailingHalfWayLeavesNoRowsAndNoFiles) {
    // Keeping the raw copy gives the store one more file to write before it fails, and so one more
    // that the rollback has to remove.
    auto caixa = NovaCaixa(tdNenhuma, true, false);
    // The folder the first item will get, with "email.txt" taken by a folder: email.eml and the
    // attachments are written, then the body fails.
    TSQLTicketsItem futuro;
    futuro.ID = 1;
    futuro.Criado_Por = tioExterno;
    futuro.SetProtocolo(GeraProtocolo(1));
    futuro.SetPath_Ano(QDate::currentDate().toString(QStringLiteral("yyyy")));
    futuro.SetPath_Mes(NomeMes(QDate::currentDate()));
    const QString destino = MontaDestino(futuro);
    // A folder under the name "email.txt" makes the writing of that file fail without changing any
    // permissions.
    ASSERT_TRUE(QDir().mkpath(destino + QStringLiteral("email.txt")));
    const qint64 logsAntes = Linhas(TSQLLogs::Def());

    TGravacaoEmail r;
    EXPECT_FALSE(armazem.GravaEmail(Recebido(*caixa, Fixture("nested.eml")), r));
    EXPECT_FALSE(r.Erro.isEmpty());
    // Tells the caller that the connection is not to blame, so there is no reason to open it
    // again.
    EXPECT_FALSE(r.Reconecta);
    EXPECT_FALSE(r.ErroDaMensagem) << "the file store failed, not the message: tried again";
    EXPECT_FALSE(cliente->inTransaction());
    // The customer, its address and the history are written along with the ticket and the item, so
    // a rollback that missed one of these tables would leave rows without an owner.
    for (const orm::TableDef* t : {&TSQLTickets::Def(), &TSQLTicketsItem::Def(), &TSQLClientes::Def(),
                                   &TSQLClientesEmails::Def(), &TSQLTicketsHistorico::Def()})
        EXPECT_EQ(Linhas(*t), 0) << t->tableName.toStdString();
    EXPECT_EQ(Linhas(TSQLLogs::Def()), logsAntes);
    // Counts files only. The folder that caused the failure is not one of them and may stay.
    EXPECT_EQ(QDir(destino).entryList(QDir::Files).size(), 0)
        << QDir(destino).entryList(QDir::Files).join(',').toStdString();
    // The agents' programs must not hear of an item that was rolled back.
    EXPECT_TRUE(eventos.isEmpty());
    EXPECT_TRUE(logArmazem.last().startsWith(QStringLiteral("ERR1:")));
}

// ---------------------------------------------------------------------------------------------
// Agent distribution

struct CasoFila {
    const char* nome;
    TTipoDistribuicao modo;
    int padraoCliente;          // the customer's default agent (0: none)
    // "#2" stands for the ID of the agent at index 2, since IDs are known only at run time. Other
    // text is written to the file as it is, such as "abc" for a value that is not a number.
    // `ultimoDepois` uses the same notation.
    const char* ultimo;         // "UltimoAtendente" in the state file (nullptr: no file)
    std::vector<int> esperados; // agents of the successive choices (index into the agents made)
    const char* ultimoDepois;   // "UltimoAtendente" after them (nullptr: no file)
};

class FilaTeste : public GravaEmailTeste, public ::testing::WithParamInterface<CasoFila> {};

TEST_P(FilaTeste, Choices) {
    const CasoFila c = GetParam();
    auto caixa = NovaCaixa(c.modo);
    auto outra = NovaCaixa(); // mailbox 2
    // Agents: [0] receives the mailbox, [1] paused, [2] receives it, [3] receives only mailbox 11
    // and mailbox 2 (".11.2." must not match mailbox 1), [4] inactive, [5] receives it.
    std::vector<qint64> agentes;
    // Agents 0, 2 and 5 are the only ones who can be chosen: 1 is paused, 3 receives other
    // mailboxes and 4 is inactive. The expected sequences in the table follow from this.
    const QString recebe = QStringLiteral(".%1.").arg(caixa->ID);
    agentes.push_back(NovoAtendente(recebe));
    agentes.push_back(NovoAtendente(recebe, true));
    agentes.push_back(NovoAtendente(recebe));
    agentes.push_back(NovoAtendente(QStringLiteral(".11.%1.").arg(outra->ID)));
    agentes.push_back(NovoAtendente(recebe, false, true));
    // Has the mailbox in the middle of a longer list, so a comparison with the whole text or with
    // its start would miss this agent.
    agentes.push_back(NovoAtendente(QStringLiteral(".9.%1.12.").arg(caixa->ID)));
    TSQLClientes cli;
    cli.Nome = QStringLiteral("Cliente");
    cli.ID_AtendentePadrao = c.padraoCliente;
    const qint64 idCliente = cli.Insere(true, false);

    const QString arquivo = ArquivoDistribuicao(caixa->ID);
    EXPECT_TRUE(arquivo.endsWith(QStringLiteral("/Controle/Cx%1.cfg").arg(caixa->ID)));
    // Writes the state an earlier choice would have left. Without it the file must not exist yet,
    // which is how the cases that begin with the first agent start.
    if (c.ultimo) {
        const QString u = QString::fromLatin1(c.ultimo);
        const bool indice = u.startsWith(QLatin1Char('#'));
        StringToFile(arquivo, QStringLiteral("UltimoAtendente=") +
                                  (indice ? QString::number(agentes[u.mid(1).toInt()]) : u) +
                                  QStringLiteral("\r\n"));
    }
    // Each call goes on from the state the previous one left. In "DepoisDoUltimoVolta" agent 2 was
    // the last: the next is 5, because 3 and 4 do not qualify, and then the turn goes back to 0.
    for (int esperado : c.esperados)
        EXPECT_EQ(DefineAtendente(idCliente, *caixa),
                  esperado < 0 ? (esperado == -1 ? 0 : c.padraoCliente) : agentes[size_t(esperado)]);
    // A default agent, or a mailbox without distribution, is settled without the queue, so no
    // state file may appear.
    if (!c.ultimoDepois) {
        EXPECT_FALSE(QFileInfo::exists(arquivo));
        return;
    }
    const QString u = QString::fromLatin1(c.ultimoDepois);
    const QString valor = u.startsWith(QLatin1Char('#')) ? QString::number(agentes[u.mid(1).toInt()]) : u;
    EXPECT_TRUE(FileToStringList(arquivo).contains(QStringLiteral("UltimoAtendente=") + valor))
        << FileToStringList(arquivo).join(',').toStdString();
}

// Expected -1: no agent; -2: the customer's default agent.
INSTANTIATE_TEST_SUITE_P(
    Tabela, FilaTeste,
    ::testing::Values(CasoFila{"PadraoDoClienteVence", tdFila, 7, nullptr, {-2, -2}, nullptr},
                      CasoFila{"NenhumaSemPadrao", tdNenhuma, 0, nullptr, {-1}, nullptr},
                      CasoFila{"FilaDoInicio", tdFila, 0, nullptr, {0, 2, 5, 0}, "#0"},
                      CasoFila{"BalanceadaIgual", tdBalanceada, 0, nullptr, {0, 2}, "#2"},
                      CasoFila{"DepoisDoUltimoVolta", tdFila, 0, "#2", {5, 0}, "#0"},
                      CasoFila{"UltimoInvalidoComecaDoInicio", tdFila, 0, "abc", {0}, "#0"}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(GravaEmailTeste, NoEligibleAgentKeepsTheFile) {
    auto caixa = NovaCaixa(tdFila);
    const qint64 pausado = NovoAtendente(QStringLiteral(".%1.").arg(caixa->ID), true);
    const QString arquivo = ArquivoDistribuicao(caixa->ID);
    // The last agent on record is the paused one, so the search finds nobody after that agent and
    // has to start again from the beginning.
    StringToFile(arquivo, QStringLiteral("UltimoAtendente=%1\r\n").arg(pausado));
    // Asked twice on purpose: the second call starts from the "0" the first one left and must end
    // with no agent as well.
    EXPECT_EQ(ProximoAtendenteFila(caixa->ID), 0);
    EXPECT_EQ(ProximoAtendenteFila(caixa->ID), 0);
    // The wrap-around writes "0"; with nobody eligible it stays there.
    EXPECT_TRUE(FileToStringList(arquivo).contains(QStringLiteral("UltimoAtendente=0")));
}

TEST_F(GravaEmailTeste, DayCounterPerAgent) {
    auto caixa = NovaCaixa(tdFila);
    const qint64 a = NovoAtendente(QStringLiteral(".%1.").arg(caixa->ID));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ProximoAtendenteFila(caixa->ID), a);
    // The key joins the day and the agent's ID, as in "15-12-2026_1" for agent 1. A new day gives
    // a new key, so each day is counted from the start.
    const QString chave = QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy_")) + QString::number(a);
    EXPECT_TRUE(FileToStringList(ArquivoDistribuicao(caixa->ID)).contains(chave + QStringLiteral("=3")));
}

TEST_F(GravaEmailTeste, TwoThreadsGetDifferentAgents) {
    auto caixa = NovaCaixa(tdFila);
    std::vector<qint64> agentes;
    for (int i = 0; i < 4; ++i)
        agentes.push_back(NovoAtendente(QStringLiteral(".%1.").arg(caixa->ID)));
    // Starts at -1 because 0 is a real answer, "no agent". The size is fixed before the threads
    // start and each thread writes to its own half, so the vector itself needs no lock.
    std::vector<qint64> escolhidos(8, -1);
    {
        std::thread t1([&] {
            for (int i = 0; i < 4; ++i)
                escolhidos[size_t(i)] = ProximoAtendenteFila(caixa->ID);
        });
        std::thread t2([&] {
            for (int i = 4; i < 8; ++i)
                escolhidos[size_t(i)] = ProximoAtendenteFila(caixa->ID);
        });
        // Both threads must have ended before the results are counted. Which thread got which
        // agent is left open; only the totals are certain. If both read the same last agent at
        // once, one agent would come up more than twice and another less.
        t1.join();
        t2.join();
    }
    // Eight choices over four agents in turn: each agent exactly twice.
    for (qint64 a : agentes)
        EXPECT_EQ(std::count(escolhidos.begin(), escolhidos.end(), a), 2) << a;
}

// ---------------------------------------------------------------------------------------------
// Through a POP3 session against Dovecot

namespace {

// Runs the same store behind a real session: Roda fetches from Dovecot and hands each message to
// `armazem`, so these tests also see when a message leaves the host.
class GravaEmailPOP3Teste : public GravaEmailTeste {
protected:
    void SetUp() override {
        GravaEmailTeste::SetUp();
        dovecot = mailtest::Peers::get().dovecot();
        ASSERT_NE(dovecot, nullptr);
        // The tests share one Dovecot mailbox, and some of them leave messages in it on purpose;
        // the next session would fetch those too.
        dovecot->clearMailbox(mailtest::kUser);
        config.LocalizacaoArquivos = raiz;
    }

    // The POP3 settings are added after the insert, so the row has to be saved again: Roda gives
    // the session only the mailbox's ID, not this object.
    std::unique_ptr<TSQLCaixas> CaixaPOP3(bool salvaEml) {
        auto caixa = NovaCaixa(tdFila, salvaEml);
        RecebePeloDovecot(*caixa, *dovecot);
        caixa->LimiteEspera = 1;
        EXPECT_TRUE(caixa->Salva());
        return caixa;
    }

    // Each run uses a new session, so what one run passes on to the next is in the database, on
    // the host or in `armazem`. The ASSERT leaves only this method: after a failed run the test
    // goes on, and `log` still has the lines of the run before.
    void Roda(qint64 idCaixa) {
        TSessaoPOP3 sessao;
        sessao.SetIDCaixa(idCaixa);
        sessao.DefineConfigGlobal(&config);
        sessao.DefineArmazem(&armazem);
        ASSERT_TRUE(RodaSessao(sessao)) << sessao.Log().join('\n').toStdString();
        log = sessao.Log();
    }

    peers::DovecotPeer* dovecot = nullptr;
    TSQLConfigGlobal config;
    QStringList log;
};

} // namespace

TEST_F(GravaEmailPOP3Teste, MessageBecomesTicketAndLeavesTheHost) {
    auto caixa = CaixaPOP3(true);
    const qint64 agente = NovoAtendente(QStringLiteral(".%1.").arg(caixa->ID));
    const QByteArray bruto = Fixture("nested.eml");
    ASSERT_TRUE(dovecot->seed(mailtest::kUser, bruto));
    Roda(caixa->ID);

    // The host must be empty only because the message was stored; the checks on the item that
    // follow prove the second half.
    EXPECT_EQ(dovecot->messageFiles(mailtest::kUser).size(), 0) << log.join('\n').toStdString();
    auto item = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Caixa=?"), {caixa->ID});
    ASSERT_TRUE(item->fillOne()) << log.join('\n').toStdString();
    auto ticket = TSQLTickets::CriaEPopula(item->ID_Ticket);
    EXPECT_EQ(ticket->Protocolo, GeraProtocolo(ticket->ID));
    EXPECT_EQ(ticket->ID_Atendente, agente);
    EXPECT_GT(ticket->ID_Cliente, 0);
    EXPECT_FALSE(item->UIDL.isEmpty());
    // One row for the creation and one for the assignment to the agent, as in a store without a
    // session.
    EXPECT_EQ(Linhas(TSQLTicketsHistorico::Def(), QStringLiteral("ID_Ticket=?"), {ticket->ID}), 2);
    const QString destino = MontaDestino(*item);
    for (const char* arquivo : {"email.eml", "email.txt", "relatorio.pdf", "orçamento.txt"})
        EXPECT_TRUE(QFileInfo(destino + QString::fromUtf8(arquivo)).isFile()) << arquivo;
    QMutexLocker trava(&travaEventos);
    ASSERT_EQ(eventos.size(), 1);
    EXPECT_TRUE(eventos.first().startsWith(QStringLiteral("NOVO_EMAIL|")));
}

TEST_F(GravaEmailPOP3Teste, FailedStoreKeepsTheMessageOnTheHost) {
    auto caixa = CaixaPOP3(true);
    TSQLTicketsItem futuro;
    futuro.ID = 1;
    futuro.SetProtocolo(GeraProtocolo(1));
    futuro.SetPath_Ano(QDate::currentDate().toString(QStringLiteral("yyyy")));
    futuro.SetPath_Mes(NomeMes(QDate::currentDate()));
    // The same obstacle as in the direct test: the body cannot be written, so the whole store is
    // undone.
    ASSERT_TRUE(QDir().mkpath(MontaDestino(futuro) + QStringLiteral("email.txt")));
    ASSERT_TRUE(dovecot->seed(mailtest::kUser, Fixture("nested.eml")));
    Roda(caixa->ID);
    // The message stays on the host, as it would otherwise be lost: nothing of it is in the
    // database.
    EXPECT_EQ(dovecot->messageFiles(mailtest::kUser).size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(Linhas(TSQLTickets::Def()), 0);
    EXPECT_EQ(Linhas(TSQLTicketsItem::Def()), 0);
    EXPECT_TRUE(log.join('\n').contains(QStringLiteral("ERR:")));
    EXPECT_TRUE(eventos.isEmpty());
}

// Groups stored beside the session (on a worker, over a server session of their own) while the
// next messages are fetched: a message leaves the host only once its group is stored. The second
// group fails (a folder of one of its items cannot take its files): nothing of it stays, its
// messages are stored one by one up to the one that fails, the session ends with QUIT, and the
// rest stays on the host for the next session, which stores each of them once.
TEST_F(GravaEmailPOP3Teste, GroupsStoredBesideTheSessionLeaveTheHostOnlyWhenStored) {
    auto caixa = CaixaPOP3(false);
    // The groups are stored from another thread while the session goes on, so they get a
    // connection of their own, and with it their own transaction. Connection and module are local
    // to the test and must outlive both runs, because `armazem` keeps a pointer to the module.
    auto conexao = NovaConexao();
    ASSERT_TRUE(conexao->connect());
    TModuloDadosRemoto moduloGrupos(*conexao);
    armazem.ModuloGrupos = &moduloGrupos;
    // Seven messages in groups of three make the groups 1 to 3, 4 to 6, and 7 alone.
    armazem.MensagensPorGrupo = 3;
    constexpr int kMensagens = 7;
    QSet<QString> assuntos;
    for (int i = 1; i <= kMensagens; ++i) {
        const QString assunto = QStringLiteral("Mensagem %1").arg(i);
        assuntos.insert(assunto);
        ASSERT_TRUE(
            dovecot->seed(mailtest::kUser, Mensagem(QStringLiteral("cliente%1@cliente.test").arg(i), assunto,
                                                    "Texto " + QByteArray::number(i) + "\r\n")));
    }
    // The folder the fifth item takes (the second group: items 4 to 6) already holds a folder
    // named like the item's text.
    TSQLTicketsItem quinto;
    // The tables start empty, so the fifth message gets ID 5. After the second group is undone its
    // IDs are used again, and storing one by one meets the same obstacle at message 5.
    quinto.ID = 5;
    quinto.SetProtocolo(GeraProtocolo(5));
    quinto.SetPath_Ano(QDate::currentDate().toString(QStringLiteral("yyyy")));
    quinto.SetPath_Mes(NomeMes(QDate::currentDate()));
    const QString bloqueio = MontaDestino(quinto) + QStringLiteral("email.txt");
    ASSERT_TRUE(QDir().mkpath(bloqueio));

    // Reads the mailbox's items by UIDL. A repeated UIDL is checked before the insert, since the
    // map would replace the earlier entry and hide a message stored twice.
    auto itens = [&] {
        QMap<QString, QString> porUidl; // UIDL -> subject
        auto lista = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Caixa=? order by ID"), {caixa->ID});
        while (lista->fillOne()) {
            EXPECT_FALSE(porUidl.contains(lista->UIDL)) << lista->UIDL.toStdString();
            porUidl.insert(lista->UIDL, lista->Assunto);
            EXPECT_TRUE(QFileInfo(MontaDestino(*lista) + QStringLiteral("email.txt")).isFile()) << lista->ID;
        }
        return porUidl;
    };
    Roda(caixa->ID);
    const QString log1 = log.join('\n');
    EXPECT_TRUE(log1.contains(QStringLiteral("Gravação do grupo falhou"))) << log1.toStdString();
    EXPECT_TRUE(log1.contains(QStringLiteral("ERR:"))) << log1.toStdString();
    auto primeira = itens();
    // Three items from the first group plus message 4, which is stored alone before message 5
    // fails. Messages 5, 6 and 7 are still on the host.
    EXPECT_EQ(primeira.size(), 4) << log1.toStdString();
    EXPECT_EQ(dovecot->messageFiles(mailtest::kUser).size(), kMensagens - 4) << log1.toStdString();
    {
        // The inner block lets go of the lock before the second session runs, which must be able
        // to report its own events.
        QMutexLocker trava(&travaEventos);
        // One event for each item that stayed. The items of the undone group must not have been
        // announced.
        EXPECT_EQ(eventos.size(), 4);
    }

    // Without removing the obstacle the second session would stop at the same message again.
    ASSERT_TRUE(QDir(bloqueio).removeRecursively());
    Roda(caixa->ID);
    auto todas = itens();
    EXPECT_EQ(todas.size(), kMensagens) << log.join('\n').toStdString();
    // Going through the map gives its values, the subjects, so this compares what was stored with
    // what was sent. Together with the count above it shows that nothing is missing or doubled.
    EXPECT_EQ(QSet<QString>(todas.cbegin(), todas.cend()), assuntos);
    // The items of the first run must still be there under the same UIDL: the second session adds
    // to them and does not store them anew.
    for (auto it = primeira.cbegin(); it != primeira.cend(); ++it)
        EXPECT_EQ(todas.value(it.key()), it.value());
    EXPECT_EQ(dovecot->messageFiles(mailtest::kUser).size(), 0) << log.join('\n').toStdString();
    QMutexLocker trava(&travaEventos);
    // The list is not cleared between the runs: four events from the first session and three from
    // the second make seven.
    EXPECT_EQ(eventos.size(), kMensagens);
}
