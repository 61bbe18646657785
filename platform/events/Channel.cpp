/*
 * Carries JSON objects over a TCP connection as frames with a 4-byte big-endian length, and
 * provides the cryptography with which two sides pair. The pairing functions bind nonces,
 * identities and exchange keys into one transcript, from which proofs, signatures and a session
 * key are derived. A Channel starts in the clear; after setSessionKey() its frames are sealed with
 * ChaCha20-Poly1305 and numbered per direction. Incoming bytes pass through fill() and
 * readFrames() to the received signal, and finish() reports the end once through closed.
 */
#include "platform/events/Channel.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <sodium.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace events {

namespace {

constexpr int kTagBytes = crypto_aead_chacha20poly1305_ietf_ABYTES;
// Stops the build if the tag size declared for users of the header ever differs from libsodium's.
static_assert(kTagBytes == kFrameTagBytes);

QByteArray bigEndian64(quint64 value) {
    QByteArray bytes(8, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A peer that vanished (power loss, cable) is noticed within about a minute instead of hours.
void keepAlive(QTcpSocket* socket) {
    // The descriptor is -1 until the socket is connected, hence the call both in the constructor
    // and on the connected signal.
    const int descriptor = int(socket->socketDescriptor());
    if (descriptor < 0)
        return;
    // After 30 seconds of silence, three probes go out 10 seconds apart: 30 + 3 × 10 = 60 seconds
    // until the connection is given up.
    const int on = 1, idle = 30, interval = 10, count = 3;
    ::setsockopt(descriptor, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// Each side numbers its own frames from 0; the side letter keeps the two directions' nonces apart.
QByteArray frameNonce(char side, quint64 sequence) {
    // Of the 12 bytes, byte 0 is the side, bytes 1 to 3 stay zero and bytes 4 to 11 hold the
    // sequence number. A nonce must not repeat under one key, so the numbering may restart only
    // with a new key.
    QByteArray nonce(crypto_aead_chacha20poly1305_ietf_NPUBBYTES, '\0');
    nonce[0] = side;
    nonce.replace(nonce.size() - 8, 8, bigEndian64(sequence));
    return nonce;
}

} // namespace

QByteArray randomBytes(int n) {
    QByteArray bytes;
    bytes.reserve(n);
    while (bytes.size() < n) {
        const quint32 word = QRandomGenerator::system()->generate();
        // The last word may be used in part: 10 bytes are made of 4 + 4 + 2.
        bytes.append(reinterpret_cast<const char*>(&word), qMin<qsizetype>(4, n - bytes.size()));
    }
    return bytes;
}

// Each part is preceded by its length, so that {"ab", "c"} and {"a", "bc"} give different digests
// although their bytes run together the same way.
QByteArray keyedDigest(const QByteArray& key, std::initializer_list<QByteArray> parts) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
    for (const QByteArray& part : parts) {
        char length[4];
        qToBigEndian(quint32(part.size()), length);
        mac.addData(length, 4);
        mac.addData(part);
    }
    return mac.result();
}

// The loop goes through all bytes even after a mismatch, so the time taken does not tell where the
// first difference lies. Two empty arrays are equal, which callers have to rule out themselves.
bool equalConstantTime(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

QByteArray newIdentitySeed() {
    return randomBytes(kIdentitySeedBytes);
}

// The same seed gives the same key pair, so storing the seed is enough to keep an identity. The
// identifier is the public key in Base64; a seed of the wrong size gives an empty Identity.
Identity identityFromSeed(const QByteArray& seed) {
    if (seed.size() != kIdentitySeedBytes || sodium_init() < 0)
        return {};
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    QByteArray secretKey(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized);
    crypto_sign_seed_keypair(publicKey, reinterpret_cast<unsigned char*>(secretKey.data()),
                             reinterpret_cast<const unsigned char*>(seed.constData()));
    const QByteArray key(reinterpret_cast<const char*>(publicKey), sizeof publicKey);
    return {QString::fromLatin1(key.toBase64()), secretKey};
}

QByteArray signIdentity(const Identity& identity, const QByteArray& statement) {
    if (identity.secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return {};
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(statement.constData()),
                         quint64(statement.size()),
                         reinterpret_cast<const unsigned char*>(identity.secretKey.constData()));
    return signature;
}

bool verifyIdentity(const QString& identifier, const QByteArray& statement, const QByteArray& signature) {
    const QByteArray key = QByteArray::fromBase64(identifier.toLatin1());
    // fromBase64() skips characters it does not know, so several spellings could decode to one
    // key. Encoding the key again and comparing accepts just the canonical spelling, and one key
    // cannot appear under two identifiers.
    if (key.size() != crypto_sign_PUBLICKEYBYTES || QString::fromLatin1(key.toBase64()) != identifier ||
        signature.size() != crypto_sign_BYTES || sodium_init() < 0)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(statement.constData()),
                                       quint64(statement.size()),
                                       reinterpret_cast<const unsigned char*>(key.constData())) == 0;
}

ExchangeKeys newExchangeKeys() {
    // Empty keys are enough to signal failure: exchangeSecret() refuses them by their size.
    if (sodium_init() < 0)
        return {};
    ExchangeKeys keys{QByteArray(crypto_scalarmult_BYTES, Qt::Uninitialized),
                      randomBytes(crypto_scalarmult_SCALARBYTES)};
    crypto_scalarmult_base(reinterpret_cast<unsigned char*>(keys.publicKey.data()),
                           reinterpret_cast<const unsigned char*>(keys.secretKey.constData()));
    return keys;
}

QByteArray exchangeSecret(const ExchangeKeys& own, const QByteArray& peerPublicKey) {
    if (own.secretKey.size() != crypto_scalarmult_SCALARBYTES ||
        peerPublicKey.size() != crypto_scalarmult_BYTES || sodium_init() < 0)
        return {};
    QByteArray secret(crypto_scalarmult_BYTES, Qt::Uninitialized);
    // Refuses keys of low order (the result would be all zeros).
    if (crypto_scalarmult(reinterpret_cast<unsigned char*>(secret.data()),
                          reinterpret_cast<const unsigned char*>(own.secretKey.constData()),
                          reinterpret_cast<const unsigned char*>(peerPublicKey.constData())) != 0)
        return {};
    return secret;
}

// Both sides must pass the same values in the same order, or their proofs and signatures will not
// match. The length before each part keeps the borders between fields unambiguous.
QByteArray pairingTranscript(const QByteArray& managerNonce, const QByteArray& profileNonce,
                             const QString& managerId, const QString& profileId, const QByteArray& managerKey,
                             const QByteArray& profileKey) {
    QByteArray transcript("events/pairing-v2");
    for (const QByteArray& part :
         {managerNonce, profileNonce, managerId.toUtf8(), profileId.toUtf8(), managerKey, profileKey}) {
        char length[4];
        qToBigEndian(quint32(part.size()), length);
        transcript.append(length, 4).append(part);
    }
    return transcript;
}

// The side letter is part of what is signed, so one side's signature over a transcript cannot be
// presented as the other's.
QByteArray identityStatement(char side, const QByteArray& transcript) {
    return QByteArray("events/identity/") + side + transcript;
}

// The two proofs are keyed with the password and differ by label, so one cannot be echoed back as
// the other. The session key is keyed with the exchange secret and also covers the password, so
// knowing the password alone does not yield it. Its 32 bytes fit the frame cipher.
PairingProofs pairingProofs(const QString& password, const QByteArray& transcript,
                            const QByteArray& exchangeSecret) {
    const QByteArray key = password.toUtf8();
    return {keyedDigest(key, {"events/profile-proof", transcript}),
            keyedDigest(key, {"events/manager-proof", transcript}),
            keyedDigest(exchangeSecret, {"events/session-key", key, transcript})};
}

// The profile's half of the pairing: it makes its own nonce and exchange key, derives the proofs
// and prepares two messages, "hello" and "pair". `identity` is the one announced and bound into
// the transcript, while `signer` makes the signature. The proofs stay in the answer for checking
// the manager's replies.
PairingAnswer answerChallenge(const QJsonObject& challenge, const QString& password, const Identity& identity,
                              const Identity& signer, const QString& text) {
    const QByteArray managerNonce = wire::base64(challenge, "nonce");
    const QByteArray managerKey = wire::base64(challenge, "kx");
    const QString managerId = wire::field(challenge, "manager");
    const ExchangeKeys own = newExchangeKeys();
    const QByteArray secret = exchangeSecret(own, managerKey);
    // An exchange key that is missing, of the wrong size or of low order shows up here as an empty
    // secret. The empty answer returned then makes managerSigned() and managerProven() false.
    if (managerNonce.size() != kNonceBytes || secret.isEmpty() || managerId.isEmpty())
        return {};
    const QByteArray nonce = randomBytes(kNonceBytes);
    PairingAnswer answer;
    answer.transcript =
        pairingTranscript(managerNonce, nonce, managerId, identity.identifier, managerKey, own.publicKey);
    answer.proofs = pairingProofs(password, answer.transcript, secret);
    answer.hello = {{"t", "hello"},
                    {"profile", identity.identifier},
                    {"text", text},
                    {"nonce", wire::toBase64(nonce)},
                    {"kx", wire::toBase64(own.publicKey)}};
    answer.message = {
        {"t", "pair"},
        {"proof", wire::toBase64(answer.proofs.profileProof)},
        {"signature", wire::toBase64(signIdentity(signer, identityStatement('P', answer.transcript)))}};
    return answer;
}

bool managerSigned(const QJsonObject& proven, const QString& managerId, const PairingAnswer& answer) {
    return !answer.transcript.isEmpty() &&
           verifyIdentity(managerId, identityStatement('M', answer.transcript),
                          wire::base64(proven, "signature"));
}

bool managerProven(const QJsonObject& paired, const PairingAnswer& answer) {
    // Without the transcript check, an empty answer compared with an empty proof would count as
    // proven, since two empty arrays are equal.
    return !answer.transcript.isEmpty() &&
           equalConstantTime(wire::base64(paired, "proof"), answer.proofs.managerProof);
}

Channel::Channel(QTcpSocket* socket, Side side, QObject* parent)
    : QObject(parent), socket_(socket), side_(side) {
    // The channel owns the socket from here on and destroys it as its child.
    socket_->setParent(this);
    // Qt stops reading from the connection while this much waits unread; the peer then waits too.
    socket_->setReadBufferSize(kMaxFrame + 4 + kTagBytes);
    frameTimer_ = new QTimer(this);
    frameTimer_->setSingleShot(true);
    frameTimer_->setInterval(kDefaultFrameTimeoutMs);
    connect(frameTimer_, &QTimer::timeout, this, [this] {
        // Bytes that came while this thread was busy are the peer's progress, not its silence.
        if (socket_->bytesAvailable() > 0) {
            // The time-out begins anew and a read is queued, so the channel fails only if the
            // timer runs out with nothing left unread in the socket.
            frameTimer_->start();
            QMetaObject::invokeMethod(this, &Channel::readFrames, Qt::QueuedConnection);
            return;
        }
        fail(QStringLiteral("frame not finished in time"));
    });
    // A socket handed over already connected will not emit connected again.
    if (socket_->state() == QAbstractSocket::ConnectedState)
        keepAlive(socket_);
    connect(socket_, &QTcpSocket::connected, this, [this] { keepAlive(socket_); });
    connect(socket_, &QTcpSocket::readyRead, this, &Channel::readFrames);
    connect(socket_, &QTcpSocket::disconnected, this,
            [this] { finish(QStringLiteral("connection closed")); });
    // When the peer closes, Qt reports an error and then the disconnection. Both give the same
    // reason, and finish() acts on the first alone.
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            finish(QStringLiteral("connection closed"));
        else
            fail(socket_->errorString());
    });
}

Channel::~Channel() {
    // No signals towards an owner that is going away with us.
    open_ = false;
    // Comes before abort(), which emits disconnected at once and would otherwise call into a
    // channel being destroyed.
    socket_->disconnect(this);
    socket_->abort();
}

namespace {

// An empty result means failure, as a good frame has at least its 4 length bytes. The length
// counts what follows it, including the tag: 7 bytes of JSON make a frame of 4 + 7 = 11 bytes in
// the clear, and one of 4 + 23 = 27 bytes when sealed.
QByteArray encodeJsonFrame(const QByteArray& json, const QByteArray& key, Channel::Side side,
                           quint64 sequence) {
    if (key.isEmpty()) {
        QByteArray frame(4, Qt::Uninitialized);
        qToBigEndian(quint32(json.size()), frame.data());
        return frame + json;
    }
    if (key.size() != crypto_aead_chacha20poly1305_ietf_KEYBYTES || sodium_init() < 0)
        return {};
    QByteArray frame(4 + json.size() + kTagBytes, Qt::Uninitialized);
    qToBigEndian(quint32(json.size() + kTagBytes), frame.data());
    const QByteArray nonce = frameNonce(char(side), sequence);
    unsigned long long written = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(frame.data() + 4), &written,
                                              reinterpret_cast<const unsigned char*>(json.constData()),
                                              quint64(json.size()), nullptr, 0, nullptr,
                                              reinterpret_cast<const unsigned char*>(nonce.constData()),
                                              reinterpret_cast<const unsigned char*>(key.constData()));
    return frame;
}

} // namespace

QByteArray encodeFrame(const QJsonObject& message, const QByteArray& key, Channel::Side side,
                       quint64 sequence) {
    return encodeJsonFrame(QJsonDocument(message).toJson(QJsonDocument::Compact), key, side, sequence);
}

// Takes the frame without its length. `side` is the sender's side, and `sequence` must equal the
// sender's count, so a repeated, dropped or reordered frame fails its tag. With an empty key the
// payload is returned unchanged.
std::optional<QByteArray> decodeFramePayload(const QByteArray& payload, const QByteArray& key,
                                             Channel::Side side, quint64 sequence) {
    if (key.isEmpty())
        return payload;
    if (payload.size() < kTagBytes || key.size() != crypto_aead_chacha20poly1305_ietf_KEYBYTES ||
        sodium_init() < 0)
        return std::nullopt;
    QByteArray json(payload.size() - kTagBytes, Qt::Uninitialized);
    const QByteArray nonce = frameNonce(char(side), sequence);
    unsigned long long read = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(json.data()), &read, nullptr,
            reinterpret_cast<const unsigned char*>(payload.constData()), quint64(payload.size()), nullptr, 0,
            reinterpret_cast<const unsigned char*>(nonce.constData()),
            reinterpret_cast<const unsigned char*>(key.constData())) != 0)
        return std::nullopt;
    return json;
}

bool Channel::send(const QJsonObject& message) {
    return sendJson(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

bool Channel::sendJson(const QByteArray& json) {
    // The limit applies to the JSON alone, without length and tag. True means that the frame was
    // handed to the socket, not that the peer has it.
    if (!open_ || json.size() > maxSendFrame_)
        return false;
    const QByteArray frame = encodeJsonFrame(json, key_, side_, key_.isEmpty() ? 0 : sendSequence_);
    if (frame.isEmpty())
        return false;
    socket_->write(frame);
    // Counted only once a sealed frame is handed over; a refused message uses up no number, which
    // would put the peer's count out of step.
    if (!key_.isEmpty())
        ++sendSequence_;
    return true;
}

qint64 Channel::pendingBytes() const {
    return socket_->bytesToWrite();
}

void Channel::setFrameTimeout(int ms) {
    frameTimer_->setInterval(ms);
    // Zero turns the time-out off. A timer already running has to be stopped as well, since with
    // an interval of zero it would fire at once.
    if (ms <= 0)
        frameTimer_->stop();
}

void Channel::setReadingPaused(bool paused) {
    if (paused_ == paused)
        return;
    paused_ = paused;
    if (paused) {
        // The peer is not the one that stopped: its frame waits in the buffer, not on the wire.
        frameTimer_->stop();
    } else if (!continuationPending_) {
        // Reading resumes in a later turn of the event loop, so no frame is delivered from inside
        // this call. If a continuation is already queued, that one serves.
        continuationPending_ = true;
        QMetaObject::invokeMethod(this, &Channel::continueReading, Qt::QueuedConnection);
    }
}

// Applies from the next frame in each direction, so both sides must switch at the same point. It
// may be called while a frame is being delivered, because readFrames() looks at key_ afresh for
// each one. Each call needs a new key, since both counts restart at 0.
void Channel::setSessionKey(const QByteArray& key) {
    key_ = key;
    sendSequence_ = 0;
    receiveSequence_ = 0;
}

void Channel::close() {
    if (!open_)
        return;
    socket_->disconnectFromHost(); // writes what is pending first; `disconnected` ends the channel
    // A socket that was not connected emits no disconnected signal, so the channel is ended here.
    if (socket_->state() == QAbstractSocket::UnconnectedState)
        finish(QStringLiteral("closed"));
}

void Channel::fail(const QString& reason) {
    if (!open_)
        return;
    // The reason first: aborting the socket signals a plain disconnection.
    QPointer<Channel> alive(this);
    finish(reason);
    if (alive)
        socket_->abort();
}

// Lets pending output go out while the owner is already done with the channel: closed is not
// emitted, and incoming data is no longer read.
void Channel::closeAndDelete() {
    open_ = false;
    buffer_.clear();
    frameTimer_->stop();
    disconnect();
    socket_->disconnect(this);
    // Without a parent, the channel outlives its former owner until the output is written.
    setParent(nullptr);
    if (socket_->state() == QAbstractSocket::UnconnectedState) {
        deleteLater();
        return;
    }
    // Connected before disconnectFromHost(), which may emit disconnected at once. Whichever of the
    // three events comes first deletes the channel; the 5-second limit covers a peer that takes no
    // more data.
    connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(socket_, &QTcpSocket::errorOccurred, this, &QObject::deleteLater);
    QTimer::singleShot(5000, this, &QObject::deleteLater);
    socket_->disconnectFromHost();
}

void Channel::finish(const QString& reason) {
    if (!open_)
        return;
    // Cleared before the signal so that a nested call returns at once. The signal comes last
    // because its handler may delete the channel.
    open_ = false;
    buffer_.clear();
    frameTimer_->stop();
    Q_EMIT closed(reason);
}

// `bytes` is the total wanted in buffer_, not the amount to add: for a frame with length 23,
// fill(4) is followed by fill(27), which reads 23 more. The buffer therefore never holds bytes of
// a following frame.
bool Channel::fill(qint64 bytes) {
    if (buffer_.size() < bytes)
        buffer_ += socket_->read(bytes - buffer_.size());
    return buffer_.size() >= bytes;
}

void Channel::continueReading() {
    // Cleared first, or readFrames() would return without reading.
    continuationPending_ = false;
    readFrames();
}

void Channel::readFrames() {
    // Once the budget of a turn is spent, the socket's later signals in the same turn wait for the
    // continuation, which runs in the next turn.
    if (continuationPending_ || paused_)
        return;
    // A handler may close or delete the channel while frames are being delivered.
    QPointer<Channel> alive(this);
    const Side remoteSide = side_ == Side::Manager ? Side::Profile : Side::Manager;
    qint64 bytes = 0;
    QElapsedTimer turn;
    turn.start();
    // The conditions are tested again after each delivery because the handler may have deleted,
    // closed or paused the channel. `alive` stands first, as the members are gone after a
    // deletion.
    for (int delivered = 0; alive && open_ && !paused_; ++delivered) {
        if (delivered == kFramesPerTurn || bytes >= kBytesPerTurn || turn.elapsed() >= kTimePerTurnMs) {
            // The rest waits for the next turn of the loop, after the other links had theirs.
            if (socket_->bytesAvailable() > 0 || buffer_.size() > 0) {
                continuationPending_ = true;
                QMetaObject::invokeMethod(this, &Channel::continueReading, Qt::QueuedConnection);
            }
            return;
        }
        if (!fill(4)) {
            // Even one byte of the length counts as a frame begun, while an empty buffer is just
            // an idle link and has no time limit. A running timer is not restarted, so bytes that
            // trickle in do not extend the time.
            if (!buffer_.isEmpty() && frameTimer_->interval() > 0 && !frameTimer_->isActive())
                frameTimer_->start();
            return;
        }
        const quint32 length = qFromBigEndian<quint32>(buffer_.constData());
        // Until a key is set the handshake limit holds; afterwards the tag is allowed for on top
        // of the JSON. The check comes before the body is read, so an excessive length reserves no
        // memory.
        const qint64 limit = key_.isEmpty() ? kMaxHandshakeFrame : maxFrame_ + kTagBytes;
        if (length > limit)
            return fail(QStringLiteral("frame too large"));
        if (!fill(4 + qint64(length))) {
            // Begun and not finished: the rest has the frame time-out to arrive.
            if (frameTimer_->interval() > 0 && !frameTimer_->isActive())
                frameTimer_->start();
            return;
        }
        frameTimer_->stop();
        bytes += 4 + qint64(length);
        QByteArray payload = buffer_.mid(4, length);
        // The frame is taken out before delivery, so the next round starts with an empty buffer
        // whatever the handler does.
        buffer_.clear();
        if (!key_.isEmpty()) {
            std::optional<QByteArray> json = decodeFramePayload(payload, key_, remoteSide, receiveSequence_);
            if (!json)
                return fail(QStringLiteral("frame tag mismatch"));
            payload = std::move(*json);
            ++receiveSequence_;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
        // Only a JSON object is accepted. An array, or a clear frame of length 0, ends the channel
        // here.
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return fail(QStringLiteral("malformed frame"));
        Q_EMIT received(document.object());
    }
}

} // namespace events
