#pragma once
// The manager side of the event transport: the program that profiles find and pair with.
//
// - Discovery: a UDP socket, bound to its port exclusively (no other socket can share it), answers
//   each discovery request with the manager's identifier, name and TCP port, and nothing about its
//   text or password. An answer is never larger than its request (requests are padded), and each
//   source address gets at most kDiscoveryAnswersPerSecond answers a second (a burst of
//   kDiscoveryBurst), so the discovery does not amplify traffic towards a spoofed sender.
// - Pairing: each profile connects by TCP; the two sides run the authenticated key exchange of
//   Channel.h. The profile proves the password and its identity first; only then the manager
//   proves the password and its own identity (an Ed25519 key of its own, which profiles may
//   remember and check on later pairings), and both key every later frame. A
//   profile that fails is told so and dropped; nothing it sent is delivered. Each pairing is a
//   link of its own: two copies of one profile (one identity) are two links, and a link is never
//   ended by another pairing.
// - The discovery port may be held by another process when the manager starts: the manager then
//   pairs whoever knows its port, says so (discoveryUnavailable) and tries the port again every
//   Options::discoveryRetryMs until it has it (discoveryBound).
// - Connections: at most Options::maxConnections at once, and maxConnectionsPerAddress from one
//   address, so that silent connections cannot use up the process's open files; a frame whose
//   bytes stop coming ends its link (Options::frameTimeoutMs).
// - Outgoing frames wait in the connection's queue until the peer takes them. A flood is its
//   sender's doing: when a queue holds more than kThrottleBytes of what one paired peer sent,
//   the manager stops reading from that sender until what it sent is down to kResumeBytes in
//   every queue (its socket fills and it waits); a slow reader holds back only those who filled
//   its own queue. A peer whose queue takes nothing for
//   kStallMs, or holds more than kMaxPendingBytes, is dropped (peerDropped says why).
// - Resources: named string values kept by the manager. Setting a value pushes it to every paired
//   profile subscribed to that name (the same value set twice is pushed twice). A resource with an
//   owner pushes only to its owner; one with an owning identity, to every link of that identity. A
//   subscription never brings the current value.
// - Sends (a hint and a text) and remote actions of paired profiles arrive as signals.
//
// The manager and its sockets live on the thread that owns the object; every call is made there,
// except setResourceValue, which queues itself to that thread when called from another one.
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "platform/events/Channel.h"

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
inline constexpr qint64 kThrottleBytes = 4 * 1024 * 1024;
inline constexpr qint64 kResumeBytes = 1024 * 1024;
inline constexpr int kStallMs = 10000;
inline constexpr int kDiscoveryAnswersPerSecond = 8;
inline constexpr int kDiscoveryBurst = 16;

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
        int frameTimeoutMs = kDefaultFrameTimeoutMs;   // a frame begun and not finished by then ends its link
        // Connections held at once, paired or not; a connection beyond either limit is closed at
        // once. 0: below the process's limit of open files (with room for the rest of the program).
        int maxConnections = 0;
        int maxConnectionsPerAddress = 64;
        int discoveryRetryMs = 2000; // while the discovery port is held by another socket
    };

    explicit Manager(QObject* parent = nullptr);
    ~Manager() override;

    // The manager's identity (a new one for each object unless the program gives it the seed it
    // keeps); set it before start().
    QString identifier() const { return identity_.identifier; }
    bool setIdentitySeed(const QByteArray& seed);
    void setName(const QString& name) { name_ = name; }
    QString name() const { return name_; }
    // The manager's text; it never leaves the manager (discovery answers say nothing of it).
    void setText(const QString& text) { text_ = text; }
    void setPassword(const QString& password) { password_ = password; }
    // The text of the manager's profile, told to each profile that pairs.
    void setProfileText(const QString& text) { profileText_ = text; }

    // false (with the error) when the pairing port cannot be listened on; a discovery port held by
    // another socket does not fail the start (see discoveryUnavailable).
    bool start(const Options& options, QString* error = nullptr);
    // Tells every paired profile that the manager is shutting down, closes the links and stops
    // listening. Resources, their values and owners stay.
    void stop();
    bool isListening() const;
    const Options& options() const { return options_; }
    quint16 port() const;
    // 0 while the discovery port is not bound.
    quint16 discoveryPort() const;
    bool isDiscoveryBound() const;

    // Actions that paired profiles may run; requests for any other name are ignored.
    void addAction(const QString& name);

    // false when the name is taken.
    bool addResource(const QString& name, PeerId owner = 0);
    bool hasResource(const QString& name) const;
    QStringList resourceNames() const; // in the order they were added
    QString resourceValue(const QString& name) const;
    PeerId resourceOwner(const QString& name) const;
    void setResourceOwner(const QString& name, PeerId owner);
    // Every paired link of this identity receives the resource, and no other ("": no owning
    // identity).
    void setResourceOwnerIdentity(const QString& name, const QString& identifier);
    void removeResource(const QString& name);
    void setResourceValue(const QString& name, const QString& value);
    // Sends one value under the resource's name to that peer alone, when it subscribed to the
    // name (the resource need not exist; nothing is stored). false when nothing was sent.
    bool sendResourceTo(PeerId peer, const QString& name, const QString& value);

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
    // The discovery port could not be bound (start() still listens for pairings); it is tried
    // again until discoveryBound.
    void discoveryUnavailable(const QString& reason);
    void discoveryBound(quint16 port);
    void stringReceived(events::PeerId peer, const QString& hint, const QString& value);
    void actionRequested(events::PeerId peer, const QString& action);

private:
    struct Connection;
    struct Resource {
        QString value;
        PeerId owner = 0;
        QString ownerIdentity;
    };

    void acceptConnections();
    void answerDiscovery();
    bool bindDiscovery();
    // Takes one answer from the source's budget; false when it has none left.
    bool discoveryAllowed(const QHostAddress& source);
    void handleFrame(Connection* connection, const QJsonObject& message);
    void handlePairedFrame(Connection* connection, const QJsonObject& message);
    void handlePairing(Connection* connection, const QJsonObject& message);
    void dropConnection(Connection* connection, const QString& reason);
    void pushValue(const QString& name, const Resource& resource);
    // false when the frame was not sent; the connection is dropped when its queue is full.
    bool sendTo(Connection* connection, const QByteArray& message);
    // Drops the peers that take nothing, and reads again from the throttled senders once every
    // queue is short.
    void checkFlow();

    Identity identity_;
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
    QMultiHash<QString, Connection*> byIdentity_;
    QTimer* discoveryRetry_ = nullptr;
    QHash<QHostAddress, int> perAddress_;
    Connection* current_ = nullptr; // whose frame is being handled
    QSet<Connection*> throttled_;
    QTimer* flowTimer_ = nullptr;
    int maxConnections_ = 0;
    struct Budget {
        double tokens = 0;
        qint64 lastMs = 0;
    };
    QHash<QHostAddress, Budget> discoveryBudgets_;
    QElapsedTimer clock_;
    PeerId nextPeer_ = 1;
};

} // namespace events
