/*
 * Runs a profile's end of the link in two independent parts. Discovery sends one JSON datagram to
 * the targets, gathers matching answers in found_ until a timer ends the round, and hands over the
 * list. Pairing opens one Channel, whose frames enter at handleFrame and go to handlePairing until
 * state_ is Paired. A link ends through unpair on this side or linkClosed on the other, and both
 * reset the shared state in dropChannel before they emit anything. state_ belongs to the owner's
 * thread, while the atomic paired_ mirrors it for callers on other threads.
 */
#include "platform/events/Profile.h"

#include "platform/events/Channel.h"
#include "platform/events/Manager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

namespace events {

using namespace wire;

QString RemoteManager::connectionString() const {
    return address.toString() + QLatin1Char('$') + QString::number(port);
}

Profile::Profile(QObject* parent)
    : QObject(parent), identity_(identityFromSeed(newIdentitySeed())),
      targets_{DiscoveryTarget{QHostAddress(QHostAddress::Broadcast), kDefaultDiscoveryPort}} {
    discoveryTimer_ = new QTimer(this);
    discoveryTimer_->setSingleShot(true);
    connect(discoveryTimer_, &QTimer::timeout, this, &Profile::finishDiscovery);
    discoveryResendTimer_ = new QTimer(this);
    // The count starts at 2, so two ticks send (2 to 1, 1 to 0) and a third finds -1 and stops the
    // timer. A tick after the round has ended stops it too.
    connect(discoveryResendTimer_, &QTimer::timeout, this, [this] {
        if (!discoveryTimer_->isActive() || --discoveryResends_ < 0)
            return discoveryResendTimer_->stop();
        sendDiscoveryRequest();
    });
    pairingTimer_ = new QTimer(this);
    pairingTimer_->setSingleShot(true);
    connect(pairingTimer_, &QTimer::timeout, this, [this] {
        if (channel_)
            channel_->fail(QStringLiteral("pairing timed out"));
    });
}

Profile::~Profile() {
    // Whoever listens may be half destroyed already.
    blockSignals(true);
    unpair();
}

// An empty identifier marks a seed that gave no identity; identity_ is replaced only after that
// check.
bool Profile::setIdentitySeed(const QByteArray& seed) {
    Identity identity = identityFromSeed(seed);
    if (identity.identifier.isEmpty())
        return false;
    identity_ = std::move(identity);
    return true;
}

bool Profile::onOwnerThread() const {
    return QThread::currentThread() == thread();
}

void Profile::discoverManagers(int timeoutMs) {
    if (!discovery_) {
        discovery_ = new QUdpSocket(this);
        discovery_->bind(QHostAddress(QHostAddress::AnyIPv4), 0);
        connect(discovery_, &QUdpSocket::readyRead, this, &Profile::readDiscoveryAnswers);
    }
    // A fresh nonce makes late answers to an earlier round fail the comparison in
    // readDiscoveryAnswers, so an abandoned round cannot leak into found_.
    discoveryNonce_ = randomBytes(kNonceBytes);
    found_.clear();
    QJsonObject message{{"t", "discover"}, {"v", kProtocolVersion}, {"nonce", toBase64(discoveryNonce_)}};
    // Padded, so that the answer fits in the request's size.
    const qint64 bare = QJsonDocument(message).toJson(QJsonDocument::Compact).size() + 10;
    // The key itself adds 9 bytes (,"pad":"") and 10 are set aside, so the datagram ends one byte
    // under kDiscoveryRequestBytes. A message already at that size gets an empty pad, since qMax
    // stops the length from going negative.
    message.insert(QStringLiteral("pad"), QString(int(qMax<qint64>(0, kDiscoveryRequestBytes - bare)), u'.'));
    discoveryRequest_ = QJsonDocument(message).toJson(QJsonDocument::Compact);
    sendDiscoveryRequest();
    discoveryTimer_->start(qMax(0, timeoutMs));
    // A datagram may be lost (a full receive buffer on a busy machine): the same request goes out
    // again twice inside the round; the answers carry its nonce, and repeats are counted once.
    discoveryResends_ = 2;
    // With a timeoutMs of 3000 the request goes out at 0, 1000 and 2000 ms. The minimum of 1
    // matters for time-outs under 3, where an interval of 0 would fire on every pass of the event
    // loop.
    discoveryResendTimer_->start(qMax(1, timeoutMs / 3));
}

void Profile::sendDiscoveryRequest() {
    for (const DiscoveryTarget& target : targets_)
        discovery_->writeDatagram(discoveryRequest_, target.address,
                                  target.port); // an unreachable target just stays silent
}

bool Profile::isDiscovering() const {
    return discoveryTimer_->isActive();
}

void Profile::readDiscoveryAnswers() {
    while (discovery_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = discovery_->receiveDatagram(kMaxDiscoveryDatagram);
        // Late datagrams are still taken off the socket before being discarded: QUdpSocket does
        // not emit readyRead again while an announced datagram is left unread.
        if (!discoveryTimer_->isActive())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(datagram.data());
        if (!document.isObject())
            continue;
        const QJsonObject answer = document.object();
        const int port = answer.value(QLatin1String("port")).toInt();
        RemoteManager manager;
        manager.identifier = field(answer, "id");
        manager.name = field(answer, "name");
        // The cast may wrap (65537 becomes 1), which is why the range check below uses the int and
        // runs before the entry can reach found_.
        manager.port = quint16(port);
        bool ipv4 = false;
        // An IPv4 address mapped into IPv6 becomes plain IPv4, so one manager seen in both forms
        // compares equal below. The address is the datagram's sender, not something the answer
        // claims.
        const quint32 v4 = datagram.senderAddress().toIPv4Address(&ipv4);
        manager.address = ipv4 ? QHostAddress(v4) : datagram.senderAddress();
        if (field(answer, "t") != QLatin1String("manager") ||
            answer.value(QLatin1String("v")).toInt() != kProtocolVersion ||
            base64(answer, "request") != discoveryNonce_ || manager.identifier.isEmpty() || port <= 0 ||
            port > 65535)
            continue;
        // An answer that shows a known identifier from another place is another candidate: anyone
        // can show an identifier, and only the pairing proves it.
        const bool known = std::any_of(found_.cbegin(), found_.cend(), [&](const RemoteManager& m) {
            return m.identifier == manager.identifier && m.address == manager.address &&
                   m.port == manager.port;
        });
        if (!known)
            found_ << manager;
    }
}

void Profile::finishDiscovery() {
    discoveryResendTimer_->stop();
    // The list is copied and cleared before the signal, so a slot may start the next round
    // straight away.
    const QList<RemoteManager> managers = found_;
    found_.clear();
    Q_EMIT managersDiscovered(managers);
}

void Profile::pairManager(const RemoteManager& manager, const QString& password) {
    unpair();
    // unpair emits unpaired, and a slot may have begun another pairing from there; this second
    // drop removes it. Both drops clear password_, so they must come before it is set.
    dropChannel();
    state_ = State::Pairing;
    manager_ = manager;
    password_ = password;
    challenged_ = false;
    proven_ = false;
    answer_ = {};
    remoteProfile_ = {};
    auto* socket = new QTcpSocket;
    channel_ = new Channel(socket, Channel::Side::Profile, this);
    channel_->setMaxSendFrame(kMaxProfileFrame);
    // The manager's frames are trusted to finish; a slow network must not end the link.
    channel_->setFrameTimeout(0);
    connect(channel_, &Channel::received, this, &Profile::handleFrame);
    connect(channel_, &Channel::closed, this, &Profile::linkClosed);
    pairingTimer_->start(kPairingTimeoutMs);
    // Connecting comes last, with the handlers and the timer in place, so the pairing time-out
    // also covers a TCP connection that never completes.
    socket->connectToHost(manager.address, manager.port);
}

void Profile::unpair() {
    if (!onOwnerThread()) {
        QMetaObject::invokeMethod(
            this, [this] { unpair(); }, Qt::QueuedConnection);
        return;
    }
    // Remembered because dropChannel resets state_. Abandoning a pairing that is still under way
    // emits neither unpaired nor pairingFailed.
    const bool wasPaired = state_ == State::Paired;
    if (wasPaired)
        channel_->send({{"t", "bye"}});
    dropChannel();
    if (wasPaired)
        Q_EMIT unpaired();
}

// Silent teardown, harmless when there is no link. state_ becomes Idle before the channel closes,
// because linkClosed emits nothing in that state. manager_, remoteProfile_ and subscriptions_ keep
// their values.
void Profile::dropChannel() {
    pairingTimer_->stop();
    state_ = State::Idle;
    paired_ = false;
    answer_ = {};
    password_.clear();
    if (channel_) {
        channel_->closeAndDelete();
        channel_ = nullptr;
    }
}

void Profile::handleFrame(const QJsonObject& message) {
    if (state_ == State::Pairing)
        return handlePairing(message);
    // Once paired, frames of other kinds are ignored; during pairing they end the link.
    const QString kind = field(message, "t");
    if (kind == QLatin1String("resource"))
        Q_EMIT resourceReceived(field(message, "name"), field(message, "value"));
    else if (kind == QLatin1String("bye"))
        linkClosed(QStringLiteral("the manager shut down"));
}

// Accepts challenge, proven and paired in that order, each once, answering the first with the
// hello and the second with the password proof. The flags and answer_ record how far it got; a
// repeated or early frame matches no branch and reaches the failure at the end.
void Profile::handlePairing(const QJsonObject& message) {
    const QString kind = field(message, "t");
    if (kind == QLatin1String("challenge") && !challenged_) {
        challenged_ = true;
        if (message.value(QLatin1String("v")).toInt() != kProtocolVersion)
            return channel_->fail(QStringLiteral("unsupported protocol version"));
        const QString manager = field(message, "manager");
        // So far the identifier is only a claim. The signature checked at the proven step is
        // tested against this same identifier, which ties the link to the manager the caller
        // chose.
        if (manager != manager_.identifier)
            return channel_->fail(QStringLiteral("unexpected challenge"));
        if (!trustedManager_.isEmpty() && manager != trustedManager_)
            return channel_->fail(QStringLiteral("the manager is not the trusted one"));
        // Everything for the exchange is computed at once, so the password can be cleared here;
        // answer_.message is held back until the manager has signed.
        answer_ = answerChallenge(message, password_, identity_, identity_, text_);
        password_.clear();
        if (answer_.message.isEmpty())
            return channel_->fail(QStringLiteral("unexpected challenge"));
        // Nothing keyed by the password yet: the manager proves who it is first.
        channel_->send(answer_.hello);
        return;
    }
    if (kind == QLatin1String("proven") && !answer_.transcript.isEmpty() && !proven_) {
        if (!managerSigned(message, manager_.identifier, answer_))
            return channel_->fail(QStringLiteral("the manager could not prove its identity"));
        proven_ = true;
        channel_->send(answer_.message);
        return;
    }
    // Before proven_ nothing depending on the password has been sent, so an earlier refusal counts
    // as an unexpected frame.
    if (kind == QLatin1String("refused") && proven_)
        return channel_->fail(QStringLiteral("the manager refused the password"));
    if (kind == QLatin1String("paired") && proven_) {
        if (!managerProven(message, answer_))
            return channel_->fail(
                QStringLiteral("the manager could not prove the password and its identity"));
        // The key must be handed over before answer_ is reset, and before the subscribe frames
        // below are sent.
        channel_->setSessionKey(answer_.proofs.sessionKey);
        answer_ = {};
        const QJsonObject profile = message.value(QLatin1String("profile")).toObject();
        remoteProfile_ = {field(profile, "id"), field(profile, "text")};
        pairingTimer_->stop();
        state_ = State::Paired;
        paired_ = true;
        // Stored names go out before paired is emitted, so a slot that subscribes to a new name
        // sends just that one.
        for (const QString& resource : std::as_const(subscriptions_))
            channel_->send({{"t", "subscribe"}, {"resource", resource}});
        Q_EMIT paired();
        return;
    }
    channel_->fail(QStringLiteral("unexpected frame while pairing"));
}

void Profile::linkClosed(const QString& reason) {
    // The state before the drop decides the signal: a pairing reports its reason, a paired link
    // reports the shutdown without it, and an idle profile reports nothing.
    const State previous = state_;
    dropChannel();
    if (previous == State::Pairing) {
        Q_EMIT pairingFailed(reason);
    } else if (previous == State::Paired) {
        Q_EMIT managerShutdown();
        Q_EMIT unpaired();
    }
}

void Profile::subscribe(const QString& resource) {
    if (!onOwnerThread()) {
        // With this as the context object, Qt discards the queued call if the profile is destroyed
        // first.
        QMetaObject::invokeMethod(
            this, [this, resource] { subscribe(resource); }, Qt::QueuedConnection);
        return;
    }
    // A name is kept once, so repeating it sends nothing. Without a link it is only stored, and
    // handlePairing sends it later.
    if (subscriptions_.contains(resource))
        return;
    subscriptions_ << resource;
    if (state_ == State::Paired)
        channel_->send({{"t", "subscribe"}, {"resource", resource}});
}

void Profile::unsubscribe(const QString& resource) {
    if (!onOwnerThread()) {
        QMetaObject::invokeMethod(
            this, [this, resource] { unsubscribe(resource); }, Qt::QueuedConnection);
        return;
    }
    if (!subscriptions_.removeOne(resource))
        return;
    if (state_ == State::Paired)
        channel_->send({{"t", "unsubscribe"}, {"resource", resource}});
}

bool Profile::sendString(const QString& hint, const QString& value) {
    if (!onOwnerThread()) {
        // Reads paired_ because state_ is not for other threads. The true returned below means
        // queued: the call checks state_ again when it runs, and the string is dropped if the link
        // has ended by then.
        if (!paired_)
            return false;
        QMetaObject::invokeMethod(
            this, [this, hint, value] { sendString(hint, value); }, Qt::QueuedConnection);
        return true;
    }
    if (state_ != State::Paired)
        return false;
    return channel_->send({{"t", "string"}, {"hint", hint}, {"value", value}});
}

bool Profile::runRemoteAction(const QString& action) {
    if (!onOwnerThread()) {
        if (!paired_)
            return false;
        QMetaObject::invokeMethod(
            this, [this, action] { runRemoteAction(action); }, Qt::QueuedConnection);
        return true;
    }
    if (state_ != State::Paired)
        return false;
    // The result speaks only for the sending; no frame handled here reports whether the action
    // ran.
    return channel_->send({{"t", "action"}, {"name", action}});
}

} // namespace events
