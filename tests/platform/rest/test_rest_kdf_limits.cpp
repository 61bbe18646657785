// The client's log-on against a fake server that asks for a key derivation of its choosing: the
// client derives only within its limits (never weaker than the server's own settings, never beyond
// a few seconds' work) and otherwise sends no proof at all.
#include "sample.h"

#include "platform/rest/Auth.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// Answers every log-on request with the same challenge and counts the proofs it receives (a proof
// of a weak derivation is what an attacker wants).
class FakeChallengeServer {
public:
    // The port is left at zero in the bind, so the kernel picks a free one and runs side by side
    // do not collide. listen() comes before the thread starts, so a client that connects early
    // waits in the backlog instead of being refused.
    explicit FakeChallengeServer(QJsonObject challenge) : challenge_(std::move(challenge)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listen_, 16), 0);
        // After the bind, getsockname fills in the port the kernel chose; it is in network byte
        // order, hence ntohs.
        socklen_t n = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // The flag is set first, then the shutdown wakes a thread blocked in accept4, which closing
    // alone does not do on Linux. The join must come before the members go: destroying a thread
    // that is still joinable ends the program.
    ~FakeChallengeServer() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        thread_.join();
    }
    quint16 port() const { return port_; }
    int proofs() const { return proofs_; }

private:
    void run() {
        while (!stop_) {
            const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            QByteArray in;
            char buf[4096];
            qsizetype headerEnd = -1;
            qsizetype length = 0;
            // A request can arrive in pieces, so the loop reads until the blank line and then the
            // whole body. With the blank line at offset 100 and a length of 50 it stops at 154
            // bytes, the 4 being the two line breaks.
            while (headerEnd < 0 || in.size() < headerEnd + 4 + length) {
                const ssize_t r = ::recv(c, buf, sizeof buf, 0);
                if (r <= 0)
                    break;
                in.append(buf, r);
                if (headerEnd < 0 && (headerEnd = in.indexOf("\r\n\r\n")) >= 0) {
                    // The search ignores case, as header names do, and 15 is the length of
                    // "content-length:". A match past the headers is body text and is not used;
                    // without the header the length stays 0.
                    const qsizetype at = in.toLower().indexOf("content-length:");
                    if (at >= 0 && at < headerEnd)
                        length = in.mid(at + 15, in.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                }
            }
            // The count goes up before the answer is sent, so a client that has its answer has
            // already been counted.
            if (in.contains("\"Proof\""))
                ++proofs_;
            // A proof gets the challenge again too, so no log-on here can succeed.
            const QByteArray body = QJsonDocument(challenge_).toJson(QJsonDocument::Compact);
            const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: "
                                      "close\r\nContent-Length: " +
                                      QByteArray::number(body.size()) + "\r\n\r\n" + body;
            ::send(c, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    QJsonObject challenge_;
    int listen_ = -1;
    quint16 port_ = 0;
    // The test's thread and the server's thread both use these two, hence the atomics.
    std::atomic<bool> stop_{false};
    std::atomic<int> proofs_{0};
    std::thread thread_;
};

// Without a kdf the object has neither "Kdf" nor "Memory", which is how the PBKDF2 cases are asked
// for. The nonce and the salt are well formed, so only the costs differ between cases.
QJsonObject Challenge(qint64 iterations, const char* kdf = nullptr, qint64 memory = 0) {
    QJsonObject o{{QStringLiteral("ServerNonce"), QString::fromLatin1(rest::auth::randomBytes(32).toHex())},
                  {QStringLiteral("Salt"), QString::fromLatin1(rest::auth::randomBytes(16).toHex())},
                  {QStringLiteral("Iterations"), iterations}};
    if (kdf) {
        o.insert(QStringLiteral("Kdf"), QString::fromLatin1(kdf));
        o.insert(QStringLiteral("Memory"), memory);
    }
    return o;
}

} // namespace

TEST(RestKdfLimits, ChallengesOutsideTheClientsLimitsGetNoProof) {
    // The sizes are 64-bit because a case such as 2^40 does not fit an int: cut to its low 32 bits
    // it would become 0.
    const qint64 mib = qint64(1) << 20;
    const struct {
        const char* name;
        QJsonObject challenge;
        bool proofSent;
    } cases[] = {
        {"one PBKDF2 round", Challenge(1), false},
        {"PBKDF2 below the server's own", Challenge(rest::auth::kDefaultIterations - 1), false},
        {"PBKDF2 2^31-1 rounds", Challenge(2147483647), false},
        {"PBKDF2 beyond int", Challenge(qint64(1) << 40), false},
        {"Argon2id 1 pass over 64 MiB", Challenge(1, "argon2id", 64 * mib), false},
        {"Argon2id 2 passes over 8 KiB", Challenge(2, "argon2id", 8 * 1024), false},
        {"Argon2id 10^6 passes over 1 GiB", Challenge(1000000, "argon2id", 1024 * mib), false},
        {"Argon2id 2 passes over 1 GiB", Challenge(2, "argon2id", 1024 * mib), false},
        {"Argon2id without memory", Challenge(2, "argon2id", 0), false},
        // Within the limits the client derives and answers (the fake server cannot prove itself).
        {"PBKDF2 as the server keeps it", Challenge(rest::auth::kDefaultIterations), true},
        {"Argon2id as the host keeps it", Challenge(2, "argon2id", 64 * mib), true},
    };
    orm::Model model;
    model.add(TSQLNota::Def());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case starts the count of proofs at zero.
        FakeChallengeServer fake(c.challenge);
        rest::Client client(model, QStringLiteral("127.0.0.1"), fake.port());
        client.setCredentials(QStringLiteral("Admin"), QStringLiteral("a password"));
        client.setTimeouts(2000, 5000);
        EXPECT_FALSE(client.connect());
        // connect() fails in every case, so the proof count is what tells a refused challenge from
        // an answered one.
        EXPECT_EQ(fake.proofs() > 0, c.proofSent);
        if (!c.proofSent)
            EXPECT_TRUE(client.lastErrorText().contains(QStringLiteral("accepted")))
                << client.lastErrorText().toStdString();
    }
}

// The real service's own challenge is within the limits.
TEST(RestKdfLimits, TheServicesOwnAccountsStillLogOn) {
    // The service is declared before its client, so it is still there when the client is
    // destroyed.
    Servico s;
    auto c = s.cliente();
    EXPECT_TRUE(c->connect()) << c->lastErrorText().toStdString();
}
