// The SMTP sending of a mailbox's outbox against the real aiosmtpd peer, with the rows on the
// project's REST service on 127.0.0.1: queue order, archiving and the announcement, the message
// as it arrives (headers, subject, footer, UTF-8 text, attachments), recipients, refusals, AUTH,
// TLS modes and the window over the session.
#include "pares_monitor_teste.h"
#include "servico_monitor_teste.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbLogs.h"
#include "model/dbTickets.h"
#include "monitor/untSMTP.h"
#include "monitor/untSMTPSessao.h"
#include "platform/mail/MailPeers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include <gmime/gmime.h>
#include <gtest/gtest.h>

namespace {

using mailtest::Peers;

// Comes back in three places of a sent message: in front of the subject, in the X-V2-Protocolo
// header and in the footer line.
const QString kProtocolo = QStringLiteral("{1A00.0007}");
// The envelope sender. The From header is filled from Email_Resposta instead, so the two addresses
// differ on purpose and a mix-up between them would show.
const QString kMinhaConta = QStringLiteral("suporte@vexor.test");

// A message as the peer received it, read back with GMime.
struct Recebida {
    // The untouched bytes are kept because parsing hides what some tests check: charset, transfer
    // encoding, and the absence of a Bcc line.
    QByteArray bruto;
    // Facts of the SMTP session as noted by the peer, such as mail_from, rcpt_tos, login, helo and
    // tls. None of these can be read from the message text.
    QJsonObject meta;
    QString assunto, de, para, cc, corpo;
    QMap<QString, QString> cabecalhos; // X- headers, decoded
    QMap<QString, QByteArray> anexos;  // file name -> content

    // Recipients of the envelope, in the order the peer lists them. A blind copy can be seen only
    // here, since the headers must not name it.
    QStringList rcpt() const {
        QStringList r;
        for (const auto& v : meta.value(QStringLiteral("rcpt_tos")).toArray())
            r << v.toString();
        return r;
    }
};

// Gives an empty string for a missing list, so a message without Cc compares equal to an empty
// expectation. With FALSE the names are not header-encoded, which lets "Carlos Ávila" be compared
// as plain text.
QString Lista(InternetAddressList* l) {
    if (!l)
        return {};
    char* s = internet_address_list_to_string(l, nullptr, FALSE);
    const QString r = QString::fromUtf8(s);
    g_free(s);
    return r;
}

// Returns the attachment as the recipient would save it: writing the wrapper to a stream undoes
// the transfer encoding.
QByteArray Conteudo(GMimePart* parte) {
    GMimeDataWrapper* w = g_mime_part_get_content(parte);
    GMimeStream* mem = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(w, mem);
    GByteArray* ba = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
    // A deep copy with an explicit length: the byte array belongs to the stream and goes away with
    // the unref below, and the content may hold zero bytes.
    QByteArray r(reinterpret_cast<const char*>(ba->data), static_cast<qsizetype>(ba->len));
    g_object_unref(mem);
    return r;
}

// Parses one message of the peer into the fields the tests compare. The GMime objects live only
// inside this function; everything returned is a Qt copy.
Recebida Le(const peers::SmtpPeer::Message& m) {
    g_mime_init();
    Recebida r;
    r.bruto = m.data;
    r.meta = m.meta;
    GMimeStream* s =
        g_mime_stream_mem_new_with_buffer(m.data.constData(), static_cast<size_t>(m.data.size()));
    GMimeParser* p = g_mime_parser_new_with_stream(s);
    GMimeMessage* msg = g_mime_parser_construct_message(p, nullptr);
    g_object_unref(p);
    g_object_unref(s);
    // Bytes that cannot be parsed still give bruto and meta, with the other fields empty, so the
    // comparisons in the test fail instead of crashing.
    if (!msg)
        return r;
    r.assunto = QString::fromUtf8(g_mime_message_get_subject(msg));
    r.de = Lista(g_mime_message_get_from(msg));
    r.para = Lista(g_mime_message_get_to(msg));
    r.cc = Lista(g_mime_message_get_cc(msg));
    GMimeHeaderList* hs = g_mime_object_get_header_list(GMIME_OBJECT(msg));
    for (int i = 0; i < g_mime_header_list_get_count(hs); ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(hs, i);
        const QString nome = QString::fromUtf8(g_mime_header_get_name(h));
        // Only X- names are collected, so standard headers such as Auto-Submitted have to be
        // looked for in bruto. A repeated name keeps its last value, because insert replaces.
        if (nome.startsWith(QLatin1String("X-"))) {
            char* v = g_mime_utils_header_decode_text(nullptr, g_mime_header_get_value(h));
            r.cabecalhos.insert(nome, QString::fromUtf8(v).trimmed());
            g_free(v);
        }
    }
    GMimePartIter* it = g_mime_part_iter_new(GMIME_OBJECT(msg));
    bool tem = true;
    // The first pass takes the root part straight from the message, which also covers a message
    // with a single part. Later passes ask the iterator, and only while it reports that there is a
    // next part.
    for (GMimeObject* o = g_mime_message_get_mime_part(msg); tem && o;
         tem = g_mime_part_iter_next(it), o = tem ? g_mime_part_iter_get_current(it) : nullptr) {
        // The body is the first non-empty text part without a file name. The name test matters
        // because a .txt or .csv attachment may be a text part too and has to end up in anexos.
        if (GMIME_IS_TEXT_PART(o) && !g_mime_part_get_filename(GMIME_PART(o)) && r.corpo.isEmpty()) {
            char* t = g_mime_text_part_get_text(GMIME_TEXT_PART(o));
            r.corpo = QString::fromUtf8(t);
            g_free(t);
        } else if (GMIME_IS_PART(o) && g_mime_part_get_filename(GMIME_PART(o))) {
            r.anexos.insert(QString::fromUtf8(g_mime_part_get_filename(GMIME_PART(o))),
                            Conteudo(GMIME_PART(o)));
        }
    }
    g_mime_part_iter_free(it);
    g_object_unref(msg);
    return r;
}

// Describes an outbox item to create. The defaults form a complete message that can be sent, so a
// test writes down only what it varies and {} stands for an ordinary item.
struct NovoItem {
    QString para = QStringLiteral("Cliente <cliente@cliente.test>");
    QString assunto = QStringLiteral("Pedido");
    QString corpo = QStringLiteral("Olá,\r\nsegue.");
    TTicketItemDefinicao definicao = tidNormal;
    TTicketItemPrioridade prioridade = tipNormal;
    QString cc, cco, anexos;
    QString protocolo = kProtocolo;
    // Leaves out email.txt, which makes an item whose row exists but whose text cannot be read.
    bool semCorpo = false;
    // Zero means no ticket. A real ticket is needed where the recipient's address has to be found
    // through the customer.
    int ticket = 0;
};

// Joins the REST service fixture, which supplies the rows and the announcements, with the SMTP
// peer that receives the mail. A test creates a mailbox and items, runs a session, then compares
// the peer's messages with the stored rows.
class SMTPTeste : public ServicoMonitorTeste {
protected:
    void SetUp() override {
        // The service has to be up before anything else, and a failure in it ends this SetUp as
        // well. The spool is then emptied, since messages left from earlier use of the peer would
        // spoil the counts.
        ASSERT_NO_FATAL_FAILURE(ServicoMonitorTeste::SetUp());
        smtp = Peers::get().smtp();
        ASSERT_NE(smtp, nullptr);
        smtp->clearSpool();
    }

    // Notes how many messages the peer holds at the moment of each announcement. For two items the
    // list {1, 2} proves that each was announced before the next was delivered; {2, 2} would mean
    // that both went out first.
    void AoAnuncio(const TMensagem&) override { recebidasNoAnuncio << smtp->messages().size(); }

    // Stores a mailbox that sends through the peer and returns its id. The reply address is set
    // apart from the account address so that tests can tell From and envelope sender apart.
    qint64 CriaCaixa(int tls = 0, const QString& senha = mailtest::kPassword,
                     bool apagaAutoResposta = false) {
        TSQLCaixas c;
        c.Nome = QStringLiteral("Suporte");
        c.Email = kMinhaConta;
        c.Email_Resposta = QStringLiteral("Suporte Vexor <atendimento@vexor.test>");
        EnviaPeloPar(c, *smtp, tls, senha);
        c.AutoResposta_ApagaAposEnvio = apagaAutoResposta;
        return c.Insere(true, false);
    }

    // Creates both halves of an item, the row and the email.txt in its folder. The row comes first
    // because its id is known only after Insere, and the object receives that id before
    // MontaDestino is asked for the folder.
    qint64 CriaItem(qint64 caixa, const NovoItem& n) {
        TSQLTicketsItem i;
        i.ID_Caixa = static_cast<int>(caixa);
        i.ID_Ticket = n.ticket;
        i.Para = n.para;
        i.CopiaCarbono = n.cc;
        i.CopiaOculta = n.cco;
        i.Assunto = n.assunto;
        i.Definicao = n.definicao;
        i.Prioridade = n.prioridade;
        i.Anexos = n.anexos;
        // Outbox plus normal status is the state of an item waiting to be sent. Tests on failed
        // sessions expect exactly this pair to be unchanged afterwards.
        i.Localizacao = tilSaida;
        i.Status = tisNormal;
        i.Criado_Por = tioInterno;
        i.SetProtocolo(n.protocolo);
        i.SetPath_Ano(QStringLiteral("2026"));
        i.SetPath_Mes(QStringLiteral("Março"));
        const qint64 id = i.Insere(true, false);
        i.ID = id;
        if (!n.semCorpo)
            StringToFile(MontaDestino(i) + QStringLiteral("email.txt"), n.corpo);
        return id;
    }

    // Works out the folder from the stored row, so files can be added after CriaItem and before
    // the session runs.
    QString PastaDoItem(qint64 id) {
        auto i = TSQLTicketsItem::CriaEPopula(id);
        return MontaDestino(*i);
    }

    // Reads the row again on each call, so it shows what the session saved. For a deleted row the
    // tests expect an object whose ID is 0, not a null pointer.
    std::unique_ptr<TSQLTicketsItem> Item(qint64 id) { return TSQLTicketsItem::CriaEPopula(id); }

    std::unique_ptr<TSessaoSMTP> NovaSessao(qint64 caixa) {
        auto s = std::make_unique<TSessaoSMTP>();
        s->SetIDCaixa(caixa);
        // The peer's certificate is signed by the test authority, so this must be set before
        // connecting or the TLS modes could not verify it.
        s->ArquivoCA = Peers::get().pki().caCert;
        return s;
    }

    // Runs one session to its end; the tests use the default item 0 to send the whole queue. The
    // ASSERT leaves only this helper, so the calling test continues with its own checks after a
    // failure.
    void Roda(TSessaoSMTP& s, int item = 0) {
        ASSERT_TRUE(RodaSessao(s, item)) << s.Log().join('\n').toStdString();
        EXPECT_FALSE(s.EmSessao());
    }

    // Keeps the order of the peer's list, which the priority test takes as the order of arrival.
    QList<Recebida> Recebidas() {
        QList<Recebida> r;
        for (const auto& m : smtp->messages())
            r << Le(m);
        return r;
    }

    // Finds a message by the item it came from, whatever its place in the queue. The header holds
    // the id followed by '#', so item 12 is looked up as "12#". If none matches, the test is
    // marked as failed and an empty message is returned.
    Recebida PorMsgID(qint64 id) {
        for (const Recebida& r : Recebidas())
            if (r.cabecalhos.value(QStringLiteral("X-V2-MsgID")) == QString::number(id) + QLatin1Char('#'))
                return r;
        ADD_FAILURE() << "no message for item " << id;
        return {};
    }

    // Taken from Peers in SetUp and not deleted here.
    peers::SmtpPeer* smtp = nullptr;
    QList<qsizetype> recebidasNoAnuncio;
};

} // namespace

// The normal item is inserted before the critical one, so sending by insertion would give the
// opposite order. The item of the second mailbox shows that a session takes only the rows of its
// own ID_Caixa.
TEST_F(SMTPTeste, TheQueueGoesOutByPriorityEachItemArchivedAndAnnouncedBeforeTheNext) {
    const qint64 caixa = CriaCaixa();
    const qint64 outraCaixa = CriaCaixa();
    const qint64 normal = CriaItem(caixa, {});
    NovoItem critico;
    critico.prioridade = tipCritico;
    critico.assunto = QStringLiteral("Urgentíssimo");
    const qint64 idCritico = CriaItem(caixa, critico);
    const qint64 deOutraCaixa = CriaItem(outraCaixa, {});

    auto s = NovaSessao(caixa);
    Roda(*s);

    const auto recebidas = Recebidas();
    // Fatal, because the lines below index both elements. The session log is printed to show where
    // a short run stopped.
    ASSERT_EQ(recebidas.size(), 2) << s->Log().join('\n').toStdString();
    EXPECT_EQ(recebidas[0].cabecalhos.value(QStringLiteral("X-V2-MsgID")), QString::number(idCritico) + '#');
    EXPECT_EQ(recebidas[1].cabecalhos.value(QStringLiteral("X-V2-MsgID")), QString::number(normal) + '#');
    EXPECT_EQ(recebidas[0].meta.value(QStringLiteral("mail_from")).toString(), kMinhaConta);
    EXPECT_EQ(Item(normal)->Localizacao, tilArquivo);
    EXPECT_EQ(Item(idCritico)->Localizacao, tilArquivo);
    EXPECT_EQ(Item(deOutraCaixa)->Localizacao, tilSaida);

    ASSERT_EQ(anuncios.size(), 2);
    EXPECT_EQ(anuncios[0].Tipo, QStringLiteral("ENVIOU_EMAIL_SAIDA"));
    EXPECT_EQ(anuncios[0].Valor, QString::number(idCritico));
    EXPECT_EQ(anuncios[0].Caixa, QString::number(caixa));
    EXPECT_EQ(anuncios[1].Valor, QString::number(normal));
    EXPECT_EQ(recebidasNoAnuncio, (QList<qsizetype>{1, 2})); // announced before the next was sent
    EXPECT_EQ(s->ContadorDeEmails(), 2);
    const QStringList log = s->Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Emails para envio: 2")));
    // indexOf gives -1 when the line is missing, so this asks that it is present and is not the
    // first line of the log.
    EXPECT_GT(log.indexOf(QStringLiteral("Finalizou Envio !!")), 0);
    EXPECT_TRUE(log.last().contains(QStringLiteral("QUIT")) ||
                log.join('\n').contains(QStringLiteral("Sent: \tQUIT")));

    // Nothing left: the next session stops at once.
    smtp->clearSpool();
    // The same session object runs a second time, which also proves it can be reused. With the
    // spool just cleared, an archived item sent again would show up as a message.
    Roda(*s);
    EXPECT_TRUE(s->Log().contains(QStringLiteral("Sem novos emails para enviar...")));
    EXPECT_TRUE(smtp->messages().isEmpty());
}

TEST_F(SMTPTeste, SubjectHeadersAndFooterByKindOfItemAndTheTextArrivesIntact) {
    const qint64 caixa = CriaCaixa(0, mailtest::kPassword, /*apagaAutoResposta*/ true);
    // 1990 letters plus "ação€", which takes 9 bytes in UTF-8, make a line of 1999 bytes. That is
    // beyond the 998 that mail allows per line, so the text arrives whole only if the encoding
    // folds it and the decoder joins it again.
    const QString linhaLonga = QString(1990, QLatin1Char('x')) + QStringLiteral("ação€");
    // The second line begins with a dot, which SMTP doubles in transit and the receiver strips. A
    // missing or doubled dot in the result would reveal an error there.
    const QString corpo = QStringLiteral("Preço: 10 € — ação, coração.\r\n.linha com ponto\r\n") + linhaLonga;

    struct Caso {
        TTicketItemDefinicao definicao;
        QString assuntoEsperado;
        bool rodape;
        bool autoResposta;
    };
    const QString assunto = QStringLiteral("Orçamento do serviço");
    // Only the automatic reply differs: bare subject, no footer and the two auto-reply headers.
    // The audit item is expected to look like a normal one.
    const QList<Caso> casos = {
        {tidNormal, kProtocolo + ' ' + assunto, true, false},
        {tidAutoResposta, assunto, false, true},
        {tidAuditoria, kProtocolo + ' ' + assunto, true, false},
    };
    QList<qint64> ids;
    for (const Caso& c : casos) {
        NovoItem n;
        n.definicao = c.definicao;
        n.assunto = assunto;
        n.corpo = corpo;
        ids << CriaItem(caixa, n);
    }
    auto s = NovaSessao(caixa);
    Roda(*s);
    ASSERT_EQ(smtp->messages().size(), casos.size()) << s->Log().join('\n').toStdString();

    for (int i = 0; i < casos.size(); ++i) {
        SCOPED_TRACE(i);
        const Caso& c = casos[i];
        const Recebida r = PorMsgID(ids[i]);
        EXPECT_EQ(r.assunto, c.assuntoEsperado);
        EXPECT_EQ(r.cabecalhos.value(QStringLiteral("X-V2-Protocolo")), kProtocolo);
        EXPECT_EQ(r.cabecalhos.contains(QStringLiteral("X-AutoResposta")), c.autoResposta);
        // Searched in the raw bytes with both line ends, so the header must stand on a line of its
        // own with exactly this value.
        EXPECT_EQ(r.bruto.contains("\r\nAuto-Submitted: auto-replied\r\n"), c.autoResposta);
        if (c.autoResposta) {
            EXPECT_TRUE(
                r.cabecalhos.value(QStringLiteral("X-AutoResposta")).contains(QStringLiteral(" de 20")))
                << r.cabecalhos.value(QStringLiteral("X-AutoResposta")).toStdString();
        }
        EXPECT_EQ(r.de, QStringLiteral("Suporte Vexor <atendimento@vexor.test>"));
        EXPECT_EQ(r.para, QStringLiteral("Cliente <cliente@cliente.test>"));

        // The footer rule is 71 underscores. Together with the check further down that no run of
        // 72 occurs, this fixes the length exactly, since a longer run would also contain the 71.
        const QString rodape =
            QString(71, '_') + QStringLiteral("\nPor favor, não remova esta linha - ") + kProtocolo;
        QString texto = r.corpo;
        // Line ends are made uniform first, because the expected text below is written with bare
        // \n.
        texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_TRUE(texto.startsWith(QStringLiteral("Preço: 10 € — ação, coração.\n.linha com ponto\n") +
                                     linhaLonga + '\n'))
            << texto.left(200).toStdString();
        EXPECT_EQ(texto.contains(rodape), c.rodape);
        EXPECT_FALSE(texto.contains(QString(72, '_')));
        EXPECT_TRUE(r.bruto.contains("charset=utf-8"));
        EXPECT_TRUE(r.bruto.contains("Content-Transfer-Encoding: quoted-printable"));
    }
    // Sent and archived; the auto-reply of this mailbox is deleted, and still announced.
    EXPECT_EQ(Item(ids[0])->Localizacao, tilArquivo);
    EXPECT_EQ(Item(ids[1])->ID, 0);
    EXPECT_EQ(Item(ids[2])->Localizacao, tilArquivo);
    QStringList anunciados;
    for (const TMensagem& m : anuncios)
        anunciados << m.Valor;
    // All three items have the same priority, so they are expected in the order of insertion. The
    // deleted reply keeps its place in the middle.
    EXPECT_EQ(anunciados,
              (QStringList{QString::number(ids[0]), QString::number(ids[1]), QString::number(ids[2])}));
}

TEST_F(SMTPTeste, RecipientsAreAddressListsAndCopiesAreEnvelopeOnlyForBcc) {
    const qint64 caixa = CriaCaixa();
    TSQLClientes cli;
    cli.Nome = QStringLiteral("Maria");
    const qint64 idCliente = cli.Insere(true, false);
    // Two addresses are stored so that the test can tell the first from the others: only maria@
    // may be chosen for a recipient given by name alone.
    for (const QString& e : {QStringLiteral("maria@cliente.test"), QStringLiteral("maria2@cliente.test")}) {
        TSQLClientesEmails ce;
        ce.ID_Cliente = static_cast<int>(idCliente);
        ce.Email = e;
        ce.Insere(true, false);
    }
    // The ticket links an item to the customer; without it the name "Maria da Silva" would lead to
    // no address.
    TSQLTickets t;
    t.ID_Cliente = static_cast<int>(idCliente);
    t.ID_Caixa = static_cast<int>(caixa);
    const qint64 idTicket = t.Insere();

    struct Caso {
        const char* nome;
        QString para, cc, cco, desvio;
        QStringList rcpt;
        QString toHeader, ccHeader;
    };
    // Expected recipients follow the order To, Cc, Bcc. A semicolon list becomes a comma list in
    // the header, and a diversion changes the envelope alone while To and Cc still show the
    // original addresses.
    const QList<Caso> casos = {
        {"to, cc list and bcc",
         QStringLiteral("\"Ana Souza\" <ana@cliente.test>"),
         QStringLiteral("b@cliente.test; Carlos Ávila <c@cliente.test>"),
         QStringLiteral("oculto@cliente.test"),
         {},
         {QStringLiteral("ana@cliente.test"), QStringLiteral("b@cliente.test"),
          QStringLiteral("c@cliente.test"), QStringLiteral("oculto@cliente.test")},
         QStringLiteral("Ana Souza <ana@cliente.test>"),
         QStringLiteral("b@cliente.test, Carlos Ávila <c@cliente.test>")},
        {"a name without address takes the customer's first address",
         QStringLiteral("Maria da Silva"),
         {},
         {},
         {},
         {QStringLiteral("maria@cliente.test")},
         QStringLiteral("Maria da Silva <maria@cliente.test>"),
         {}},
        // The text after the line break stays inside the To value (a group of the list): no header of its
        // own.
        {"line breaks of a received value never reach a header",
         QStringLiteral("ana@cliente.test\r\nBcc: outro@cliente.test"),
         {},
         {},
         {},
         {QStringLiteral("ana@cliente.test"), QStringLiteral("outro@cliente.test")},
         QStringLiteral("ana@cliente.test, outro@cliente.test"),
         {}},
        {"SMTPPara diverts every message",
         QStringLiteral("ana@cliente.test"),
         QStringLiteral("b@cliente.test"),
         QStringLiteral("oculto@cliente.test"),
         QStringLiteral("desvio@teste.test"),
         {QStringLiteral("desvio@teste.test")},
         QStringLiteral("ana@cliente.test"),
         QStringLiteral("b@cliente.test")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        smtp->clearSpool();
        // Rewritten for each case. Truncating matters when desvio is empty, as the file then ends
        // up empty and no diversion carries over from another case. It is closed before the
        // session so the line is on disk.
        QFile cfg(tmp.filePath(QStringLiteral("tsl.cfg")));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (!c.desvio.isEmpty())
            cfg.write("SMTPPara=" + c.desvio.toUtf8() + "\r\n");
        cfg.close();
        NovoItem n;
        n.para = c.para;
        n.cc = c.cc;
        n.cco = c.cco;
        n.ticket = static_cast<int>(idTicket);
        const qint64 id = CriaItem(caixa, n);
        auto s = NovaSessao(caixa);
        Roda(*s);
        const auto recebidas = Recebidas();
        ASSERT_EQ(recebidas.size(), 1) << s->Log().join('\n').toStdString();
        const Recebida& r = recebidas[0];
        EXPECT_EQ(r.rcpt(), c.rcpt);
        EXPECT_EQ(r.para, c.toHeader);
        EXPECT_EQ(r.cc, c.ccHeader);
        // The line break in front limits this to a real header line; the next check then rules out
        // the hidden address anywhere in the message.
        EXPECT_FALSE(r.bruto.contains("\nBcc:"));
        EXPECT_FALSE(r.bruto.contains("oculto@"));
        EXPECT_EQ(Item(id)->Localizacao, tilArquivo);
    }
}

TEST_F(SMTPTeste, AttachmentsComeFromTheItemFolderOnly) {
    const qint64 caixa = CriaCaixa();
    NovoItem n;
    // Six names, of which two may be sent. The others climb out of the folder, are absolute, are a
    // link to a file outside, or do not exist.
    n.anexos = QStringLiteral(
        "relatório.pdf\r\n../../segredo.txt\r\n/etc/hostname\r\nlink.txt\r\nplanilha.csv\r\nfalta.doc");
    const qint64 id = CriaItem(caixa, n);
    const QString pasta = PastaDoItem(id);
    const QByteArray pdf("%PDF-1.4\n\x00\x01\x02\xff binary", 24);
    // The file really exists, so the link made below has a valid target and is refused for where
    // it leads, not for being broken.
    StringToFile(raiz + QStringLiteral("/2026/segredo.txt"), QStringLiteral("não sai"));
    {
        QFile f(pasta + QStringLiteral("relatório.pdf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pdf);
    }
    StringToFile(pasta + QStringLiteral("planilha.csv"), QStringLiteral("a;b\r\n1;2"));
    ASSERT_TRUE(QFile::link(raiz + QStringLiteral("/2026/segredo.txt"), pasta + QStringLiteral("link.txt")));

    auto s = NovaSessao(caixa);
    Roda(*s);
    const auto recebidas = Recebidas();
    ASSERT_EQ(recebidas.size(), 1) << s->Log().join('\n').toStdString();
    const Recebida& r = recebidas[0];
    // QMap sorts its keys, so planilha.csv comes first although the item lists relatório.pdf
    // before it.
    EXPECT_EQ(r.anexos.keys(),
              (QStringList{QStringLiteral("planilha.csv"), QStringLiteral("relatório.pdf")}));
    EXPECT_EQ(r.anexos.value(QStringLiteral("relatório.pdf")), pdf);
    EXPECT_FALSE(r.bruto.contains("n\xc3\xa3o sai"));
    const QString log = s->Log().join('\n');
    for (const char* pulado : {"../../segredo.txt", "/etc/hostname", "link.txt", "falta.doc"})
        EXPECT_TRUE(
            log.contains(QStringLiteral("Anexo ignorado (fora da pasta do item ou inexistente): ") + pulado))
            << pulado;
    TSQLLogs logs;
    // One row for each skipped name, so the refusals are also stored in the log table and not only
    // shown in the session's log.
    EXPECT_EQ(logs.RecordCount(QStringLiteral("Texto like '%Anexo ignorado%'")), 4);
    EXPECT_EQ(Item(id)->Localizacao, tilArquivo);
}

// Three items fail in different ways, and the good one is inserted last with normal priority,
// behind critical and urgent ones. Its arrival shows that a failure does not end the session.
TEST_F(SMTPTeste, ARefusedOrIncompleteItemLeavesTheQueueAndTheNextIsStillSent) {
    const qint64 caixa = CriaCaixa();
    NovoItem recusado;
    recusado.para = mailtest::kRefused;
    recusado.prioridade = tipCritico;
    const qint64 idRecusado = CriaItem(caixa, recusado);
    // Copied after the recipient and priority were set, so only the kind of item differs and any
    // different outcome comes from that.
    NovoItem autoRecusada = recusado;
    autoRecusada.definicao = tidAutoResposta;
    const qint64 idAuto = CriaItem(caixa, autoRecusada);
    NovoItem semCorpo;
    semCorpo.semCorpo = true;
    semCorpo.prioridade = tipUrgente;
    const qint64 idSemCorpo = CriaItem(caixa, semCorpo);
    const qint64 bom = CriaItem(caixa, {});

    auto s = NovaSessao(caixa);
    Roda(*s);
    const auto recebidas = Recebidas();
    ASSERT_EQ(recebidas.size(), 1) << s->Log().join('\n').toStdString();
    EXPECT_EQ(recebidas[0].cabecalhos.value(QStringLiteral("X-V2-MsgID")), QString::number(bom) + '#');
    // A refused item stays in the outbox but changes status, which is what keeps it from being
    // picked up again. The refused automatic reply below is deleted instead, even though this
    // mailbox was created without the delete-after-sending option.
    EXPECT_EQ(Item(idRecusado)->Status, tisErroSMTP);
    EXPECT_EQ(Item(idRecusado)->Localizacao, tilSaida);
    EXPECT_EQ(Item(idAuto)->ID, 0);
    EXPECT_EQ(Item(idSemCorpo)->Status, tisErroSMTP);
    EXPECT_EQ(Item(bom)->Localizacao, tilArquivo);
    EXPECT_TRUE(s->Log().contains(QStringLiteral("Erro ao enviar o email")));
    // RSET drops the half-started transaction, so the next item can begin with a new MAIL FROM on
    // the same connection.
    EXPECT_TRUE(s->Log().join('\n').contains(QStringLiteral("Sent: \tRSET")));
    ASSERT_EQ(anuncios.size(), 1);
    EXPECT_EQ(anuncios[0].Valor, QString::number(bom));
}

TEST_F(SMTPTeste, EveryTlsModeAuthenticatesWithTheMailboxAccount) {
    struct Caso {
        int tls;
        bool cifrado;
    };
    // Mode 0 is unencrypted, 2 is STARTTLS and 1 is TLS from the first byte. Each pass has its own
    // mailbox and an emptied spool, so exactly one message is expected every time.
    for (const Caso c : {Caso{0, false}, Caso{2, true}, Caso{1, true}}) {
        SCOPED_TRACE(c.tls);
        smtp->clearSpool();
        const qint64 caixa = CriaCaixa(c.tls);
        CriaItem(caixa, {});
        auto s = NovaSessao(caixa);
        Roda(*s);
        const auto recebidas = Recebidas();
        ASSERT_EQ(recebidas.size(), 1) << s->Log().join('\n').toStdString();
        EXPECT_TRUE(recebidas[0].meta.value(QStringLiteral("authenticated")).toBool());
        EXPECT_EQ(recebidas[0].meta.value(QStringLiteral("login")).toString(), mailtest::kUser);
        EXPECT_EQ(recebidas[0].meta.value(QStringLiteral("tls")).toBool(), c.cifrado);
        EXPECT_EQ(recebidas[0].meta.value(QStringLiteral("helo")).toString(), mailtest::kUser);
        // The peer offers PLAIN, LOGIN and CRAM-MD5: PLAIN is the choice.
        EXPECT_EQ(s->Mecanismo(), TSessaoSMTP::TMecanismo::Plain);
        EXPECT_TRUE(s->Log().join('\n').contains(QStringLiteral("AUTH PLAIN ****")));
        // The log shows the AUTH command with its argument masked; this check covers the rest of
        // the log as well.
        EXPECT_FALSE(s->Log().join('\n').contains(mailtest::kPassword));
    }
}

TEST_F(SMTPTeste, WithoutConnectionOrAuthenticationTheQueueStaysAsItWas) {
    // Listening briefly makes the system pick a free port. Once the listener is closed, a
    // connection to that port is refused at once, without a timeout.
    QTcpServer fechado;
    ASSERT_TRUE(fechado.listen(QHostAddress::LocalHost));
    const quint16 portaFechada = fechado.serverPort();
    fechado.close();

    struct Caso {
        const char* nome;
        int tls;
        QString porta;
        QString senha;
        QStringList noLog;
        bool tentaAuth;
    };
    // An empty porta keeps the one CriaCaixa set. The certificate cases use peer ports that
    // present a name other than the host's, so the connection must fail even though the authority
    // is known.
    const QList<Caso> casos = {
        {"wrong password: PLAIN, then LOGIN, then CRAM-MD5",
         0,
         {},
         QStringLiteral("senha-errada"),
         {QStringLiteral("AUTH PLAIN ****"), QStringLiteral("AUTH LOGIN"), QStringLiteral("AUTH CRAM-MD5"),
          QStringLiteral("Falha na autenticação SMTP: a fila fica para a próxima sessão.")},
         true},
        {"server down",
         0,
         QString::number(portaFechada),
         mailtest::kPassword,
         {QStringLiteral("Não foi possível conectar ao host de destino... ")},
         false},
        {"certificate for another host (implicit)",
         1,
         QString::number(smtp->port(QStringLiteral("implicit_wrong"))),
         mailtest::kPassword,
         {QStringLiteral("Não foi possível conectar ao host de destino... ")},
         false},
        {"certificate for another host (STARTTLS)",
         2,
         QString::number(smtp->port(QStringLiteral("plain_wrong"))),
         mailtest::kPassword,
         {QStringLiteral("Não foi possível conectar ao host de destino... ")},
         false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const qint64 caixa = CriaCaixa(c.tls, c.senha);
        if (!c.porta.isEmpty()) {
            auto cx = TSQLCaixas::CriaEPopula(caixa);
            cx->SMTP_Porta = c.porta;
            cx->Salva();
        }
        const qint64 id = CriaItem(caixa, {});
        auto s = NovaSessao(caixa);
        bool erro = false;
        QObject::connect(s.get(), &TSessaoSMTP::Erro, s.get(), [&] { erro = true; });
        Roda(*s);
        const QString log = s->Log().join('\n');
        // Each search starts at the previous hit, so the lines must appear in the listed order:
        // PLAIN, LOGIN, CRAM-MD5, then the failure. The max keeps the position valid when a line
        // is not found and indexOf returns -1.
        int desde = 0;
        for (const QString& linha : c.noLog) {
            const int onde = log.indexOf(linha, desde);
            EXPECT_GE(onde, 0) << linha.toStdString() << "\n" << log.toStdString();
            desde = std::max(desde, onde);
        }
        EXPECT_EQ(log.contains(QStringLiteral("Sent: \tAUTH")), c.tentaAuth) << log.toStdString();
        // The Erro signal is expected for refused credentials only; a failed connection is just
        // logged.
        EXPECT_EQ(erro, c.tentaAuth);
        EXPECT_FALSE(log.contains(mailtest::kPassword));
        EXPECT_FALSE(log.contains(c.senha));
        EXPECT_EQ(Item(id)->Localizacao, tilSaida);
        // Unlike a refused recipient, a failed session leaves the status normal, so the item is
        // still waiting for the next one.
        EXPECT_EQ(Item(id)->Status, tisNormal);
        EXPECT_TRUE(anuncios.isEmpty());
    }
    EXPECT_TRUE(smtp->messages().isEmpty());
}

TEST_F(SMTPTeste, SendNowTakesOneItemAndASecondStartWaitsForTheRunningSession) {
    const qint64 caixa = CriaCaixa();
    const qint64 outro = CriaItem(caixa, {});
    const qint64 agora = CriaItem(caixa, {});
    auto s = NovaSessao(caixa);
    bool terminou = false;
    QObject::connect(s.get(), &TSessaoSMTP::SessaoTerminada, s.get(), [&] { terminou = true; });
    // Conecta returns while the session is still running, which is what makes the second call
    // below overlap with it.
    s->Conecta(agora);
    EXPECT_TRUE(s->EmSessao());
    s->Conecta(0); // the scheduler meets the event: not started twice
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminou; }, 60000));
    EXPECT_TRUE(s->Log().contains(QStringLiteral("Enviado \"agora\" email ") + QString::number(agora)));
    // The start line appears twice but the queue is counted once, so the overlapping call took no
    // items of its own. That is also why the other item is still in the outbox at the end.
    EXPECT_EQ(s->Log().filter(QStringLiteral("Iniciou nova sessão : ")).size(), 2);
    EXPECT_EQ(s->Log().filter(QStringLiteral("Emails para envio: ")).size(), 1);
    const auto recebidas = Recebidas();
    ASSERT_EQ(recebidas.size(), 1);
    EXPECT_EQ(recebidas[0].cabecalhos.value(QStringLiteral("X-V2-MsgID")), QString::number(agora) + '#');
    EXPECT_EQ(Item(outro)->Localizacao, tilSaida);
}

TEST_F(SMTPTeste, TheWindowShowsTheSessionAndItsButtonSendsTheQueue) {
    const qint64 caixa = CriaCaixa();
    NovoItem n;
    n.anexos = QStringLiteral("nota.txt");
    const qint64 id = CriaItem(caixa, n);
    StringToFile(PastaDoItem(id) + QStringLiteral("nota.txt"), QStringLiteral("nota"));

    TfrmSMTP janela;
    janela.SetIDCaixa(caixa);
    janela.Sessao->ArquivoCA = Peers::get().pki().caCert;
    // The window is watched through the session interface, so the test covers those methods as
    // well as the widgets.
    ISessaoSMTP& agendada = janela;
    EXPECT_EQ(janela.windowTitle(), QStringLiteral("[SMTP]  Suporte (suporte@vexor.test)"));
    EXPECT_EQ(janela.btnEnviar->text(), QStringLiteral("Enviar"));
    janela.btnEnviar->click();
    // Must be true directly after the click, before the event loop runs; otherwise the wait below
    // would end at once without anything sent.
    EXPECT_TRUE(agendada.Enviando());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !agendada.Enviando(); }, 60000));
    EXPECT_FALSE(agendada.Conectado());
    EXPECT_TRUE(janela.mmo1->toPlainText().contains(QStringLiteral("Finalizou Envio !!")));
    // The editor gives line ends as \n, and the text has one more at its end than the stored body.
    EXPECT_EQ(janela.mmoEmail->toPlainText(), QStringLiteral("Olá,\nsegue.\n"));
    EXPECT_EQ(janela.mmoAnexos->toPlainText(), QStringLiteral("nota.txt"));
    EXPECT_EQ(smtp->messages().size(), 1);
    EXPECT_EQ(Item(id)->Localizacao, tilArquivo);
}

TEST_F(SMTPTeste, PopBeforeSmtpLogsOnToThePopPortFirst) {
    peers::DovecotPeer* dovecot = Peers::get().dovecot();
    ASSERT_NE(dovecot, nullptr);
    struct Caso {
        const char* nome;
        bool usaContaPOP;
        QString smtpUsuario, smtpSenha; // the POP3 account is always the good one
        bool envia;
    };
    // In the second case the SMTP account is useless, so delivery proves that the POP3 account
    // served both the log-on and AUTH. In the third the POP3 account is good but not selected, so
    // the wrong SMTP password has to fail.
    const QList<Caso> casos = {
        {"the SMTP account on the SMTP host", false, mailtest::kUser, mailtest::kPassword, true},
        {"the POP3 account, also for AUTH", true, QStringLiteral("nome-do-helo"), QStringLiteral("nao-serve"),
         true},
        {"a refused POP3 log-on stops the session", false, mailtest::kUser, QStringLiteral("senha-errada"),
         false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        smtp->clearSpool();
        const qint64 caixa = CriaCaixa();
        auto cx = TSQLCaixas::CriaEPopula(caixa);
        // CriaCaixa knows nothing of these settings, so the stored row is loaded, changed and
        // saved before the session reads it.
        cx->SMTP_Pop3Before = true;
        cx->SMTP_P3BUsaCfgPOP = c.usaContaPOP;
        cx->SMTP_Usuario = c.smtpUsuario;
        cx->SMTP_Senha = c.smtpSenha;
        cx->POP3_Host = QStringLiteral("127.0.0.1");
        cx->POP3_Porta = QString::number(dovecot->plainPort());
        cx->POP3_Usuario = mailtest::kUser;
        cx->POP3_Senha = mailtest::kPassword;
        cx->Salva();
        const qint64 id = CriaItem(caixa, {});
        auto s = NovaSessao(caixa);
        Roda(*s);
        const QStringList log = s->Log();
        EXPECT_TRUE(log.contains(QStringLiteral("Autenticando : Pop3 before...")));
        EXPECT_EQ(log.contains(QStringLiteral("Autenticado...0")), c.envia) << log.join('\n').toStdString();
        EXPECT_EQ(log.contains(QStringLiteral("Erro ao conectar POP3!!")), !c.envia);
        // This line belongs to the SMTP connection, so its absence shows that a refused POP3
        // log-on stops the session earlier. The item then stays in the outbox.
        EXPECT_EQ(log.contains(QStringLiteral("Connectando...")), c.envia);
        EXPECT_FALSE(log.join('\n').contains(mailtest::kPassword));
        EXPECT_EQ(smtp->messages().size(), c.envia ? 1 : 0);
        EXPECT_EQ(Item(id)->Localizacao, c.envia ? tilArquivo : tilSaida);
    }
}
