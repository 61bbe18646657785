#pragma once
// Challenge-response log-on of the service's accounts and the signature of each request.
//
// The server keeps, per account, a key derived from the password (PBKDF2-SHA256 with a salt of
// its own); the password never crosses the wire. Log-on: the client asks for a challenge (server
// nonce, salt, iterations), derives the key, and proves it knows the key with an HMAC over both
// nonces; the server answers with its own proof and both sides derive the session key. Every
// later request carries the session, a counter that is never accepted twice, and an HMAC of
// method, path, query, counter and body under the session key.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace rest::auth {

inline constexpr int kDefaultIterations = 60000;

struct StoredKey {
    QByteArray salt;
    int iterations = 0;
    QByteArray key;
    bool valid() const { return !salt.isEmpty() && iterations > 0 && key.size() == 32; }
};

QByteArray randomBytes(int n);
QByteArray deriveKey(const QString& password, const QByteArray& salt, int iterations);
// The stored form: "pbkdf2-sha256$<iterations>$<salt hex>$<key hex>".
QString makeStoredKey(const QString& password, int iterations = kDefaultIterations);
StoredKey parseStoredKey(const QString& stored);

QByteArray hmac(const QByteArray& key, const QByteArray& message);
bool equalConstantTime(const QByteArray& a, const QByteArray& b);

QByteArray clientProof(const QByteArray& key, const QString& user, const QByteArray& serverNonce,
                       const QByteArray& clientNonce);
QByteArray serverProof(const QByteArray& key, const QByteArray& serverNonce, const QByteArray& clientNonce);
QByteArray sessionKey(const QByteArray& key, const QByteArray& serverNonce, const QByteArray& clientNonce);

// Query arguments as decoded name/value pairs, in order.
using Arguments = QList<QPair<QString, QString>>;
QByteArray requestSignature(const QByteArray& sessionKey, const QByteArray& method, const QString& path,
                            const Arguments& arguments, quint64 counter, const QByteArray& body);

// Accepts each counter once, within a window behind the highest seen (requests of several
// threads may arrive out of order).
class ReplayWindow {
public:
    static constexpr quint64 kWindow = 1024;
    bool accept(quint64 counter);

private:
    quint64 highest_ = 0;
    QByteArray seen_ = QByteArray(kWindow / 8, 0);
};

} // namespace rest::auth
