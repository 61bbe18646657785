/*
 * Turns a password into the keys of a SCRAM-like log-on, checks the proofs exchanged there, and
 * signs the requests that follow. A derivation (PBKDF2 or Argon2id) gives a 32-byte salted
 * password, from which storedKeyOf makes the verifier that the server keeps. At log-on clientProof
 * hides the client key under a MAC of both nonces, verifyClientProof recovers it, and sessionKey
 * mixes it with the same nonces. RequestSigner holds the MAC state of that session key and signs
 * from copies of it. ReplayWindow is the only mutable state here; the rest depends on its
 * arguments and, for salts and nonces, the system's random source.
 */
#include "platform/rest/Auth.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>

#include <sodium.h>
// The low-level digest calls: SHA-256 with the processor's instructions for it where it has them,
// and a state that can be copied (the MAC's keyed states are worked out once per session).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace rest::auth {

// Each byte is the low 8 bits of a separate 32-bit draw from the system generator, so 16 bytes
// take 16 draws.
QByteArray randomBytes(int n) {
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator* g = QRandomGenerator::system();
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<char>(g->generate() & 0xff);
    return out;
}

// Both ends of each range are accepted: with the default limits 60000 and 600000 PBKDF2 iterations
// pass, 59999 does not. The counts come in as qint64 so that a caller can check a number from the
// wire before narrowing it to int. memoryBytes is ignored for PBKDF2.
QString kdfOutsideLimits(const KdfLimits& limits, Kdf kdf, qint64 iterations, qint64 memoryBytes) {
    if (kdf == Kdf::Pbkdf2Sha256) {
        if (iterations < limits.minIterations || iterations > limits.maxIterations)
            return QStringLiteral("the server asked for %1 PBKDF2 iterations (accepted: %2 to %3)")
                .arg(iterations)
                .arg(limits.minIterations)
                .arg(limits.maxIterations);
        return {};
    }
    if (iterations < limits.minArgon2Passes || iterations > limits.maxArgon2Passes ||
        memoryBytes < limits.minArgon2Memory || memoryBytes > limits.maxArgon2Memory)
        return QStringLiteral("the server asked for Argon2id with %1 passes over %2 MiB (accepted: %3 to %4 "
                              "passes over %5 to %6 MiB)")
            .arg(iterations)
            .arg(memoryBytes >> 20)
            .arg(limits.minArgon2Passes)
            .arg(limits.maxArgon2Passes)
            .arg(limits.minArgon2Memory >> 20)
            .arg(limits.maxArgon2Memory >> 20);
    return {};
}

// The password goes in as plain UTF-8 without Unicode normalisation, so an accented letter typed
// as one code point or as letter plus accent gives different keys. The 32 bytes are exactly one
// SHA-256 output, hence a single PBKDF2 block.
QByteArray deriveKey(const QString& password, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              32);
}

QByteArray deriveKeyArgon2id(const QString& password, const QByteArray& salt, int passes,
                             qint64 memoryBytes) {
    // passes < 1 is tested before the casts, since a negative count would turn into a huge
    // unsigned one. The salt size matters because crypto_pwhash takes a bare pointer and reads
    // crypto_pwhash_SALTBYTES from it.
    if (sodium_init() < 0 || salt.size() != crypto_pwhash_SALTBYTES || passes < 1 ||
        quint64(passes) < crypto_pwhash_OPSLIMIT_MIN || quint64(passes) > crypto_pwhash_OPSLIMIT_MAX ||
        memoryBytes < qint64(crypto_pwhash_MEMLIMIT_MIN) || quint64(memoryBytes) > kMaxArgon2Memory)
        return {};
    const QByteArray pw = password.toUtf8();
    QByteArray out(32, Qt::Uninitialized);
    // The algorithm is named outright rather than left to libsodium's default, as another variant
    // would give other keys for the same password. A failure, usually memory that could not be
    // had, ends as an empty array, which callers detect by size.
    if (crypto_pwhash(reinterpret_cast<unsigned char*>(out.data()), quint64(out.size()), pw.constData(),
                      quint64(pw.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                      quint64(passes), size_t(memoryBytes), crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return out;
}

std::optional<StoredKey> storedKeyOfArgon2idDigest(const QString& digest) {
    // "", "argon2id", "v=19", "m=65536,t=2,p=1", salt, hash (base64 without padding)
    const QStringList parts = digest.split(QLatin1Char('$'));
    // The digest starts with '$', so the split gives an empty first part and six parts in all.
    if (parts.size() != 6 || !parts[0].isEmpty() || parts[1] != QLatin1String("argon2id") ||
        parts[2] != QLatin1String("v=19"))
        return std::nullopt;
    // The -1 values stand for parameters not seen yet; one that is missing from the digest fails
    // the range checks after the loop.
    qint64 memoryKiB = -1;
    int passes = -1, lanes = -1;
    for (const QString& p : parts[3].split(QLatin1Char(','))) {
        bool ok = false;
        // The number is read after two characters, before the name is known; the prefix tests
        // below then decide which parameter it is. Order does not matter, and a repeated name
        // keeps its last value.
        const qint64 n = p.mid(2).toLongLong(&ok);
        if (!ok || n < 0 || n > (qint64(1) << 31))
            return std::nullopt;
        if (p.startsWith(QLatin1String("m=")))
            memoryKiB = n;
        else if (p.startsWith(QLatin1String("t=")))
            passes = int(n);
        else if (p.startsWith(QLatin1String("p=")))
            lanes = int(n);
        else
            return std::nullopt;
    }
    // A decoding error gives an empty array, which the size checks below refuse. Without padding,
    // a 16-byte salt is 22 characters and a 32-byte hash 43.
    const auto base64 = [](const QString& s) {
        return QByteArray::fromBase64(s.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    };
    const QByteArray salt = base64(parts[4]);
    const QByteArray hash = base64(parts[5]);
    // crypto_pwhash works with one lane only, so a digest made with more could never be derived
    // again from the password.
    if (lanes != 1 || passes < 1 || memoryKiB < 1 || salt.size() != crypto_pwhash_SALTBYTES ||
        hash.size() != 32 || quint64(memoryKiB) * 1024 > kMaxArgon2Memory)
        return std::nullopt;
    StoredKey k = storedKeyOf(hash, salt, passes);
    k.kdf = Kdf::Argon2id;
    // The digest counts in KiB and StoredKey in bytes: m=65536 becomes 67108864, which is 64 MiB.
    // storedKeyOf leaves kdf and memoryBytes at their PBKDF2 defaults, so both must be set here
    // for matches to pick the right derivation.
    k.memoryBytes = memoryKiB * 1024;
    return k;
}

QByteArray clientKey(const QByteArray& saltedPassword) {
    return hmac(saltedPassword, "Client Key");
}

QByteArray serverKey(const QByteArray& saltedPassword) {
    return hmac(saltedPassword, "Server Key");
}

// The salt and iterations are only recorded, not used in the computation; they must be the ones
// that made saltedPassword, or later derivations will not reproduce these keys.
StoredKey storedKeyOf(const QByteArray& saltedPassword, const QByteArray& salt, int iterations) {
    StoredKey k;
    k.salt = salt;
    k.iterations = iterations;
    k.storedKey = QCryptographicHash::hash(clientKey(saltedPassword), QCryptographicHash::Sha256);
    k.serverKey = serverKey(saltedPassword);
    return k;
}

// The text has no field for kdf or memoryBytes, so only a PBKDF2 key comes back unchanged through
// parseStoredKey.
QString formatStoredKey(const StoredKey& k) {
    return QStringLiteral("scram-sha-256$%1$%2$%3$%4")
        .arg(k.iterations)
        .arg(QString::fromLatin1(k.salt.toHex()), QString::fromLatin1(k.storedKey.toHex()),
             QString::fromLatin1(k.serverKey.toHex()));
}

QString makeStoredKey(const QString& password, int iterations) {
    // A fresh salt for each call makes two accounts with the same password store different keys.
    const QByteArray salt = randomBytes(16);
    return formatStoredKey(storedKeyOf(deriveKey(password, salt, iterations), salt, iterations));
}

bool isLegacyStoredKey(const QString& stored) {
    return stored.startsWith(QLatin1String("pbkdf2-sha256$"));
}

// Unrecognised text gives a default StoredKey, and an iteration count that is not a number becomes
// 0; valid() is false for both, so callers must ask it before using the result.
StoredKey parseStoredKey(const QString& stored) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    StoredKey k;
    if (parts.size() == 4 && parts[0] == QLatin1String("pbkdf2-sha256")) {
        const QByteArray salted = QByteArray::fromHex(parts[3].toLatin1());
        // storedKeyOf would hash a salted password of any length into two 32-byte keys that
        // valid() accepts, so a damaged one has to be stopped here.
        if (salted.size() != 32)
            return k;
        return storedKeyOf(salted, QByteArray::fromHex(parts[2].toLatin1()), parts[1].toInt());
    }
    if (parts.size() != 5 || parts[0] != QLatin1String("scram-sha-256"))
        return k;
    k.iterations = parts[1].toInt();
    k.salt = QByteArray::fromHex(parts[2].toLatin1());
    k.storedKey = QByteArray::fromHex(parts[3].toLatin1());
    k.serverKey = QByteArray::fromHex(parts[4].toLatin1());
    return k;
}

// Runs the whole derivation again, so a call costs as much time and memory as the key's parameters
// ask.
bool matches(const StoredKey& key, const QString& password) {
    if (!key.valid())
        return false;
    const QByteArray salted = key.kdf == Kdf::Argon2id
                                  ? deriveKeyArgon2id(password, key.salt, key.iterations, key.memoryBytes)
                                  : deriveKey(password, key.salt, key.iterations);
    // A failed Argon2id derivation is empty; without this test its keys would still be computed
    // and compared.
    if (salted.size() != 32)
        return false;
    const StoredKey other = storedKeyOf(salted, key.salt, key.iterations);
    return equalConstantTime(other.storedKey, key.storedKey) &&
           equalConstantTime(other.serverKey, key.serverKey);
}

QByteArray hmac(const QByteArray& key, const QByteArray& message) {
    // Qt takes the message first and the key second, the reverse of this function's order; both
    // are QByteArray, so a swap would compile and give wrong MACs.
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

// The differences of all bytes are gathered before the answer, so the time does not tell where the
// first mismatch is. Two empty arrays are equal: a caller for whom empty means failure must check
// the size itself.
bool equalConstantTime(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

namespace {

// Client and server must build this text byte for byte alike. The nonces are in hex, so they
// cannot contain the newline that separates the fields.
QByteArray logonMessage(const QString& user, const QByteArray& serverNonce, const QByteArray& clientNonce) {
    return "logon\n" + user.toUtf8() + '\n' + serverNonce.toHex() + '\n' + clientNonce.toHex();
}

// b must be at least as long as a, since a's length drives the loop. Here both are 32-byte digests
// or a proof whose size was checked.
QByteArray xorBytes(const QByteArray& a, const QByteArray& b) {
    QByteArray out(a.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < a.size(); ++i)
        out[i] = static_cast<char>(a[i] ^ b[i]);
    return out;
}

} // namespace

QByteArray clientProof(const QByteArray& saltedPassword, const QString& user, const QByteArray& serverNonce,
                       const QByteArray& clientNonce) {
    const QByteArray ck = clientKey(saltedPassword);
    const QByteArray stored = QCryptographicHash::hash(ck, QCryptographicHash::Sha256);
    return xorBytes(ck, hmac(stored, logonMessage(user, serverNonce, clientNonce)));
}

std::optional<QByteArray> verifyClientProof(const StoredKey& key, const QString& user,
                                            const QByteArray& serverNonce, const QByteArray& clientNonce,
                                            const QByteArray& proof) {
    if (!key.valid() || proof.size() != 32)
        return std::nullopt;
    // XOR with the same MAC undoes clientProof: (ck ^ mac) ^ mac is ck. A wrong password, user or
    // nonce yields other bytes, whose hash then differs from storedKey.
    const QByteArray ck = xorBytes(proof, hmac(key.storedKey, logonMessage(user, serverNonce, clientNonce)));
    if (!equalConstantTime(QCryptographicHash::hash(ck, QCryptographicHash::Sha256), key.storedKey))
        return std::nullopt;
    return ck;
}

QByteArray serverProof(const QByteArray& serverKey, const QString& user, const QByteArray& serverNonce,
                       const QByteArray& clientNonce) {
    return hmac(serverKey, "server\n" + logonMessage(user, serverNonce, clientNonce));
}

// The server gets clientKey from verifyClientProof, as its StoredKey holds only the hash. New
// nonces give each log-on a new key even though clientKey stays the same.
QByteArray sessionKey(const QByteArray& clientKey, const QByteArray& serverNonce,
                      const QByteArray& clientNonce) {
    return hmac(clientKey, "session\n" + serverNonce.toHex() + '\n' + clientNonce.toHex());
}

namespace {

// HMAC-SHA256 (RFC 2104) after the key's block: the inner and outer digests with the key's pads in.
struct MacState {
    SHA256_CTX inner;
    SHA256_CTX outer;
};

} // namespace

RequestSigner::RequestSigner(const QByteArray& sessionKey) {
    // The block starts zeroed because HMAC pads a short key with zeros: a 32-byte session key
    // fills the first half of the 64 bytes. A key over 64 bytes is replaced by its 32-byte hash.
    unsigned char block[SHA256_CBLOCK] = {};
    if (sessionKey.size() > SHA256_CBLOCK)
        SHA256(reinterpret_cast<const unsigned char*>(sessionKey.constData()),
               static_cast<size_t>(sessionKey.size()), block);
    else
        std::memcpy(block, sessionKey.constData(), static_cast<size_t>(sessionKey.size()));
    MacState st;
    unsigned char pad[SHA256_CBLOCK];
    for (int i = 0; i < SHA256_CBLOCK; ++i)
        pad[i] = block[i] ^ 0x36;
    SHA256_Init(&st.inner);
    SHA256_Update(&st.inner, pad, sizeof pad);
    for (int i = 0; i < SHA256_CBLOCK; ++i)
        pad[i] = block[i] ^ 0x5c;
    SHA256_Init(&st.outer);
    SHA256_Update(&st.outer, pad, sizeof pad);
    // The raw bytes of the struct are meaningful only to this build in this process; they are not
    // a form to store or send.
    state_ = QByteArray(reinterpret_cast<const char*>(&st), sizeof st);
    sodium_memzero(block, sizeof block);
    sodium_memzero(pad, sizeof pad);
    sodium_memzero(&st, sizeof st);
}

QByteArray RequestSigner::sign(const QByteArray& method, const QString& path, const Arguments& arguments,
                               quint64 counter, const QByteArray& body) const {
    if (state_.size() != sizeof(MacState))
        return QByteArray();
    // Length-prefixed parts: no choice of values can make two requests sign alike. The parts are
    // fed to the MAC as they come (this runs for every request on both sides), from the state the
    // key left, worked out once per session.
    MacState mac;
    // Working on a copy leaves state_ as the key made it, so one signer can sign any number of
    // requests.
    std::memcpy(&mac, state_.constData(), sizeof mac);
    // Writes the decimal digits of n to end just before end; answers where they begin.
    auto decimal = [](char* end, unsigned long long n) {
        // The do-while writes "0" for zero, where a plain while would write nothing. A 64-bit
        // number has at most 20 digits, so the 24-byte buffers suffice.
        char* p = end;
        do {
            *--p = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n);
        return p;
    };
    // Feeds "<size>:" and then the bytes, so the method GET enters as "3:GET".
    auto part = [&mac, &decimal](const char* data, qsizetype size) {
        char prefix[24];
        prefix[23] = ':';
        const char* from = decimal(prefix + 23, static_cast<unsigned long long>(size));
        SHA256_Update(&mac.inner, from, static_cast<size_t>(prefix + 24 - from));
        SHA256_Update(&mac.inner, data, static_cast<size_t>(size));
    };
    part(method.constData(), method.size());
    const QByteArray pathUtf8 = path.toUtf8();
    part(pathUtf8.constData(), pathUtf8.size());
    if (!arguments.isEmpty()) {
        Arguments sorted = arguments; // the order of the arguments on the wire does not matter
        // The sort must be stable: arguments of the same name keep their order, so a=1, a=2 signs
        // differently from a=2, a=1.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        for (const auto& a : sorted) {
            const QByteArray name = a.first.toUtf8(), value = a.second.toUtf8();
            part(name.constData(), name.size());
            part(value.constData(), value.size());
        }
    }
    char number[24];
    const char* digits = decimal(number + sizeof number, counter);
    part(digits, number + sizeof number - digits);
    // The hash of the empty body (every read's) is worked out once.
    static const std::array<unsigned char, SHA256_DIGEST_LENGTH> emptyHash = [] {
        std::array<unsigned char, SHA256_DIGEST_LENGTH> h{};
        SHA256(reinterpret_cast<const unsigned char*>(""), 0, h.data());
        return h;
    }();
    unsigned char bodyHash[SHA256_DIGEST_LENGTH];
    if (body.isEmpty())
        std::memcpy(bodyHash, emptyHash.data(), sizeof bodyHash);
    else
        SHA256(reinterpret_cast<const unsigned char*>(body.constData()), static_cast<size_t>(body.size()),
               bodyHash);
    // The body enters as its hash, so this last part is always "32:" and 32 raw bytes.
    part(reinterpret_cast<const char*>(bodyHash), sizeof bodyHash);
    unsigned char inner[SHA256_DIGEST_LENGTH];
    SHA256_Final(inner, &mac.inner);
    SHA256_Update(&mac.outer, inner, sizeof inner);
    QByteArray out(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256_Final(reinterpret_cast<unsigned char*>(out.data()), &mac.outer);
    sodium_memzero(&mac, sizeof mac); // it holds what the session key made
    sodium_memzero(inner, sizeof inner);
    return out;
}

QByteArray requestSignature(const QByteArray& key, const QByteArray& method, const QString& path,
                            const Arguments& arguments, quint64 counter, const QByteArray& body) {
    return RequestSigner(key).sign(method, path, arguments, counter, body);
}

// Changes highest_ and seen_ without a lock, so threads sharing a window must take turns. A large
// counter moves the window for good, so the request's signature should be checked first.
bool ReplayWindow::accept(quint64 counter) {
    if (counter == 0)
        return false;
    // Counters share a ring of 16384 bits: 15 falls in byte 1, bit 7, and so does 16399.
    auto bit = [this](quint64 c) -> std::pair<int, char> {
        const quint64 i = c % kWindow;
        return {static_cast<int>(i / 8), static_cast<char>(1 << (i % 8))};
    };
    if (counter > highest_) {
        // Slide: forget the positions the window leaves behind.
        const quint64 steps = std::min<quint64>(counter - highest_, kWindow);
        for (quint64 k = 1; k <= steps; ++k) {
            const auto [byte, mask] = bit(highest_ + k);
            seen_[byte] = static_cast<char>(seen_[byte] & ~mask);
        }
        highest_ = counter;
    } else if (highest_ - counter >= kWindow) {
        return false;
    }
    const auto [byte, mask] = bit(counter);
    if (seen_[byte] & mask)
        return false;
    seen_[byte] = static_cast<char>(seen_[byte] | mask);
    return true;
}

} // namespace rest::auth
