// Ed25519 detached signatures and the public key file.
#include "platform/crypto/Signature.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Signs a message with a generated key pair and checks that verification holds only while message,
// signature and public key all belong together. The second test writes public keys to files and
// reads them back, sound and damaged. Both start from fresh key pairs, so no fixed key is stored
// here.
TEST(Signature, OnlyTheSameMessageAndKeyVerify) {
    const crypto::SigningKeyPair a = crypto::generateSigningKeyPair();
    const crypto::SigningKeyPair b = crypto::generateSigningKeyPair();
    ASSERT_EQ(a.publicKey.size(), 32);
    ASSERT_EQ(a.secretKey.size(), 64);
    const QByteArray message("Versao=1.0.0.7\n");
    const QByteArray signature = crypto::signDetached(message, a.secretKey);
    ASSERT_EQ(signature.size(), 64);
    EXPECT_TRUE(crypto::verifyDetached(message, signature, a.publicKey));
    EXPECT_FALSE(crypto::verifyDetached(message, signature, b.publicKey));
    EXPECT_FALSE(crypto::verifyDetached("Versao=1.0.0.8\n", signature, a.publicKey));
    QByteArray flipped = signature;
    // Flipping the lowest bit of one byte keeps the length at 64, so the refusal has to come from
    // the signature check and not from a size check.
    flipped[10] = char(flipped[10] ^ 1);
    EXPECT_FALSE(crypto::verifyDetached(message, flipped, a.publicKey));
    // Lengths of 63, 31 and 32 bytes give false or an empty array; none may count as a shorter but
    // valid form.
    EXPECT_FALSE(crypto::verifyDetached(message, signature.left(63), a.publicKey));
    EXPECT_FALSE(crypto::verifyDetached(message, signature, a.publicKey.left(31)));
    EXPECT_TRUE(crypto::signDetached(message, a.secretKey.left(32)).isEmpty());
}

TEST(Signature, APublicKeyFileIsOneLineOfBase64OfThirtyTwoBytes) {
    QTemporaryDir d;
    const crypto::SigningKeyPair a = crypto::generateSigningKeyPair();
    const struct {
        const char* name;
        // Written to the file as is, so a case controls the line end too.
        QByteArray text;
        bool valid;
    } cases[] = {
        {"with a line end", a.publicKey.toBase64() + "\n", true},
        {"without", a.publicKey.toBase64(), true},
        {"short key", a.publicKey.left(31).toBase64(), false},
        {"not Base64", "não é uma chave", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = d.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.text);
        // QFile buffers writes, so the file must be closed before another reader can count on its
        // content.
        f.close();
        const auto key = crypto::readPublicKeyFile(path);
        EXPECT_EQ(key.has_value(), c.valid);
        if (key)
            EXPECT_EQ(*key, a.publicKey);
    }
    EXPECT_FALSE(crypto::readPublicKeyFile(d.filePath(QStringLiteral("missing"))));
}
