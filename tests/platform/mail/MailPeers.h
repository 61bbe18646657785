#pragma once
// The peers of the mail session tests, started on first use and stopped when the program ends:
// one test PKI, Dovecot with the good certificate, Dovecot with a certificate for another host
// name, the aiosmtpd peer, and a second aiosmtpd peer that delivers what it accepts into the
// Maildir of Dovecot's first account. Plus small helpers the tests share.
#include "peers/DovecotPeer.h"
#include "peers/SmtpPeer.h"
#include "platform/mail/MailSession.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace mailtest {

inline const QString kUser = QStringLiteral("alice");
inline const QString kPassword = QStringLiteral("Pa55-w0rd!secret");
inline const QString kOtherUser = QStringLiteral("bob");
inline const QString kOtherPassword = QStringLiteral("bobs-own-password");
inline const QString kRefused = QStringLiteral("refused@peer.test");
inline constexpr int kTimeoutMs = 10000;    // generous: only a failing test would wait for it
inline constexpr int kShortTimeoutMs = 300; // for the tests of silent servers

class Peers {
public:
    static Peers& get() {
        if (!instance())
            instance() = new Peers;
        return *instance();
    }

    // Stops the peers and removes their folder (at the end of the program).
    static void shutdown() {
        delete instance();
        instance() = nullptr;
    }

    const peers::TestPki& pki() {
        if (!pkiMade_) {
            QString error;
            pkiMade_ = pki_.make(dir_.path() + QStringLiteral("/pki"), &error);
            EXPECT_TRUE(pkiMade_) << error.toStdString();
        }
        return pki_;
    }

    peers::DovecotPeer* dovecot() {
        if (!dovecot_) {
            dovecot_ = std::make_unique<peers::DovecotPeer>();
            QString error;
            const bool ok =
                dovecot_->start(dir_.path() + QStringLiteral("/dovecot"), pki().serverCert, pki().serverKey,
                                {{kUser, kPassword}, {kOtherUser, kOtherPassword}}, &error);
            EXPECT_TRUE(ok) << error.toStdString();
            if (!ok)
                dovecot_.reset();
        }
        return dovecot_.get();
    }

    peers::DovecotPeer* dovecotWrongHost() {
        if (!dovecotWrongHost_) {
            dovecotWrongHost_ = std::make_unique<peers::DovecotPeer>();
            QString error;
            const bool ok = dovecotWrongHost_->start(dir_.path() + QStringLiteral("/dovecot-wrong-host"),
                                                     pki().wrongHostCert, pki().wrongHostKey,
                                                     {{kUser, kPassword}}, &error);
            EXPECT_TRUE(ok) << error.toStdString();
            if (!ok)
                dovecotWrongHost_.reset();
        }
        return dovecotWrongHost_.get();
    }

    peers::SmtpPeer* smtp() {
        if (!smtp_) {
            smtp_ = std::make_unique<peers::SmtpPeer>();
            QString error;
            const bool ok = smtp_->start(dir_.path() + QStringLiteral("/smtp"), pki(), kUser, kPassword,
                                         {kRefused}, &error);
            EXPECT_TRUE(ok) << error.toStdString();
            if (!ok)
                smtp_.reset();
        }
        return smtp_.get();
    }

    // The aiosmtpd peer that also delivers every accepted message into kUser's Maildir of
    // dovecot(), where the next POP3 session finds it.
    peers::SmtpPeer* smtpToDovecot() {
        if (!smtpToDovecot_) {
            peers::DovecotPeer* pop3 = dovecot();
            if (!pop3)
                return nullptr;
            smtpToDovecot_ = std::make_unique<peers::SmtpPeer>();
            QString error;
            const bool ok = smtpToDovecot_->start(dir_.path() + QStringLiteral("/smtp-to-dovecot"), pki(),
                                                  kUser, kPassword, {kRefused}, &error, pop3->maildir(kUser));
            EXPECT_TRUE(ok) << error.toStdString();
            if (!ok)
                smtpToDovecot_.reset();
        }
        return smtpToDovecot_.get();
    }

    ~Peers() {
        smtpToDovecot_.reset();
        smtp_.reset();
        dovecot_.reset();
        dovecotWrongHost_.reset();
    }

private:
    static Peers*& instance() {
        static Peers* peers = nullptr;
        return peers;
    }

    Peers() {
        // Dovecot's unprivileged processes (as root: dovecot, dovenull, nobody) pass through it.
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ExeGroup | QFile::ExeOther);
        // VD_KEEP_PEER_DIRS=1 keeps the peers' folder (configurations, logs, spool) for a look.
        if (qEnvironmentVariableIsSet("VD_KEEP_PEER_DIRS")) {
            dir_.setAutoRemove(false);
            std::fprintf(stderr, "peer folder: %s\n", qPrintable(dir_.path()));
        }
    }

    QTemporaryDir dir_;
    peers::TestPki pki_;
    bool pkiMade_ = false;
    std::unique_ptr<peers::DovecotPeer> dovecot_;
    std::unique_ptr<peers::DovecotPeer> dovecotWrongHost_;
    std::unique_ptr<peers::SmtpPeer> smtp_;
    std::unique_ptr<peers::SmtpPeer> smtpToDovecot_;
};

struct PeersStopper : ::testing::Environment {
    void TearDown() override { Peers::shutdown(); }
};
inline ::testing::Environment* const kPeersStopper = ::testing::AddGlobalTestEnvironment(new PeersStopper);

// Collects a session's trace lines.
struct TraceLog {
    QStringList lines;
    void attach(mail::MailSession& session) {
        QObject::connect(&session, &mail::MailSession::trace, &session,
                         [this](const QString& line) { lines << line; });
    }
    QString text() const { return lines.join(QLatin1Char('\n')); }
};

inline mail::ServerSettings settings(const QString& host, quint16 port, mail::TlsMode tls,
                                     const QString& caFile, int timeoutMs = kTimeoutMs) {
    mail::ServerSettings s;
    s.host = host;
    s.port = port;
    s.tls = tls;
    s.caFile = caFile;
    s.timeoutMs = timeoutMs;
    return s;
}

} // namespace mailtest

inline std::ostream& operator<<(std::ostream& out, mail::Result result) {
    return out << mail::resultName(result).toStdString();
}
