// The bridge end to end: a message fetched from Dovecot becomes an item and the older system's rows
// and archive; an outgoing row of the older system reaches the SMTP peer and leaves its table.
#include "pares_monitor_teste.h"
#include "tandem_teste.h"

#include "common/untFuncoesGerais.h"
#include "model/dbTickets.h"
#include "monitor/untPOP3Sessao.h"
#include "monitor/untPonteTandem.h"
#include "monitor/untSMTPSessao.h"

#include <gtest/gtest.h>

#include <map>

#include <zip.h>

namespace {

// Joins the real mail peers to the bridge through two hooks: the store's DesviaParaTandem for
// incoming items and the SMTP session's ImportaSaidaTandem for outgoing rows. The mailbox must be
// inserted before tsl.cfg is written, since the file names it by ID.
class PonteTandemSessoes : public TandemTeste {
protected:
    // A mailbox fetched from Dovecot (emptied first) whose items also go to the older system.
    qint64 CaixaDaPonte(peers::DovecotPeer& dovecot) {
        // The Dovecot peer is shared, so messages left by another test would otherwise be fetched
        // here and add items to this mailbox.
        dovecot.clearMailbox(mailtest::kUser);
        TSQLCaixas caixa;
        caixa.Nome = QStringLiteral("Ponte");
        caixa.Email = QStringLiteral("suporte@peer.test");
        // Called before Insere so that whatever it sets on the mailbox is stored with the row.
        RecebePeloDovecot(caixa, dovecot);
        caixa.ID = caixa.Insere(true, false);
        EscreveTslCfg("DetourTandem_IDCaixa=" + QByteArray::number(caixa.ID) + "\n");
        return caixa.ID;
    }
    // One POP3 session of that mailbox through the store.
    void RodaSessaoDaCaixa(qint64 IDCaixa) {
        // The session receives this by pointer, so it is declared first and outlives the session.
        TSQLConfigGlobal global;
        global.LocalizacaoArquivos = raiz;
        TSessaoPOP3 sessao;
        sessao.SetIDCaixa(IDCaixa);
        sessao.DefineConfigGlobal(&global);
        sessao.DefineArmazem(&armazem);
        // A failed ASSERT leaves only this helper, not the test. That is why callers wrap the call
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(RodaSessao(sessao)) << sessao.Log().join('\n').toStdString();
    }
};

TEST_F(PonteTandemSessoes, MensagemDoDovecotViraItemLinhasEArquivo) {
    peers::DovecotPeer* dovecot = mailtest::Peers::get().dovecot();
    ASSERT_NE(dovecot, nullptr);
    const qint64 idCaixa = CaixaDaPonte(*dovecot);
    ASSERT_GT(idCaixa, 0);
    TPonteTandem ponte(config);
    // Must be set before the session runs, as the items are passed on while the session stores its
    // messages.
    armazem.DesviaParaTandem = Gancho(ponte);
    // The subject is a UTF-8 encoded word: =C3=A7 is ç, the underscore is a space and =E2=82=AC is
    // €. The INBOX row must therefore read "Cobrança €", which shows that it was decoded on the
    // way in and survived the older system's character set.
    ASSERT_TRUE(dovecot->seed(mailtest::kUser,
                              "From: cliente@peer.test\r\nTo: suporte@peer.test\r\n"
                              "Subject: =?utf-8?Q?Cobran=C3=A7a_=E2=82=AC?=\r\n\r\nCorpo.\r\n"));
    ASSERT_NO_FATAL_FAILURE(RodaSessaoDaCaixa(idCaixa));
    // The store outlives the local bridge, so the hook is taken off before the bridge goes away.
    armazem.DesviaParaTandem = nullptr;

    // The protocol is not known beforehand, so the item is found by its mailbox, which was created
    // for this test.
    auto item = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Caixa=?"), {idCaixa});
    ASSERT_TRUE(item->fillOne());
    const auto entrada = leitor.query(QStringLiteral("select ASSUNTO, DE from INBOX where PROTOCOLO = ?"),
                                      {item->Protocolo()});
    ASSERT_EQ(entrada.size(), 1);
    EXPECT_EQ(entrada[0][0].text(), QStringLiteral("Cobrança €"));
    EXPECT_EQ(entrada[0][1].text(), item->Cliente);
    // Here compartilhada is joined to dataN without a slash between them, unlike in
    // test_ponte_tandem.cpp.
    EXPECT_TRUE(QFileInfo::exists(compartilhada + QStringLiteral("dataN/W000011/") +
                                  TPonteTandem::NomeArquivo(item->Protocolo()) + QStringLiteral(".ctx")));
}

TEST_F(PonteTandemSessoes, MensagensDeUmaSessaoVaoJuntasNaOrdemDosItens) {
    peers::DovecotPeer* dovecot = mailtest::Peers::get().dovecot();
    ASSERT_NE(dovecot, nullptr);
    const qint64 idCaixa = CaixaDaPonte(*dovecot);
    ASSERT_GT(idCaixa, 0);
    TPonteTandem ponte(config);
    int chamadas = 0;
    // Counts the calls and passes the items on unchanged. The wrapped hook is held by value inside
    // the lambda, but the counter is a local taken by reference, so the hook must be removed
    // before the test returns.
    armazem.DesviaParaTandem = [&, gancho = Gancho(ponte)](const QList<const TSQLTicketsItem*>& Itens) {
        ++chamadas;
        return gancho(Itens);
    };
    constexpr int kMensagens = 4;
    // All the messages are in place before the one session starts. arg() replaces every %1, so n =
    // 2 gives cliente2, Pedido 2 and Corpo 2.
    for (int n = 0; n < kMensagens; ++n)
        ASSERT_TRUE(dovecot->seed(mailtest::kUser, QStringLiteral("From: cliente%1@peer.test\r\nTo: "
                                                                  "suporte@peer.test\r\nSubject: Pedido "
                                                                  "%1\r\n\r\nCorpo %1.\r\n")
                                                       .arg(n)
                                                       .toUtf8()));
    ASSERT_NO_FATAL_FAILURE(RodaSessaoDaCaixa(idCaixa));
    armazem.DesviaParaTandem = nullptr;
    EXPECT_EQ(chamadas, 1) << "the session's messages are stored, and bridged, as one group";

    // Each item has its rows and archive; the older system numbers them in the items' order.
    auto item = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Caixa=?"), {idCaixa});
    // The map sorts by item ID, so the loop below walks the items in order whatever order the
    // query returned them in.
    std::map<qint64, qint64> entradaDoItem;
    while (item->fillOne()) {
        const auto entrada = leitor.query(QStringLiteral("select ID, ASSUNTO from INBOX where PROTOCOLO = ?"),
                                          {item->Protocolo()});
        ASSERT_EQ(entrada.size(), 1) << item->Protocolo().toStdString();
        EXPECT_EQ(entrada[0][1].text(), item->Assunto);
        entradaDoItem[item->ID] = entrada[0][0].toInt();
        EXPECT_TRUE(QFileInfo::exists(compartilhada + QStringLiteral("dataN/W000011/") +
                                      TPonteTandem::NomeArquivo(item->Protocolo()) + QStringLiteral(".ctx")));
    }
    // Also keeps the test from passing on an empty result, where the loops would check nothing.
    ASSERT_EQ(entradaDoItem.size(), size_t(kMensagens));
    qint64 anterior = 0;
    for (const auto& [idItem, idEntrada] : entradaDoItem) {
        // Strictly greater, so two items cannot share an INBOX row; starting from 0, the first id
        // must be positive.
        EXPECT_GT(idEntrada, anterior) << "item " << idItem;
        anterior = idEntrada;
    }
}

TEST_F(PonteTandemSessoes, LinhaDeSaidaChegaAoParSMTPESaiDaTabela) {
    peers::SmtpPeer* smtp = mailtest::Peers::get().smtp();
    ASSERT_NE(smtp, nullptr);
    // The message count at the end must cover this test alone.
    smtp->clearSpool();
    TSQLCaixas caixa;
    caixa.Nome = QStringLiteral("Ponte");
    caixa.Email = QStringLiteral("suporte@peer.test");
    EnviaPeloPar(caixa, *smtp);
    caixa.ID = caixa.Insere(true, false);
    ASSERT_GT(caixa.ID, 0);
    EscreveTslCfg("DetourTandem_IDCaixa=" + QByteArray::number(caixa.ID) + "\n");
    TSQLTickets ticket;
    ticket.ID_Caixa = static_cast<int>(caixa.ID);
    ticket.Assunto = QStringLiteral("Pedido");
    // The protocol is generated from the ID, so the ticket is inserted first and saved a second
    // time once it has its protocol.
    ticket.ID = ticket.Insere();
    ASSERT_GT(ticket.ID, 0);
    ticket.Protocolo = GeraProtocolo(ticket.ID);
    ASSERT_TRUE(ticket.Salva());

    const QString pacote = compartilhada + QStringLiteral("dataN/W000011/S1.ctx");
    // libzip does not copy this buffer and reads it only in zip_close, so it must live and stay
    // unchanged until then.
    const QByteArray texto = "Resposta do sistema antigo.\r\n";
    int e = 0;
    // ZIP_TRUNCATE starts from an empty archive even if the file exists. The folder must already
    // be there, as libzip does not create it.
    zip_t* zip = zip_open(QFile::encodeName(pacote).constData(), ZIP_CREATE | ZIP_TRUNCATE, &e);
    ASSERT_NE(zip, nullptr);
    ASSERT_GE(zip_file_add(zip, "Texto", zip_source_buffer(zip, texto.constData(), texto.size(), 0), 0), 0);
    // The file is written at this point, so the result is checked before a row refers to the
    // archive.
    ASSERT_EQ(zip_close(zip), 0);
    // The row is tied to the ticket by its protocol and names the archive relative to dataN, with
    // a backslash: W000011\S1.ctx is the file just written.
    leitor.execute(QStringLiteral("insert into saida values (7, ?, 'cliente@peer.test', 'Resposta antiga', "
                                  "'W000011\\S1.ctx', 11)"),
                   {ticket.Protocolo});

    TPonteTandem ponte(config);
    TSessaoSMTP sessao;
    sessao.SetIDCaixa(caixa.ID);
    sessao.ArquivoCA = mailtest::Peers::get().pki().caCert;
    // Holds the bridge by reference; the bridge is declared before the session and so outlives it.
    sessao.ImportaSaidaTandem = [&ponte] { ponte.ImportaSaida(nullptr); };
    ASSERT_TRUE(RodaSessao(sessao, 0)) << sessao.Log().join('\n').toStdString();

    const auto recebidas = smtp->messages();
    ASSERT_EQ(recebidas.size(), 1) << sessao.Log().join('\n').toStdString();
    // The first text exists only in the row and the second only in the archive, so together they
    // show that both sources went into the message.
    EXPECT_TRUE(recebidas[0].data.contains("Resposta antiga"));
    EXPECT_TRUE(recebidas[0].data.contains("Resposta do sistema antigo."));
    // The test inserted a single row, so an empty table means that this row was removed once
    // imported.
    EXPECT_TRUE(leitor.query(QStringLiteral("select id from saida")).isEmpty());
}

} // namespace
