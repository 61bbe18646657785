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
#include <QUuid>

namespace events {

using namespace wire;

struct Manager::Connection {
    Channel* channel = nullptr;
    QTimer* pairingTimer = nullptr;
    QByteArray nonce;
    PeerInfo info; // id stays 0 until paired
    bool refused = false;
    QSet<QString> subscriptions;
};

Manager::Manager(QObject* parent)
    : QObject(parent), identifier_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

Manager::~Manager() {
    // Whoever listens may be half destroyed already.
    blockSignals(true);
    stop();
}

bool Manager::start(const Options& options, QString* error) {
    stop();
    options_ = options;
    server_ = new QTcpServer(this);
    discovery_ = new QUdpSocket(this);
    if (!server_->listen(options.bindAddress, options.port)) {
        if (error)
            *error = server_->errorString();
        stop();
        return false;
    }
    if (!discovery_->bind(options.bindAddress, options.discoveryPort, QUdpSocket::ShareAddress)) {
        if (error)
            *error = discovery_->errorString();
        stop();
        return false;
    }
    connect(server_, &QTcpServer::newConnection, this, &Manager::acceptConnections);
    connect(discovery_, &QUdpSocket::readyRead, this, &Manager::answerDiscovery);
    return true;
}

void Manager::stop() {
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
    return discovery_ ? discovery_->localPort() : 0;
}

void Manager::addAction(const QString& name) {
    actions_.insert(name);
}

bool Manager::addResource(const QString& name, PeerId owner) {
    if (resources_.contains(name))
        return false;
    resources_.insert(name, Resource{QString(), owner});
    resourceOrder_ << name;
    return true;
}

bool Manager::hasResource(const QString& name) const {
    return resources_.contains(name);
}

QStringList Manager::resourceNames() const {
    return resourceOrder_;
}

QString Manager::resourceValue(const QString& name) const {
    return resources_.value(name).value;
}

PeerId Manager::resourceOwner(const QString& name) const {
    return resources_.value(name).owner;
}

void Manager::setResourceOwner(const QString& name, PeerId owner) {
    auto it = resources_.find(name);
    if (it != resources_.end())
        it->owner = owner;
}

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
    const QJsonObject message{{"t", "resource"}, {"name", name}, {"value", resource.value}};
    QList<Connection*> targets;
    for (const auto& [peer, connection] : paired_) {
        if (resource.owner && resource.owner != peer)
            continue;
        if (connection->subscriptions.contains(name))
            targets << connection;
    }
    for (Connection* connection : std::as_const(targets))
        sendTo(connection, message);
}

bool Manager::sendTo(Connection* connection, const QJsonObject& message) {
    if (!connection->channel->send(message))
        return false;
    if (connection->info.id && connection->channel->pendingBytes() > kMaxPendingBytes) {
        dropConnection(connection, QStringLiteral("the peer does not read what is sent to it"));
        return false;
    }
    return true;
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

void Manager::answerDiscovery() {
    while (discovery_ && discovery_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = discovery_->receiveDatagram(kMaxDiscoveryDatagram);
        const QJsonDocument document = QJsonDocument::fromJson(datagram.data());
        if (!document.isObject())
            continue;
        const QJsonObject request = document.object();
        const QByteArray nonce = base64(request, "nonce");
        if (field(request, "t") != QLatin1String("discover") || nonce.size() < 16 || nonce.size() > 64)
            continue;
        const QJsonObject answer{{"t", "manager"},
                                 {"v", kProtocolVersion},
                                 {"request", toBase64(nonce)},
                                 {"id", identifier_},
                                 {"name", name_},
                                 {"port", int(port())},
                                 {"tag", toBase64(textTag(text_, nonce, identifier_, port()))}};
        discovery_->writeDatagram(QJsonDocument(answer).toJson(QJsonDocument::Compact),
                                  datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

void Manager::acceptConnections() {
    while (server_ && server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        auto owned = std::make_unique<Connection>();
        Connection* connection = owned.get();
        connection->info.address = socket->peerAddress();
        connection->channel = new Channel(socket, Channel::Side::Manager, this);
        connection->nonce = randomBytes(kNonceBytes);
        connection->pairingTimer = new QTimer(connection->channel);
        connection->pairingTimer->setSingleShot(true);
        connections_.emplace(connection, std::move(owned));

        connect(connection->channel, &Channel::received, this,
                [this, connection](const QJsonObject& message) { handleFrame(connection, message); });
        connect(connection->channel, &Channel::closed, this,
                [this, connection](const QString& reason) { dropConnection(connection, reason); });
        connect(connection->pairingTimer, &QTimer::timeout, this,
                [this, connection] { dropConnection(connection, QStringLiteral("pairing timed out")); });
        connection->pairingTimer->start(options_.pairingTimeoutMs);
        connection->channel->send({{"t", "challenge"},
                                   {"v", kProtocolVersion},
                                   {"manager", identifier_},
                                   {"nonce", toBase64(connection->nonce)}});
    }
}

void Manager::handleFrame(Connection* connection, const QJsonObject& message) {
    if (connection->refused)
        return;
    if (!connection->info.id)
        return handlePairing(connection, message);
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

void Manager::handlePairing(Connection* connection, const QJsonObject& message) {
    const QString profileId = field(message, "profile");
    const QByteArray profileNonce = base64(message, "nonce");
    if (field(message, "t") != QLatin1String("pair") || profileId.isEmpty() ||
        profileNonce.size() != kNonceBytes) {
        const QHostAddress address = connection->info.address;
        connection->channel->fail(QStringLiteral("unexpected frame before pairing"));
        Q_EMIT pairingRefused(address, QStringLiteral("unexpected frame before pairing"));
        return;
    }
    const PairingProofs proofs =
        pairingProofs(password_, connection->nonce, profileNonce, identifier_, profileId);
    QString refusal;
    if (!equalConstantTime(base64(message, "proof"), proofs.profileProof))
        refusal = QStringLiteral("wrong password");
    else if (!verifyIdentity(profileId,
                             identityTranscript(connection->nonce, profileNonce, identifier_, profileId),
                             base64(message, "signature")))
        refusal = QStringLiteral("identity not proven");
    if (!refusal.isEmpty()) {
        const QHostAddress address = connection->info.address;
        connection->refused = true;
        connection->channel->send({{"t", "refused"}});
        connection->channel->close();
        Q_EMIT pairingRefused(address, refusal);
        return;
    }
    connection->pairingTimer->stop();
    connection->info.id = nextPeer_++;
    connection->info.identifier = profileId;
    connection->info.text = field(message, "text");
    connection->channel->send({{"t", "paired"},
                               {"proof", toBase64(proofs.managerProof)},
                               {"profile", QJsonObject{{"id", identifier_}, {"text", profileText_}}}});
    connection->channel->setSessionKey(proofs.sessionKey);
    connection->channel->setMaxFrame(kMaxProfileFrame);
    // The same profile pairing again (it proved its key): its old link is stale, and it may not
    // have noticed yet.
    for (const auto& [peer, other] : paired_) {
        if (other->info.identifier == profileId) {
            dropConnection(other, QStringLiteral("replaced by a new link of the same profile"));
            break;
        }
    }
    paired_.emplace(connection->info.id, connection);
    Q_EMIT peerPaired(connection->info.id);
}

void Manager::dropConnection(Connection* connection, const QString& reason) {
    const auto it = connections_.find(connection);
    if (it == connections_.end())
        return;
    std::unique_ptr<Connection> owned = std::move(it->second);
    connections_.erase(it);
    const PeerId peer = connection->info.id;
    if (peer)
        paired_.erase(peer);
    delete connection->pairingTimer;
    // The channel may be the sender of the signal that brought us here.
    connection->channel->closeAndDelete();
    if (peer) {
        if (!reason.isEmpty())
            Q_EMIT peerDropped(peer, reason);
        Q_EMIT peerUnpaired(peer);
    }
}

} // namespace events
