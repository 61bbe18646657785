// POP3 client session against a real Dovecot (plain, STLS, implicit TLS), and against scripted
// servers for what Dovecot will not do on demand (silence, a cut connection, injected answers).
#include "peers/ScriptedPeer.h"
#include "platform/mail/Pop3Session.h"
#include "tests/platform/mail/MailPeers.h"

#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

using mail::Pop3Session;
using mail::Result;
using mail::SessionState;
using mail::TlsMode;
using namespace mailtest;

namespace {

// POP3 puts an extra dot before a line that begins with one, and a lone dot ends the answer. Sent
// raw, this text would stop at its third body line. The session has to take off exactly one dot:
// "..two dots" travels as "...two dots" and comes back with two.
const QByteArray kDots = "From: Sender One <one@example.test>\r\n"
                         "To: alice@example.test\r\n"
                         "Subject: Dots\r\n"
                         "\r\n"
                         ".leading dot\r\n"
                         "..two dots\r\n"
                         ".\r\n"
                         "after a lone dot\r\n"
                         "...\r\n";

// The bytes 0xff and 0xfe occur in no valid UTF-8, so decoding the message to text anywhere on the
// way would change it. A hex escape takes in all hex digits that follow it, so a letter from a to
// f right after one needs a split literal. The word Acentos occurs in this seed alone and later
// identifies it.
const QByteArray kEightBit = "From: Sender Two <two@example.test>\r\n"
                             "To: alice@example.test\r\n"
                             "Subject: Acentos\r\n"
                             "Content-Type: text/plain; charset=iso-8859-1\r\n"
                             "Content-Transfer-Encoding: 8bit\r\n"
                             "\r\n"
                             "Cora\xe7\xe3o \xe9 ma\xe7\xe3\r\n"
                             "UTF-8 too: \xc3\xa7\xc3\xa3o \xe2\x82\xac\r\n"
                             "\xff\xfe\x80 raw bytes\r\n";

// For tests that need a message but don't depend on what it says.
const QByteArray kPlain = "From: three@example.test\r\n"
                          "To: alice@example.test\r\n"
                          "Subject: Plain\r\n"
                          "\r\n"
                          "Just text.\r\n";

// Runs the session against the Dovecot shared by the whole program. SetUp() empties the first
// account's mailbox, so message numbers and counts in a test start from what that test seeds.
// step() turns the asynchronous requests into blocking ones, and logOn() builds on it to bring a
// session up to LoggedOn.
class Pop3Test : public ::testing::Test {
protected:
    void SetUp() override {
        dovecot = Peers::get().dovecot();
        // Peers returns null when Dovecot could not be started; the ASSERT then skips the test
        // body, which uses the pointer unchecked.
        ASSERT_NE(dovecot, nullptr);
        dovecot->clearMailbox(kUser);
        ca = Peers::get().pki().caCert;
    }

    // Starts a request and waits for its end.
    static Result step(Pop3Session& session, bool started) {
        // The argument is the return value of the call that starts the request, so the request is
        // already under way here. After false there is no end to wait for, and Aborted makes the
        // caller's comparison with an expected result fail.
        EXPECT_TRUE(started) << "the request did not start";
        return started ? session.waitForDone() : Result::Aborted;
    }

    void configure(Pop3Session& session, TlsMode tls, const QString& host = QStringLiteral("127.0.0.1"),
                   const QString& user = kUser, const QString& password = kPassword) {
        // STLS begins as plain text and switches later, so Explicit shares the plain port with
        // None; only Implicit has a port of its own.
        const quint16 port = tls == TlsMode::Implicit ? dovecot->tlsPort() : dovecot->plainPort();
        session.setServer(settings(host, port, tls, ca));
        session.setCredentials(user, password);
    }

    // Returns void because the ASSERT macros leave the function with a plain return.
    void logOn(Pop3Session& session, TlsMode tls = TlsMode::None) {
        configure(session, tls);
        ASSERT_EQ(step(session, session.connectToHost()), Result::Ok) << session.errorText().toStdString();
        ASSERT_EQ(step(session, session.user()), Result::Ok);
        ASSERT_EQ(step(session, session.pass()), Result::Ok) << session.lastResponse().toStdString();
    }

    // Borrowed: Peers owns the server and stops it when the program ends.
    peers::DovecotPeer* dovecot = nullptr;
    QString ca;
};

// --- TLS modes ----------------------------------------------------------------------------

struct TlsCase {
    const char* name;
    TlsMode tls;
    // The test certificate has to cover both forms, the address and the name, because the session
    // checks the host it was given.
    const char* host;
    bool encrypted;
};

TEST_F(Pop3Test, EachTlsModeWithAGoodCertificateLogsOnAndHidesThePassword) {
    const TlsCase cases[] = {
        {"plain", TlsMode::None, "127.0.0.1", false},
        {"STLS by IP address", TlsMode::Explicit, "127.0.0.1", true},
        {"STLS by name", TlsMode::Explicit, "localhost", true},
        {"implicit by IP address", TlsMode::Implicit, "127.0.0.1", true},
        {"implicit by name", TlsMode::Implicit, "localhost", true},
    };
    // One message is enough for all rows: none of them deletes it, so each new session counts 1
    // again.
    ASSERT_TRUE(dovecot->seed(kUser, kPlain));
    for (const TlsCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pop3Session session;
        TraceLog trace;
        trace.attach(session);
        configure(session, c.tls, QString::fromLatin1(c.host));
        ASSERT_EQ(step(session, session.connectToHost()), Result::Ok) << session.errorText().toStdString();
        EXPECT_EQ(session.isEncrypted(), c.encrypted);
        EXPECT_EQ(session.state(), SessionState::Connected);
        // An encrypted session must also be able to show the chain it accepted.
        if (c.encrypted) {
            EXPECT_FALSE(session.peerCertificateChain().isEmpty());
        }
        ASSERT_EQ(step(session, session.user()), Result::Ok);
        if (c.tls == TlsMode::Explicit) {
            // The switch happens before anything that carries the account.
            const qsizetype stls = trace.lines.indexOf(QStringLiteral("> STLS"));
            // The expression has to match the whole line, hence the trailing ".*" for the details
            // after the fixed words.
            const qsizetype established =
                trace.lines.indexOf(QRegularExpression(QStringLiteral("TLS established.*")));
            const qsizetype user = trace.lines.indexOf(QStringLiteral("> USER ") + kUser);
            // Only the first index needs a check for -1. A missing later line also gives -1, which
            // then fails to be greater than the one before it.
            ASSERT_GE(stls, 0);
            EXPECT_GT(established, stls);
            EXPECT_GT(user, established);
        }
        ASSERT_EQ(step(session, session.pass()), Result::Ok);
        EXPECT_EQ(session.state(), SessionState::LoggedOn);
        ASSERT_EQ(step(session, session.stat()), Result::Ok);
        EXPECT_EQ(session.messageCount(), 1);
        ASSERT_EQ(step(session, session.quit()), Result::Ok);
        EXPECT_FALSE(session.isConnected());

        // The masked line shows that PASS was traced at all; without it the next check would also
        // pass on an empty trace.
        EXPECT_TRUE(trace.lines.contains(QStringLiteral("> PASS ****"))) << trace.text().toStdString();
        EXPECT_FALSE(trace.text().contains(kPassword)) << trace.text().toStdString();
    }
    EXPECT_FALSE(dovecot->logText().contains(kPassword));
}

// Each row sets one of the three flags, so a refusal can have only that cause. The host is
// localhost in all of them.
struct RefusedCase {
    const char* name;
    TlsMode tls;
    bool wrongHostServer; // the server presents a certificate for mail.other.example
    bool untrustedCa;     // the session trusts only a CA that signed nothing here
    bool systemCa;        // the session has no CA file: the system's CAs do not know the test CA
};

TEST_F(Pop3Test, ACertificateForAnotherHostOrFromAnUnknownCaIsRefusedBeforeUser) {
    const RefusedCase cases[] = {
        {"implicit, another host name", TlsMode::Implicit, true, false, false},
        {"STLS, another host name", TlsMode::Explicit, true, false, false},
        {"implicit, untrusted CA", TlsMode::Implicit, false, true, false},
        {"STLS, untrusted CA", TlsMode::Explicit, false, true, false},
        {"implicit, system CAs only", TlsMode::Implicit, false, false, true},
        {"STLS, system CAs only", TlsMode::Explicit, false, false, true},
    };
    peers::DovecotPeer* wrongHost = Peers::get().dovecotWrongHost();
    ASSERT_NE(wrongHost, nullptr);
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        peers::DovecotPeer* server = c.wrongHostServer ? wrongHost : dovecot;
        Pop3Session session;
        TraceLog trace;
        trace.attach(session);
        // Attached before connecting, because the refusal closes the session while step() is still
        // waiting.
        QSignalSpy closed(&session, &Pop3Session::closed);
        const quint16 port = c.tls == TlsMode::Implicit ? server->tlsPort() : server->plainPort();
        // Both CA cases use the good server. Its certificate is fine, and only the trust on the
        // client's side differs.
        const QString caFile = c.untrustedCa ? Peers::get().pki().otherCaCert : c.systemCa ? QString() : ca;
        session.setServer(settings(QStringLiteral("localhost"), port, c.tls, caFile));
        session.setCredentials(kUser, kPassword);
        EXPECT_EQ(step(session, session.connectToHost()), Result::TlsFailed);
        EXPECT_FALSE(session.tlsErrors().isEmpty());
        EXPECT_FALSE(session.isConnected());
        EXPECT_EQ(closed.count(), 1);
        // The account name must not leave the client before the certificate has been accepted,
        // with STLS as well as with implicit TLS.
        EXPECT_FALSE(trace.text().contains(QStringLiteral("> USER"))) << trace.text().toStdString();
        EXPECT_FALSE(session.user()) << "no request without a connection";
        // An unknown CA also ends in TlsFailed, so the error list is searched to make sure that
        // the name was the reason here.
        if (c.wrongHostServer) {
            bool hostNameError = false;
            for (const QSslError& e : session.tlsErrors())
                hostNameError = hostNameError || e.error() == QSslError::HostNameMismatch;
            EXPECT_TRUE(hostNameError);
        }
    }
    // The server's own log confirms what the client's trace says: no log-on got through to it.
    EXPECT_FALSE(wrongHost->logText().contains(QStringLiteral("Login: user=<")));
}

// The plain listener sends its POP3 greeting where the client expects a TLS handshake record. That
// has to count as a TLS failure, not as a lost connection or a timeout.
TEST_F(Pop3Test, ImplicitTlsAgainstAPlainListenerFailsAsTls) {
    Pop3Session session;
    session.setServer(settings(QStringLiteral("127.0.0.1"), dovecot->plainPort(), TlsMode::Implicit, ca));
    EXPECT_EQ(step(session, session.connectToHost()), Result::TlsFailed);
    EXPECT_FALSE(session.isConnected());
}

// --- Log-on -------------------------------------------------------------------------------

struct LogOnCase {
    const char* name;
    QString user;
    QString password;
    // Dovecot answers USER with +OK even for an unknown account, so all rows expect Ok here and
    // the refusal comes with PASS.
    Result userResult;
    Result passResult;
};

TEST_F(Pop3Test, LogOnGoodAndBad) {
    const LogOnCase cases[] = {
        {"right password", kUser, kPassword, Result::Ok, Result::Ok},
        {"wrong password", kUser, QStringLiteral("not-it"), Result::Ok, Result::ServerError},
        {"unknown user", QStringLiteral("nobody-here"), kPassword, Result::Ok, Result::ServerError},
        {"second account", kOtherUser, kOtherPassword, Result::Ok, Result::Ok},
    };
    for (const LogOnCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pop3Session session;
        TraceLog trace;
        trace.attach(session);
        // Uses STLS, so that the passwords of all rows travel encrypted.
        configure(session, TlsMode::Explicit, QStringLiteral("localhost"), c.user, c.password);
        ASSERT_EQ(step(session, session.connectToHost()), Result::Ok);
        EXPECT_EQ(step(session, session.user()), c.userResult);
        EXPECT_EQ(step(session, session.pass()), c.passResult);
        if (c.passResult == Result::Ok) {
            EXPECT_EQ(session.state(), SessionState::LoggedOn);
        } else {
            // A refusal is a result; the session is still there and ends cleanly.
            EXPECT_EQ(session.state(), SessionState::Connected);
            // The server's own line stays readable after a refusal, for showing it to the user.
            EXPECT_TRUE(session.lastResponse().startsWith(QStringLiteral("-ERR")));
        }
        EXPECT_EQ(step(session, session.quit()), Result::Ok);
        // This also covers the wrong password: a refused value must be masked like a good one.
        EXPECT_FALSE(trace.text().contains(c.password)) << trace.text().toStdString();
    }
}

TEST_F(Pop3Test, ValuesWithLineBreaksNeverReachTheServer) {
    // A line break inside a value would end the USER line early and turn the rest into a command
    // of its own, such as DELE 1. Both CR LF and a lone LF are tried, and a missing name too.
    const QString users[] = {QStringLiteral("alice\r\nDELE 1"), QStringLiteral("alice\nQUIT"), QString()};
    for (const QString& user : users) {
        Pop3Session session;
        TraceLog trace;
        trace.attach(session);
        configure(session, TlsMode::None, QStringLiteral("127.0.0.1"), user, kPassword);
        ASSERT_EQ(step(session, session.connectToHost()), Result::Ok);
        // The request does start, so user() returns true, and the refusal arrives as its result.
        // As nothing was sent, the connection is still in step and QUIT works.
        EXPECT_EQ(step(session, session.user()), Result::InvalidArgument);
        EXPECT_FALSE(trace.text().contains(QStringLiteral("> USER")));
        EXPECT_EQ(step(session, session.quit()), Result::Ok);
    }
    Pop3Session session;
    configure(session, TlsMode::None, QStringLiteral("127.0.0.1"), kUser, QStringLiteral("pass\r\nDELE 1"));
    ASSERT_EQ(step(session, session.connectToHost()), Result::Ok);
    // PASS is called without USER on purpose: the value is checked first, so the result is
    // InvalidArgument and not an answer from the server.
    EXPECT_EQ(step(session, session.pass()), Result::InvalidArgument);
    session.abort();

    Pop3Session badHost;
    badHost.setServer(settings(QStringLiteral("127.0.0.1\r\n"), 110, TlsMode::None, QString()));
    // ConnectFailed here would mean that the bad host name had got as far as a connection attempt.
    EXPECT_EQ(step(badHost, badHost.connectToHost()), Result::InvalidArgument);
}

// --- Commands on a seeded Maildir --------------------------------------------------------

TEST_F(Pop3Test, StatUidlListRetrTopDeleQuitOnASeededMaildir) {
    const QList<QByteArray> seeds = {kDots, kEightBit, kPlain};
    for (const QByteArray& message : seeds)
        ASSERT_TRUE(dovecot->seed(kUser, message));

    Pop3Session session;
    TraceLog trace;
    trace.attach(session);
    logOn(session, TlsMode::Explicit);

    ASSERT_EQ(step(session, session.stat()), Result::Ok);
    EXPECT_EQ(session.messageCount(), 3);
    // POP3 counts a line end as two bytes and leaves out the added dots. The seeds are written
    // with CR LF, so their plain sizes add up to the server's figure.
    EXPECT_EQ(session.mailboxSize(), kDots.size() + kEightBit.size() + kPlain.size());

    // Whole listings.
    QSignalSpy uidlEntries(&session, &Pop3Session::uidlEntry);
    ASSERT_EQ(step(session, session.uidl()), Result::Ok);
    EXPECT_EQ(uidlEntries.count(), 3);
    // Kept apart from the session to compare with the single answers below.
    const QMap<int, QString> ids = session.uniqueIds();
    ASSERT_EQ(ids.keys(), (QList<int>{1, 2, 3}));
    // A set drops duplicates, so a size of 3 means that the three ids differ.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 3);
    ASSERT_EQ(step(session, session.list()), Result::Ok);
    const QMap<int, qint64> sizes = session.messageSizes();
    ASSERT_EQ(sizes.keys(), (QList<int>{1, 2, 3}));

    // Each message: UIDL n, LIST n, RETR n, TOP n 0; matched to its seed by its text.
    QMap<QByteArray, int> numberOf;
    // POP3 numbers messages from 1. The server may order them differently from the seeding, so
    // nothing here assumes which seed is number 1.
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(step(session, session.uidl(n)), Result::Ok);
        EXPECT_EQ(session.messageNumber(), n);
        EXPECT_EQ(session.uniqueId(), ids.value(n));
        ASSERT_EQ(step(session, session.list(n)), Result::Ok);
        EXPECT_EQ(session.messageSize(), sizes.value(n));

        QList<QByteArray> lines;
        QSignalSpy begin(&session, &Pop3Session::messageBegin);
        QSignalSpy end(&session, &Pop3Session::messageEnd);
        // The lambda holds a reference to this round's list while the session lives on. It is
        // disconnected right after RETR, before the list goes out of scope.
        const auto connection = QObject::connect(&session, &Pop3Session::messageLine,
                                                 [&lines](const QByteArray& line) { lines << line; });
        ASSERT_EQ(step(session, session.retr(n)), Result::Ok);
        QObject::disconnect(connection);
        ASSERT_EQ(begin.count(), 1);
        ASSERT_EQ(end.count(), 1);
        EXPECT_EQ(begin.at(0).at(0).toInt(), n);
        const QByteArray text = session.messageText();
        ASSERT_TRUE(seeds.contains(text)) << text.toStdString();
        EXPECT_EQ(text.size(), sizes.value(n));
        // Lines are reported without their line ends. Joining them puts CR LF between them, and
        // the last line needs its own added.
        EXPECT_EQ(lines.join("\r\n") + "\r\n", text);
        numberOf.insert(text, n);

        ASSERT_EQ(step(session, session.top(n, 0)), Result::Ok);
        // Zero body lines leave the header and the blank line after it. The search finds the first
        // CR LF CR LF, and the 4 keeps those bytes in the expected text.
        EXPECT_EQ(session.messageText(), text.left(text.indexOf("\r\n\r\n") + 4));
    }
    // The texts are the keys, so three entries mean that each seed came back once and none twice.
    ASSERT_EQ(numberOf.size(), 3);
    // The lines that begin with "." arrive as they were written.
    const int dots = numberOf.value(kDots);
    ASSERT_EQ(step(session, session.retr(dots)), Result::Ok);
    EXPECT_TRUE(
        session.messageText().contains("\r\n.leading dot\r\n..two dots\r\n.\r\nafter a lone dot\r\n...\r\n"));
    EXPECT_FALSE(trace.text().contains(QStringLiteral("leading dot"))) << "message lines are not traced";

    ASSERT_EQ(step(session, session.noop()), Result::Ok);
    // Dovecot does not offer LAST: a refusal, and the session goes on.
    EXPECT_EQ(step(session, session.last()), Result::ServerError);

    // DELE, undone by RSET, then DELE again and QUIT.
    const int eightBit = numberOf.value(kEightBit);
    ASSERT_EQ(step(session, session.dele(eightBit)), Result::Ok);
    // The server refuses a message that is marked as deleted. The refusal must not end the
    // session, since RSET follows on the same connection.
    EXPECT_EQ(step(session, session.retr(eightBit)), Result::ServerError);
    ASSERT_EQ(step(session, session.rset()), Result::Ok);
    // Reading the message again shows that RSET really took the mark away.
    ASSERT_EQ(step(session, session.retr(eightBit)), Result::Ok);
    ASSERT_EQ(step(session, session.dele(eightBit)), Result::Ok);
    EXPECT_EQ(dovecot->messageFiles(kUser).size(), 3) << "nothing is removed before QUIT";
    ASSERT_EQ(step(session, session.quit()), Result::Ok);
    EXPECT_EQ(session.state(), SessionState::Disconnected);

    const QStringList left = dovecot->messageFiles(kUser);
    // Counting is not enough: the loop below checks that the right message went, as the number
    // used for DELE came from matching the text.
    ASSERT_EQ(left.size(), 2);
    for (const QString& path : left) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("Acentos"));
    }

    // A fresh session has to see the same two messages that the folder shows.
    Pop3Session next;
    logOn(next);
    ASSERT_EQ(step(next, next.stat()), Result::Ok);
    EXPECT_EQ(next.messageCount(), 2);
    ASSERT_EQ(step(next, next.quit()), Result::Ok);
}

TEST_F(Pop3Test, DeleWithoutQuitDeletesNothing) {
    ASSERT_TRUE(dovecot->seed(kUser, kPlain));
    ASSERT_TRUE(dovecot->seed(kUser, kDots));
    Pop3Session session;
    QSignalSpy done(&session, &Pop3Session::requestDone);
    logOn(session);
    ASSERT_EQ(step(session, session.dele(1)), Result::Ok);
    ASSERT_EQ(step(session, session.dele(2)), Result::Ok);
    // Drops the signals of the log-on and of both DELE requests, so that a later count can only
    // come from abort().
    done.clear();
    session.abort(); // the connection cut between DELE and QUIT
    EXPECT_FALSE(session.isConnected());
    EXPECT_EQ(session.lastResult(), Result::Ok) << "no request was running";
    // Gives a queued signal the chance to arrive; otherwise the count of 0 could just mean that it
    // was still waiting.
    QCoreApplication::processEvents();
    EXPECT_EQ(done.count(), 0);

    // The marks of DELE belong to the session and take effect at QUIT. A new session must
    // therefore find both messages again.
    Pop3Session check;
    logOn(check);
    ASSERT_EQ(step(check, check.stat()), Result::Ok);
    EXPECT_EQ(check.messageCount(), 2);
    ASSERT_EQ(step(check, check.quit()), Result::Ok);
    EXPECT_EQ(dovecot->messageFiles(kUser).size(), 2);
}

// The chain a mail monitor runs, driven by requestDone alone: the request numbers in order.
TEST_F(Pop3Test, ADrivenSessionReportsEachRequestNumberOnce) {
    ASSERT_TRUE(dovecot->seed(kUser, kPlain));
    ASSERT_TRUE(dovecot->seed(kUser, kDots));
    Pop3Session session;
    configure(session, TlsMode::Implicit, QStringLiteral("localhost"));
    QList<int> requests;
    QList<Result> results;
    QList<SessionState> states;
    // The number of the message in work, shared by the steps of the chain; it moves on only after
    // that message's DELE.
    int message = 0;
    QObject::connect(&session, &Pop3Session::stateChanged, [&](SessionState s) { states << s; });
    // Each result starts the next request from inside the handler. That works only if the session
    // is no longer busy by the time it emits requestDone, otherwise the nested call would return
    // false and the chain would stop.
    QObject::connect(&session, &Pop3Session::requestDone, [&](int request, Result result) {
        requests << request;
        results << result;
        if (result != Result::Ok) {
            session.abort();
            return;
        }
        switch (request) {
        case Pop3Session::Connect:
            session.user();
            break;
        case Pop3Session::User:
            session.pass();
            break;
        case Pop3Session::Pass:
            session.stat();
            break;
        case Pop3Session::Stat:
            // An empty mailbox has no message 1 to ask for, so the session goes straight to QUIT.
            if (session.messageCount() == 0) {
                session.quit();
            } else {
                message = 1;
                session.uidl(message);
            }
            break;
        case Pop3Session::Uidl:
            session.list(message);
            break;
        case Pop3Session::List:
            session.retr(message);
            break;
        case Pop3Session::Retr:
            session.dele(message);
            break;
        case Pop3Session::Dele:
            // The count comes from STAT and must not shrink with DELE. With two messages, 1 < 2
            // leads to message 2, and 2 < 2 is false and leads to QUIT. A count lowered to 1 after
            // the first DELE would skip the second message.
            if (message < session.messageCount())
                session.uidl(++message);
            else
                session.quit();
            break;
        default:
            break;
        }
    });
    QEventLoop loop;
    // Connected before the session starts, so that the end can't be missed.
    QObject::connect(&session, &Pop3Session::closed, &loop, &QEventLoop::quit);
    ASSERT_TRUE(session.connectToHost());
    loop.exec();
    // closed() comes before the QUIT's requestDone: let it arrive.
    QCoreApplication::processEvents();

    using P = Pop3Session;
    // Two rounds of UIDL, LIST, RETR and DELE, one for each seeded message, between a single
    // log-on and a single QUIT.
    const QList<int> expected = {P::Connect, P::User, P::Pass, P::Stat, P::Uidl, P::List, P::Retr,
                                 P::Dele,    P::Uidl, P::List, P::Retr, P::Dele, P::Quit};
    EXPECT_EQ(requests, expected);
    EXPECT_EQ(results, QList<Result>(expected.size(), Result::Ok));
    // A state is reported when it changes: the many requests after PASS add no further LoggedOn.
    EXPECT_EQ(states,
              (QList<SessionState>{SessionState::Connecting, SessionState::Connected, SessionState::LoggedOn,
                                   SessionState::Closing, SessionState::Disconnected}));
    EXPECT_TRUE(dovecot->messageFiles(kUser).isEmpty());
}

TEST_F(Pop3Test, RequestsThatCannotStartReturnFalse) {
    Pop3Session session;
    EXPECT_FALSE(session.stat()) << "not connected";
    EXPECT_FALSE(session.quit());
    logOn(session);
    // Started without waiting, so the session is still busy for the next two calls.
    ASSERT_TRUE(session.stat());
    EXPECT_FALSE(session.uidl(1)) << "one request at a time";
    EXPECT_FALSE(session.connectToHost());
    // The calls refused in between must not have disturbed the running STAT.
    EXPECT_EQ(session.waitForDone(), Result::Ok);
    // Unlike the calls above, these do start and end with a result: numbers below 1 and negative
    // line counts are turned down without asking the server.
    EXPECT_EQ(step(session, session.retr(0)), Result::InvalidArgument);
    EXPECT_EQ(step(session, session.top(1, -1)), Result::InvalidArgument);
    EXPECT_EQ(step(session, session.dele(-3)), Result::InvalidArgument);
    // The number 99 is valid as such, so it goes to the server, and the empty mailbox refuses it.
    EXPECT_EQ(step(session, session.retr(99)), Result::ServerError);
    EXPECT_EQ(step(session, session.quit()), Result::Ok);
}

// --- Servers that misbehave ----------------------------------------------------------------

struct ScriptCase {
    const char* name;
    QByteArray greeting;
    // Answers to the client's commands, in order; the peer does what end says once they are used
    // up.
    QList<QByteArray> replies;
    peers::ScriptedPeer::End end;
    TlsMode tls;
    // The request that has to end with the result below; the ones before it must succeed.
    int failingRequest;
    Result result;
};

TEST(Pop3Failures, SilenceCutsAndBadAnswersEndAsResults) {
    using End = peers::ScriptedPeer::End;
    // In the RETR rows the third answer stops before the line with the lone dot, so the message is
    // never complete. In the last row a second answer comes in the same bytes as the one to STLS.
    // It was sent before encryption, so taking it as the reply to a later command would let plain
    // text pass for protected text.
    const ScriptCase cases[] = {
        {"silent from the start", "", {}, End::Silent, TlsMode::None, Pop3Session::Connect, Result::Timeout},
        {"silent after USER",
         "+OK hello\r\n",
         {},
         End::Silent,
         TlsMode::None,
         Pop3Session::User,
         Result::Timeout},
        {"closes after USER",
         "+OK hello\r\n",
         {},
         End::Close,
         TlsMode::None,
         Pop3Session::User,
         Result::ConnectionLost},
        {"closes in the middle of RETR",
         "+OK hello\r\n",
         {"+OK\r\n", "+OK\r\n", "+OK 2 lines\r\nSubject: x\r\n"},
         End::Close,
         TlsMode::None,
         Pop3Session::Retr,
         Result::ConnectionLost},
        {"silent in the middle of RETR",
         "+OK hello\r\n",
         {"+OK\r\n", "+OK\r\n", "+OK 2 lines\r\nSubject: x\r\n"},
         End::Silent,
         TlsMode::None,
         Pop3Session::Retr,
         Result::Timeout},
        {"refuses the session",
         "-ERR go away\r\n",
         {},
         End::Silent,
         TlsMode::None,
         Pop3Session::Connect,
         Result::ServerError},
        {"not POP3",
         "220 smtp here\r\n",
         {},
         End::Silent,
         TlsMode::None,
         Pop3Session::Connect,
         Result::ProtocolError},
        {"refuses STLS",
         "+OK hello\r\n",
         {"-ERR no TLS here\r\n"},
         End::Silent,
         TlsMode::Explicit,
         Pop3Session::Connect,
         Result::TlsFailed},
        {"injects an answer after STLS",
         "+OK hello\r\n",
         {"+OK begin TLS\r\n+OK USER accepted\r\n"},
         End::Silent,
         TlsMode::Explicit,
         Pop3Session::Connect,
         Result::ProtocolError},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        peers::ScriptedPeer peer(c.greeting, c.replies, c.end);
        Pop3Session session;
        // The silent rows wait for the whole timeout, hence the short one.
        session.setServer(
            settings(QStringLiteral("127.0.0.1"), peer.port(), c.tls, QString(), kShortTimeoutMs));
        session.setCredentials(kUser, kPassword);
        QList<int> requests;
        // Starts the next command after a success and does nothing after a failure, so the failing
        // request is the last one recorded.
        QObject::connect(&session, &Pop3Session::requestDone, [&](int request, Result result) {
            requests << request;
            if (result != Result::Ok)
                return;
            if (request == Pop3Session::Connect)
                session.user();
            else if (request == Pop3Session::User)
                session.pass();
            else if (request == Pop3Session::Pass)
                session.retr(1);
        });
        ASSERT_TRUE(session.connectToHost());
        QEventLoop loop;
        // Handlers run in the order they were connected, so the request is already in the list
        // when this one ends the loop.
        QObject::connect(&session, &Pop3Session::requestDone, &loop, [&](int, Result result) {
            if (result != Result::Ok)
                loop.quit();
        });
        loop.exec();
        EXPECT_EQ(requests.last(), c.failingRequest);
        EXPECT_EQ(session.lastResult(), c.result) << session.errorText().toStdString();
        EXPECT_EQ(requests.count(c.failingRequest), 1) << "one requestDone per request";
        // A refused command normally leaves the connection open, so a ServerError counts as a
        // disconnect only when it answers the connection itself. Timeouts, lost connections,
        // protocol errors and TLS failures close it.
        if (c.result != Result::ServerError || c.failingRequest == Pop3Session::Connect) {
            EXPECT_FALSE(session.isConnected());
        }
        EXPECT_FALSE(session.isBusy());
    }
}

TEST(Pop3Failures, NobodyListening) {
    // Takes a free port and starts nothing on it, so the attempt is refused instead of running
    // into the timeout.
    const quint16 port = peers::freePorts(1).at(0);
    Pop3Session session;
    QSignalSpy closed(&session, &Pop3Session::closed);
    session.setServer(settings(QStringLiteral("127.0.0.1"), port, TlsMode::None, QString()));
    ASSERT_TRUE(session.connectToHost());
    EXPECT_EQ(session.waitForDone(), Result::ConnectFailed);
    // The signal comes once even though there never was a connection, so code waiting for it does
    // not hang.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(session.isConnected());
}

TEST(Pop3Failures, LastAndUnstuffingFromAScriptedServer) {
    // The five answers belong to USER, PASS, LAST, UIDL and RETR. LAST needs a scripted server
    // because Dovecot refuses it.
    peers::ScriptedPeer peer(
        "+OK hello\r\n",
        {"+OK\r\n", "+OK\r\n", "+OK 2\r\n", "+OK\r\n1 abc\r\n2 def\r\n.\r\n", "+OK\r\n..\r\n..x\r\n.\r\n"},
        peers::ScriptedPeer::End::Close);
    Pop3Session session;
    session.setServer(settings(QStringLiteral("127.0.0.1"), peer.port(), TlsMode::None, QString()));
    session.setCredentials(kUser, kPassword);
    // Stands in for the fixture's helper, which a plain TEST does not have.
    auto step = [&session](bool started) { return started ? session.waitForDone() : Result::Aborted; };
    ASSERT_EQ(step(session.connectToHost()), Result::Ok);
    ASSERT_EQ(step(session.user()), Result::Ok);
    ASSERT_EQ(step(session.pass()), Result::Ok);
    ASSERT_EQ(step(session.last()), Result::Ok);
    EXPECT_EQ(session.lastSeen(), 2);
    ASSERT_EQ(step(session.uidl()), Result::Ok);
    EXPECT_EQ(session.uniqueIds(),
              (QMap<int, QString>{{1, QStringLiteral("abc")}, {2, QStringLiteral("def")}}));
    ASSERT_EQ(step(session.retr(1)), Result::Ok);
    // On the wire the body is "..", "..x" and a lone dot. One dot comes off each of the first two
    // lines, giving "." and ".x", and the lone dot ends the message without becoming part of it.
    EXPECT_EQ(session.messageText(), QByteArray(".\r\n.x\r\n"));
    // The server gets the real password; the mask belongs to the trace and not to what is sent.
    EXPECT_EQ(peer.received(),
              (QList<QByteArray>{"USER alice", "PASS " + kPassword.toUtf8(), "LAST", "UIDL", "RETR 1"}));
}

// A line over the limit never enters the message, however the bytes were cut into reads: in a
// RETR answer it is dropped, the other lines arrive and the request ends with LineTooLong while
// the connection stays for the next request; a line exactly at the limit is kept. In a listing
// it makes the listing unreadable, the connection staying too.
TEST(Pop3Failures, AnOverLongLineIsDroppedAndTheSessionGoesOn) {
    const qsizetype limit = mail::MailSession::kMaxLineBytes;
    // "X-Long: " takes 8 characters, so the line is exactly size bytes long without its line end,
    // which is how the limit counts.
    const auto header = [](qsizetype size) { return "X-Long: " + QByteArray(size - 8, 'x'); };
    const QByteArray atLimit = header(limit);
    // The answers follow the order of the calls below: USER, PASS, three RETR, UIDL, RETR and
    // QUIT. The long lines are one byte over the limit and three times as long, so the excess may
    // arrive in one read or over many.
    peers::ScriptedPeer peer("+OK hello\r\n",
                             {"+OK\r\n", "+OK\r\n",
                              "+OK\r\nSubject: a\r\n" + atLimit + "\r\n\r\nfirst\r\n.\r\n",
                              "+OK\r\nSubject: b\r\n" + header(limit + 1) + "\r\n\r\nsecond\r\n.\r\n",
                              "+OK\r\nSubject: c\r\n" + header(3 * limit) + "\r\n\r\nthird\r\n.\r\n",
                              "+OK\r\n1 " + QByteArray(limit + 10, 'u') + "\r\n2 def\r\n.\r\n",
                              "+OK\r\nSubject: d\r\n\r\nfourth\r\n.\r\n", "+OK bye\r\n"},
                             peers::ScriptedPeer::End::Close);
    Pop3Session session;
    session.setServer(settings(QStringLiteral("127.0.0.1"), peer.port(), TlsMode::None, QString()));
    session.setCredentials(kUser, kPassword);
    auto step = [&session](bool started) { return started ? session.waitForDone() : Result::Aborted; };
    ASSERT_EQ(step(session.connectToHost()), Result::Ok);
    ASSERT_EQ(step(session.user()), Result::Ok);
    ASSERT_EQ(step(session.pass()), Result::Ok);

    ASSERT_EQ(step(session.retr(1)), Result::Ok);
    // At the limit the line is kept whole; one byte more, in the next answer, and it is dropped.
    EXPECT_EQ(session.messageText(), "Subject: a\r\n" + atLimit + "\r\n\r\nfirst\r\n");
    for (int n : {2, 3}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(step(session.retr(n)), Result::LineTooLong);
        EXPECT_TRUE(session.isConnected());
        // No part of the long line may remain, neither its beginning nor a rest from a later read.
        EXPECT_FALSE(session.messageText().contains("xxxx"));
        // The blank line after the dropped header has to stay, or the body would be taken for
        // header lines.
        EXPECT_TRUE(
            session.messageText().endsWith("\r\n\r\n" + QByteArray(n == 2 ? "second" : "third") + "\r\n"))
            << session.messageText().left(200).toStdString();
    }
    // A dropped entry can't be passed over here as in a message: the caller would take the
    // shortened listing for the whole mailbox.
    EXPECT_EQ(step(session.uidl()), Result::ProtocolError);
    EXPECT_TRUE(session.isConnected());
    // Works only if the listing was read up to its final dot. A leftover "2 def" would otherwise
    // be taken for the answer to this RETR.
    ASSERT_EQ(step(session.retr(4)), Result::Ok);
    EXPECT_EQ(session.messageText(), QByteArray("Subject: d\r\n\r\nfourth\r\n"));
    EXPECT_EQ(step(session.quit()), Result::Ok);
}

} // namespace
