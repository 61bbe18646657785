// The mailbox connection tests ("Testar POP3", "Testar SMTP") against the real peers: Dovecot
// (plain, STLS, POP3 over TLS) and the aiosmtpd peer (plain, STARTTLS with AUTH, implicit TLS, a
// certificate for another host name). The exact log lines of each chain, a wrong password, a wrong
// CA or host ending the test with its reason, the log limit, and no secret (nor its Base64) in the
// log.
// The peers first: their scripts are found beside the header as the compiler named it.
#include "platform/mail/MailPeers.h"

#include "client/cliente_teste.h"

#include "client/email/logic/untTestaPOP3Logica.h"
#include "client/email/logic/untTestaSMTPLogica.h"

#include <QTcpServer>
#include <gtest/gtest.h>

using namespace mailtest;

namespace {

// The TLS cases check the peer's certificate against this name, so the expected text for the wrong
// certificate, 'Hostname "localhost" not found in peer certificate', changes with it.
const QString kHost = QStringLiteral("localhost");

// The forms in which a secret could reach a log line: the password as typed, and the password and
// the user name each in Base64, as AUTH LOGIN sends them. The plain user name is left out, so a
// log line may show it.
QStringList Proibidos(const QString& usuario, const QString& senha) {
    return {senha, QString::fromLatin1(senha.toUtf8().toBase64()),
            QString::fromLatin1(usuario.toUtf8().toBase64()),
            QString::fromLatin1(("\0" + usuario.toUtf8() + '\0' + senha.toUtf8()).toBase64())};
}

// Matches substrings, so a secret inside a longer line is caught too. The password must not be
// empty: contains() is true for an empty string, and every line would then fail.
void SemSegredos(const QStringList& log, const QString& usuario, const QString& senha) {
    for (const QString& linha : log)
        for (const QString& p : Proibidos(usuario, senha))
            EXPECT_FALSE(linha.contains(p)) << linha.toStdString();
}

// Matches the whole line, not a part of it, and gives the first occurrence, or -1 when the line is
// absent. The order checks below depend on that -1.
int Indice(const QStringList& log, const QString& linha) {
    return int(log.indexOf(linha));
}

// --- POP3 ---------------------------------------------------------------------------------------

enum class Servidor { Bom, OutroNome };

// One row of the POP3 table: which peer and port to use, what to trust, which password to send,
// and what the log must then show.
struct CasoPOP3 {
    // Becomes the last part of the test's name, so it must be unique in the table and hold just
    // letters, digits or underscores.
    const char* nome;
    // In the rows below, 0 is a plain connection, 1 is TLS from the first byte and 2 is STLS on
    // the plain port.
    int tipoSSL;
    // Selects the port independently of tipoSSL, so a new row must keep the two in agreement: 1
    // goes with true, 0 and 2 with false.
    bool portaTLS;
    Servidor servidor;
    // Trusts a CA that did not issue the peer's certificate, so verification fails although the
    // server itself is the good one.
    bool outraCA;
    const char* senha;  // nullptr: the right one
    QStringList linhas; // in this order
    // A prefix, because a failure line goes on with details the row does not fix, such as the
    // server's own words after "-ERR". The value "Senha: OK!!" also tells the test to expect a
    // success label instead of a failure one.
    const char* fim;    // the last line starts with it
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it a failing case would print the struct's raw bytes.
void PrintTo(const CasoPOP3& c, std::ostream* os) {
    *os << c.nome;
}
class TestaPOP3 : public ::testing::TestWithParam<CasoPOP3> {};

// Runs one row from Conectar to the end, then checks the label, the order of the expected lines,
// the closing line and the absence of secrets.
TEST_P(TestaPOP3, ChainsTheLogOnAndLogsEachStep) {
    const CasoPOP3& c = GetParam();
    peers::DovecotPeer* peer =
        c.servidor == Servidor::Bom ? Peers::get().dovecot() : Peers::get().dovecotWrongHost();
    // Must be an ASSERT: the peer is dereferenced just below, and a missing one would crash the
    // run instead of failing this case.
    ASSERT_NE(peer, nullptr);
    TTestaPOP3 t;
    t.Host = kHost;
    t.Porta = QString::number(c.portaTLS ? peer->tlsPort() : peer->plainPort());
    t.Usuario = kUser;
    t.Senha = c.senha ? QString::fromLatin1(c.senha) : kPassword;
    t.TipoSSL = c.tipoSSL;
    t.ArquivoCA = c.outraCA ? Peers::get().pki().otherCaCert : Peers::get().pki().caCert;
    t.TempoLimiteMs = kTimeoutMs;
    t.Conectar();
    // Read before the event loop runs again, so the label still shows the attempt in progress. Any
    // wait placed before this line could let the test move past that state.
    EXPECT_EQ(t.Rotulo(), QStringLiteral("Conectando..."));
    // qWaitFor keeps processing events while it waits, which lets the socket work go on in this
    // same thread. A plain sleep would stall the connection.
    ASSERT_TRUE(QTest::qWaitFor([&t] { return t.Terminado(); }, 30000));
    // One result beside the button: the whole test's, in Portuguese.
    EXPECT_TRUE(t.Rotulo().startsWith(QString::fromUtf8(c.fim) == QLatin1String("Senha: OK!!")
                                          ? QStringLiteral("Teste concluído: ")
                                          : QStringLiteral("Falha: ")))
        << t.Rotulo().toStdString();
    const QStringList& log = t.Log();
    // Starting at -1 lets the first expected line sit at index 0, while an absent line, also -1,
    // still fails the "greater than" check.
    int antes = -1;
    for (const QString& l : c.linhas) {
        const int i = Indice(log, l);
        EXPECT_GT(i, antes) << l.toStdString() << "\n" << log.join(u'\n').toStdString();
        // Keeps the highest index seen. If the indexes found are 0, -1 and 4, the second line
        // fails, antes stays 0 and the third is still checked against 0. Other lines may stand
        // between the expected ones, but since Indice gives the first occurrence, a row cannot
        // list the same line twice.
        antes = std::max(antes, i);
    }
    // last() may not be called on an empty list, so the test has to stop here if nothing was
    // logged.
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().startsWith(QString::fromUtf8(c.fim))) << log.join(u'\n').toStdString();
    // Takes the password this run really used, so the wrong password of "WrongPassword" must stay
    // out of the log as well.
    SemSegredos(log, t.Usuario, t.Senha);
    for (const QString& l : log)
        EXPECT_FALSE(l.toLower().contains(QLatin1String("pass"))) << l.toStdString();
}

// The place of the connection line differs by mode: with STLS it comes before the certificate
// lines, since TLS starts on an open session, and with implicit TLS it comes after them.
// "WrongPassword" still expects the user step to succeed, because the refusal comes with the
// password. "UntrustedCa" lists no lines and rests on its closing line alone.
INSTANTIATE_TEST_SUITE_P(
    Casos, TestaPOP3,
    ::testing::Values(
        CasoPOP3{"Plain",
                 0,
                 false,
                 Servidor::Bom,
                 false,
                 nullptr,
                 {QStringLiteral("Conexão com o servidor: OK!!"), QStringLiteral("Usuário: OK!!")},
                 "Senha: OK!!"},
        CasoPOP3{"Stls",
                 2,
                 false,
                 Servidor::Bom,
                 false,
                 nullptr,
                 {QStringLiteral("Conexão com o servidor: OK!!"),
                  QStringLiteral("Received certificate - Depth: 0"), QStringLiteral("Verify result: ok"),
                  QStringLiteral("! Post connection check ok"), QStringLiteral("Usuário: OK!!")},
                 "Senha: OK!!"},
        CasoPOP3{"ImplicitTls",
                 1,
                 true,
                 Servidor::Bom,
                 false,
                 nullptr,
                 {QStringLiteral("Received certificate - Depth: 0"),
                  QStringLiteral("! Post connection check ok"),
                  QStringLiteral("Conexão com o servidor: OK!!"), QStringLiteral("Usuário: OK!!")},
                 "Senha: OK!!"},
        CasoPOP3{"WrongPassword",
                 0,
                 false,
                 Servidor::Bom,
                 false,
                 "not-the-password",
                 {QStringLiteral("Conexão com o servidor: OK!!"), QStringLiteral("Usuário: OK!!")},
                 "Request Done Rq=2 Error=1 LastResponse=\"-ERR"},
        CasoPOP3{"CertificateForAnotherHost",
                 1,
                 true,
                 Servidor::OutroNome,
                 false,
                 nullptr,
                 {QStringLiteral("Received certificate - Depth: 0"),
                  QStringLiteral("! Post connection check **failed** - Hostname \"localhost\" not found in "
                                 "peer certificate")},
                 "Request Done Rq=0 Error=5"},
        CasoPOP3{"UntrustedCa", 2, false, Servidor::Bom, true, nullptr, {}, "Request Done Rq=0 Error=5"}),
    [](const auto& i) { return std::string(i.param.nome); });

// Covers a failure before any POP3 exchange: the label must name the connection as the cause and
// must not contain "ok" in any letter case.
TEST(TestaPOP3Falhas, AClosedPortSaysTheConnectionFailedNeverOk) {
    QTcpServer fechado;
    // With no port given, listen() lets the system pick a free one, which avoids a fixed number
    // that might be in use on some machine.
    ASSERT_TRUE(fechado.listen(QHostAddress::LocalHost));
    // Must be read before close(), because a server that is not listening reports port 0.
    const quint16 porta = fechado.serverPort();
    fechado.close(); // nobody listens there now
    TTestaPOP3 t;
    // The numeric address is the one the temporary listener was bound to, so no name lookup can
    // lead to another address.
    t.Host = QStringLiteral("127.0.0.1");
    t.Porta = QString::number(porta);
    t.Usuario = kUser;
    t.Senha = kPassword;
    t.Conectar();
    // Accepts either sign of the end, the finished flag or a failure label, and leaves the check
    // of the exact wording to the lines below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&t] { return t.Terminado() || t.Rotulo().startsWith(QLatin1String("Falha")); }, 30000));
    EXPECT_TRUE(t.Rotulo().startsWith(QStringLiteral("Falha: não foi possível conectar ao servidor")))
        << t.Rotulo().toStdString();
    EXPECT_FALSE(t.Rotulo().contains(QLatin1String("ok"), Qt::CaseInsensitive));
}

// The good server with the wrong CA, over implicit TLS. The chain must stop before the user step,
// and the log must hold the reason.
TEST(TestaPOP3Falhas, AnUntrustedChainSaysWhyAndNeverLogsOn) {
    peers::DovecotPeer* peer = Peers::get().dovecot();
    ASSERT_NE(peer, nullptr);
    TTestaPOP3 t;
    t.Host = kHost;
    t.Porta = QString::number(peer->tlsPort());
    t.Usuario = kUser;
    t.Senha = kPassword;
    t.TipoSSL = 1;
    t.ArquivoCA = Peers::get().pki().otherCaCert;
    t.Conectar();
    ASSERT_TRUE(QTest::qWaitFor([&t] { return t.Terminado(); }, 30000));
    // -1 means the line is absent: neither the user step nor the certificate check may be reported
    // as passed.
    EXPECT_EQ(Indice(t.Log(), QStringLiteral("Usuário: OK!!")), -1);
    EXPECT_EQ(Indice(t.Log(), QStringLiteral("! Post connection check ok")), -1);
    EXPECT_TRUE(t.Log().last().contains(QLatin1String("Connected=False"))) << t.Log().last().toStdString();
    // The reason: a certificate line whose verification failed.
    bool recusado = false;
    // One refused certificate is enough. The error text after "Verify result: " is left open, so
    // the test does not depend on the TLS library's wording.
    for (const QString& l : t.Log())
        recusado = recusado || (l.startsWith(QLatin1String("Verify result: ")) &&
                                l != QLatin1String("Verify result: ok"));
    EXPECT_TRUE(recusado) << t.Log().join(u'\n').toStdString();
}

// --- SMTP ---------------------------------------------------------------------------------------

struct CasoSMTP {
    // Used as the test's name suffix, under the same limits as in the POP3 table.
    const char* nome;
    // The name of one of the peer's listeners, from which the port is taken. "implicit_wrong" is
    // the one whose certificate is for another host.
    const char* ouvinte;
    // Same values as for POP3, with 2 meaning STARTTLS. That is why the rows with 0 and 2 share
    // the "plain" listener.
    int tipoSSL;
    // nullopt asks for no authentication. The run then ends with an empty phase name, "Fase: .
    // Resultado: Sucesso!!", instead of "Autorizando".
    std::optional<mail::SmtpSession::AuthMethod> autenticacao;
    const char* senha;
    QStringList linhas;
    const char* fim;
};
void PrintTo(const CasoSMTP& c, std::ostream* os) {
    *os << c.nome;
}
class TestaSMTP : public ::testing::TestWithParam<CasoSMTP> {};

// In the TLS rows this line is expected after the certificate check, with STARTTLS as well, so it
// stands for a connection that is ready to use and not just an open socket.
const QString kConectou = QStringLiteral("Fase: Conectando. Resultado: Sucesso!!");
const QString kEhlo = QStringLiteral("Fase: Ehlo. Resultado: Sucesso!!");

// The SMTP counterpart of the POP3 test, with the same order check, but the port comes from the
// listener's name and the authentication method is part of the row.
TEST_P(TestaSMTP, ChainsTheGreetingAndAuthentication) {
    const CasoSMTP& c = GetParam();
    peers::SmtpPeer* peer = Peers::get().smtp();
    ASSERT_NE(peer, nullptr);
    TTestaSMTP t;
    t.Host = kHost;
    t.Porta = QString::number(peer->port(QLatin1String(c.ouvinte)));
    t.Usuario = kUser;
    t.Senha = c.senha ? QString::fromLatin1(c.senha) : kPassword;
    t.TipoSSL = c.tipoSSL;
    t.Autenticacao = c.autenticacao;
    // The right CA in every row, so "CertificateForAnotherHost" can fail on the host name alone
    // and not on the chain.
    t.ArquivoCA = Peers::get().pki().caCert;
    t.TempoLimiteMs = kTimeoutMs;
    t.Conectar();
    ASSERT_TRUE(QTest::qWaitFor([&t] { return t.Terminado(); }, 30000));
    const QStringList& log = t.Log();
    // Same scheme as in the POP3 test: -1 makes an absent line fail and still allows index 0.
    int antes = -1;
    for (const QString& l : c.linhas) {
        const int i = Indice(log, l);
        EXPECT_GT(i, antes) << l.toStdString() << "\n" << log.join(u'\n').toStdString();
        antes = std::max(antes, i);
    }
    EXPECT_TRUE(log.last().startsWith(QString::fromUtf8(c.fim))) << log.join(u'\n').toStdString();
    SemSegredos(log, t.Usuario, t.Senha);
}

using AM = mail::SmtpSession::AuthMethod;
// The failure rows end in "RequestDone", in one word, while the POP3 log writes "Request Done".
// Their prefix stops at "Error=", so the error number is not checked. "NoneGreetsWithHelo" does
// not list the Ehlo line.
INSTANTIATE_TEST_SUITE_P(
    Casos, TestaSMTP,
    ::testing::Values(
        CasoSMTP{"PlainLogin",
                 "plain",
                 0,
                 AM::Login,
                 nullptr,
                 {kConectou, kEhlo},
                 "Fase: Autorizando. Resultado: Sucesso!!"},
        CasoSMTP{"PlainAuthPlain",
                 "plain",
                 0,
                 AM::Plain,
                 nullptr,
                 {kConectou, kEhlo},
                 "Fase: Autorizando. Resultado: Sucesso!!"},
        CasoSMTP{"StartTls",
                 "plain",
                 2,
                 AM::Login,
                 nullptr,
                 {QStringLiteral("Received certificate - Depth: 0"),
                  QStringLiteral("! Post connection check ok"), kConectou, kEhlo},
                 "Fase: Autorizando. Resultado: Sucesso!!"},
        CasoSMTP{"ImplicitTls",
                 "implicit",
                 1,
                 AM::Login,
                 nullptr,
                 {QStringLiteral("! Post connection check ok"), kConectou, kEhlo},
                 "Fase: Autorizando. Resultado: Sucesso!!"},
        CasoSMTP{"NoneGreetsWithHelo",
                 "plain",
                 0,
                 std::nullopt,
                 nullptr,
                 {kConectou},
                 "Fase: . Resultado: Sucesso!!"},
        CasoSMTP{"WrongPassword",
                 "plain",
                 2,
                 AM::Login,
                 "not-the-password",
                 {kConectou, kEhlo},
                 "RequestDone Rq=11 Error="},
        CasoSMTP{
            "CertificateForAnotherHost",
            "implicit_wrong",
            1,
            AM::Login,
            nullptr,
            {QStringLiteral(
                "! Post connection check **failed** - Hostname \"localhost\" not found in peer certificate")},
            "RequestDone Rq=0 Error="}),
    [](const auto& i) { return std::string(i.param.nome); });

// "Testar" takes the mailbox's settings the way the monitor's sending does: the assistant's mailbox
// ("Usa Dados do POP3 para validar", no SMTP user, authentication without "Logon Seguro") greets
// with HELO as the sending does; with "Logon Seguro" the POP3 account (or the SMTP one) logs on.
struct CasoCaixaSMTP {
    const char* nome;
    // Copied to the mailbox's SMTP_RequerAuth, SMTP_LogonSeguro and SMTP_P3BUsaCfgPOP. In the rows
    // below, a log on is expected where logonSeguro is true. With requerAuth alone the run ends
    // without one.
    bool requerAuth, logonSeguro, usaPOP3;
    bool contaNoPOP3; // the account typed on the POP3 tab, the SMTP tab's left empty
    const char* fim;
};
void PrintTo(const CasoCaixaSMTP& c, std::ostream* os) {
    *os << c.nome;
}
class TestaSMTPDaCaixa : public ::testing::TestWithParam<CasoCaixaSMTP> {};

// The settings come from a mailbox record through DaCaixa instead of being set one by one. The
// account is written to one pair of fields, POP3 or SMTP, and the other stays empty, so a
// successful log on shows that DaCaixa took the pair that was filled.
TEST_P(TestaSMTPDaCaixa, FollowsTheSendingRules) {
    const CasoCaixaSMTP& c = GetParam();
    peers::SmtpPeer* peer = Peers::get().smtp();
    ASSERT_NE(peer, nullptr);
    TSQLCaixas caixa;
    caixa.SMTP_Host = kHost;
    caixa.SMTP_Porta = QString::number(peer->port(QLatin1String("plain")));
    caixa.SMTP_RequerAuth = c.requerAuth;
    caixa.SMTP_LogonSeguro = c.logonSeguro;
    caixa.SMTP_P3BUsaCfgPOP = c.usaPOP3;
    (c.contaNoPOP3 ? caixa.POP3_Usuario : caixa.SMTP_Usuario) = kUser;
    (c.contaNoPOP3 ? caixa.POP3_Senha : caixa.SMTP_Senha) = kPassword;
    TTestaSMTP t;
    t.DaCaixa(caixa);
    t.ArquivoCA = Peers::get().pki().caCert;
    t.TempoLimiteMs = kTimeoutMs;
    t.Conectar();
    ASSERT_TRUE(QTest::qWaitFor([&t] { return t.Terminado(); }, 30000));
    // Compares the whole line, not a prefix as in the tables above: each row ends in success, and
    // the phase name tells whether a log on took place.
    EXPECT_EQ(t.Log().last(), QString::fromUtf8(c.fim)) << t.Log().join(u'\n').toStdString();
    // Uses the constants and not the fields of t, so the check does not depend on which account
    // DaCaixa copied.
    SemSegredos(t.Log(), kUser, kPassword);
}

// The first two rows differ just in logonSeguro: with the same account and flags, false ends after
// the greeting and true ends in "Autorizando".
INSTANTIATE_TEST_SUITE_P(Casos, TestaSMTPDaCaixa,
                         ::testing::Values(CasoCaixaSMTP{"TheAssistantsMailbox", true, false, true, true,
                                                         "Fase: . Resultado: Sucesso!!"},
                                           CasoCaixaSMTP{"SecureLogOnWithThePop3Account", true, true, true,
                                                         true, "Fase: Autorizando. Resultado: Sucesso!!"},
                                           CasoCaixaSMTP{"SecureLogOnWithTheSmtpAccount", true, true, false,
                                                         false, "Fase: Autorizando. Resultado: Sucesso!!"},
                                           CasoCaixaSMTP{"NoAuthentication", false, false, false, false,
                                                         "Fase: . Resultado: Sucesso!!"}),
                         [](const auto& i) { return std::string(i.param.nome); });

// Reuses one object for many runs, because its log carries on from one to the next. That is how
// the limit is reached, and how the QUIT of an earlier connection comes to be seen.
TEST(TestaSMTPLog, KeepsAtMost201LinesAndAConnectionIsClosedFirst) {
    peers::SmtpPeer* peer = Peers::get().smtp();
    ASSERT_NE(peer, nullptr);
    TTestaSMTP t;
    t.Host = kHost;
    t.Porta = QString::number(peer->port(QLatin1String("plain")));
    t.Autenticacao = std::nullopt;
    int execucoes = 0;
    // Stops once the log has passed kMaxLinhasLog. The cap of 100 runs keeps the loop from going
    // on forever if the log should stop growing below that size.
    while (t.Log().size() <= TTestaSMTP::kMaxLinhasLog && execucoes < 100) {
        t.Conectar();
        ASSERT_TRUE(QTest::qWaitFor([&t] { return t.Terminado(); }, 30000));
        ++execucoes;
        EXPECT_EQ(t.Log().last(), QStringLiteral("Fase: . Resultado: Sucesso!!"));
    }
    // The connection left open by a run is closed with QUIT before the next one.
    EXPECT_TRUE(t.Log().contains(QStringLiteral("> QUIT"))) << t.Log().join(u'\n').toStdString();
    // One more run with the log already full: the size must stay between kMaxLinhasLog and one
    // above it, and the newest line must still be there, so it is the older lines that make room.
    t.Conectar();
    ASSERT_TRUE(QTest::qWaitFor([&t] { return t.Terminado(); }, 30000));
    EXPECT_LE(t.Log().size(), TTestaSMTP::kMaxLinhasLog + 1);
    EXPECT_GE(t.Log().size(), TTestaSMTP::kMaxLinhasLog);
    EXPECT_EQ(t.Log().last(), QStringLiteral("Fase: . Resultado: Sucesso!!"));
}

// The port is free text: a service name gives its standard port, spaces around a number are
// ignored, and empty text gives 0 instead of a default port.
TEST(TestaSMTPPorta, ServiceNameAndEmpty) {
    EXPECT_EQ(TTestaSMTP::PortaDoTexto(QStringLiteral("smtp")), 25);
    EXPECT_EQ(TTestaSMTP::PortaDoTexto(QStringLiteral(" 587 ")), 587);
    EXPECT_EQ(TTestaSMTP::PortaDoTexto(QString()), 0);
}

// --- The mailboxes' CA of tsl.cfg ---------------------------------------------------------------

class TestaCaixaCA : public ClienteTeste {};

TEST_F(TestaCaixaCA, TheMailboxesCaOfTslCfgIsHonoured) {
    // Must be written before the TTestaPOP3 below is created, since the object already holds the
    // configured CA when it is constructed.
    GravaTslCliente(QStringLiteral("ArquivoCAEmail=%1\n").arg(Peers::get().pki().caCert));
    peers::DovecotPeer* peer = Peers::get().dovecot();
    ASSERT_NE(peer, nullptr);
    TTestaPOP3 t;
    // Checked before any field is set, so the value can come just from the configuration. The test
    // then leaves ArquivoCA alone, unlike the others that use TLS.
    EXPECT_EQ(t.ArquivoCA, Peers::get().pki().caCert);
    t.Host = kHost;
    t.Porta = QString::number(peer->tlsPort());
    t.Usuario = kUser;
    t.Senha = kPassword;
    t.TipoSSL = 1;
    t.Conectar();
    ASSERT_TRUE(QTest::qWaitFor([&t] { return t.Terminado(); }, 30000));
    // Reaching the password step over TLS shows that the configured CA was really used: the same
    // server and port are refused when another CA is given.
    EXPECT_EQ(t.Log().last(), QStringLiteral("Senha: OK!!")) << t.Log().join(u'\n').toStdString();
}

} // namespace
