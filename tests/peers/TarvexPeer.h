#pragma once
// The stand-in for the maker's SOAP web service (tarvex_peer.py) over HTTPS with the test PKI's
// server certificate. Messages come from a JSON file that the test may rewrite between calls;
// received() answers what the service was sent.
#include "peers/PeerSupport.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>

namespace peers {

class TarvexPeer {
public:
    TarvexPeer() = default;
    TarvexPeer(const TarvexPeer&) = delete;
    TarvexPeer& operator=(const TarvexPeer&) = delete;
    ~TarvexPeer() { stop(); }

    bool start(const TestPki& pki, const QString& messagesFile, const QString& answer, QString* error) {
        caCert_ = pki.caCert;
        process_ = new QProcess;
        QString out;
        port_ = startPythonPeer(*process_,
                                {peersDir() + QStringLiteral("/tarvex_peer.py"), QStringLiteral("--cert"),
                                 pki.serverCert, QStringLiteral("--key"), pki.serverKey,
                                 QStringLiteral("--mensagens"), messagesFile, QStringLiteral("--resposta"),
                                 answer},
                                &out)
                    .value(QStringLiteral("https"));
        if (!port_) {
            *error = QStringLiteral("the service stand-in did not come up: ") + out;
            return false;
        }
        return true;
    }

    void stop() { stopPeerProcess(process_, 5000); }

    quint16 port() const { return port_; }
    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1/").arg(port_); }

    // Every call received so far, oldest first (read over HTTPS from the stand-in itself).
    QJsonArray received() const {
        QSslSocket socket;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setCaCertificates(QSslCertificate::fromPath(caCert_));
        socket.setSslConfiguration(conf);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port_);
        if (!socket.waitForEncrypted(10000))
            return {};
        socket.write("GET /_recebidas HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        const QDeadlineTimer deadline(10000);
        while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
            if (socket.waitForReadyRead(500))
                answer += socket.readAll();
        answer += socket.readAll();
        return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).array();
    }

private:
    QProcess* process_ = nullptr;
    QString caCert_;
    quint16 port_ = 0;
};

} // namespace peers
