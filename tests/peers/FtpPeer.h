#pragma once
// The pyftpdlib peer of ftp_peer.py, started by the test with /usr/bin/python3 (Debian's
// python3-pyftpdlib): listeners "tls" (explicit TLS required on control and data, the test PKI's
// server certificate) and "plain", both serving one root folder to one account.
#include "peers/PeerSupport.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

namespace peers {

class FtpPeer {
public:
    FtpPeer() = default;
    FtpPeer(const FtpPeer&) = delete;
    FtpPeer& operator=(const FtpPeer&) = delete;
    ~FtpPeer() { stop(); }

    bool start(const QString& root, const TestPki& pki, const QString& user, const QString& password,
               QString* error) {
        root_ = root;
        QDir().mkpath(root_);
        process_ = new QProcess;
        QString out;
        ports_ =
            startPythonPeer(*process_,
                            {peersDir() + QStringLiteral("/ftp_peer.py"), QStringLiteral("--root"), root_,
                             QStringLiteral("--cert"), pki.serverCert, QStringLiteral("--key"), pki.serverKey,
                             QStringLiteral("--user"), user, QStringLiteral("--password"), password},
                            &out);
        if (ports_.size() != 2) {
            *error = QStringLiteral("the FTP peer did not come up: ") + out;
            return false;
        }
        return true;
    }

    void stop() { stopPeerProcess(process_); }

    quint16 port(const QString& listener) const { return ports_.value(listener); }
    const QString& root() const { return root_; }

private:
    QProcess* process_ = nullptr;
    QString root_;
    QMap<QString, quint16> ports_;
};

} // namespace peers
