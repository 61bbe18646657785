/*
 * Wraps libsodium's signing calls in functions on QByteArray. Each one makes sure the library is
 * initialised and checks key and signature sizes first, because libsodium reads fixed lengths
 * through bare pointers. Failure shows as empty arrays, false or std::nullopt, without a reason.
 */
#include "platform/crypto/Signature.h"

#include <QFile>

#include <sodium.h>

namespace crypto {

namespace {

bool sodiumReady() {
    // A function-local static is initialised once even when several threads arrive together; a
    // failed initialisation is remembered too.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

SigningKeyPair generateSigningKeyPair() {
    SigningKeyPair pair;
    // Both keys stay empty when libsodium cannot start, so callers can test for that.
    if (!sodiumReady())
        return pair;
    pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    pair.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char*>(pair.secretKey.data()));
    return pair;
}

QByteArray signDetached(const QByteArray& message, const QByteArray& secretKey) {
    if (!sodiumReady() || secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return {};
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         static_cast<unsigned long long>(message.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    return signature;
}

bool verifyDetached(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey) {
    if (!sodiumReady() || signature.size() != crypto_sign_BYTES ||
        publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(message.constData()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

std::optional<QByteArray> readPublicKeyFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The 32 key bytes take 44 Base64 characters, so 1024 leaves room for surrounding white space
    // while bounding what is read from a wrong file. Trimming is needed because strict decoding
    // would refuse the final newline.
    const QByteArray text = f.read(1024).trimmed();
    auto key = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return std::nullopt;
    return key.decoded;
}

} // namespace crypto
