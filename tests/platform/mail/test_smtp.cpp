// SMTP client session against a real aiosmtpd peer (plain, STARTTLS, implicit TLS; AUTH PLAIN,
// LOGIN, CRAM-MD5), and against scripted servers for silence, cuts and injected answers.
#include "peers/ScriptedPeer.h"
#include "platform/mail/SmtpSession.h"
#include "tests/platform/mail/MailPeers.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>

using mail::Result;
using mail::SessionState;
using mail::SmtpSession;
using mail::TlsMode;
using namespace mailtest;
using AuthMethod = mail::SmtpSession::AuthMethod;

namespace {

const QString kFrom = QStringLiteral("desk@vexor.test");
const QString kTo1 = QStringLiteral("customer.one@peer.test");
const QString kTo2 = QStringLiteral("customer.two@peer.test");
const QString kTo3 = QStringLiteral("copy@peer.test");

// The text already ends in CR LF and no line starts with a dot, so the peer should store it byte
// for byte and tests can compare received data with a second call to this function.
QByteArray simpleMessage(const QByteArray& subject) {
    return "From: desk@vexor.test\r\nTo: customer.one@peer.test\r\nSubject: " + subject +
           "\r\n\r\nHello.\r\n";
}

// A missing or non-array value gives an empty list, so a lost meta key shows up as a failed
// comparison with the expected recipients.
QStringList strings(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& v : value.toArray())
        list << v.toString();
    return list;
}

// The peer comes from a shared Peers object and outlives each test, so its spool is emptied before
// every test. That lets the tests count messages from zero and expect none when nothing may be
// sent.
class SmtpTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests use the peer pointer
    // without checking it again.
    void SetUp() override {
        peer = Peers::get().smtp();
        ASSERT_NE(peer, nullptr);
        peer->clearSpool();
        ca = Peers::get().pki().caCert;
    }

    // The request starts while the caller's argument is evaluated, and this helper then waits for
    // its result. When the start was turned down nothing is pending, so it records a failure and
    // returns Aborted without waiting. It uses EXPECT because ASSERT needs a function that returns
    // void.
    static Result step(SmtpSession& session, bool started) {
        EXPECT_TRUE(started) << "the request did not start";
        return started ? session.waitForDone() : Result::Aborted;
    }

    // Sets up the session but opens no connection, so a test can still replace the server
    // settings, credentials or HELO name before connectToHost. The listener name is looked up in
    // the peer to get the port.
    void configure(SmtpSession& session, const char* listener, TlsMode tls,
                   const QString& host = QStringLiteral("localhost"), const QString& password = kPassword) {
        session.setServer(settings(host, peer->port(QLatin1String(listener)), tls, ca));
        session.setCredentials(kUser, password);
        session.setHeloName(QStringLiteral("desk.vexor.test"));
    }

    // With TlsMode::Explicit the switch to TLS is part of the connect request, so the EHLO sent
    // here already travels encrypted. It can't be dropped: auth() knows no mechanism until an EHLO
    // has been answered. A failed ASSERT leaves this helper, not the calling test.
    void connectAndLogOn(SmtpSession& session, const char* listener = "plain",
                         TlsMode tls = TlsMode::Explicit) {
        configure(session, listener, tls);
        ASSERT_EQ(step(session, session.connectToHost()), Result::Ok) << session.errorText().toStdString();
        ASSERT_EQ(step(session, session.ehlo()), Result::Ok);
        ASSERT_EQ(step(session, session.auth()), Result::Ok) << session.lastResponse().toStdString();
    }

    // Borrowed from Peers in SetUp; the fixture never deletes it.
    peers::SmtpPeer* peer = nullptr;
    QString ca;
};

// --- TLS modes ----------------------------------------------------------------------------

struct TlsCase {
    const char* name;
    // Key for the peer's port lookup. The "plain" listener serves both the unencrypted cases and
    // those that switch with STARTTLS.
    const char* listener;
    TlsMode tls;
    const char* host;
    // Checked on both sides: against the session's own state and against what the peer noted for
    // the message.
    bool encrypted;
    AuthMethod chosen; // what AuthMethod::Auto picks
};

TEST_F(SmtpTest, EachTlsModeWithAGoodCertificateSendsAndHidesTheCredentials) {
    // Auto picks by encryption: CRAM-MD5, which does not send the password itself, on the open
    // connection, and PLAIN once TLS is on. The IP address rows require the certificate to match
    // the address as well as the name.
    const TlsCase cases[] = {
        {"plain", "plain", TlsMode::None, "127.0.0.1", false, AuthMethod::CramMd5},
        {"STARTTLS by name", "plain", TlsMode::Explicit, "localhost", true, AuthMethod::Plain},
        {"STARTTLS by IP address", "plain", TlsMode::Explicit, "127.0.0.1", true, AuthMethod::Plain},
        {"implicit by name", "implicit", TlsMode::Implicit, "localhost", true, AuthMethod::Plain},
        {"implicit by IP address", "implicit", TlsMode::Implicit, "127.0.0.1", true, AuthMethod::Plain},
    };
    for (const TlsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, not per case. Without this the second case would
        // find two messages where it expects one.
        peer->clearSpool();
        SmtpSession session;
        TraceLog trace;
        // Attached before connecting, because STARTTLS is sent during the connect request and its
        // line is looked up below.
        trace.attach(session);
        configure(session, c.listener, c.tls, QString::fromLatin1(c.host));
        ASSERT_EQ(step(session, session.connectToHost()), Result::Ok) << session.errorText().toStdString();
        EXPECT_EQ(session.isEncrypted(), c.encrypted);
        EXPECT_TRUE(session.extensions().isEmpty()) << "nothing from before the switch to TLS is kept";
        ASSERT_EQ(step(session, session.ehlo()), Result::Ok);
        EXPECT_EQ(session.replyCode(), 250);
        EXPECT_TRUE(session.authMethods().contains(QStringLiteral("CRAM-MD5")));
        ASSERT_EQ(step(session, session.auth()), Result::Ok) << session.lastResponse().toStdString();
        EXPECT_EQ(session.authMethodUsed(), c.chosen);
        EXPECT_EQ(session.state(), SessionState::LoggedOn);
        ASSERT_EQ(step(session, session.mailFrom(kFrom)), Result::Ok);
        ASSERT_EQ(step(session, session.rcptTo(kTo1)), Result::Ok);
        ASSERT_EQ(step(session, session.data(simpleMessage(c.name))), Result::Ok);
        ASSERT_EQ(step(session, session.quit()), Result::Ok);
        EXPECT_FALSE(session.isConnected());

        const QList<peers::SmtpPeer::Message> received = peer->messages();
        ASSERT_EQ(received.size(), 1);
        // The peer's own record proves that the message itself came over TLS, which isEncrypted()
        // alone, being the client's view, would not.
        EXPECT_EQ(received.at(0).meta.value(QStringLiteral("tls")).toBool(), c.encrypted);
        EXPECT_EQ(received.at(0).meta.value(QStringLiteral("login")).toString(), kUser);
        EXPECT_EQ(received.at(0).meta.value(QStringLiteral("helo")).toString(),
                  QStringLiteral("desk.vexor.test"));
        if (c.tls == TlsMode::Explicit) {
            const qsizetype starttls = trace.lines.indexOf(QStringLiteral("> STARTTLS"));
            // A regular expression passed to QStringList::indexOf must match the entire line,
            // hence the trailing ".*". If no AUTH line exists the index is -1, and the comparison
            // below fails because starttls is at least 0.
            const qsizetype auth = trace.lines.indexOf(QRegularExpression(QStringLiteral("> AUTH .*")));
            ASSERT_GE(starttls, 0);
            EXPECT_GT(auth, starttls);
        }
        // Looks for the password as plain text only; the encoded forms are covered by the test
        // that runs each mechanism.
        EXPECT_FALSE(trace.text().contains(kPassword));
    }
}

struct RefusedCase {
    const char* name;
    const char* listener;
    TlsMode tls;
    // Swaps in the certificate of a different CA. With this and systemCa both false, the right CA
    // is used and only the host name can be at fault.
    bool untrustedCa;
    bool systemCa;
    // Whether HostNameMismatch must be among the TLS errors. False is checked too, so the CA cases
    // must fail because of the issuer and not because of the name.
    bool hostMismatch;
};

TEST_F(SmtpTest, ACertificateForAnotherHostOrFromAnUnknownCaIsRefusedBeforeAuth) {
    const RefusedCase cases[] = {
        {"implicit, another host name", "implicit_wrong", TlsMode::Implicit, false, false, true},
        {"STARTTLS, another host name", "plain_wrong", TlsMode::Explicit, false, false, true},
        {"implicit, untrusted CA", "implicit", TlsMode::Implicit, true, false, false},
        {"STARTTLS, untrusted CA", "plain", TlsMode::Explicit, true, false, false},
        {"implicit, system CAs only", "implicit", TlsMode::Implicit, false, true, false},
        {"STARTTLS, system CAs only", "plain", TlsMode::Explicit, false, true, false},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpSession session;
        TraceLog trace;
        trace.attach(session);
        configure(session, c.listener, c.tls);
        // Works on a copy of what configure() stored, so port, TLS mode and host stay as they were
        // and only the CA file differs.
        mail::ServerSettings s = session.server();
        s.caFile = c.untrustedCa ? Peers::get().pki().otherCaCert : c.systemCa ? QString() : ca;
        session.setServer(s);
        EXPECT_EQ(step(session, session.connectToHost()), Result::TlsFailed);
        EXPECT_FALSE(session.isConnected());
        EXPECT_FALSE(session.tlsErrors().isEmpty());
        // Called without step(), which would count a request that does not start as a failure.
        // Here false is the wanted answer.
        EXPECT_FALSE(session.auth()) << "no request without a connection";
        EXPECT_FALSE(trace.text().contains(QStringLiteral("> AUTH"))) << trace.text().toStdString();
        // The session may report several errors for one handshake, so the whole list is searched
        // instead of its first entry.
        bool mismatch = false;
        for (const QSslError& e : session.tlsErrors())
            mismatch = mismatch || e.error() == QSslError::HostNameMismatch;
        EXPECT_EQ(mismatch, c.hostMismatch);
    }
    // Checked once after the loop, so it covers all six cases together; the spool is not cleared
    // between them.
    EXPECT_TRUE(peer->messages().isEmpty());
}

// --- Authentication -----------------------------------------------------------------------

TEST_F(SmtpTest, EachAuthMechanismWithGoodAndBadCredentialsKeepsThemOutOfTheTrace) {
    struct Case {
        AuthMethod method;
        const char* name;
    };
    const Case methods[] = {
        {AuthMethod::Plain, "PLAIN"}, {AuthMethod::Login, "LOGIN"}, {AuthMethod::CramMd5, "CRAM-MD5"}};
    for (const Case& m : methods) {
        // Each mechanism gets a fresh session for the good and the bad password, six in all, so no
        // logon state carries over.
        for (const bool good : {true, false}) {
            SCOPED_TRACE(std::string(m.name) + (good ? " good" : " bad"));
            const QString password = good ? kPassword : QStringLiteral("wrong-password");
            SmtpSession session;
            TraceLog trace;
            trace.attach(session);
            // Runs without TLS on purpose of the checks below: naming a method overrides the
            // choice of Auto, which would take CRAM-MD5 on an open connection, so PLAIN and LOGIN
            // are used here too.
            configure(session, "plain", TlsMode::None, QStringLiteral("127.0.0.1"), password);
            ASSERT_EQ(step(session, session.connectToHost()), Result::Ok);
            ASSERT_EQ(step(session, session.ehlo()), Result::Ok);
            EXPECT_EQ(step(session, session.auth(m.method)), good ? Result::Ok : Result::ServerError);
            EXPECT_EQ(session.authMethodUsed(), m.method);
            // A refused logon falls back to Connected rather than closing, which is what allows
            // the RSET and QUIT that follow.
            EXPECT_EQ(session.state(), good ? SessionState::LoggedOn : SessionState::Connected);
            if (!good) {
                EXPECT_EQ(session.replyCode(), 535);
            }
            // A refusal leaves the session usable.
            EXPECT_EQ(step(session, session.rset()), Result::Ok);
            EXPECT_EQ(step(session, session.quit()), Result::Ok);

            const QString text = trace.text();
            // The command and mechanism name must stay visible. This also shows that the trace did
            // record the logon, so the absence of the secrets below means something.
            EXPECT_TRUE(text.contains(QStringLiteral("> AUTH ") + QLatin1String(m.name)));
            // These are the forms in which the mechanisms could expose the credentials: the bare
            // password, the base64 password and user name that LOGIN sends, and the single base64
            // string of PLAIN. That last one is NUL, user, NUL, password: user "u" with password
            // "p" would give "AHUAcA==".
            for (const QByteArray& secret :
                 {password.toUtf8(), password.toUtf8().toBase64(),
                  QByteArray('\0' + kUser.toUtf8() + '\0' + password.toUtf8()).toBase64(),
                  kUser.toUtf8().toBase64()}) {
                EXPECT_FALSE(text.contains(QString::fromUtf8(secret))) << text.toStdString();
            }
        }
    }
}

// Unlike auth() on a closed session, which returns false, the request does start here and then
// ends as Unsupported. The connection survives it, as the QUIT at the end shows.
TEST_F(SmtpTest, AuthWithoutAnOfferedMechanismIsUnsupported) {
    SmtpSession session;
    configure(session, "plain", TlsMode::None);
    ASSERT_EQ(step(session, session.connectToHost()), Result::Ok);
    // No EHLO: no mechanism is known.
    EXPECT_EQ(step(session, session.auth()), Result::Unsupported);
    // HELO is answered without an extension list, so it teaches the session no mechanism and the
    // result stays the same.
    ASSERT_EQ(step(session, session.helo()), Result::Ok);
    EXPECT_EQ(step(session, session.auth()), Result::Unsupported);
    EXPECT_EQ(step(session, session.quit()), Result::Ok);
}

// --- Sending ------------------------------------------------------------------------------

TEST_F(SmtpTest, SeveralRecipientsAndDotStuffingArriveAsWritten) {
    // With its CR LF this line is 1000 octets long, the limit SMTP sets for a text line, and it
    // has to arrive unbroken.
    const QByteArray longLine(998, 'x');
    // Mixed line ends on purpose: the session sends CR LF.
    const QByteArray message = "From: desk@vexor.test\r\n"
                               "To: customer.one@peer.test, customer.two@peer.test\r\n"
                               "Subject: Dots\r\n"
                               "MIME-Version: 1.0\r\n"
                               "Content-Type: text/plain; charset=utf-8\r\n"
                               "Content-Transfer-Encoding: 8bit\r\n"
                               "\r\n"
                               ".\r\n"
                               "..\n"
                               ".leading dot\r\n"
                               "middle . dot\n"
                               "\xe2\x82\xac 8-bit text \xc3\xa7\r\n" +
                               longLine + "\r\n.";
    // Differs from the message only in line ends: each bare LF becomes CR LF and the last line
    // gains one. The dots must come back in their original number. The closing "." is sent as ".."
    // and the peer strips one dot again; unstuffed, the first "." line of the body would have
    // ended the message there.
    const QByteArray expected = "From: desk@vexor.test\r\n"
                                "To: customer.one@peer.test, customer.two@peer.test\r\n"
                                "Subject: Dots\r\n"
                                "MIME-Version: 1.0\r\n"
                                "Content-Type: text/plain; charset=utf-8\r\n"
                                "Content-Transfer-Encoding: 8bit\r\n"
                                "\r\n"
                                ".\r\n"
                                "..\r\n"
                                ".leading dot\r\n"
                                "middle . dot\r\n"
                                "\xe2\x82\xac 8-bit text \xc3\xa7\r\n" +
                                longLine + "\r\n.\r\n";

    SmtpSession session;
    connectAndLogOn(session);
    ASSERT_EQ(step(session, session.mailFrom(kFrom)), Result::Ok);
    ASSERT_EQ(step(session, session.rcptTo(QStringList{kTo1, kTo2, kTo3})), Result::Ok);
    // Accepted recipients are listed in the order they were given, not just as a set.
    EXPECT_EQ(session.acceptedRecipients(), (QStringList{kTo1, kTo2, kTo3}));
    EXPECT_TRUE(session.refusedRecipients().isEmpty());
    ASSERT_EQ(step(session, session.data(message)), Result::Ok);
    // A second message in the same session.
    ASSERT_EQ(step(session, session.mailFrom(QString())), Result::Ok);
    // Only one recipient this time, so the check on the second message below would reveal any
    // recipient left over from the first.
    ASSERT_EQ(step(session, session.rcptTo(kTo2)), Result::Ok);
    ASSERT_EQ(step(session, session.data(simpleMessage("second"))), Result::Ok);
    ASSERT_EQ(step(session, session.quit()), Result::Ok);

    const QList<peers::SmtpPeer::Message> received = peer->messages();
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received.at(0).data, expected);
    EXPECT_EQ(received.at(0).meta.value(QStringLiteral("mail_from")).toString(), kFrom);
    EXPECT_EQ(strings(received.at(0).meta.value(QStringLiteral("rcpt_tos"))),
              (QStringList{kTo1, kTo2, kTo3}));
    EXPECT_EQ(received.at(1).data, simpleMessage("second"));
    EXPECT_EQ(received.at(1).meta.value(QStringLiteral("mail_from")).toString(),
              QStringLiteral("<>")); // the null sender
    EXPECT_EQ(strings(received.at(1).meta.value(QStringLiteral("rcpt_tos"))), QStringList{kTo2});
}

TEST_F(SmtpTest, ARefusedRecipientFailsTheRequestAndRsetStartsAgain) {
    SmtpSession session;
    connectAndLogOn(session, "implicit", TlsMode::Implicit);
    ASSERT_EQ(step(session, session.mailFrom(kFrom)), Result::Ok);
    // The refusal in the middle does not stop the request: kTo2 is still offered and accepted. One
    // refused address is nevertheless enough to make the whole result ServerError, while the two
    // lists tell the addresses apart.
    EXPECT_EQ(step(session, session.rcptTo(QStringList{kTo1, kRefused, kTo2})), Result::ServerError);
    EXPECT_EQ(session.acceptedRecipients(), (QStringList{kTo1, kTo2}));
    EXPECT_EQ(session.refusedRecipients(), QStringList{kRefused});
    EXPECT_TRUE(session.errorText().contains(kRefused));
    EXPECT_TRUE(session.errorText().contains(QStringLiteral("550")));
    EXPECT_TRUE(session.isConnected());
    // The server still holds an open transaction with two accepted recipients. RSET drops it; the
    // message sent afterwards must list kTo1 alone, without kTo2.
    ASSERT_EQ(step(session, session.rset()), Result::Ok);

    ASSERT_EQ(step(session, session.mailFrom(kFrom)), Result::Ok);
    ASSERT_EQ(step(session, session.rcptTo(kTo1)), Result::Ok);
    ASSERT_EQ(step(session, session.data(simpleMessage("after RSET"))), Result::Ok);
    ASSERT_EQ(step(session, session.quit()), Result::Ok);

    const QList<peers::SmtpPeer::Message> received = peer->messages();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(strings(received.at(0).meta.value(QStringLiteral("rcpt_tos"))), QStringList{kTo1});
}

TEST_F(SmtpTest, ValuesWithLineBreaksOrBracketsNeverReachTheServer) {
    SmtpSession session;
    TraceLog trace;
    trace.attach(session);
    connectAndLogOn(session);
    const QString injected = QStringLiteral("a@b.test>\r\nRCPT TO:<victim@peer.test");
    EXPECT_EQ(step(session, session.mailFrom(injected)), Result::InvalidArgument);
    EXPECT_EQ(step(session, session.mailFrom(QStringLiteral("a@b.test\nDATA"))), Result::InvalidArgument);
    // Shows that the rejected values left the session usable, and opens a transaction in which
    // RCPT is allowed, so the InvalidArgument results below come from the recipients themselves.
    ASSERT_EQ(step(session, session.mailFrom(kFrom)), Result::Ok);
    // An empty address is invalid here although mailFrom() takes it as the null sender. In the
    // fourth list one bad entry spoils the request even though a good one comes first.
    const QStringList bad[] = {{},
                               {QString()},
                               {QStringLiteral("two words@peer.test")},
                               {kTo1, QStringLiteral("x@y>")},
                               {QStringLiteral("x@y\r\nDATA")}};
    for (const QStringList& recipients : bad)
        EXPECT_EQ(step(session, session.rcptTo(recipients)), Result::InvalidArgument)
            << recipients.join(u',').toStdString();
    // The trace holds the lines the client sends, so these checks show that the values were
    // stopped before sending, not refused by the server.
    EXPECT_FALSE(trace.text().contains(QStringLiteral("victim")));
    EXPECT_FALSE(trace.text().contains(QStringLiteral("x@y")));
    ASSERT_EQ(step(session, session.rset()), Result::Ok);

    // The setter gives no verdict; the name is checked when ehlo() or helo() puts it to use.
    session.setHeloName(QStringLiteral("host\r\nMAIL FROM:<x@y>"));
    EXPECT_EQ(step(session, session.ehlo()), Result::InvalidArgument);
    EXPECT_EQ(step(session, session.helo()), Result::InvalidArgument);
    ASSERT_EQ(step(session, session.quit()), Result::Ok);

    SmtpSession badUser;
    configure(badUser, "plain", TlsMode::None);
    // Must come after configure(), which stores kUser. LOGIN sends the name in base64, where a
    // line break could not split the command, yet the value is still rejected.
    badUser.setCredentials(QStringLiteral("alice\r\nRSET"), kPassword);
    ASSERT_EQ(step(badUser, badUser.connectToHost()), Result::Ok);
    ASSERT_EQ(step(badUser, badUser.ehlo()), Result::Ok);
    EXPECT_EQ(step(badUser, badUser.auth(AuthMethod::Login)), Result::InvalidArgument);
    ASSERT_EQ(step(badUser, badUser.quit()), Result::Ok);
    EXPECT_TRUE(peer->messages().isEmpty());
}

// The peer takes mail from a client that has not logged on, so the full path from HELO to QUIT
// works without auth(), and the message is marked accordingly.
TEST_F(SmtpTest, HeloWithoutAuthentication) {
    SmtpSession session;
    configure(session, "plain", TlsMode::None, QStringLiteral("127.0.0.1"));
    ASSERT_EQ(step(session, session.connectToHost()), Result::Ok);
    ASSERT_EQ(step(session, session.helo()), Result::Ok);
    EXPECT_TRUE(session.extensions().isEmpty());
    ASSERT_EQ(step(session, session.mailFrom(kFrom)), Result::Ok);
    ASSERT_EQ(step(session, session.rcptTo(kTo1)), Result::Ok);
    ASSERT_EQ(step(session, session.data(simpleMessage("helo"))), Result::Ok);
    ASSERT_EQ(step(session, session.quit()), Result::Ok);
    const QList<peers::SmtpPeer::Message> received = peer->messages();
    ASSERT_EQ(received.size(), 1);
    EXPECT_FALSE(received.at(0).meta.value(QStringLiteral("authenticated")).toBool());
}

// The chain a mail monitor runs, driven by requestDone alone: the request numbers in order.
TEST_F(SmtpTest, ADrivenSessionReportsEachRequestNumberOnce) {
    SmtpSession session;
    configure(session, "plain", TlsMode::Explicit);
    // One entry per mail, holding its recipients. The middle one is refused, which sends the chain
    // through RSET instead of DATA.
    const QList<QStringList> queue = {{kTo1}, {kRefused}, {kTo2, kTo3}};
    // Starts before the first entry because next() increments before it compares.
    int item = -1;
    QList<int> requests;
    QList<Result> results;
    // Moves to the following mail or ends the session. Items 0, 1 and 2 each begin with MAIL FROM;
    // the fourth call makes item 3, equal to the queue size, and sends QUIT.
    auto next = [&] {
        if (++item < queue.size())
            session.mailFrom(kFrom);
        else
            session.quit();
    };
    // Every request after the first is started from inside this handler, so the session must
    // already be free for a new one when it emits requestDone.
    QObject::connect(&session, &SmtpSession::requestDone, [&](int request, Result result) {
        requests << request;
        results << result;
        switch (request) {
        case SmtpSession::Connect:
            session.ehlo();
            break;
        case SmtpSession::Ehlo:
            session.auth();
            break;
        case SmtpSession::Auth:
            next();
            break;
        case SmtpSession::MailFrom:
            // The index is valid because next() sends MAIL FROM only while item is below the queue
            // size.
            session.rcptTo(queue.at(item));
            break;
        // The one step that branches on the result. After a refusal RSET clears the transaction,
        // and its completion leads to next() just as that of DATA does.
        case SmtpSession::RcptTo:
            if (result == Result::Ok)
                session.data(simpleMessage("item " + QByteArray::number(item)));
            else
                session.rset();
            break;
        case SmtpSession::Data:
        case SmtpSession::Rset:
            next();
            break;
        // Quit lands here and starts nothing more; the closed signal then ends the event loop.
        default:
            break;
        }
    });
    QEventLoop loop;
    QObject::connect(&session, &SmtpSession::closed, &loop, &QEventLoop::quit);
    ASSERT_TRUE(session.connectToHost());
    loop.exec();
    // Gives events still waiting a chance to run, so that a late or repeated requestDone would
    // appear in the lists compared below.
    QCoreApplication::processEvents();

    using S = SmtpSession;
    // Thirteen entries: three to log on, three for each of the three mails, and Quit. The second
    // mail has Rset where the others have Data.
    EXPECT_EQ(requests,
              (QList<int>{S::Connect, S::Ehlo, S::Auth, S::MailFrom, S::RcptTo, S::Data, S::MailFrom,
                          S::RcptTo, S::Rset, S::MailFrom, S::RcptTo, S::Data, S::Quit}));
    QList<Result> expected(requests.size(), Result::Ok);
    // Counting from 0, Connect to Auth take 0 to 2 and the first mail 3 to 5, so the second mail's
    // RcptTo is entry 7.
    expected[7] = Result::ServerError;
    EXPECT_EQ(results, expected);
    const QList<peers::SmtpPeer::Message> received = peer->messages();
    // Two of the three mails arrive, so index 1 is the third queue entry.
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(strings(received.at(1).meta.value(QStringLiteral("rcpt_tos"))), (QStringList{kTo2, kTo3}));
}

// --- The DATA block -----------------------------------------------------------------------

TEST(SmtpDataBlock, LineEndsAndDotStuffing) {
    // Pairs of message and wire form. CR LF, a lone LF and a lone CR each count as one line end,
    // and a missing last one is added but never doubled. Only a dot at the start of a line is
    // doubled: "..y" becomes "...y" while "z." stays. An empty message yields just the closing dot
    // line, without a blank line before it.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"", ".\r\n"},
        {"a", "a\r\n.\r\n"},
        {"a\r\n", "a\r\n.\r\n"},
        {"a\nb", "a\r\nb\r\n.\r\n"},
        {"a\rb\r", "a\r\nb\r\n.\r\n"},
        {".", "..\r\n.\r\n"},
        {".x\r\n..y\r\nz.\r\n", "..x\r\n...y\r\nz.\r\n.\r\n"},
        {"a\r\n.\r\nb", "a\r\n..\r\nb\r\n.\r\n"},
        {"\r\n\r\n", "\r\n\r\n.\r\n"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(SmtpSession::dataBlock(in), out) << in.toStdString();
}

// --- Servers that misbehave ----------------------------------------------------------------

struct ScriptCase {
    const char* name;
    QByteArray greeting;
    // Sent one per client command, in order. When they run out, the next command meets the
    // behaviour given by end.
    QList<QByteArray> replies;
    // Decides how a missing answer shows: Silent leads to Timeout, Close to ConnectionLost.
    peers::ScriptedPeer::End end;
    TlsMode tls;
    // The request expected to end with the result below; those before it in the chain must
    // succeed.
    int failingRequest;
    Result result;
};

TEST(SmtpFailures, SilenceCutsAndBadAnswersEndAsResults) {
    using End = peers::ScriptedPeer::End;
    // Answers to EHLO, MAIL FROM, RCPT TO and DATA. Nothing is left for the end of the message, so
    // the Data request fails after the 354 and not before.
    const QList<QByteArray> upToData = {"250 hello\r\n", "250 ok\r\n", "250 ok\r\n", "354 go ahead\r\n"};
    // With Explicit, trouble around STARTTLS fails the connect request instead of continuing in
    // clear text. In the last case "250 injected" arrives along with the 220, before TLS begins;
    // kept in the buffer, it could pass for an answer received under encryption, so it counts as a
    // protocol error.
    const ScriptCase cases[] = {
        {"silent from the start", "", {}, End::Silent, TlsMode::None, SmtpSession::Connect, Result::Timeout},
        {"silent after EHLO",
         "220 hi\r\n",
         {},
         End::Silent,
         TlsMode::None,
         SmtpSession::Ehlo,
         Result::Timeout},
        {"closes after EHLO",
         "220 hi\r\n",
         {},
         End::Close,
         TlsMode::None,
         SmtpSession::Ehlo,
         Result::ConnectionLost},
        {"silent after the message", "220 hi\r\n", upToData, End::Silent, TlsMode::None, SmtpSession::Data,
         Result::Timeout},
        {"closes after 354", "220 hi\r\n", upToData, End::Close, TlsMode::None, SmtpSession::Data,
         Result::ConnectionLost},
        {"refuses the session",
         "421 busy, try later\r\n",
         {},
         End::Silent,
         TlsMode::None,
         SmtpSession::Connect,
         Result::ServerError},
        {"not SMTP",
         "+OK pop3 here\r\n",
         {},
         End::Silent,
         TlsMode::None,
         SmtpSession::Connect,
         Result::ProtocolError},
        {"no STARTTLS offered",
         "220 hi\r\n",
         {"250-hi\r\n250 SIZE 1000\r\n"},
         End::Silent,
         TlsMode::Explicit,
         SmtpSession::Connect,
         Result::TlsFailed},
        {"refuses STARTTLS",
         "220 hi\r\n",
         {"250-hi\r\n250 STARTTLS\r\n", "454 TLS not available\r\n"},
         End::Silent,
         TlsMode::Explicit,
         SmtpSession::Connect,
         Result::TlsFailed},
        {"injects an answer after STARTTLS",
         "220 hi\r\n",
         {"250-hi\r\n250 STARTTLS\r\n", "220 go ahead\r\n250 injected\r\n"},
         End::Silent,
         TlsMode::Explicit,
         SmtpSession::Connect,
         Result::ProtocolError},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the session and therefore destroyed after it, so the peer is there for
        // as long as the session exists.
        peers::ScriptedPeer peer(c.greeting, c.replies, c.end);
        SmtpSession session;
        // The short timeout keeps the silent cases quick, since they can end only by running into
        // it.
        session.setServer(
            settings(QStringLiteral("127.0.0.1"), peer.port(), c.tls, QString(), kShortTimeoutMs));
        QList<int> requests;
        QObject::connect(&session, &SmtpSession::requestDone, [&](int request, Result result) {
            requests << request;
            // A failure stops the chain, which makes the failing request the last one recorded.
            if (result != Result::Ok)
                return;
            if (request == SmtpSession::Connect)
                session.ehlo();
            else if (request == SmtpSession::Ehlo)
                session.mailFrom(kFrom);
            else if (request == SmtpSession::MailFrom)
                session.rcptTo(kTo1);
            else if (request == SmtpSession::RcptTo)
                session.data(simpleMessage("scripted"));
        });
        // The handler that ends the loop is attached only after this call, so the result has to
        // arrive through the event loop and not from within connectToHost().
        ASSERT_TRUE(session.connectToHost());
        QEventLoop loop;
        // Qt calls slots in the order they were connected, so the handler above has recorded the
        // request before this one quits the loop. Successful results are ignored because the chain
        // is still running.
        QObject::connect(&session, &SmtpSession::requestDone, &loop, [&](int, Result result) {
            if (result != Result::Ok)
                loop.quit();
        });
        loop.exec();
        EXPECT_EQ(requests.last(), c.failingRequest);
        EXPECT_EQ(session.lastResult(), c.result) << session.errorText().toStdString();
        // A failure is reported exactly once, even where a timeout also closes the connection.
        EXPECT_EQ(requests.count(c.failingRequest), 1);
        EXPECT_FALSE(session.isConnected());
        EXPECT_FALSE(session.isBusy());
        if (c.tls == TlsMode::Explicit) {
            // Reads what actually reached the peer: when TLS could not be set up, no mail command
            // was sent in its place over the open connection.
            EXPECT_FALSE(peer.received().contains("MAIL FROM:<" + kFrom.toUtf8() + ">"));
        }
    }
}

} // namespace
