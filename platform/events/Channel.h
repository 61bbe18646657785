#pragma once
// The framed link between a manager and a profile, and the keyed proofs of the pairing.
//
// A frame is a 4-byte big-endian length followed by its payload. Until the pairing ends the
// payload is a compact JSON object (UTF-8). Once both sides hold the session key, the payload is
// the JSON object followed by a 32-byte HMAC-SHA256 tag over the sender's side, the frame's
// sequence number (each direction counts from 0) and the JSON bytes; a frame whose tag does not
// match, or that arrives out of sequence, ends the link. Secrets never travel: the sides prove
// knowledge of the shared password with HMACs over fresh nonces.
//
// Frames are small: a side refuses to send a frame larger than its peer accepts, and a frame that
// announces more than the receiving side accepts ends the link before its bytes are read. A
// channel delivers at most kFramesPerTurn frames each time it gets the event loop, so that one busy
// link cannot hold the others (the socket's own read buffer is bounded, and the peer waits).
#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <initializer_list>

class QTcpSocket;

namespace events {

inline constexpr int kProtocolVersion = 1;
inline constexpr int kNonceBytes = 32;
inline constexpr qint64 kMaxHandshakeFrame = 8 * 1024;
// What a profile accepts from a manager (resource values).
inline constexpr qint64 kMaxFrame = 1024 * 1024;
// What a manager accepts from a paired profile (strings, actions, subscriptions). A resource value
// that carries one string quoted (inner quotes doubled) stays below kMaxFrame.
inline constexpr qint64 kMaxProfileFrame = 256 * 1024;
inline constexpr int kFramesPerTurn = 64;

QByteArray randomBytes(int n);
// HMAC-SHA256 of the parts, each preceded by its length, so that no two lists of parts collide.
QByteArray keyedDigest(const QByteArray& key, std::initializer_list<QByteArray> parts);
bool equalConstantTime(const QByteArray& a, const QByteArray& b);

// The three keyed values of a pairing, all bound to both nonces and both identifiers.
struct PairingProofs {
    QByteArray profileProof;
    QByteArray managerProof;
    QByteArray sessionKey;
};
PairingProofs pairingProofs(const QString& password, const QByteArray& managerNonce,
                            const QByteArray& profileNonce, const QString& managerId,
                            const QString& profileId);

// A profile's identity: an Ed25519 key pair made from a 32-byte seed. The identifier is the public
// key in Base64; at pairing the profile signs the transcript below with the secret key, so no
// other party can pair under its identifier (the password alone is not enough).
inline constexpr int kIdentitySeedBytes = 32;
struct Identity {
    QString identifier;
    QByteArray secretKey;
};
QByteArray newIdentitySeed();
// An empty identity when the seed does not have kIdentitySeedBytes bytes.
Identity identityFromSeed(const QByteArray& seed);
QByteArray identityTranscript(const QByteArray& managerNonce, const QByteArray& profileNonce,
                              const QString& managerId, const QString& profileId);
QByteArray signIdentity(const Identity& identity, const QByteArray& transcript);
bool verifyIdentity(const QString& identifier, const QByteArray& transcript, const QByteArray& signature);

// The discovery answer's proof of the manager's text (the text itself is never sent).
QByteArray textTag(const QString& text, const QByteArray& requestNonce, const QString& managerId,
                   quint16 port);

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
    // Bytes written but not yet taken by the peer's side of the connection.
    qint64 pendingBytes() const;
    // The largest keyed frame accepted from the peer, and the largest sent to it (kMaxFrame
    // unless set).
    void setMaxFrame(qint64 bytes) { maxFrame_ = bytes; }
    void setMaxSendFrame(qint64 bytes) { maxSendFrame_ = bytes; }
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
};

// One frame as it travels: without a key, the length and the JSON; with one, the JSON followed by
// the tag of the sending side for that sequence number.
QByteArray encodeFrame(const QJsonObject& message, const QByteArray& key, Channel::Side side,
                       quint64 sequence);

// Fields of the JSON messages of the discovery and the frames.
namespace wire {
inline constexpr qint64 kMaxDiscoveryDatagram = 2048;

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
