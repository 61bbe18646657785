#pragma once
// The profile side of the event transport: finds managers, pairs with one, subscribes to its
// resources by name, sends strings with a hint and runs the manager's actions.
//
// Discovery sends one UDP request to each target (by default the broadcast address on the
// default discovery port; tests and single-host setups add or use explicit addresses) and
// collects the answers until the time-out. An answer says nothing about the manager's text or
// password: anyone can answer, and only pairing tells the manager of the group (a program tries
// every manager that answered until one pairs).
//
// Pairing: the authenticated key exchange of Channel.h. The manager proves its identity first (the
// one its discovery answer named, and the trusted one when the program set it); only then the
// profile proves that it knows the password and holds its identity's key, and the manager must
// then prove the password, or the profile drops the link. A profile without a trusted manager
// identity proves the password to whichever manager signs: a program that can, sets the
// identity before pairing. The identity (an Ed25519 key pair, see Channel.h) is new for
// each object unless the program gives it a seed it keeps, so that it is the same profile again
// after a restart. Subscriptions are kept across pairings and sent each
// time the profile pairs; values arrive only when the manager sets them after that.
//
// The profile and its sockets live on the thread that owns the object. sendString,
// runRemoteAction, subscribe and unsubscribe may be called from any thread (they queue to the
// owner's thread); isPaired may be read from any thread; everything else is called on the owner's.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "platform/events/Channel.h"

#include <atomic>

class QTimer;
class QUdpSocket;

namespace events {

class Channel;

struct DiscoveryTarget {
    QHostAddress address;
    quint16 port = 0;
};

struct RemoteManager {
    QString identifier;
    QString name;
    QHostAddress address;
    quint16 port = 0;
    // host + "$" + port
    QString connectionString() const;
};

struct RemoteProfile {
    QString identifier;
    QString text;
};

class Profile : public QObject {
    Q_OBJECT
public:
    explicit Profile(QObject* parent = nullptr);
    ~Profile() override;

    QString identifier() const { return identity_.identifier; }
    // Makes the identity from a seed of kIdentitySeedBytes bytes (newIdentitySeed() makes one);
    // false, and the identity unchanged, for a seed of another size. Takes effect at the next
    // pairing. Two running profiles must not share a seed: each pairing replaces the other's link.
    bool setIdentitySeed(const QByteArray& seed);
    void setText(const QString& text) { text_ = text; }
    QString text() const { return text_; }
    // The only manager identity this profile pairs with ("" for any; the program remembers the
    // identity of its first pairing and sets it here afterwards).
    void setTrustedManager(const QString& identifier) { trustedManager_ = identifier; }
    QString trustedManager() const { return trustedManager_; }

    void setDiscoveryTargets(const QList<DiscoveryTarget>& targets) { targets_ = targets; }
    QList<DiscoveryTarget> discoveryTargets() const { return targets_; }
    // Starts a discovery round (a running one is abandoned); managersDiscovered follows after the
    // time-out with the managers that answered, in the order of their answers.
    void discoverManagers(int timeoutMs);
    bool isDiscovering() const;

    // Connects to a manager found by discovery and pairs, answering the manager's password
    // request with `password`. A link that exists is dropped first. paired or pairingFailed follows.
    void pairManager(const RemoteManager& manager, const QString& password);
    // Leaves the manager (it is told so). unpaired follows when the profile was paired.
    void unpair();
    bool isPaired() const { return paired_.load(); }
    RemoteManager pairedManager() const { return manager_; }
    // The manager's profile, known once paired.
    RemoteProfile remoteProfile() const { return remoteProfile_; }

    void subscribe(const QString& resource);
    void unsubscribe(const QString& resource);
    QStringList subscriptions() const { return subscriptions_; }

    // false (and nothing is sent) when not paired, or when the frame would be larger than the
    // manager accepts (kMaxProfileFrame; on another thread, that is found out later).
    bool sendString(const QString& hint, const QString& value);
    bool runRemoteAction(const QString& action);

    static constexpr int kPairingTimeoutMs = 10000;

Q_SIGNALS:
    void managersDiscovered(const QList<events::RemoteManager>& managers);
    void paired();
    void pairingFailed(const QString& reason);
    void resourceReceived(const QString& resource, const QString& value);
    // The manager ended the link (it shut down, or the connection was lost). unpaired follows.
    void managerShutdown();
    void unpaired();

private:
    enum class State { Idle, Pairing, Paired };

    void sendDiscoveryRequest();
    void readDiscoveryAnswers();
    void finishDiscovery();
    void handleFrame(const QJsonObject& message);
    void handlePairing(const QJsonObject& message);
    void linkClosed(const QString& reason);
    void dropChannel();
    bool onOwnerThread() const;

    Identity identity_;
    QString text_;
    QList<DiscoveryTarget> targets_;
    QUdpSocket* discovery_ = nullptr;
    QTimer* discoveryTimer_ = nullptr;
    QTimer* discoveryResendTimer_ = nullptr;
    QByteArray discoveryRequest_;
    int discoveryResends_ = 0;
    QByteArray discoveryNonce_;
    QList<RemoteManager> found_;

    State state_ = State::Idle;
    std::atomic<bool> paired_{false};
    Channel* channel_ = nullptr;
    QTimer* pairingTimer_ = nullptr;
    RemoteManager manager_;
    QString password_;
    QString trustedManager_;
    bool challenged_ = false;
    bool proven_ = false; // the manager signed the pairing
    PairingAnswer answer_;
    RemoteProfile remoteProfile_;
    QStringList subscriptions_;
};

} // namespace events
