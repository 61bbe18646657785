// Sealing secrets under an owner-only key file.
#include "platform/crypto/SecretBox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Seals and opens values through boxes bound to a key file path, then damages the values or the
// key file to see them refused. Google Test builds a new fixture for each test, so each one starts
// with an empty temporary directory and no key. Boxes have only the path in common: a second box
// built over the same path stands for a later run of a program.
class SecretBoxTest : public ::testing::Test {
protected:
    // The default path lies in a subdirectory that no test creates, so the first seal has to make
    // the directory as well as the key file.
    QString keyPath(const char* name = "keys/machine.key") const { return dir.filePath(QLatin1String(name)); }
    QTemporaryDir dir;
};

TEST_F(SecretBoxTest, RoundTripMakesAPrivateKeyFileAndNeverShowsTheSecret) {
    const crypto::SecretBox box(keyPath());
    QString error;
    const auto sealed = box.seal(QStringLiteral("senha çã 123"), &error);
    ASSERT_TRUE(sealed) << error.toStdString();
    EXPECT_TRUE(crypto::isSealed(*sealed));
    EXPECT_FALSE(sealed->contains(QStringLiteral("senha")));
    // Each seal takes a fresh nonce.
    EXPECT_NE(*sealed, *box.seal(QStringLiteral("senha çã 123")));
    const auto opened = box.open(*sealed, &error);
    ASSERT_TRUE(opened) << error.toStdString();
    EXPECT_EQ(QString::fromUtf8(*opened), QStringLiteral("senha çã 123"));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(keyPath()).constData(), &st), 0);
    // The mask drops the file type bits, leaving the permissions alone: 0100600 becomes 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // A second box over the same file uses the same key.
    EXPECT_TRUE(crypto::SecretBox(keyPath()).open(*sealed));
}

TEST_F(SecretBoxTest, AlteredValuesAndOtherKeysAreRefused) {
    const auto sealed = crypto::SecretBox(keyPath()).seal(QByteArray("segredo"));
    ASSERT_TRUE(sealed);
    QString flipped = *sealed;
    // An 'A' becomes 'B' and any other character becomes 'A', so the text differs whatever was
    // there, while its length and prefix stay the same.
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == u'A' ? u'B' : u'A';
    QString error;
    EXPECT_FALSE(crypto::SecretBox(keyPath()).open(flipped, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(crypto::SecretBox(keyPath("other.key")).open(*sealed));
    // Both keep the sealed prefix, one with characters outside the Base64 alphabet and one with
    // nothing after it.
    EXPECT_FALSE(crypto::SecretBox(keyPath()).open(QStringLiteral("sbx1:@@@")));
    EXPECT_FALSE(crypto::SecretBox(keyPath()).open(QStringLiteral("sbx1:")));
}

TEST_F(SecretBoxTest, PlainValuesOfEarlierVersionsAreStillRead) {
    const crypto::SecretBox box(keyPath());
    EXPECT_EQ(box.openOrPlain(QStringLiteral("senha-antiga")), QStringLiteral("senha-antiga"));
    // An empty optional never equals a value, so this asks for a present but empty string, not for
    // a failure.
    EXPECT_EQ(box.openOrPlain(QString()), QString());
    EXPECT_EQ(box.openOrPlain(*box.seal(QStringLiteral("nova"))), QStringLiteral("nova"));
    // The prefix marks the value as sealed, so failing to open it gives no result; the text must
    // not pass through as if it were plain.
    EXPECT_FALSE(box.openOrPlain(QStringLiteral("sbx1:AAAA")));
}

TEST_F(SecretBoxTest, KeyFilesOthersCouldReadOrReplaceAreNotUsed) {
    ASSERT_TRUE(crypto::SecretBox(keyPath()).seal(QByteArray("x")));
    // Readable by the group.
    ASSERT_EQ(::chmod(QFile::encodeName(keyPath()).constData(), 0640), 0);
    QString error;
    EXPECT_FALSE(crypto::SecretBox(keyPath()).seal(QByteArray("x"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("0600"))) << error.toStdString();
    // With the mode restored, only the link itself can be the cause of the next refusal.
    ASSERT_EQ(::chmod(QFile::encodeName(keyPath()).constData(), 0600), 0);
    // A link to a key.
    const QString link = keyPath("link.key");
    ASSERT_EQ(::symlink(QFile::encodeName(keyPath()).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_FALSE(crypto::SecretBox(link).seal(QByteArray("x")));
    // A file of the wrong size.
    QFile shortKey(keyPath("short.key"));
    ASSERT_TRUE(shortKey.open(QIODevice::WriteOnly));
    // Ten bytes where a key takes 32; the mode is then set to 0600 so that the size is the only
    // thing wrong.
    shortKey.write("0123456789");
    shortKey.close();
    ::chmod(QFile::encodeName(keyPath("short.key")).constData(), 0600);
    EXPECT_FALSE(crypto::SecretBox(keyPath("short.key")).seal(QByteArray("x")));
}

TEST_F(SecretBoxTest, ScopesHaveTheirOwnKeyFiles) {
    crypto::setKeyFile(crypto::KeyScope::Machine, keyPath("m.key"));
    crypto::setKeyFile(crypto::KeyScope::User, keyPath("u.key"));
    const auto sealed = crypto::SecretBox(crypto::KeyScope::User).seal(QByteArray("proxy"));
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(crypto::SecretBox(crypto::KeyScope::User).open(*sealed));
    EXPECT_FALSE(crypto::SecretBox(crypto::KeyScope::Machine).open(*sealed));
    EXPECT_TRUE(QFile::exists(keyPath("u.key")));
    // The paths are set by free functions and outlast the fixture, so they are cleared before its
    // directory goes.
    crypto::setKeyFile(crypto::KeyScope::Machine, QString());
    crypto::setKeyFile(crypto::KeyScope::User, QString());
}

} // namespace
