#pragma once
// The aiosmtpd peer of smtp_peer.py, started by the test with /usr/bin/python3 (Debian's
// python3-aiosmtpd): listeners "plain" (STARTTLS offered), "implicit", "plain_wrong" and
// "implicit_wrong" (a certificate for another host name) on ports the system chooses, one
// account, chosen recipients refused with 550, accepted messages written to a spool folder and,
// when a Maildir is given, also delivered into it (for a POP3 peer that serves that Maildir).
#include "peers/PeerSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

namespace peers {

class SmtpPeer {
public:
    struct Message {
        QByteArray data;  // as the server received it (after its dot-unstuffing), CR LF line ends
        QJsonObject meta; // mail_from, rcpt_tos, login, authenticated, tls, helo
    };

    SmtpPeer() = default;
    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;
    ~SmtpPeer() { stop(); }

    bool start(const QString& folder, const TestPki& pki, const QString& user, const QString& password,
               const QStringList& refused, QString* error, const QString& maildir = QString()) {
        spool_ = folder + QStringLiteral("/spool");
        QDir().mkpath(spool_);
        QStringList arguments = {peersDir() + QStringLiteral("/smtp_peer.py"),
                                 QStringLiteral("--spool"),
                                 spool_,
                                 QStringLiteral("--cert"),
                                 pki.serverCert,
                                 QStringLiteral("--key"),
                                 pki.serverKey,
                                 QStringLiteral("--wrong-cert"),
                                 pki.wrongHostCert,
                                 QStringLiteral("--wrong-key"),
                                 pki.wrongHostKey,
                                 QStringLiteral("--user"),
                                 user,
                                 QStringLiteral("--password"),
                                 password};
        for (const QString& address : refused)
            arguments << QStringLiteral("--refuse") << address;
        if (!maildir.isEmpty())
            arguments << QStringLiteral("--maildir") << maildir;
        process_ = new QProcess;
        QString out;
        ports_ = startPythonPeer(*process_, arguments, &out);
        if (ports_.size() != 4) {
            *error = QStringLiteral("the SMTP peer did not come up: ") + out;
            return false;
        }
        return true;
    }

    void stop() { stopPeerProcess(process_); }

    quint16 port(const QString& listener) const { return ports_.value(listener); }

    QList<Message> messages() const {
        QList<Message> list;
        const QDir folder(spool_);
        for (const QString& name : folder.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
            Message message;
            QFile data(folder.filePath(name));
            if (data.open(QIODevice::ReadOnly))
                message.data = data.readAll();
            QFile meta(folder.filePath(name.chopped(4) + QStringLiteral(".json")));
            if (meta.open(QIODevice::ReadOnly))
                message.meta = QJsonDocument::fromJson(meta.readAll()).object();
            list << message;
        }
        return list;
    }

    void clearSpool() {
        QDir folder(spool_);
        for (const QString& name : folder.entryList(QDir::Files))
            folder.remove(name);
    }

private:
    QProcess* process_ = nullptr;
    QString spool_;
    QMap<QString, quint16> ports_;
};

} // namespace peers
