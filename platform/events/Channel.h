#pragma once
// The framed link between a manager and a profile, and the keyed proofs of the pairing.
//
// A frame is a 4-byte big-endian length followed by its payload. Until the pairing ends the
// payload is a compact JSON object (UTF-8). Once both sides hold the session key, the payload is
// the JSON object sealed with ChaCha20-Poly1305 (IETF) under the session key, its nonce made of the
// sender's side and the frame's sequence number (each direction counts from 0): the frames are
// secret and authenticated. A frame that does not open, or that arrives out of sequence, ends the
// link.
//
// The pairing is an authenticated key exchange: each side brings a fresh X25519 key and signs the
// transcript (both nonces, both identifiers, both exchange keys) with its Ed25519 identity, and
// each proves knowledge of the shared password with an HMAC over that transcript. The session key
// comes from the X25519 secret, the password and the transcript, so a party in the middle that
// knows the password but holds neither identity's key can neither read nor write the frames.
// Secrets never travel, and nothing that depends on the password goes to a party that has not
// proven who it is:
//   manager -> profile  "challenge": manager identifier, nonce, exchange key
//   profile -> manager  "hello":     profile identifier, text, nonce, exchange key
//   manager -> profile  "proven":    the manager's signature over the transcript
//   profile -> manager  "pair":      the profile's password proof and signature
//   manager -> profile  "paired":    the manager's password proof (or "refused")
// A profile checks the manager's signature (against the identity it trusts, when it has one)
// before it sends its proof, so whoever answers discovery in the manager's place gets nothing to
// test guesses of the password against; the manager sends its own proof only to a profile that
// proved the password.
//
// Frames are small: a side refuses to send a frame larger than its peer accepts, and a frame that
// announces more than the receiving side accepts ends the link before its bytes are read. A
// channel delivers at most kFramesPerTurn frames, about kBytesPerTurn bytes, and what it can in
// about kTimePerTurnMs, per turn of the
// event loop (however many times its socket signalled in that turn), so that one busy link cannot
// hold the others (the socket's own read buffer is bounded, and the peer waits). A frame whose
// bytes stop coming ends the link after the frame time-out (setFrameTimeout).
#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <initializer_list>
#include <optional>

class QTcpSocket;
class QTimer;

namespace events {

inline constexpr int kProtocolVersion = 3;
inline constexpr int kNonceBytes = 32;
inline constexpr qint64 kMaxHandshakeFrame = 8 * 1024;
// What a profile accepts from a manager (resource values).
inline constexpr qint64 kMaxFrame = 1024 * 1024;
// What a manager accepts from a paired profile (strings, actions, subscriptions). A resource value
// that carries one string quoted (inner quotes doubled) stays below kMaxFrame.
inline constexpr qint64 kMaxProfileFrame = 256 * 1024;
inline constexpr int kFramesPerTurn = 64;
inline constexpr qint64 kBytesPerTurn = 512 * 1024;
inline constexpr int kTimePerTurnMs = 5;
inline constexpr int kFrameTagBytes = 16;
inline constexpr int kDefaultFrameTimeoutMs = 10000;

QByteArray randomBytes(int n);
// HMAC-SHA256 of the parts, each preceded by its length, so that no two lists of parts collide.
QByteArray keyedDigest(const QByteArray& key, std::initializer_list<QByteArray> parts);
bool equalConstantTime(const QByteArray& a, const QByteArray& b);

// An identity: an Ed25519 key pair made from a 32-byte seed. The identifier is the public key in
// Base64. Profiles and managers each have one; a program keeps its seed to stay the same party
// after a restart.
inline constexpr int kIdentitySeedBytes = 32;
struct Identity {
    QString identifier;
    QByteArray secretKey;
};
QByteArray newIdentitySeed();
// An empty identity when the seed does not have kIdentitySeedBytes bytes.
Identity identityFromSeed(const QByteArray& seed);
QByteArray signIdentity(const Identity& identity, const QByteArray& statement);
bool verifyIdentity(const QString& identifier, const QByteArray& statement, const QByteArray& signature);

// An ephemeral X25519 key pair for one pairing.
inline constexpr int kExchangeKeyBytes = 32;
struct ExchangeKeys {
    QByteArray publicKey;
    QByteArray secretKey;
};
ExchangeKeys newExchangeKeys();
// The shared X25519 secret; empty when the peer's key is malformed or of low order.
QByteArray exchangeSecret(const ExchangeKeys& own, const QByteArray& peerPublicKey);

// Everything both sides agreed on in one pairing.
QByteArray pairingTranscript(const QByteArray& managerNonce, const QByteArray& profileNonce,
                             const QString& managerId, const QString& profileId, const QByteArray& managerKey,
                             const QByteArray& profileKey);
// What a side signs with its identity: its side letter and the transcript.
QByteArray identityStatement(char side, const QByteArray& transcript);

// The three keyed values of a pairing: the two password proofs are bound to the transcript, the
// session key to the transcript, the password and the X25519 secret.
struct PairingProofs {
    QByteArray profileProof;
    QByteArray managerProof;
    QByteArray sessionKey;
};
PairingProofs pairingProofs(const QString& password, const QByteArray& transcript,
                            const QByteArray& exchangeSecret);

// A profile's answers to a manager's challenge: the "hello" frame, and the "pair" frame it sends
// once the manager proved its identity, signed by `signer` (normally the identity itself); and
// what the profile then expects and holds. Empty messages when the challenge is malformed.
struct PairingAnswer {
    QJsonObject hello;
    QJsonObject message;
    QByteArray transcript;
    PairingProofs proofs;
};
PairingAnswer answerChallenge(const QJsonObject& challenge, const QString& password, const Identity& identity,
                              const Identity& signer, const QString& text);
// Whether the manager's "proven" frame is the signature of `managerId` over the pairing of
// `answer`.
bool managerSigned(const QJsonObject& proven, const QString& managerId, const PairingAnswer& answer);
// Whether the manager's "paired" frame proves the password for the pairing of `answer`.
bool managerProven(const QJsonObject& paired, const PairingAnswer& answer);

// One TCP connection carrying frames. Lives on the thread of its socket; every call is made there.
class Channel : public QObject {
    Q_OBJECT
public:
    enum class Side : char { Manager = 'M', Profile = 'P' };

    // Takes the socket over (it becomes a child of the channel).
    Channel(QTcpSocket* socket, Side side, QObject* parent = nullptr);
    ~Channel() override;

    // false (and nothing is sent) when the link is closed or the frame is larger than the peer
    // accepts.
    bool send(const QJsonObject& message);
    // The same with the message already in its compact JSON form (one encoding for many links).
    bool sendJson(const QByteArray& json);
    // Bytes written but not yet taken by the peer's side of the connection.
    qint64 pendingBytes() const;
    // The largest keyed frame accepted from the peer, and the largest sent to it (kMaxFrame
    // unless set).
    void setMaxFrame(qint64 bytes) { maxFrame_ = bytes; }
    void setMaxSendFrame(qint64 bytes) { maxSendFrame_ = bytes; }
    // How long the rest of a frame that began may take to arrive (0: no limit).
    void setFrameTimeout(int ms);
    // While paused, nothing is read: the socket's buffer fills and the peer has to wait.
    void setReadingPaused(bool paused);
    bool isReadingPaused() const { return paused_; }
    // Frames sent and received from now on carry tags under this key.
    void setSessionKey(const QByteArray& key);
    bool isKeyed() const { return !key_.isEmpty(); }
    // Sends what is pending and closes; `closed` follows.
    void close();
    // Closes at once; `closed` follows with the reason.
    void fail(const QString& reason);
    // Leaves its owner: stops signalling, sends what is pending, closes and deletes itself.
    void closeAndDelete();
    bool isOpen() const { return open_; }
    QTcpSocket* socket() const { return socket_; }

Q_SIGNALS:
    void received(const QJsonObject& message);
    // Once, whatever ended the link.
    void closed(const QString& reason);

private:
    void readFrames();
    void continueReading();
    bool fill(qint64 bytes);
    void finish(const QString& reason);

    QTcpSocket* socket_;
    Side side_;
    QByteArray buffer_;
    QByteArray key_;
    quint64 sendSequence_ = 0;
    quint64 receiveSequence_ = 0;
    qint64 maxFrame_ = kMaxFrame;
    qint64 maxSendFrame_ = kMaxFrame;
    bool open_ = true;
    bool continuationPending_ = false;
    bool paused_ = false;
    QTimer* frameTimer_ = nullptr;
};

// One frame as it travels: without a key, the length and the JSON; with one, the JSON sealed by
// the sending side for that sequence number.
QByteArray encodeFrame(const QJsonObject& message, const QByteArray& key, Channel::Side side,
                       quint64 sequence);
// The JSON of a frame's payload (what follows the length) sent by `side` with that sequence
// number; nothing when it does not open under the key. Without a key, the payload itself.
std::optional<QByteArray> decodeFramePayload(const QByteArray& payload, const QByteArray& key,
                                             Channel::Side side, quint64 sequence);

// Fields of the JSON messages of the discovery and the frames.
namespace wire {
inline constexpr qint64 kMaxDiscoveryDatagram = 2048;
// A discovery request is padded to this size; a manager answers only with no more bytes than the
// request had, so the discovery cannot multiply a (spoofed) sender's traffic.
inline constexpr qint64 kDiscoveryRequestBytes = 512;

inline QString field(const QJsonObject& message, const char* key) {
    return message.value(QLatin1String(key)).toString();
}

inline QByteArray base64(const QJsonObject& message, const char* key) {
    return QByteArray::fromBase64(message.value(QLatin1String(key)).toString().toLatin1());
}

inline QString toBase64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}
} // namespace wire

} // namespace events
