/*
 * Accepts TCP links from profiles, takes each through the pairing and then carries strings, action
 * requests and resource values between the paired peers and the program's signals. A UDP socket
 * beside the server answers discovery requests with the server's port. connections_ owns the
 * links; paired_, byIdentity_, throttled_ and current_ hold bare pointers into it, so links leave
 * through dropConnection, which clears them all. Outgoing values go through sendTo, which records
 * whose frame caused the bytes, and checkFlow uses that record to resume paused senders and to
 * drop readers that have stalled.
 */
#include "platform/events/Manager.h"

#include "platform/events/Channel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <sys/resource.h>

#include <algorithm>
#include <deque>
#include <utility>

namespace events {

using namespace wire;

// State of one link, from accept to dropConnection. An empty transcript means the "hello" is still
// awaited, a filled one that "pair" is, and a nonzero info.id that the pairing is done.
struct Manager::Connection {
    Channel* channel = nullptr;
    QTimer* pairingTimer = nullptr;
    QByteArray nonce;
    ExchangeKeys keys;
    // After the profile's "hello": the pairing's transcript and keyed values.
    QByteArray transcript;
    PairingProofs proofs;
    PeerInfo info; // id stays 0 until paired
    bool refused = false;
    QSet<QString> subscriptions;
    QElapsedTimer progress; // since the peer last took bytes of its queue
    // Whose frames wait in this connection's queue, in order (the sender's peer id, 0 for the
    // manager's own), and how many bytes of it each sender has there.
    std::deque<std::pair<PeerId, qint64>> queued;
    QHash<PeerId, qint64> queuedBy;

    // Credits written bytes to the oldest queued entries first, as the socket sends in order. With
    // (3, 100) and (0, 50) queued, taken(120) removes the first entry, leaves (0, 30) and erases
    // sender 3 from queuedBy. Bytes beyond the recorded queue are ignored.
    void taken(qint64 bytes) {
        while (bytes > 0 && !queued.empty()) {
            auto& [sender, size] = queued.front();
            const qint64 part = qMin(bytes, size);
            size -= part;
            bytes -= part;
            auto it = queuedBy.find(sender);
            if (it != queuedBy.end() && (*it -= part) <= 0)
                queuedBy.erase(it);
            if (size == 0)
                queued.pop_front();
        }
    }
};

// Starts with a random identity, which lasts as long as this object unless setIdentitySeed
// replaces it. The flow timer is only prepared here; sendTo starts it once bytes are waiting.
Manager::Manager(QObject* parent) : QObject(parent), identity_(identityFromSeed(newIdentitySeed())) {
    flowTimer_ = new QTimer(this);
    flowTimer_->setInterval(100);
    connect(flowTimer_, &QTimer::timeout, this, &Manager::checkFlow);
}

// A seed of the wrong length leaves the current identity in place. The challenge and later the
// transcript both read identity_, so it has to stay the same while a pairing is under way.
bool Manager::setIdentitySeed(const QByteArray& seed) {
    Identity identity = identityFromSeed(seed);
    if (identity.identifier.isEmpty())
        return false;
    identity_ = std::move(identity);
    return true;
}

Manager::~Manager() {
    // Whoever listens may be half destroyed already.
    blockSignals(true);
    // Dropping the paired links would emit peerUnpaired for each, which is why the signals are
    // blocked first.
    stop();
}

// Restarts from a stopped state, so calling it twice drops the links of the first run. Failing to
// listen on TCP undoes everything and returns false; failing to bind the discovery port does not,
// it only starts the retries.
bool Manager::start(const Options& options, QString* error) {
    stop();
    options_ = options;
    maxConnections_ = options.maxConnections;
    if (maxConnections_ <= 0) {
        // Below the limit of open files, with room for the database, logs and the program's own.
        rlimit files{};
        // A quarter of the soft limit, kept within 32 to 4096: 1024 files give 256 links, 100 give
        // 32 rather than 25, and 65536 give 4096. An unreadable or unlimited value counts as 1024.
        const long soft = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                              ? long(files.rlim_cur)
                              : 1024;
        maxConnections_ = int(std::clamp<long>(soft / 4, 32, 4096));
    }
    server_ = new QTcpServer(this);
    discovery_ = new QUdpSocket(this);
    if (!server_->listen(options.bindAddress, options.port)) {
        if (error)
            *error = server_->errorString();
        stop();
        return false;
    }
    connect(server_, &QTcpServer::newConnection, this, &Manager::acceptConnections);
    connect(discovery_, &QUdpSocket::readyRead, this, &Manager::answerDiscovery);
    if (!bindDiscovery()) {
        // The port may be held for a while by another process: the manager pairs whoever finds it
        // and tries the port again until it has it.
        const QString reason = discovery_->errorString();
        discoveryRetry_ = new QTimer(this);
        connect(discoveryRetry_, &QTimer::timeout, this, [this] {
            if (!bindDiscovery())
                return;
            // The timer is the sender of the running signal, so it is deleted later. Clearing the
            // pointer before the signal below keeps a slot that calls stop() from deleting the
            // timer while it is still emitting.
            discoveryRetry_->deleteLater();
            discoveryRetry_ = nullptr;
            Q_EMIT discoveryBound(discovery_->localPort());
        });
        // The lower bound of 10 ms keeps a zero or negative setting from making the event loop
        // spin on the bind.
        discoveryRetry_->start(qMax(10, options.discoveryRetryMs));
        Q_EMIT discoveryUnavailable(reason);
    }
    return true;
}

bool Manager::bindDiscovery() {
    // Exclusive: another process cannot bind the same port and answer in the manager's place.
    return discovery_ &&
           discovery_->bind(options_.bindAddress, options_.discoveryPort, QUdpSocket::DontShareAddress);
}

bool Manager::isDiscoveryBound() const {
    return discovery_ && discovery_->state() == QAbstractSocket::BoundState;
}

// Ends the listening and all links but keeps actions, resources and their values for the next
// start. The server and the discovery socket may be the senders of the signal being handled, so
// they are deleted later, and the null pointers end the loops in acceptConnections and
// answerDiscovery.
void Manager::stop() {
    if (discoveryRetry_) {
        delete discoveryRetry_;
        discoveryRetry_ = nullptr;
    }
    if (server_) {
        server_->close();
        server_->deleteLater();
        server_ = nullptr;
    }
    if (discovery_) {
        discovery_->close();
        discovery_->deleteLater();
        discovery_ = nullptr;
    }
    // Begins again from the first entry each time, because dropConnection erases the entry and its
    // signals may change the map further. The empty reason means that listeners get peerUnpaired
    // without peerDropped.
    while (!connections_.empty()) {
        Connection* connection = connections_.begin()->first;
        if (connection->info.id)
            connection->channel->send({{"t", "bye"}});
        dropConnection(connection, QString());
    }
}

bool Manager::isListening() const {
    return server_ && server_->isListening();
}

quint16 Manager::port() const {
    return server_ ? server_->serverPort() : 0;
}

quint16 Manager::discoveryPort() const {
    return isDiscoveryBound() ? discovery_->localPort() : 0;
}

// Registers a name that peers may request; handlePairedFrame silently ignores requests for others.
void Manager::addAction(const QString& name) {
    actions_.insert(name);
}

// A name already taken keeps its value and owner. An owner of 0 opens the resource to every
// subscriber. resourceOrder_ keeps the order of adding and has to change together with resources_.
bool Manager::addResource(const QString& name, PeerId owner) {
    if (resources_.contains(name))
        return false;
    resources_.insert(name, Resource{QString(), owner, QString()});
    resourceOrder_ << name;
    return true;
}

// Subscriptions to the name stay with the links, so a resource added again under it reaches the
// earlier subscribers without a new "subscribe".
void Manager::removeResource(const QString& name) {
    if (resources_.remove(name))
        resourceOrder_.removeOne(name);
}

bool Manager::hasResource(const QString& name) const {
    return resources_.contains(name);
}

QStringList Manager::resourceNames() const {
    return resourceOrder_;
}

// An unknown name gives an empty string, the same as a resource that has no value yet; hasResource
// tells them apart.
QString Manager::resourceValue(const QString& name) const {
    return resources_.value(name).value;
}

PeerId Manager::resourceOwner(const QString& name) const {
    return resources_.value(name).owner;
}

// Affects later pushes only: the current value is not sent to the new owner. An owner identity,
// when set, takes precedence over this id.
void Manager::setResourceOwner(const QString& name, PeerId owner) {
    auto it = resources_.find(name);
    if (it != resources_.end())
        it->owner = owner;
}

// Ties the resource to an identity instead of one link, so it still finds its owner after a
// reconnect under a new peer id. An empty identifier returns the choice to the owner id.
void Manager::setResourceOwnerIdentity(const QString& name, const QString& identifier) {
    auto it = resources_.find(name);
    if (it != resources_.end())
        it->ownerIdentity = identifier;
}

// May be called from another thread: the call is then queued with copies of both strings, and
// resourceValue shows the new value only after the manager's thread has run it. Setting an equal
// value still pushes it.
void Manager::setResourceValue(const QString& name, const QString& value) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, name, value] { setResourceValue(name, value); }, Qt::QueuedConnection);
        return;
    }
    auto it = resources_.find(name);
    if (it == resources_.end())
        return;
    it->value = value;
    pushValue(name, *it);
}

void Manager::pushValue(const QString& name, const Resource& resource) {
    // Encoded once for every link that receives it.
    const QByteArray message =
        QJsonDocument(QJsonObject{{"t", "resource"}, {"name", name}, {"value", resource.value}})
            .toJson(QJsonDocument::Compact);
    // The receivers are gathered first because sendTo can drop a link, which erases from paired_
    // and byIdentity_ and would break a loop running over them.
    QList<Connection*> targets;
    if (!resource.ownerIdentity.isEmpty()) {
        // Every link of the owning identity (two copies of one program are two links), and no
        // other.
        const auto links = byIdentity_.equal_range(resource.ownerIdentity);
        for (auto it = links.first; it != links.second; ++it) {
            if (it.value()->subscriptions.contains(name))
                targets << it.value();
        }
    } else if (resource.owner) {
        const auto owner = paired_.find(resource.owner);
        if (owner != paired_.end() && owner->second->subscriptions.contains(name))
            targets << owner->second;
    } else {
        for (const auto& [peer, connection] : paired_) {
            if (connection->subscriptions.contains(name))
                targets << connection;
        }
    }
    for (Connection* connection : std::as_const(targets))
        sendTo(connection, message);
}

// Sends a value to one subscribed peer without storing it, so resourceValue and the other
// subscribers do not see it. Neither the existence of the resource nor its owner is checked here.
bool Manager::sendResourceTo(PeerId peer, const QString& name, const QString& value) {
    const auto it = paired_.find(peer);
    if (it == paired_.end() || !it->second->subscriptions.contains(name))
        return false;
    return sendTo(it->second, QJsonDocument(QJsonObject{{"t", "resource"}, {"name", name}, {"value", value}})
                                  .toJson(QJsonDocument::Compact));
}

// Sends one encoded message and charges the growth of the queue to the peer whose frame is being
// handled. On false the link may already have been dropped, so the caller must not go on using the
// pointer.
bool Manager::sendTo(Connection* connection, const QByteArray& message) {
    const qint64 before = connection->channel->pendingBytes();
    if (!connection->channel->sendJson(message))
        return false;
    // The queue was empty, so the stall clock starts now; otherwise the idle time before this
    // message would count as the peer not reading.
    if (before == 0)
        connection->progress.start();
    const qint64 pending = connection->channel->pendingBytes();
    // Bounds the memory one slow reader can take up. The link is gone after the drop, hence the
    // return before any bookkeeping on it.
    if (connection->info.id && pending > kMaxPendingBytes) {
        dropConnection(connection, QStringLiteral("the peer does not read what is sent to it"));
        return false;
    }
    const PeerId sender = current_ ? current_->info.id : 0;
    // Measures what really joined the queue, framing included: 1000 bytes before and 1420 after
    // charge 420 to the sender.
    const qint64 added = qMax<qint64>(0, pending - before);
    if (added > 0) {
        // Consecutive frames of one sender share an entry, which keeps the queue's record short
        // while taken() can still credit bytes in order.
        if (!connection->queued.empty() && connection->queued.back().first == sender)
            connection->queued.back().second += added;
        else
            connection->queued.emplace_back(sender, added);
        connection->queuedBy[sender] += added;
    }
    if (pending > 0 && !flowTimer_->isActive())
        flowTimer_->start();
    // Without a current frame the sender is 0, the manager itself, and nobody is paused. The set
    // keeps a sender from being paused twice; checkFlow lifts the pause.
    if (current_ && connection->queuedBy.value(sender) > kThrottleBytes && !throttled_.contains(current_)) {
        // A sender waits for the readers of what it sent itself, not for what others sent: one
        // slow reader holds back only those who filled its queue.
        throttled_.insert(current_);
        current_->channel->setReadingPaused(true);
    }
    return true;
}

// Runs on each tick of the flow timer. It drops paired links whose queue has not moved for
// kStallMs, then resumes paused senders, in that order, since a dropped link no longer holds its
// senders back.
void Manager::checkFlow() {
    QList<Connection*> stalled;
    qint64 longest = 0;
    for (const auto& [connection, owned] : connections_) {
        const qint64 pending = connection->channel->pendingBytes();
        if (pending > 0 && connection->info.id && connection->progress.isValid() &&
            connection->progress.elapsed() > kStallMs)
            stalled << connection;
        else
            longest = qMax(longest, pending);
    }
    for (Connection* connection : std::as_const(stalled))
        dropConnection(connection, QStringLiteral("the peer does not read what is sent to it"));
    // A sender reads again once what it sent is short in every queue.
    const QSet<Connection*> waiting = throttled_;
    for (Connection* sender : waiting) {
        if (!connections_.count(sender)) {
            throttled_.remove(sender);
            continue;
        }
        const PeerId id = sender->info.id;
        // A link that holds nothing from this sender gives 0 and so does not stand in the way.
        const bool shortEverywhere =
            std::all_of(connections_.begin(), connections_.end(),
                        [id](const auto& entry) { return entry.first->queuedBy.value(id) <= kResumeBytes; });
        if (shortEverywhere) {
            throttled_.remove(sender);
            sender->channel->setReadingPaused(false);
        }
    }
    // The timer has to run while a sender is paused, even with empty queues, because nothing else
    // resumes it. sendTo starts it again when needed.
    if (longest == 0 && throttled_.isEmpty())
        flowTimer_->stop();
}

QList<PeerId> Manager::pairedPeers() const {
    QList<PeerId> peers;
    for (const auto& entry : paired_)
        peers << entry.first;
    return peers;
}

bool Manager::isPaired(PeerId peer) const {
    return paired_.count(peer) != 0;
}

PeerInfo Manager::peerInfo(PeerId peer) const {
    const auto it = paired_.find(peer);
    return it == paired_.end() ? PeerInfo() : it->second->info;
}

// A budget of tokens per source address: it starts full at kDiscoveryBurst, regains
// kDiscoveryAnswersPerSecond each second up to that cap, and each answer costs one token.
// Fractions are kept, so frequent requests still add up the time between them.
bool Manager::discoveryAllowed(const QHostAddress& source) {
    if (!clock_.isValid())
        clock_.start();
    const qint64 now = clock_.elapsed();
    if (discoveryBudgets_.size() >= 4096) {
        // Forget the sources whose budget is full again; they are no different from new ones.
        for (auto it = discoveryBudgets_.begin(); it != discoveryBudgets_.end();) {
            // The time an empty budget needs to fill. With a burst of 10 and 5 answers a second,
            // say, that is 2000 ms.
            if (now - it->lastMs > 1000 * kDiscoveryBurst / kDiscoveryAnswersPerSecond)
                it = discoveryBudgets_.erase(it);
            else
                ++it;
        }
        // With 4096 sources still recovering, everyone is refused, known sources included, so that
        // a flood of forged addresses cannot grow the table.
        if (discoveryBudgets_.size() >= 4096)
            return false;
    }
    auto it = discoveryBudgets_.find(source);
    if (it == discoveryBudgets_.end())
        it = discoveryBudgets_.insert(source, Budget{double(kDiscoveryBurst), now});
    it->tokens =
        qMin(double(kDiscoveryBurst), it->tokens + (now - it->lastMs) * kDiscoveryAnswersPerSecond / 1000.0);
    it->lastMs = now;
    if (it->tokens < 1)
        return false;
    it->tokens -= 1;
    return true;
}

void Manager::answerDiscovery() {
    while (discovery_ && discovery_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = discovery_->receiveDatagram(kMaxDiscoveryDatagram);
        const QJsonDocument document = QJsonDocument::fromJson(datagram.data());
        if (!document.isObject())
            continue;
        const QJsonObject request = document.object();
        const QByteArray nonce = base64(request, "nonce");
        // The nonce is echoed in the answer so that the requester can match the two; its bounds
        // also limit how much of the answer the requester controls.
        if (field(request, "t") != QLatin1String("discover") || nonce.size() < 16 || nonce.size() > 64)
            continue;
        const QByteArray answer = QJsonDocument(QJsonObject{{"t", "manager"},
                                                            {"v", kProtocolVersion},
                                                            {"request", toBase64(nonce)},
                                                            {"id", identity_.identifier},
                                                            {"name", name_},
                                                            {"port", int(port())}})
                                      .toJson(QJsonDocument::Compact);
        // The size is compared first, so a request too short for its answer costs no token. A
        // name_ that pushes the answer beyond the request's size leaves that request unanswered.
        if (answer.size() > datagram.data().size() || !discoveryAllowed(datagram.senderAddress()))
            continue;
        discovery_->writeDatagram(answer, datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

void Manager::acceptConnections() {
    while (server_ && server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        const QHostAddress address = socket->peerAddress();
        int& fromAddress = perAddress_[address];
        // Links still pairing count towards both limits, so unpaired connections cannot exceed
        // them either.
        if (int(connections_.size()) >= maxConnections_ || fromAddress >= options_.maxConnectionsPerAddress) {
            // Looking up the address created an entry of 0; it is removed so that refused
            // addresses do not pile up.
            if (fromAddress == 0)
                perAddress_.remove(address);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++fromAddress;
        auto owned = std::make_unique<Connection>();
        Connection* connection = owned.get();
        connection->info.address = address;
        connection->channel = new Channel(socket, Channel::Side::Manager, this);
        connection->channel->setFrameTimeout(options_.frameTimeoutMs);
        connection->nonce = randomBytes(kNonceBytes);
        connection->keys = newExchangeKeys();
        connection->pairingTimer = new QTimer(connection->channel);
        connection->pairingTimer->setSingleShot(true);
        // Stored before any signal is connected or frame sent, because dropConnection ignores a
        // pointer it does not find here.
        connections_.emplace(connection, std::move(owned));

        connect(connection->channel, &Channel::received, this,
                [this, connection](const QJsonObject& message) { handleFrame(connection, message); });
        connect(socket, &QTcpSocket::bytesWritten, this, [connection](qint64 bytes) {
            connection->progress.start();
            connection->taken(bytes);
        });
        connect(connection->channel, &Channel::closed, this,
                [this, connection](const QString& reason) { dropConnection(connection, reason); });
        connect(connection->pairingTimer, &QTimer::timeout, this,
                [this, connection] { dropConnection(connection, QStringLiteral("pairing timed out")); });
        // One limit for the whole pairing, not per frame; it stops only when the peer is paired.
        connection->pairingTimer->start(options_.pairingTimeoutMs);
        connection->channel->send({{"t", "challenge"},
                                   {"v", kProtocolVersion},
                                   {"manager", identity_.identifier},
                                   {"nonce", toBase64(connection->nonce)},
                                   {"kx", toBase64(connection->keys.publicKey)}});
    }
}

// Routes a frame by the state of its link: refused links are ignored, those without an id are
// still pairing, and the others are handled with current_ set, so that sendTo knows whom to
// charge.
void Manager::handleFrame(Connection* connection, const QJsonObject& message) {
    if (connection->refused)
        return;
    if (!connection->info.id)
        return handlePairing(connection, message);
    // What this frame makes the manager send is counted against its sender.
    Connection* const previous = std::exchange(current_, connection);
    handlePairedFrame(connection, message);
    // A slot may have run another frame or dropped links meanwhile. The previous link is restored
    // only if it still exists; otherwise current_ would point to freed memory.
    if (connections_.count(previous) || !previous)
        current_ = previous;
    else
        current_ = nullptr;
}

// The signals' slots may drop this very link, so nothing touches the connection after an emit.
// Subscribing accepts any name, even one not added yet, and does not send the present value.
// Unknown kinds are ignored.
void Manager::handlePairedFrame(Connection* connection, const QJsonObject& message) {
    const QString kind = field(message, "t");
    const PeerId peer = connection->info.id;
    if (kind == QLatin1String("string")) {
        Q_EMIT stringReceived(peer, field(message, "hint"), field(message, "value"));
    } else if (kind == QLatin1String("action")) {
        const QString name = field(message, "name");
        if (actions_.contains(name))
            Q_EMIT actionRequested(peer, name);
    } else if (kind == QLatin1String("subscribe")) {
        connection->subscriptions.insert(field(message, "resource"));
    } else if (kind == QLatin1String("unsubscribe")) {
        connection->subscriptions.remove(field(message, "resource"));
    } else if (kind == QLatin1String("bye")) {
        connection->channel->close();
    }
}

// Handles the two frames a profile sends while pairing. "hello" fixes the transcript and gets the
// manager's signature; "pair" must then prove the password and the identity over that same
// transcript. Any other kind or order ends the link.
void Manager::handlePairing(Connection* connection, const QJsonObject& message) {
    const QString kind = field(message, "t");
    if (connection->transcript.isEmpty()) {
        // The profile's "hello": the manager proves its identity (nothing keyed by the password
        // yet).
        const QString profileId = field(message, "profile");
        const QByteArray profileNonce = base64(message, "nonce");
        const QByteArray profileKey = base64(message, "kx");
        const QByteArray secret = exchangeSecret(connection->keys, profileKey);
        if (kind != QLatin1String("hello") || profileId.isEmpty() || profileNonce.size() != kNonceBytes ||
            secret.isEmpty()) {
            // Copied because fail() leads to dropConnection, which frees the connection before the
            // signal is emitted. A "hello" with an empty identifier or a nonce of the wrong size
            // is also reported as a malformed key.
            const QHostAddress address = connection->info.address;
            const QString reason = kind == QLatin1String("hello")
                                       ? QStringLiteral("malformed exchange key")
                                       : QStringLiteral("unexpected frame before pairing");
            connection->channel->fail(reason);
            Q_EMIT pairingRefused(address, reason);
            return;
        }
        connection->transcript = pairingTranscript(connection->nonce, profileNonce, identity_.identifier,
                                                   profileId, connection->keys.publicKey, profileKey);
        connection->proofs = pairingProofs(password_, connection->transcript, secret);
        connection->info.identifier = profileId;
        connection->info.text = field(message, "text");
        // The exchange keys have served their one purpose; the secret key is not kept for the life
        // of the link.
        connection->keys = {};
        connection->channel->send(
            {{"t", "proven"},
             {"signature",
              toBase64(signIdentity(identity_, identityStatement('M', connection->transcript)))}});
        return;
    }
    if (kind != QLatin1String("pair")) {
        const QHostAddress address = connection->info.address;
        connection->channel->fail(QStringLiteral("unexpected frame before pairing"));
        Q_EMIT pairingRefused(address, QStringLiteral("unexpected frame before pairing"));
        return;
    }
    const QString profileId = connection->info.identifier;
    const QByteArray transcript = connection->transcript;
    // Copies, since the connection's own are cleared below before the manager's proof and the
    // session key are used.
    const PairingProofs proofs = connection->proofs;
    QString refusal;
    if (!equalConstantTime(base64(message, "proof"), proofs.profileProof))
        refusal = QStringLiteral("wrong password");
    else if (!verifyIdentity(profileId, identityStatement('P', transcript), base64(message, "signature")))
        refusal = QStringLiteral("identity not proven");
    if (!refusal.isEmpty()) {
        const QHostAddress address = connection->info.address;
        // Set before sending, so that frames still arriving cannot try another proof. The pairing
        // timer keeps running and drops the link if the close does not complete.
        connection->refused = true;
        connection->channel->send({{"t", "refused"}});
        connection->channel->close();
        Q_EMIT pairingRefused(address, refusal);
        return;
    }
    connection->pairingTimer->stop();
    connection->info.id = nextPeer_++;
    connection->transcript.clear();
    connection->proofs = {};
    // Must go out before the key is set: this frame carries the manager's proof unsealed, and the
    // frames after it are sealed.
    connection->channel->send(
        {{"t", "paired"},
         {"proof", toBase64(proofs.managerProof)},
         {"profile", QJsonObject{{"id", identity_.identifier}, {"text", profileText_}}}});
    connection->channel->setSessionKey(proofs.sessionKey);
    // Lowers the limit for keyed frames from the channel's default of 1 MiB to 256 KiB, as
    // profiles send only small messages.
    connection->channel->setMaxFrame(kMaxProfileFrame);
    // Another link of the same identity stays: two copies of one program are two links (a stale
    // one ends by itself when its connection is found dead).
    paired_.emplace(connection->info.id, connection);
    byIdentity_.insert(profileId, connection);
    // Emitted last, when the link is keyed and in both maps, so that a slot can already look the
    // peer up.
    Q_EMIT peerPaired(connection->info.id);
}

// The common end of a link, whatever caused it. A second call for the same link, from a nested
// signal for instance, finds nothing in connections_ and returns.
void Manager::dropConnection(Connection* connection, const QString& reason) {
    const auto it = connections_.find(connection);
    if (it == connections_.end())
        return;
    // Holds the connection until this function returns, while the erased entry already makes it
    // unknown to nested calls.
    std::unique_ptr<Connection> owned = std::move(it->second);
    connections_.erase(it);
    const auto counted = perAddress_.find(connection->info.address);
    // Undoes the count made on accepting; without it an address would use up its limit for good.
    if (counted != perAddress_.end() && --*counted <= 0)
        perAddress_.erase(counted);
    const PeerId peer = connection->info.id;
    if (peer) {
        paired_.erase(peer);
        // Removes just this pair, so other links of the same identity stay reachable.
        byIdentity_.remove(connection->info.identifier, connection);
    }
    throttled_.remove(connection);
    if (current_ == connection)
        current_ = nullptr;
    delete connection->pairingTimer;
    // The channel may outlive the connection while it sends what is pending, and the bytesWritten
    // handler would then write into the freed connection.
    connection->channel->socket()->disconnect(this);
    // The channel may be the sender of the signal that brought us here.
    connection->channel->closeAndDelete();
    // Links that never paired end without these signals. The id was copied earlier, and the maps
    // no longer hold the peer when the slots run.
    if (peer) {
        if (!reason.isEmpty())
            Q_EMIT peerDropped(peer, reason);
        Q_EMIT peerUnpaired(peer);
    }
}

} // namespace events
