#pragma once
// The manager side of the event transport: the program that profiles find and pair with.
//
// - Discovery: a UDP socket answers each discovery request with the manager's identifier, name,
//   TCP port and a proof of its text keyed by the text and the request's nonce (profiles compare
//   texts without the text crossing the wire).
// - Pairing: each profile connects by TCP and proves that it knows the password with an HMAC over
//   both nonces, and that it holds the secret key of its identifier with a signature over them;
//   only then the manager proves the password to the profile, and both key every later frame. A
//   profile that fails is told so and dropped; nothing it sent is delivered. A profile that pairs
//   again while its old link is still open replaces that link (only the holder of the identity's
//   key can); a link is never ended by a pairing of another identity.
// - Outgoing frames wait in the connection's queue until the peer takes them; a paired peer whose
//   queue holds more than kMaxPendingBytes is dropped (peerDropped says why).
// - Resources: named string values kept by the manager. Setting a value pushes it to every paired
//   profile subscribed to that name (the same value set twice is pushed twice). A resource with an
//   owner pushes only to its owner. A subscription never brings the current value.
// - Sends (a hint and a text) and remote actions of paired profiles arrive as signals.
//
// The manager and its sockets live on the thread that owns the object; every call is made there,
// except setResourceValue, which queues itself to that thread when called from another one.
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

class QTcpServer;
class QTimer;
class QUdpSocket;

namespace events {

class Channel;

// Identifies one paired connection for the manager's lifetime; never reused. 0 is nobody.
using PeerId = quint64;

inline constexpr quint16 kDefaultDiscoveryPort = 27311;
inline constexpr qint64 kMaxPendingBytes = 16 * 1024 * 1024;

struct PeerInfo {
    PeerId id = 0;
    QString identifier; // the profile's own identifier
    QString text;       // the profile's text
    QHostAddress address;
};

class Manager : public QObject {
    Q_OBJECT
public:
    struct Options {
        QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
        quint16 port = 0;                              // TCP; 0: a free port (see port())
        quint16 discoveryPort = kDefaultDiscoveryPort; // UDP; 0: a free port (see discoveryPort())
        int pairingTimeoutMs = 10000;                  // a connection not paired by then is dropped
    };

    explicit Manager(QObject* parent = nullptr);
    ~Manager() override;

    QString identifier() const { return identifier_; }
    void setName(const QString& name) { name_ = name; }
    QString name() const { return name_; }
    void setText(const QString& text) { text_ = text; }
    void setPassword(const QString& password) { password_ = password; }
    // The text of the manager's profile, told to each profile that pairs.
    void setProfileText(const QString& text) { profileText_ = text; }

    bool start(const Options& options, QString* error = nullptr);
    // Tells every paired profile that the manager is shutting down, closes the links and stops
    // listening. Resources, their values and owners stay.
    void stop();
    bool isListening() const;
    quint16 port() const;
    quint16 discoveryPort() const;

    // Actions that paired profiles may run; requests for any other name are ignored.
    void addAction(const QString& name);

    // false when the name is taken.
    bool addResource(const QString& name, PeerId owner = 0);
    bool hasResource(const QString& name) const;
    QStringList resourceNames() const; // in the order they were added
    QString resourceValue(const QString& name) const;
    PeerId resourceOwner(const QString& name) const;
    void setResourceOwner(const QString& name, PeerId owner);
    void setResourceValue(const QString& name, const QString& value);

    QList<PeerId> pairedPeers() const;
    bool isPaired(PeerId peer) const;
    PeerInfo peerInfo(PeerId peer) const;

Q_SIGNALS:
    void peerPaired(events::PeerId peer);
    void peerUnpaired(events::PeerId peer);
    // A paired link ended and why (the peer left, the connection was lost, a bad frame, a full
    // outgoing queue, a newer link of the same profile); peerUnpaired follows.
    void peerDropped(events::PeerId peer, const QString& reason);
    void pairingRefused(const QHostAddress& address, const QString& reason);
    void stringReceived(events::PeerId peer, const QString& hint, const QString& value);
    void actionRequested(events::PeerId peer, const QString& action);

private:
    struct Connection;
    struct Resource {
        QString value;
        PeerId owner = 0;
    };

    void acceptConnections();
    void answerDiscovery();
    void handleFrame(Connection* connection, const QJsonObject& message);
    void handlePairing(Connection* connection, const QJsonObject& message);
    void dropConnection(Connection* connection, const QString& reason);
    void pushValue(const QString& name, const Resource& resource);
    // false when the frame was not sent; the connection is dropped when its queue is full.
    bool sendTo(Connection* connection, const QJsonObject& message);

    QString identifier_;
    QString name_;
    QString text_;
    QString password_;
    QString profileText_;
    Options options_;
    QTcpServer* server_ = nullptr;
    QUdpSocket* discovery_ = nullptr;
    QSet<QString> actions_;
    QStringList resourceOrder_;
    QHash<QString, Resource> resources_;
    std::map<Connection*, std::unique_ptr<Connection>> connections_;
    std::map<PeerId, Connection*> paired_;
    PeerId nextPeer_ = 1;
};

} // namespace events
