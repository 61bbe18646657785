#pragma once
// A misbehaving server, in the test's own event loop, for what a real server will not do on
// demand: stay silent, close in the middle of a session, send malformed or injected answers.
// On each connection it sends the greeting (nothing when empty), answers the lines it receives
// with the replies in order (raw bytes, several lines allowed). With End::Close it closes the
// connection once the last reply is written (or on the first line when there is none); with
// End::Silent it reads on and answers nothing more.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

namespace peers {

class ScriptedPeer {
public:
    enum class End { Silent, Close };

    ScriptedPeer(QByteArray greeting, QList<QByteArray> replies, End end)
        : greeting_(std::move(greeting)), replies_(std::move(replies)), end_(end) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
    }

    quint16 port() const { return server_.serverPort(); }
    // The lines the clients sent, in order.
    const QList<QByteArray>& received() const { return received_; }

private:
    void serve(QTcpSocket* socket) {
        auto* next = new int(0);
        QObject::connect(socket, &QObject::destroyed, [next] { delete next; });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, next] {
            while (socket->canReadLine()) {
                received_ << socket->readLine().trimmed();
                if (*next < replies_.size())
                    socket->write(replies_.at((*next)++));
                if (*next == replies_.size() && end_ == End::Close) {
                    socket->disconnectFromHost();
                    return;
                }
            }
        });
        if (!greeting_.isEmpty())
            socket->write(greeting_);
    }

    QTcpServer server_;
    QByteArray greeting_;
    QList<QByteArray> replies_;
    End end_;
    QList<QByteArray> received_;
};

} // namespace peers
