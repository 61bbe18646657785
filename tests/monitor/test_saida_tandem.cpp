// The older e-mail system's outgoing rows become outgoing items of their tickets (private Firebird
// server, the monitor's data over the in-process service).
#include "tandem_teste.h"

#include "common/untFuncoesGerais.h"
#include "model/dbClientes.h"
#include "model/dbTickets.h"
#include "monitor/untPOP3Sessao.h"
#include "monitor/untPonteTandem.h"

#include <gtest/gtest.h>

#include <zip.h>

namespace {

// Runs the bridge to the older system against a private Firebird server and checks both sides: the
// older tables through the fixture's own connection, the new tickets and items through the data
// classes. A typical test stores an incoming message to get a ticket, writes a zip package and a
// row of "saida" that quotes the ticket's protocol, then lets the bridge import. Other tests cover
// the sender rule for orders, stored .cbd packages, a deletion that fails after the item was made,
// and a stopped server. Mailbox, ticket, package and row must exist before the import that uses
// them.
class SaidaTandem : public TandemTeste {
protected:
    // Writes a zip with a single entry below dataN. It creates no folder, so the one in the name
    // must exist. Its assertions leave only this helper; a caller that must stop too wraps the
    // call in ASSERT_NO_FATAL_FAILURE.
    void pacote(const QString& nome, const QByteArray& texto, const char* entrada = "Texto") {
        const QString caminho = compartilhada + QStringLiteral("dataN/") + nome;
        int e = 0;
        zip_t* zip = zip_open(QFile::encodeName(caminho).constData(), ZIP_CREATE | ZIP_TRUNCATE, &e);
        ASSERT_NE(zip, nullptr);
        // The final 0 leaves the bytes owned by the caller. libzip reads them only in zip_close,
        // so they must stay alive until then.
        zip_source_t* fonte = zip_source_buffer(zip, texto.constData(), texto.size(), 0);
        ASSERT_GE(zip_file_add(zip, entrada, fonte, ZIP_FL_OVERWRITE), 0);
        ASSERT_EQ(zip_close(zip), 0);
    }
};

TEST_F(SaidaTandem, LinhaComTicketViraItemDeSaidaESaiDaTabela) {
    TSQLCaixas caixa;
    caixa.Nome = QStringLiteral("Suporte");
    caixa.Email = QStringLiteral("suporte@peer.test");
    caixa.ID = caixa.Insere(true, false);
    ASSERT_GT(caixa.ID, 0);
    TGravacaoEmail r;
    ASSERT_TRUE(armazem.GravaEmail(
        Recebido(caixa,
                 "From: cliente@peer.test\r\nTo: suporte@peer.test\r\nSubject: Pedido\r\n\r\nCorpo.\r\n"),
        r))
        << r.Erro.toStdString();
    auto ticket = TSQLTickets::CriaEPopula(r.IDTicket);
    ASSERT_GT(ticket->ID, 0);
    auto original = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Ticket=?"), {ticket->ID});
    ASSERT_TRUE(original->fillOne());

    // The dash, the ç and the euro sign are single bytes in Windows-1252 (0x96, 0xE7, 0x80).
    // Comparing raw bytes at the end shows that the text reaches email.txt without being
    // converted.
    const QByteArray texto = ParaWindows1252(QStringLiteral("Resposta – ç €\r\n"));
    pacote(QStringLiteral("W000011/R1.ctx"), texto);
    // The stored path uses a backslash, while the package was written with a slash, so the import
    // has to translate it to find the file.
    leitor.execute(QStringLiteral("insert into saida values (1, ?, 'cliente@peer.test', 'Re: Pedido', "
                                  "'W000011\\R1.ctx', 11)"),
                   {ticket->Protocolo});
    leitor.execute(
        QStringLiteral("insert into saida values (2, '{2000.9999.9999}', 'x@peer.test', 'Sem ticket', "
                       "'W000011\\R1.ctx', 11)"));
    // The protocol is valid here, so only the path, which climbs out of the shared folder, can be
    // the reason for leaving the row.
    leitor.execute(QStringLiteral("insert into saida values (3, ?, 'y@peer.test', 'Fora da pasta', "
                                  "'..\\..\\segredo.ctx', 11)"),
                   {ticket->Protocolo});

    TPonteTandem ponte(config);
    QStringList log;
    // Three rows go in and one item is made: row 1 is taken out, rows 2 and 3 stay in the table,
    // and two lines are logged.
    EXPECT_EQ(ponte.ImportaSaida([&log](const QString& l) { log << l; }), 1);

    const auto restantes = leitor.query(QStringLiteral("select id from saida order by id"));
    ASSERT_EQ(restantes.size(), 2);
    EXPECT_EQ(restantes[0][0].toInt(), 2);
    EXPECT_EQ(restantes[1][0].toInt(), 3);
    EXPECT_EQ(log.size(), 2) << log.join('\n').toStdString();

    auto saida = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Ticket=? and Localizacao=?"),
                                              {ticket->ID, int(tilSaida)});
    ASSERT_TRUE(saida->fillOne());
    EXPECT_EQ(saida->Para, QStringLiteral("cliente@peer.test"));
    EXPECT_EQ(saida->Cliente, QStringLiteral("cliente@peer.test"));
    EXPECT_EQ(saida->Assunto, QStringLiteral("Re: Pedido"));
    EXPECT_EQ(saida->ID_Caixa, caixa.ID);
    EXPECT_EQ(saida->Criado_Por, tioInterno);
    EXPECT_EQ(saida->LidoPor, QStringLiteral(".0."));
    EXPECT_EQ(saida->Protocolo(), ticket->Protocolo);
    EXPECT_EQ(LeBytes(MontaDestino(*saida) + QStringLiteral("email.txt")), texto);
    // Read again by ID, because the object loaded earlier still holds the values from before the
    // import. Answering the ticket moves its incoming item to the archive.
    auto arquivado = TSQLTicketsItem::CriaEPopula(original->ID);
    EXPECT_EQ(arquivado->Localizacao, tilArquivo);
}

TEST_F(SaidaTandem, SoORemetenteConfiguradoPassaPelaRegraDoSistemaDePedidos) {
    TSQLCaixas caixa;
    caixa.Nome = QStringLiteral("Pedidos");
    caixa.Email = QStringLiteral("suporte@peer.test");
    caixa.ID = caixa.Insere(true, false);
    ASSERT_GT(caixa.ID, 0);
    EscreveTslCfg("DetourTandem_IDCaixa=" + QByteArray::number(caixa.ID) + "\n");
    // Set, like the mailbox in tsl.cfg, before the bridge is built from this configuration.
    config.RemetentePedidos = QStringLiteral("pedidos@vexor.example");
    TPonteTandem ponte(config);
    armazem.DesviaParaTandem = Gancho(ponte);
    const QByteArray corpo = "Pedido 123\r\nRazao Social : Loja Boa Ltda\r\nEmail para envio da CHAVE: "
                             "compra@loja.example\r\n";
    TGravacaoEmail r;
    ASSERT_TRUE(armazem.GravaEmail(
        Recebido(caixa,
                 "From: pedidos@vexor.example\r\nTo: suporte@peer.test\r\nSubject: Pedido\r\n\r\n" + corpo),
        r))
        << r.Erro.toStdString();
    // The same text from any other sender is an ordinary message.
    TGravacaoEmail outro;
    // The address merely contains the configured domain (vexor.example inside vexor.example.net),
    // so a loose match on the domain would wrongly let it through.
    ASSERT_TRUE(armazem.GravaEmail(
        Recebido(caixa,
                 "From: falso@vexor.example.net\r\nTo: suporte@peer.test\r\nSubject: Pedido\r\n\r\n" + corpo),
        outro))
        << outro.Erro.toStdString();
    // The store belongs to the fixture and outlives the local bridge, so the hook to it is taken
    // off before the bridge goes.
    armazem.DesviaParaTandem = nullptr;

    auto email =
        TSQLClientesEmails::CriaEPopula(QStringLiteral("Email=?"), {QStringLiteral("compra@loja.example")});
    ASSERT_TRUE(email->fillOne());
    auto cliente = TSQLClientes::CriaEPopula(email->ID_Cliente);
    EXPECT_EQ(cliente->Nome, QStringLiteral("Loja Boa Ltda"));
    auto ticket = TSQLTickets::CriaEPopula(r.IDTicket);
    EXPECT_EQ(ticket->ID_Cliente, cliente->ID);
    auto item = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Ticket=?"), {r.IDTicket});
    ASSERT_TRUE(item->fillOne());
    EXPECT_EQ(item->Cliente, QStringLiteral("Loja Boa Ltda"));
    EXPECT_TRUE(LeBytes(MontaDestino(*item) + QStringLiteral("texto")).contains("Loja Boa Ltda<br>"));
    // Both messages reached the older system's client table; the order by id puts the first one
    // stored first.
    const auto nomes = leitor.query(QStringLiteral("select Nome from CLIENTES order by id"));
    ASSERT_EQ(nomes.size(), 2);
    EXPECT_EQ(nomes[0][0].text(), QStringLiteral("Loja Boa Ltda"));
    EXPECT_EQ(nomes[1][0].text(), QStringLiteral("falso@vexor.example.net"));
    auto segundo = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Ticket=?"), {outro.IDTicket});
    ASSERT_TRUE(segundo->fillOne());
    EXPECT_EQ(segundo->Cliente, QStringLiteral("falso@vexor.example.net"));
}

TEST_F(SaidaTandem, PacotesCbdGuardadosViramItensComOPacoteNaPasta) {
    TSQLCaixas caixa;
    caixa.Nome = QStringLiteral("Suporte");
    caixa.Email = QStringLiteral("suporte@peer.test");
    caixa.ID = caixa.Insere(true, false);
    ASSERT_GT(caixa.ID, 0);
    QDir().mkpath(compartilhada + QStringLiteral("dataN/W000005"));
    ASSERT_NO_FATAL_FAILURE(pacote(
        QStringLiteral("W000005/A1.cbd"),
        "From: antigo@peer.test\r\nTo: suporte@peer.test\r\nSubject: Pedido\r\n\r\nCorpo.\r\n", "body"));
    // This package has no "body" entry, so it yields no item and the import below counts 1, not 2.
    ASSERT_NO_FATAL_FAILURE(pacote(QStringLiteral("W000005/B2.cbd"), "sem corpo", "outro"));
    TSessaoPOP3 sessao;
    sessao.SetIDCaixa(caixa.ID);
    sessao.DefineArmazem(&armazem);
    EXPECT_EQ(sessao.ImportaTandem(compartilhada + QStringLiteral("dataN/W000005/")), 1);
    auto item = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Caixa=?"), {caixa.ID});
    ASSERT_TRUE(item->fillOne());
    // The package's file name is appended to the subject: "Pedido" from A1.cbd becomes
    // "Pedido(A1.cbd)".
    EXPECT_EQ(item->Assunto, QStringLiteral("Pedido(A1.cbd)"));
    EXPECT_EQ(item->Cliente, QStringLiteral("antigo@peer.test"));
    EXPECT_TRUE(QFileInfo::exists(MontaDestino(*item) + QStringLiteral("A1.cbd")));
}

TEST_F(SaidaTandem, ALineWhoseDeletionFailedIsNeverMadeIntoASecondItem) {
    TSQLCaixas caixa;
    caixa.Nome = QStringLiteral("Suporte");
    caixa.Email = QStringLiteral("suporte@peer.test");
    caixa.ID = caixa.Insere(true, false);
    ASSERT_GT(caixa.ID, 0);
    TGravacaoEmail r;
    ASSERT_TRUE(armazem.GravaEmail(
        Recebido(caixa,
                 "From: cliente@peer.test\r\nTo: suporte@peer.test\r\nSubject: Pedido\r\n\r\nCorpo.\r\n"),
        r))
        << r.Erro.toStdString();
    auto ticket = TSQLTickets::CriaEPopula(r.IDTicket);
    ASSERT_GT(ticket->ID, 0);
    pacote(QStringLiteral("W000011/R1.ctx"), "Resposta\r\n");
    leitor.execute(QStringLiteral("insert into saida values (7, ?, 'cliente@peer.test', 'Re: Pedido', "
                                  "'W000011\\R1.ctx', 11)"),
                   {ticket->Protocolo});
    // Counts the ticket's outgoing items. A failed query gives -1, which cannot pass for an
    // expected count.
    auto saidas = [&] {
        auto t = ModuloDados().Dados().count(TSQLTicketsItem::Def(),
                                             QStringLiteral("ID_Ticket=? and Localizacao=?"),
                                             {ticket->ID, int(tilSaida)});
        return t.value_or(-1);
    };

    // The older system refuses the deletion after the item was made.
    struct SemApagar {
        // Held by reference: the connection must outlive the guard, whose destructor uses it to
        // drop the trigger.
        firebird::Connection& c;
        explicit SemApagar(firebird::Connection& c) : c(c) {
            // The exception has to exist before the trigger that raises it. It is not dropped
            // afterwards, and CREATE OR ALTER accepts one that is already there.
            c.execute(QStringLiteral("CREATE OR ALTER EXCEPTION nao_apaga 'saida presa'"));
            c.execute(QStringLiteral("CREATE OR ALTER TRIGGER saida_presa FOR saida BEFORE DELETE AS "
                                     "BEGIN EXCEPTION nao_apaga; END"));
        }
        ~SemApagar() { c.execute(QStringLiteral("DROP TRIGGER saida_presa")); }
    };
    {
        // The inner scope ends the block on deletions before the last import, also when a check
        // leaves it early.
        SemApagar presa(leitor);
        TPonteTandem ponte(config);
        EXPECT_THROW(ponte.ImportaSaida(nullptr), firebird::Error);
        // The item is made before the row is deleted, so it stays although the import ended in an
        // error.
        EXPECT_EQ(saidas(), 1);
        // Again while the deletion still fails: nothing new.
        EXPECT_THROW(ponte.ImportaSaida(nullptr), firebird::Error);
        EXPECT_EQ(saidas(), 1);
    }
    // The next session takes the row out without making it again.
    TPonteTandem ponte(config);
    // A new bridge object, so knowing that row 7 was already made cannot depend on the first one's
    // fields. The row is deleted but not counted, hence 0.
    EXPECT_EQ(ponte.ImportaSaida(nullptr), 0);
    EXPECT_EQ(saidas(), 1);
    EXPECT_TRUE(leitor.query(QStringLiteral("select id from saida")).isEmpty());
}

TEST_F(SaidaTandem, ServidorParadoChegaAQuemChamou) {
    TPonteTandem ponte(config);
    // The test's own connection is closed first, so that it is not open when the server stops.
    leitor.disconnect();
    firebird_.peer->stop();
    EXPECT_THROW(ponte.ImportaSaida(nullptr), firebird::Error);
    QString erro;
    ASSERT_TRUE(firebird_.peer->restart(&erro)) << erro.toStdString();
    // The same bridge works again after the restart, so one failed import does not spoil it. No
    // row is waiting, hence 0.
    EXPECT_EQ(ponte.ImportaSaida(nullptr), 0);
}

} // namespace
