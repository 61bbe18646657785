// The POP3 intake of a mailbox against a real Dovecot: the UIDL decisions, the size limit, the
// filter, message/partial, TLS modes and a connection cut before QUIT. The message store is a
// small one that records what it received and writes the item row the UIDL decisions read.
#include "common/untFuncoesGerais.h"
#include "model/dbApagaEmailsHost.h"
#include "model/dbCaixas.h"
#include "model/dbConfigGlobal.h"
#include "model/dbLogs.h"
#include "model/dbTickets.h"
#include "model/model_fixture.h"
#include "monitor/untFuncoesEmail.h"
#include "monitor/untPOP3.h"
#include "monitor/untPOP3Sessao.h"
#include "platform/mail/MailPeers.h"

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using mailtest::Peers;

// Copy of what the session handed over for one accepted message, kept so a test can look at it
// after the session ended. Tamanho and Bruto are separate facts: for a message over the limit
// Bruto is the header alone while Tamanho is the size of the whole message.
struct Recebida {
    QByteArray Bruto;
    QString UIDL;
    qint64 Tamanho = 0;
    QString Remetente;
};

// Records every message and writes a ticket and an item with the message's UIDL.
class ArmazemTeste : public IArmazenaEmail {
public:
    // Grows only after both rows are inserted, so its size counts successful stores. It spans
    // every session a test runs with this store, unless the test clears it.
    QList<Recebida> recebidas;
    // Fails every store while set, with neither Reconecta nor ErroDaMensagem, so the failure is
    // not tied to the message being stored.
    bool falha = false;
    QByteArray recusada;      // a message holding this text fails for a reason of its own
    QByteArray perdeServidor; // the first store of a message holding this text loses the data server
    int idadeDias = 0; // the items' Enviado_EM: now minus this many days (the message's Date, in the program)

    // Each failure returns before the first insert, so a message that failed leaves no item row
    // with its UIDL and a later session does not take it for stored.
    bool GravaEmail(const TEmailRecebido& Email, TGravacaoEmail& Resultado) override {
        if (falha) {
            Resultado.Erro = QStringLiteral("falha de teste");
            return false;
        }
        // An empty pattern is contained in every byte array, so the isEmpty test is what keeps
        // this switch off by default; the one for recusada works the same way.
        if (!perdeServidor.isEmpty() && Email.Bruto.contains(perdeServidor)) {
            // Clearing the pattern makes the loss happen once: the session that starts afterwards
            // offers the same message again and it is stored.
            perdeServidor.clear();
            Resultado.Erro = QStringLiteral("_RECONECTA_");
            Resultado.Reconecta = true;
            return false;
        }
        if (!recusada.isEmpty() && Email.Bruto.contains(recusada)) {
            Resultado.Erro = QStringLiteral("recusada pelo armazém");
            // This flag is what separates a refused message from a general failure such as falha:
            // the session sets the message aside and goes on with the others.
            Resultado.ErroDaMensagem = true;
            return false;
        }
        TSQLTickets ticket;
        ticket.ID_Caixa = Email.Caixa->ID;
        // The number comes from the messages already recorded: the first store gives {1A.1}, the
        // second {1A.2}. It starts again at 1 when a test clears recebidas.
        ticket.Protocolo = QStringLiteral("{1A.%1}").arg(recebidas.size() + 1);
        const qint64 idTicket = ticket.Insere();
        TSQLTicketsItem item;
        item.ID_Ticket = static_cast<int>(idTicket);
        item.ID_Caixa = Email.Caixa->ID;
        // Mailbox and UIDL together are what a later session looks up to decide whether the
        // message was already stored.
        item.UIDL = Email.UIDL;
        // With idadeDias 10 the item looks sent ten days ago; the fixed Date header that Mensagem
        // writes plays no part here.
        item.Enviado_EM = orm::toDayCount(QDateTime::currentDateTime().addDays(-idadeDias));
        item.Insere(true, false);
        recebidas << Recebida{Email.Bruto, Email.UIDL, Email.Tamanho, EnderecoDoRemetente(Email.Email)};
        Resultado.IDTicket = idTicket;
        return true;
    }
};

// The extra headers must bring their own CRLF at the end, because the blank line that closes the
// header follows them directly. The subject is also the left part of the Message-ID, so messages
// with different subjects get different IDs.
QByteArray Mensagem(const QString& remetente, const QString& assunto, const QByteArray& cabecalhos = {},
                    const QByteArray& corpo = "Corpo da mensagem.\r\n") {
    return "From: " + remetente.toUtf8() + "\r\nTo: alice@peer.test\r\nSubject: " + assunto.toUtf8() +
           "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + assunto.toUtf8() +
           "@peer.test>\r\n" + cabecalhos + "\r\n" + corpo;
}

class POP3Teste : public ModeloTest {
protected:
    // The Dovecot peer is shared by all tests through Peers, so the mailbox is emptied here; a
    // message left by an earlier test would change what NoServidor counts.
    void SetUp() override {
        ModeloTest::SetUp();
        dovecot = Peers::get().dovecot();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, which is why the
        // tests use dovecot without checking it again.
        ASSERT_NE(dovecot, nullptr);
        dovecot->clearMailbox(mailtest::kUser);
        raiz = tmp.filePath(QStringLiteral("Arquivos"));
        QDir().mkpath(raiz);
        config.LocalizacaoArquivos = raiz;
        // The provider captures this fixture, so TearDown must replace it before the fixture is
        // destroyed. It returns the same folder as config, so code that asks either one works
        // under the test's temporary directory.
        DefineProvedorLocalizacaoArquivos([this] { return raiz; });
    }
    void TearDown() override {
        DefineProvedorLocalizacaoArquivos({});
        ModeloTest::TearDown();
    }

    // Inserts a mailbox pointing at the Dovecot peer and returns its ID. The tls values follow the
    // way ModosTLSBaixamSemSenhaNoLog uses them: 0 is plain text, 1 goes with the TLS port, and 2
    // starts on the plain port and is encrypted before USER.
    qint64 CriaCaixa(bool deixaCopia, bool naoRepetidos, int dias, int tls = 0, quint16 porta = 0) {
        TSQLCaixas caixa;
        caixa.Nome = QStringLiteral("Suporte");
        caixa.Email = QStringLiteral("suporte@peer.test");
        caixa.POP3_Ativo = true;
        caixa.POP3_Host = QStringLiteral("127.0.0.1");
        // The default porta of 0 stands for the peer's plain port; tls 1 therefore needs the TLS
        // port passed explicitly.
        caixa.POP3_Porta = QString::number(porta ? porta : dovecot->plainPort());
        caixa.POP3_Usuario = mailtest::kUser;
        caixa.POP3_Senha = mailtest::kPassword;
        caixa.POP3_SSLTipo = tls;
        caixa.POP3_DeixaCopiaEmailServidor = deixaCopia;
        caixa.POP3_NaoBaixaRepetidos = naoRepetidos;
        caixa.POP3_ApagaAposNDias = dias;
        caixa.POP3_TamanhoMaximoTexto = QStringLiteral("Sua mensagem passou do tamanho aceito.");
        caixa.LimiteEspera = 1;
        return caixa.Insere(true, false);
    }

    // The session works on the fixture's own config and armazem, not on copies of the store: a
    // test may flip armazem.falha between two runs of one session. Both outlive the session, which
    // the test body destroys before the fixture goes.
    std::unique_ptr<TSessaoPOP3> NovaSessao(qint64 idCaixa) {
        auto sessao = std::make_unique<TSessaoPOP3>();
        sessao->SetIDCaixa(idCaixa);
        sessao->DefineConfigGlobal(&config);
        sessao->DefineArmazem(&armazem);
        // The peers' certificates come from the test PKI, so its CA has to be given for the TLS
        // modes to verify the server.
        sessao->ArquivoCA = Peers::get().pki().caCert;
        return sessao;
    }

    // Runs one session to its end.
    void Roda(TSessaoPOP3& sessao) {
        bool terminou = false;
        // The connection ends with this object when the function returns. Without it, a second
        // Roda on the same session would also call the lambda of the first, which writes to a
        // local that no longer exists.
        QObject contexto;
        QObject::connect(&sessao, &TSessaoPOP3::SessaoTerminada, &contexto, [&] { terminou = true; });
        // Started only after the connection is made, so an end reported from inside Conecta is not
        // missed.
        sessao.Conecta();
        // The wait runs the event loop the session depends on, for at most 60 seconds. A timeout
        // here returns from Roda only; the calling test goes on to its own expectations.
        ASSERT_TRUE(QTest::qWaitFor([&] { return terminou; }, 60000))
            << sessao.Log().join('\n').toStdString();
        EXPECT_FALSE(sessao.BaixandoEmail());
    }

    // The UIDL Dovecot gives the message `numero`.
    QString Uidl(int numero) {
        // Asks through a client of its own, apart from the session under test, and sends no DELE,
        // so the mailbox is left as it was. Every request is asynchronous and must be waited for
        // before the next one.
        mail::Pop3Session s;
        s.setServer(
            mailtest::settings(QStringLiteral("127.0.0.1"), dovecot->plainPort(), mail::TlsMode::None, {}));
        s.setCredentials(mailtest::kUser, mailtest::kPassword);
        s.connectToHost();
        EXPECT_EQ(s.waitForDone(), mail::Result::Ok);
        s.user();
        s.waitForDone();
        s.pass();
        EXPECT_EQ(s.waitForDone(), mail::Result::Ok);
        s.uidl(numero);
        EXPECT_EQ(s.waitForDone(), mail::Result::Ok);
        const QString uidl = s.uniqueId();
        // A POP3 server may lock the mailbox for the length of a session, so this one is closed
        // properly before the session under test logs in.
        s.quit();
        s.waitForDone();
        return uidl;
    }

    // Looks at the peer's message files instead of opening a POP3 session, so a message marked by
    // DELE still counts until QUIT commits the deletion.
    int NoServidor() const { return dovecot->messageFiles(mailtest::kUser).size(); }

    // Belongs to Peers; the fixture only borrows it.
    peers::DovecotPeer* dovecot = nullptr;
    QString raiz;
    TSQLConfigGlobal config;
    ArmazemTeste armazem;
};

// ---------------------------------------------------------------------------------------------
// The UIDL decision

struct CasoUIDL {
    // Becomes the last part of the test name, so it must be unique in the table and hold only
    // characters GoogleTest accepts there.
    const char* nome;
    bool deixaCopia;
    bool naoRepetidos;
    // Days a stored message may stay on the host. In the rows with copies and no repeats the limit
    // is 3: an item 1 day old keeps its message there, one 5 days old has it deleted.
    int dias;
    int idadeItem;    // days since the stored item's Enviado_EM; -1: no item with that UIDL
    bool pedidoApaga; // an ApagaEmailsHost row for the message
    bool baixa;       // expected: the message is downloaded
    bool apagada;     // expected: the message is gone from the host after QUIT
};

class DecisaoUIDL : public POP3Teste, public ::testing::WithParamInterface<CasoUIDL> {};

// Puts one message on the host, builds the rows the case describes, runs a single session and
// compares what was stored and what is left.
TEST_P(DecisaoUIDL, BaixaApagaOuMantem) {
    const CasoUIDL c = GetParam();
    ASSERT_TRUE(dovecot->seed(mailtest::kUser,
                              Mensagem(QStringLiteral("cliente@peer.test"), QStringLiteral("uidl"))));
    // The server chooses the UIDL, so it has to be read before the item and the request row can be
    // written to match the message.
    const QString uidl = Uidl(1);
    ASSERT_FALSE(uidl.isEmpty());
    const qint64 idCaixa = CriaCaixa(c.deixaCopia, c.naoRepetidos, c.dias);
    // Age 0 still creates an item, sent just now; only -1 leaves it out.
    if (c.idadeItem >= 0) {
        TSQLTicketsItem item;
        item.ID_Caixa = static_cast<int>(idCaixa);
        item.UIDL = uidl;
        item.Enviado_EM = orm::toDayCount(QDateTime::currentDateTime().addDays(-c.idadeItem));
        ASSERT_GT(item.Insere(true, false), 0);
    }
    qint64 idPedido = 0;
    if (c.pedidoApaga) {
        TSQLApagaEmailsHost pedido;
        pedido.ID_Caixa = static_cast<int>(idCaixa);
        pedido.UIDL = uidl;
        idPedido = pedido.Insere(true, false);
    }
    auto sessao = NovaSessao(idCaixa);
    Roda(*sessao);
    EXPECT_EQ(armazem.recebidas.size(), c.baixa ? 1 : 0) << sessao->Log().join('\n').toStdString();
    EXPECT_EQ(NoServidor(), c.apagada ? 0 : 1) << sessao->Log().join('\n').toStdString();
    if (c.pedidoApaga) {
        // Loading a row that is gone leaves ID at 0, which is how the removed request is
        // recognised.
        auto resto = TSQLApagaEmailsHost::CriaEPopula(idPedido);
        EXPECT_EQ(resto->ID, 0) << "the request row goes once QUIT confirmed the deletion";
    }
}

// A deletion request wins over everything: no download, and the message goes even with copies
// kept. With copies and no repeats, the stored item blocks the download and its age decides the
// deletion. With copies and repeats, a 5-day-old item blocks nothing: the message is fetched and
// stays. Without copies every row ends with the message gone; the setting and the age only decide
// whether it is fetched first, as with repeats allowed, where 1 day old is not fetched and 5 days
// old is.
INSTANTIATE_TEST_SUITE_P(
    Tabela, DecisaoUIDL,
    ::testing::Values(
        CasoUIDL{"CopiaPedidoDeApagar", true, false, 0, -1, true, false, true},
        CasoUIDL{"CopiaSemRepetidosItemRecente", true, true, 3, 1, false, false, false},
        CasoUIDL{"CopiaSemRepetidosItemVelho", true, true, 3, 5, false, false, true},
        CasoUIDL{"CopiaSemRepetidosSemItem", true, true, 3, -1, false, true, false},
        CasoUIDL{"CopiaComRepetidosItemVelho", true, false, 3, 5, false, true, false},
        CasoUIDL{"SemCopiaSemItem", false, false, 3, -1, false, true, true},
        CasoUIDL{"SemCopiaItemRecente", false, false, 3, 1, false, false, true},
        // Stored and still on the host: a session that never reached QUIT. Without copies it goes.
        CasoUIDL{"SemCopiaSemRepetidosItemVelho", false, true, 3, 5, false, false, true},
        CasoUIDL{"SemCopiaComRepetidosItemVelho", false, false, 3, 5, false, true, true}),
    [](const ::testing::TestParamInfo<CasoUIDL>& i) { return std::string(i.param.nome); });

// ---------------------------------------------------------------------------------------------
// A message over the size limit

TEST_F(POP3Teste, MensagemGrandeGravaCabecalhoAvisaEApagaDepoisDeGravar) {
    // The body built below is 70 lines of 70 letters plus CRLF, 70 * 72 = 5040 bytes, well over
    // this limit. Its first line is all 'a', which lets the test tell later whether any of the
    // body was downloaded.
    config.LimiteTamanhoEmail = 1000;
    const QByteArray corpo = QByteArray(5000, 'x').replace(70, 2, "\r\n");
    QByteArray texto;
    for (int i = 0; i < 70; ++i)
        texto += QByteArray(70, 'a' + i % 26) + "\r\n";
    ASSERT_TRUE(dovecot->seed(mailtest::kUser, Mensagem(QStringLiteral("Grande <grande@peer.test>"),
                                                        QStringLiteral("enorme"), {}, texto)));
    const qint64 idCaixa = CriaCaixa(true, false, 0);

    // The store fails: no notice, the message stays.
    armazem.falha = true;
    auto sessao = NovaSessao(idCaixa);
    Roda(*sessao);
    EXPECT_EQ(NoServidor(), 1);
    EXPECT_TRUE(sessao->Log().join('\n').contains(QStringLiteral("ERR:falha de teste")));
    // No ticket with the notice protocol may exist yet: the sender is told only after the header
    // was stored, or a failing store would send a notice at every attempt.
    EXPECT_EQ(
        TSQLTickets::CriaEPopula(QStringLiteral("Protocolo=?"), {TSessaoPOP3::ProtocoloEmailMuitoGrande})
            ->fillOne(),
        false);

    // The store works: header only, notice item for the sender, then DELE even with copies kept.
    armazem.falha = false;
    bool enviar = false;
    // Connected only for the second run, so the flag shows that the successful session itself
    // asked for the pending mail to be sent.
    QObject::connect(sessao.get(), &TSessaoPOP3::EnviarPendentes, [&] { enviar = true; });
    Roda(*sessao);
    // Exactly one, because the failed attempt of the first run recorded nothing.
    ASSERT_EQ(armazem.recebidas.size(), 1);
    EXPECT_FALSE(armazem.recebidas[0].Bruto.contains("aaaaaaaa")) << "TOP n 0 brings the header alone";
    EXPECT_TRUE(armazem.recebidas[0].Bruto.contains("Subject: enorme"));
    // The size is that of the whole message on the host, although Bruto holds just the header.
    EXPECT_GT(armazem.recebidas[0].Tamanho, 5000);
    EXPECT_EQ(NoServidor(), 0);
    EXPECT_TRUE(enviar);

    auto ticket =
        TSQLTickets::CriaEPopula(QStringLiteral("Protocolo=?"), {TSessaoPOP3::ProtocoloEmailMuitoGrande});
    ASSERT_TRUE(ticket->fillOne());
    EXPECT_EQ(ticket->ID_Caixa, idCaixa);
    auto aviso = TSQLTicketsItem::CriaEPopula(QStringLiteral("Definicao=?"), {int(tidAutoResposta)});
    ASSERT_TRUE(aviso->fillOne());
    EXPECT_EQ(aviso->Para, QStringLiteral("grande@peer.test"));
    EXPECT_EQ(aviso->Assunto, QStringLiteral("enorme"));
    EXPECT_EQ(aviso->Localizacao, tilSaida);
    EXPECT_EQ(aviso->Criado_Por, tioInterno);
    EXPECT_EQ(aviso->ID_Ticket, sessao->TicketAtual);
    EXPECT_GT(aviso->Tamanho, 5000);
    // The notice text is the mailbox's POP3_TamanhoMaximoTexto from CriaCaixa, written to the
    // item's folder; trimmed() drops a line break at the end of the file.
    EXPECT_EQ(FileToString(MontaDestino(*aviso) + QStringLiteral("email.txt")).trimmed(),
              QStringLiteral("Sua mensagem passou do tamanho aceito."));
}

// ---------------------------------------------------------------------------------------------
// A message the store refuses for a reason of its own is set aside: the others are stored and
// leave the host, it stays there, is reported once (program log and error row), keeps one raw
// copy beside the program, and no later session fetches it again.

TEST_F(POP3Teste, MensagemRecusadaPeloArmazemFicaDeLadoEAsOutrasPassam) {
    for (const char* assunto : {"antes", "recusada", "depois"})
        ASSERT_TRUE(dovecot->seed(
            mailtest::kUser, Mensagem(QStringLiteral("cliente@peer.test"), QString::fromLatin1(assunto))));
    QString uidlRecusada;
    // Looks for the message by its subject instead of trusting that it is number 2, since the
    // order in which the server lists the three is not taken for granted.
    for (int i = 1; i <= 3; ++i) {
        mail::Pop3Session s;
        s.setServer(
            mailtest::settings(QStringLiteral("127.0.0.1"), dovecot->plainPort(), mail::TlsMode::None, {}));
        s.setCredentials(mailtest::kUser, mailtest::kPassword);
        // A request that could not be started has nothing to wait for, so the helper turns it into
        // Aborted and the assertion fails at that step.
        auto passo = [&s](bool iniciou) { return iniciou ? s.waitForDone() : mail::Result::Aborted; };
        ASSERT_EQ(passo(s.connectToHost()), mail::Result::Ok);
        ASSERT_EQ(passo(s.user()), mail::Result::Ok);
        ASSERT_EQ(passo(s.pass()), mail::Result::Ok);
        ASSERT_EQ(passo(s.top(i, 0)), mail::Result::Ok);
        if (s.messageText().contains("Subject: recusada")) {
            ASSERT_EQ(passo(s.uidl(i)), mail::Result::Ok);
            uidlRecusada = s.uniqueId();
        }
        passo(s.quit());
    }
    ASSERT_FALSE(uidlRecusada.isEmpty());
    // The same text found the UIDL above, so the message the store refuses is the one whose UIDL
    // is checked below.
    armazem.recusada = "Subject: recusada";
    const QString arquivados = PathExe() + QStringLiteral("Arquivo");
    // The folder lies beside the test program, outside the temporary directory, and may already
    // hold files, so the test compares against this count instead of expecting exactly one copy.
    const int copiasAntes = QDir(arquivados).entryList(QDir::Files).size();
    const qint64 idCaixa = CriaCaixa(false, false, 0);
    auto sessao = NovaSessao(idCaixa);
    Roda(*sessao);
    const QString log = sessao->Log().join('\n');
    EXPECT_EQ(armazem.recebidas.size(), 2) << log.toStdString();
    EXPECT_EQ(NoServidor(), 1) << log.toStdString();
    // Stops after the UIDL and the comma, the part of the log line known in advance; the reason
    // and the path of the copy follow it and are checked separately.
    const QString linha = QStringLiteral("Mensagem posta de lado (UIDL %1, ").arg(uidlRecusada);
    EXPECT_EQ(sessao->Log().filter(linha).size(), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("recusada pelo armazém; cópia em ") + arquivados))
        << log.toStdString();
    // The percent signs let the log row carry other text around the line. One row means the
    // refusal was recorded once.
    EXPECT_EQ(Linhas(TSQLLogs::Def(), QStringLiteral("Texto like ?"),
                     {QLatin1Char('%') + linha + QLatin1Char('%')}),
              1);
    EXPECT_EQ(QDir(arquivados).entryList(QDir::Files).size(), copiasAntes + 1);
    // The UIDLs set aside are kept in a file per mailbox, so the choice survives the session
    // object; the second session below is a new one and still leaves the message alone.
    EXPECT_TRUE(FileToString(TSessaoPOP3::ArquivoPostasDeLado(idCaixa)).contains(uidlRecusada));

    // A later session (of a new window too) leaves it alone.
    auto outra = NovaSessao(idCaixa);
    Roda(*outra);
    // Still 2, because both sessions share the store: nothing was fetched and stored again.
    EXPECT_EQ(armazem.recebidas.size(), 2);
    EXPECT_EQ(NoServidor(), 1);
    EXPECT_EQ(outra->Log().filter(QStringLiteral("Mensagem posta de lado (UIDL")).size(), 0);
    // The later session mentions the message with a different line, one that points to the earlier
    // refusal, so the first report is not repeated.
    EXPECT_EQ(outra->Log().filter(QStringLiteral("anterior (UIDL %1)").arg(uidlRecusada)).size(), 1)
        << outra->Log().join('\n').toStdString();
    EXPECT_EQ(QDir(arquivados).entryList(QDir::Files).size(), copiasAntes + 1);

    // The copy is beside the test program: it goes.
    const QStringList comCopia = sessao->Log().filter(linha);
    if (!comCopia.isEmpty()) {
        // Everything after the first "cópia em " in the log line is the path of the copy.
        const QString copia = comCopia.first().section(QStringLiteral("cópia em "), 1);
        EXPECT_TRUE(QFile::remove(copia)) << copia.toStdString();
        // rmdir removes only an empty folder, so copies that were there before the test keep it in
        // place.
        QDir().rmdir(arquivados);
    }
}

// The data server lost while a message is stored: the session ends with QUIT, so the message
// stored before it leaves the host (it was fetched again before), and a new session starts at once
// and stores the rest.
TEST_F(POP3Teste, ServidorDeDadosPerdidoEncerraComQUITERecomeca) {
    for (const char* assunto : {"primeira", "segunda"})
        ASSERT_TRUE(dovecot->seed(
            mailtest::kUser, Mensagem(QStringLiteral("cliente@peer.test"), QString::fromLatin1(assunto))));
    // The first message is stored normally; the second one triggers the loss once and goes through
    // in the session that follows.
    armazem.perdeServidor = "Subject: segunda";
    auto sessao = NovaSessao(CriaCaixa(false, false, 0));
    // Roda stops at the first end, but here one Conecta must lead to two sessions, so the ends are
    // counted and the test waits for the second.
    int terminadas = 0;
    QObject::connect(sessao.get(), &TSessaoPOP3::SessaoTerminada, [&] { ++terminadas; });
    QStringList log;
    // Collected from the signal so that the lines of both sessions end up in one list, where the
    // two QUITs can be counted.
    QObject::connect(sessao.get(), &TSessaoPOP3::LinhaLog, [&](const QString& l) { log << l; });
    sessao->Conecta();
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminadas == 2; }, 60000)) << log.join('\n').toStdString();
    EXPECT_EQ(NoServidor(), 0) << log.join('\n').toStdString();
    ASSERT_EQ(armazem.recebidas.size(), 2) << log.join('\n').toStdString();
    // Two different UIDLs show that the second session fetched the remaining message and not the
    // first one again.
    EXPECT_NE(armazem.recebidas[0].UIDL, armazem.recebidas[1].UIDL);
    EXPECT_EQ(log.filter(QStringLiteral("Sent: \t QUIT")).size(), 2) << log.join('\n').toStdString();
}

// ---------------------------------------------------------------------------------------------
// The filter of delivery errors and returned auto-replies

struct CasoFiltro {
    const char* nome;
    const char* remetente;
    // Either empty or a full header line with its CRLF, since Mensagem puts the closing blank line
    // right after it.
    const char* cabecalho;
    bool filtra;
    bool deixaCopia;
    bool grava;
    bool apagada;
    // Expected line of the session log; an empty text skips the check.
    const char* linhaLog;
};

class Filtro : public POP3Teste, public ::testing::WithParamInterface<CasoFiltro> {};

TEST_P(Filtro, DescartaOuGrava) {
    const CasoFiltro c = GetParam();
    // Set before the session is created and run, so the whole session sees the filter as the case
    // wants it.
    config.FiltraEmailsErroDelivery = c.filtra;
    ASSERT_TRUE(dovecot->seed(mailtest::kUser, Mensagem(QString::fromUtf8(c.remetente),
                                                        QStringLiteral("aviso"), QByteArray(c.cabecalho))));
    auto sessao = NovaSessao(CriaCaixa(c.deixaCopia, false, 0));
    Roda(*sessao);
    EXPECT_EQ(armazem.recebidas.size(), c.grava ? 1 : 0);
    EXPECT_EQ(NoServidor(), c.apagada ? 0 : 1);
    if (*c.linhaLog) {
        // This contains is asked of the list, not of the joined text, so a whole log line must be
        // equal to the expected one.
        EXPECT_TRUE(sessao->Log().contains(QString::fromUtf8(c.linhaLog)))
            << sessao->Log().join('\n').toStdString();
    }
}

// The sender names match in any case. An auto-reply is recognised by its header, not its sender. A
// discarded message follows the copy setting: it goes without copies and stays on the host with
// them. With the filter off, the same MAILER-DAEMON message is stored like any other.
INSTANTIATE_TEST_SUITE_P(
    Tabela, Filtro,
    ::testing::Values(CasoFiltro{"MailerDaemon", "MAILER-DAEMON@peer.test", "", true, false, false, true,
                                 "Email descartado (POSTMASTER)..."},
                      CasoFiltro{"MailerDaemonMinusculo", "mailer-daemon@peer.test", "", true, false, false,
                                 true, "Email descartado (POSTMASTER)..."},
                      CasoFiltro{"Postmaster", "Postmaster@peer.test", "", true, false, false, true,
                                 "Email descartado (POSTMASTER)..."},
                      CasoFiltro{"DescartadoComCopiaFica", "MAILER-DAEMON@peer.test", "", true, true, false,
                                 false, "Email descartado (POSTMASTER)..."},
                      CasoFiltro{"FiltroDesligado", "MAILER-DAEMON@peer.test", "", false, false, true, true,
                                 ""},
                      CasoFiltro{"AutoResposta", "cliente@peer.test", "X-AutoResposta: 1\r\n", true, false,
                                 false, true, "Retorno de Auto-Resposta. Email descartado..."}),
    [](const ::testing::TestParamInfo<CasoFiltro>& i) { return std::string(i.param.nome); });

// ---------------------------------------------------------------------------------------------
// message/partial

QByteArray Parte(const QByteArray& id, int numero, int total, const QByteArray& conteudo) {
    QByteArray ct = "message/partial; id=\"" + id + "\"; number=" + QByteArray::number(numero);
    if (total)
        ct += "; total=" + QByteArray::number(total);
    return "From: cliente@peer.test\r\nTo: alice@peer.test\r\nSubject: parte " + QByteArray::number(numero) +
           "\r\nMIME-Version: 1.0\r\nContent-Type: " + ct + "\r\n\r\n" + conteudo;
}

// Each part arrives in a session object of its own, so the only thing that carries the first two
// over to the third is the folder on disk.
TEST_F(POP3Teste, TresPartesEmTresSessoesGravamUmaMensagem) {
    const qint64 idCaixa = CriaCaixa(false, false, 0);
    QByteArray primeira = "From: cliente@peer.test\r\nSubject: inteira\r\nMessage-ID: <x@peer.test>\r\n\r\n";
    for (int i = 0; i < 12; ++i)
        primeira += "primeira linha " + QByteArray::number(i) + "\r\n";
    // The total is given only by part 3, so the first two sessions cannot know how many parts to
    // expect.
    const QList<QByteArray> partes{Parte("abc.1@peer.test", 1, 0, primeira),
                                   Parte("abc.1@peer.test", 2, 0, "linha do meio\r\n"),
                                   Parte("abc.1@peer.test", 3, 3, "linha final\r\n")};
    const QString pasta = raiz + QStringLiteral("/MULTIPART/ABC.1");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(dovecot->seed(mailtest::kUser, partes[i]));
        auto sessao = NovaSessao(idCaixa);
        Roda(*sessao);
        EXPECT_EQ(NoServidor(), 0) << "a part kept in its folder leaves the host";
        // After the first two rounds nothing is stored yet and Part.1, then Part.2, lie in the
        // folder. The third round completes the set and is checked after the loop.
        if (i < 2) {
            EXPECT_TRUE(armazem.recebidas.isEmpty());
            EXPECT_TRUE(QFile::exists(pasta + QStringLiteral("/Part.") + QString::number(i + 1)));
        }
    }
    ASSERT_EQ(armazem.recebidas.size(), 1);
    const QByteArray junto = armazem.recebidas[0].Bruto;
    // The joined message opens with the inner header carried by part 1; the outer header with
    // "Subject: parte 1" is gone.
    EXPECT_TRUE(junto.startsWith("From: cliente@peer.test\r\nSubject: inteira")) << junto.toStdString();
    EXPECT_TRUE(junto.contains("primeira linha 11\r\nlinha do meio\r\n")) << junto.toStdString();
    EXPECT_TRUE(junto.contains("linha final")) << junto.toStdString();
    // Once the joined message is stored the folder goes, so its parts do not mix with a later
    // message of the same id.
    EXPECT_FALSE(QFileInfo::exists(pasta));
}

// An id with path steps in it must not become a folder name. Although it says part 1 of 2, the
// message does not wait for the other part: it is stored at once as it came and leaves the host.
TEST_F(POP3Teste, ParteComIdentificacaoHostilGravadaComoMensagemComum) {
    const qint64 idCaixa = CriaCaixa(false, false, 0);
    ASSERT_TRUE(dovecot->seed(mailtest::kUser, Parte("../../fora@peer.test", 1, 2, "conteudo\r\n")));
    auto sessao = NovaSessao(idCaixa);
    Roda(*sessao);
    EXPECT_EQ(armazem.recebidas.size(), 1);
    EXPECT_EQ(NoServidor(), 0);
    // From Arquivos/MULTIPART, two steps up lead to the temporary directory itself, so this is
    // where a folder built from the id would appear.
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("FORA"))));
    EXPECT_FALSE(QFileInfo::exists(raiz + QStringLiteral("/MULTIPART")));
}

// ---------------------------------------------------------------------------------------------
// TLS modes, and the log never carries the password

TEST_F(POP3Teste, ModosTLSBaixamSemSenhaNoLog) {
    struct Modo {
        int tls;
        quint16 porta;
    };
    for (const Modo& m :
         {Modo{0, dovecot->plainPort()}, Modo{2, dovecot->plainPort()}, Modo{1, dovecot->tlsPort()}}) {
        SCOPED_TRACE(m.tls);
        // The store lives through all three rounds, so it is emptied to let each one expect
        // exactly one message.
        armazem.recebidas.clear();
        ASSERT_TRUE(dovecot->seed(mailtest::kUser,
                                  Mensagem(QStringLiteral("cliente@peer.test"), QStringLiteral("tls"))));
        auto sessao = NovaSessao(CriaCaixa(false, false, 0, m.tls, m.porta));
        bool cifradaNoUSER = false;
        // Encryption is read at the moment USER completes, while the connection is still open.
        // That also proves it was in place before the password was sent.
        QObject::connect(&sessao->Cliente(), &mail::Pop3Session::requestDone, [&](int rq, mail::Result) {
            if (rq == mail::Pop3Session::User)
                cifradaNoUSER = sessao->Cliente().isEncrypted();
        });
        Roda(*sessao);
        EXPECT_EQ(armazem.recebidas.size(), 1);
        EXPECT_EQ(NoServidor(), 0);
        EXPECT_EQ(cifradaNoUSER, m.tls != 0);
        const QString log = sessao->Log().join('\n');
        EXPECT_FALSE(log.contains(mailtest::kPassword));
        // Shows that the log does record the login commands, so the missing password above is not
        // due to an empty log.
        EXPECT_TRUE(log.contains(QStringLiteral(" Sent: \t USER alice"))) << log.toStdString();
    }
}

// The server answers and speaks TLS, but its certificate is for another host. Both ways of
// starting TLS must stop before the user name is sent.
TEST_F(POP3Teste, CertificadoDeOutroHostRecusadoAntesDoUSER) {
    peers::DovecotPeer* errado = Peers::get().dovecotWrongHost();
    ASSERT_NE(errado, nullptr);
    for (const auto& [tls, porta] :
         {std::pair<int, quint16>{1, errado->tlsPort()}, {2, errado->plainPort()}}) {
        SCOPED_TRACE(tls);
        auto sessao = NovaSessao(CriaCaixa(false, false, 0, tls, porta));
        Roda(*sessao);
        const QString log = sessao->Log().join('\n');
        EXPECT_FALSE(log.contains(QStringLiteral("USER"))) << log.toStdString();
        // The failed request has to be in the log; otherwise the missing USER could also mean a
        // session that did nothing.
        EXPECT_TRUE(log.contains(QStringLiteral("Request Done Rq=0 Error="))) << log.toStdString();
        EXPECT_TRUE(armazem.recebidas.isEmpty());
    }
}

// ---------------------------------------------------------------------------------------------
// The connection cut after DELE, before QUIT: the deletion is not committed, nothing is lost

// The age of the stored message (its Date): sent today, or days ago (N days 0: only the deletion
// of a stored message left on the host empties the mailbox).
class ConexaoCortada : public POP3Teste, public ::testing::WithParamInterface<int> {};

TEST_P(ConexaoCortada, EntreDELEeQUITNadaSePerdeNemFica) {
    // Age given to the items the store writes. The mailbox has N days 0, so the result must be the
    // same for a message sent today and one sent ten days ago.
    armazem.idadeDias = GetParam();
    ASSERT_TRUE(
        dovecot->seed(mailtest::kUser, Mensagem(QStringLiteral("cliente@peer.test"), QStringLiteral("um"))));
    ASSERT_TRUE(dovecot->seed(mailtest::kUser,
                              Mensagem(QStringLiteral("cliente@peer.test"), QStringLiteral("dois"))));
    const qint64 idCaixa = CriaCaixa(false, true, 0);
    auto sessao = NovaSessao(idCaixa);
    QMetaObject::Connection corte =
        QObject::connect(&sessao->Cliente(), &mail::Pop3Session::requestDone, [&](int rq, mail::Result) {
            if (rq == mail::Pop3Session::Dele)
                QTimer::singleShot(0, &sessao->Cliente(), [&] { sessao->Cliente().abort(); });
        });
    Roda(*sessao);
    // Without this the second run would be cut at its first DELE as well and the mailbox would not
    // be emptied.
    QObject::disconnect(corte);
    EXPECT_EQ(NoServidor(), 2) << "DELE without QUIT deletes nothing";
    // At least one message was stored before the cut; the exact number is left open, and the total
    // is checked after the second run.
    EXPECT_GE(armazem.recebidas.size(), 1);

    // The next session finds the stored message by its UIDL, deletes it and fetches the rest once.
    Roda(*sessao);
    EXPECT_EQ(NoServidor(), 0);
    // The sum of both runs: each message was stored once, although the first one was still on the
    // host when the second run began.
    EXPECT_EQ(armazem.recebidas.size(), 2) << sessao->Log().join('\n').toStdString();
    QSet<QString> uidls;
    for (const Recebida& r : armazem.recebidas)
        uidls << r.UIDL;
    // Two entries alone could be the same message twice; two distinct UIDLs rule that out.
    EXPECT_EQ(uidls.size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Idade, ConexaoCortada, ::testing::Values(0, 10),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Dias" + std::to_string(i.param);
                         });

// A lookup of the UIDL decision that fails (the data server busy or gone) is not "not stored": the
// session ends without downloading the stored message again and without deleting anything.
class ConsultaFalha : public POP3Teste, public ::testing::WithParamInterface<bool> {};

// The message is already stored and its deletion is due, so both wrong answers would show: taking
// the failed lookup for "not stored" would download it again, and deleting it blindly would empty
// the host.
TEST_P(ConsultaFalha, NaoBaixaDeNovoNemApaga) {
    const bool deixaCopia = GetParam();
    ASSERT_TRUE(dovecot->seed(mailtest::kUser,
                              Mensagem(QStringLiteral("cliente@peer.test"), QStringLiteral("gravada"))));
    const QString uidl = Uidl(1);
    const qint64 idCaixa = CriaCaixa(deixaCopia, true, 0);
    TSQLTicketsItem item;
    item.ID_Caixa = static_cast<int>(idCaixa);
    item.UIDL = uidl;
    item.Enviado_EM = orm::toDayCount(QDateTime::currentDateTime().addDays(-1));
    ASSERT_GT(item.Insere(true, false), 0);
    auto sessao = NovaSessao(idCaixa);
    for (int i = 0; i < 4; ++i)
        ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    // Called before a request to the data server with the name of the request. Only "select"
    // throws. It is installed after the rows are inserted and the session is created, so the setup
    // itself is not affected.
    rest->antes = [](const char* pedido) {
        if (std::string(pedido) == "select")
            throw std::runtime_error("database busy: another session's transaction is still open");
    };
    Roda(*sessao);
    // Removed before the second run, which needs the lookups to work again.
    rest->antes = nullptr;
    EXPECT_TRUE(armazem.recebidas.isEmpty()) << sessao->Log().join('\n').toStdString();
    EXPECT_EQ(NoServidor(), 1);
    EXPECT_TRUE(sessao->Log().join('\n').contains(QStringLiteral("Não foi possível consultar")))
        << sessao->Log().join('\n').toStdString();

    // With the data server back, the next session decides as usual: stored, N days 0, it goes.
    Roda(*sessao);
    EXPECT_TRUE(armazem.recebidas.isEmpty());
    EXPECT_EQ(NoServidor(), 0) << sessao->Log().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modos, ConsultaFalha, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "CopiaMantida" : "SemCopia";
                         });

// ---------------------------------------------------------------------------------------------
// Small pieces: STAT 0, TemInternet, the window

TEST_F(POP3Teste, CaixaVaziaTerminaComUltimaVerificacao) {
    // The mailbox was emptied in SetUp and nothing is seeded, so the session has no message to
    // process and still has to end normally.
    auto sessao = NovaSessao(CriaCaixa(false, false, 0));
    QString info;
    // Each signal overwrites the text, so what is checked is the last information the session
    // gave, the time of the check.
    QObject::connect(sessao.get(), &TSessaoPOP3::Info, [&](const QString& t) { info = t; });
    Roda(*sessao);
    EXPECT_TRUE(info.startsWith(QStringLiteral("Ultima verificação : "))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral(" às ")));
    EXPECT_TRUE(sessao->Log().contains(QStringLiteral("Conectado !!")));
}

TEST(TemInternet, AtendeQuandoOServidorDaCaixaAtende) {
    QTcpServer servidor;
    // Port 0 lets the system pick a free port, so the test does not collide with a service already
    // running.
    ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost, 0));
    EXPECT_TRUE(TemInternet(QStringLiteral("127.0.0.1"), servidor.serverPort()));
    // Kept before close(), because the same port is tried again once nobody listens on it.
    const quint16 porta = servidor.serverPort();
    servidor.close();
    EXPECT_FALSE(TemInternet(QStringLiteral("127.0.0.1"), porta));
    // Without a host name the answer is false.
    EXPECT_FALSE(TemInternet(QString(), 110));
}

TEST_F(POP3Teste, JanelaMostraTituloELogDaSessao) {
    const qint64 idCaixa = CriaCaixa(false, false, 0);
    TfrmPOP3 janela;
    janela.SetIDCaixa(idCaixa);
    // The window creates its own session, so it does not go through NovaSessao; configuration and
    // store must be set here before the button starts it.
    janela.Sessao->DefineConfigGlobal(&config);
    janela.Sessao->DefineArmazem(&armazem);
    EXPECT_EQ(janela.windowTitle(), QStringLiteral("[POP3]  Suporte (suporte@peer.test)"));
    ASSERT_TRUE(dovecot->seed(mailtest::kUser,
                              Mensagem(QStringLiteral("cliente@peer.test"), QStringLiteral("janela"))));
    bool terminou = false;
    QObject::connect(janela.Sessao, &TSessaoPOP3::SessaoTerminada, [&] { terminou = true; });
    janela.btn1->click();
    // The button is disabled within the click itself, before the event loop runs again, so a
    // second click cannot start another session on top of this one. It comes back when the session
    // ends.
    EXPECT_FALSE(janela.btn1->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminou; }, 60000));
    EXPECT_TRUE(janela.btn1->isEnabled());
    EXPECT_EQ(armazem.recebidas.size(), 1);
    EXPECT_TRUE(janela.mmoLog->toPlainText().contains(QStringLiteral("Recebendo Corpo Email.: 1")));
    EXPECT_TRUE(janela.lbInfo->text().startsWith(QStringLiteral("Ultima verificação")));
}

} // namespace
