// Ed25519 detached signatures (libsodium), for files that a program must only accept from one
// signer: the public key travels with the program, the secret key stays with whoever signs.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace crypto {

struct SigningKeyPair {
    QByteArray publicKey; // 32 bytes
    QByteArray secretKey; // 64 bytes (seed and public key, libsodium's form)
};

// A fresh key pair.
SigningKeyPair generateSigningKeyPair();

// The 64-byte detached signature of `message`; empty when the secret key has the wrong size.
QByteArray signDetached(const QByteArray& message, const QByteArray& secretKey);

// True only for a 64-byte signature of exactly `message` by the 32-byte public key.
bool verifyDetached(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);

// A public key file: one line with the Base64 of the 32 key bytes. nullopt when the file is
// missing, unreadable or holds anything else.
std::optional<QByteArray> readPublicKeyFile(const QString& path);

} // namespace crypto
