// A stand-in that answers the events discovery with a chosen relay identifier and a TCP port where
// nothing proves it: whatever connects there is closed at once. Counts the discovery rounds (one
// nonce each; a round repeats its request) and the connections it closed.
#pragma once

#include "platform/events/Channel.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

class RespostaFalsa {
public:
    explicit RespostaFalsa(QString identificador) : identificador_(std::move(identificador)) {
        ok = udp_.bind(QHostAddress(QHostAddress::LocalHost), 0) &&
             tcp_.listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&udp_, &QUdpSocket::readyRead, [this] {
            while (udp_.hasPendingDatagrams()) {
                const QNetworkDatagram d = udp_.receiveDatagram();
                const QJsonObject pedido = QJsonDocument::fromJson(d.data()).object();
                rodadas.insert(pedido[QStringLiteral("nonce")].toString());
                udp_.writeDatagram(QJsonDocument(QJsonObject{{"t", "manager"},
                                                             {"v", events::kProtocolVersion},
                                                             {"request", pedido["nonce"]},
                                                             {"id", identificador_},
                                                             {"name", "V2Manager"},
                                                             {"port", int(tcp_.serverPort())}})
                                       .toJson(QJsonDocument::Compact),
                                   d.senderAddress(), quint16(d.senderPort()));
            }
        });
        QObject::connect(&tcp_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* c = tcp_.nextPendingConnection()) {
                ++conexoes;
                c->abort();
            }
        });
    }
    quint16 portaDescoberta() const { return udp_.localPort(); }

    bool ok = false;
    QSet<QString> rodadas;
    int conexoes = 0;

private:
    QString identificador_;
    QUdpSocket udp_;
    QTcpServer tcp_;
};
