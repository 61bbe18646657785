#pragma once
// Challenge-response log-on of the service's accounts and the signature of each request.
//
// The scheme is SCRAM-SHA-256's (RFC 5802/7677): the salted password is PBKDF2-SHA256 of the
// password; the server keeps, per account, only StoredKey = SHA-256(ClientKey) and ServerKey,
// where ClientKey and ServerKey are HMACs of the salted password. Reading them is not enough to
// log on. Log-on: the client asks for a challenge (server nonce, salt, iterations), derives the
// salted password and sends ClientKey XOR HMAC(StoredKey, log-on message); the server recovers
// ClientKey, checks its hash against StoredKey and answers with HMAC(ServerKey, ...). Both sides
// then derive the session key from ClientKey and the nonces. The password never crosses the
// wire. Every later request carries the session, a counter that is never accepted twice, and an
// HMAC of method, path, query, counter and body under the session key.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace rest::auth {

inline constexpr int kDefaultIterations = 60000;
// The most memory an Argon2id derivation may ask (a server cannot make a client take more).
inline constexpr quint64 kMaxArgon2Memory = quint64(1) << 30;

// How the salted password is made from the password.
enum class Kdf {
    Pbkdf2Sha256, // PBKDF2-SHA256 with `iterations`
    Argon2id,     // Argon2id (one lane) with `iterations` passes over `memoryBytes`
};

// The cost of a derivation that a client accepts from a challenge: never below what the server
// itself sets for its accounts (PBKDF2 with kDefaultIterations; Argon2id with libsodium's
// interactive limits, 2 passes over 64 MiB), since a weaker one would give the password away to a
// guess, and never above what it derives in a few seconds.
struct KdfLimits {
    int minIterations = kDefaultIterations;
    int maxIterations = 10 * kDefaultIterations;
    int minArgon2Passes = 2;
    qint64 minArgon2Memory = qint64(64) << 20;
    int maxArgon2Passes = 4;
    qint64 maxArgon2Memory = qint64(256) << 20;
};
// Why a challenge's derivation is outside the limits; empty when it is within them.
QString kdfOutsideLimits(const KdfLimits& limits, Kdf kdf, qint64 iterations, qint64 memoryBytes);

// What the server stores for an account.
struct StoredKey {
    QByteArray salt;
    int iterations = 0;
    Kdf kdf = Kdf::Pbkdf2Sha256;
    qint64 memoryBytes = 0; // Argon2id only
    QByteArray storedKey;   // SHA-256(ClientKey)
    QByteArray serverKey;   // HMAC(salted password, "Server Key")
    bool valid() const {
        return !salt.isEmpty() && iterations > 0 && storedKey.size() == 32 && serverKey.size() == 32;
    }
};

QByteArray randomBytes(int n);
// The salted password (PBKDF2-SHA256, 32 bytes).
QByteArray deriveKey(const QString& password, const QByteArray& salt, int iterations);
// The salted password by Argon2id (32 bytes; a 16-byte salt); empty when the parameters are out of
// libsodium's bounds or memory ran out.
QByteArray deriveKeyArgon2id(const QString& password, const QByteArray& salt, int passes, qint64 memoryBytes);
// The verifier of an account whose password the host keeps as libsodium's Argon2id digest
// ("$argon2id$v=19$m=<KiB>,t=<passes>,p=1$<salt>$<hash>", 32-byte hash): the hash is the salted
// password, so a client that derives it from the password with the same salt and limits logs on.
// Whoever reads the digest can log on as the account too: the host keeps it as guarded as the
// account. Nothing for any other form.
std::optional<StoredKey> storedKeyOfArgon2idDigest(const QString& digest);
QByteArray clientKey(const QByteArray& saltedPassword);
QByteArray serverKey(const QByteArray& saltedPassword);
// The verifier of a salted password.
StoredKey storedKeyOf(const QByteArray& saltedPassword, const QByteArray& salt, int iterations);
// The stored form: "scram-sha-256$<iterations>$<salt hex>$<StoredKey hex>$<ServerKey hex>".
QString makeStoredKey(const QString& password, int iterations = kDefaultIterations);
QString formatStoredKey(const StoredKey& key);
// Reads the stored form; also the earlier "pbkdf2-sha256$<iterations>$<salt hex>$<key hex>",
// which held the salted password itself (see isLegacyStoredKey), turned into its verifier.
StoredKey parseStoredKey(const QString& stored);
bool isLegacyStoredKey(const QString& stored);
// Whether the password is the one the stored key was made from.
bool matches(const StoredKey& key, const QString& password);

QByteArray hmac(const QByteArray& key, const QByteArray& message);
bool equalConstantTime(const QByteArray& a, const QByteArray& b);

// Client side, from the salted password.
QByteArray clientProof(const QByteArray& saltedPassword, const QString& user, const QByteArray& serverNonce,
                       const QByteArray& clientNonce);
// Server side: the ClientKey the proof carries when it is right; nothing otherwise.
std::optional<QByteArray> verifyClientProof(const StoredKey& key, const QString& user,
                                            const QByteArray& serverNonce, const QByteArray& clientNonce,
                                            const QByteArray& proof);
QByteArray serverProof(const QByteArray& serverKey, const QString& user, const QByteArray& serverNonce,
                       const QByteArray& clientNonce);
QByteArray sessionKey(const QByteArray& clientKey, const QByteArray& serverNonce,
                      const QByteArray& clientNonce);

// Query arguments as decoded name/value pairs, in order.
using Arguments = QList<QPair<QString, QString>>;
QByteArray requestSignature(const QByteArray& sessionKey, const QByteArray& method, const QString& path,
                            const Arguments& arguments, quint64 counter, const QByteArray& body);

// The same signature under one session key, the key's part of the MAC worked out once (a session
// signs or checks every request with it).
class RequestSigner {
public:
    RequestSigner() = default;
    explicit RequestSigner(const QByteArray& sessionKey);
    // Empty for a signer made without a key.
    QByteArray sign(const QByteArray& method, const QString& path, const Arguments& arguments,
                    quint64 counter, const QByteArray& body) const;

private:
    QByteArray state_; // the MAC's state once the key is in
};

// Accepts each counter once, within a window behind the highest seen (requests of several
// threads may arrive out of order).
class ReplayWindow {
public:
    static constexpr quint64 kWindow = 16384; // wide enough for many threads of one client
    bool accept(quint64 counter);

private:
    quint64 highest_ = 0;
    QByteArray seen_ = QByteArray(kWindow / 8, 0);
};

} // namespace rest::auth
