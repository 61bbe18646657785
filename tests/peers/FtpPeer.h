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
        endWithParent(*process_);
        process_->setProcessChannelMode(QProcess::SeparateChannels);
        process_->start(QStringLiteral("/usr/bin/python3"),
                        {peersDir() + QStringLiteral("/ftp_peer.py"), QStringLiteral("--root"), root_,
                         QStringLiteral("--cert"), pki.serverCert, QStringLiteral("--key"), pki.serverKey,
                         QStringLiteral("--user"), user, QStringLiteral("--password"), password});
        if (!process_->waitForStarted(10000)) {
            *error = QStringLiteral("/usr/bin/python3 did not start: ") + process_->errorString();
            return false;
        }
        const QDeadlineTimer deadline(30000);
        QByteArray out;
        while (!out.contains('\n') && !deadline.hasExpired() && process_->state() == QProcess::Running) {
            process_->waitForReadyRead(200);
            out += process_->readAllStandardOutput();
        }
        const QJsonObject ports = QJsonDocument::fromJson(out.left(out.indexOf('\n'))).object();
        for (auto it = ports.begin(); it != ports.end(); ++it)
            ports_.insert(it.key(), static_cast<quint16>(it.value().toInt()));
        if (ports_.size() != 2) {
            *error = QStringLiteral("the FTP peer did not come up: ") + QString::fromUtf8(out) +
                     QString::fromUtf8(process_->readAllStandardError());
            return false;
        }
        return true;
    }

    void stop() {
        if (!process_)
            return;
        if (process_->state() != QProcess::NotRunning) {
            process_->closeWriteChannel();
            process_->terminate();
            if (!process_->waitForFinished(10000)) {
                process_->kill();
                process_->waitForFinished(5000);
            }
        }
        delete process_;
        process_ = nullptr;
    }

    quint16 port(const QString& listener) const { return ports_.value(listener); }
    const QString& root() const { return root_; }

private:
    QProcess* process_ = nullptr;
    QString root_;
    QMap<QString, quint16> ports_;
};

} // namespace peers
