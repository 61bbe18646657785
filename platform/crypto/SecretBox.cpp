/*
 * Turns secrets into sealed text and back with a key held in a file. A box fixes its key path when
 * constructed, either from the caller or from two process-wide paths that share a mutex. Sealing
 * and opening both fetch the key through key(), which goes to the file on each call, so nothing is
 * cached and the copy in memory is wiped after use. Failures come back as std::nullopt with a text
 * in *error, which may be null.
 */
#include "platform/crypto/SecretBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace crypto {

namespace {

std::mutex keyFilesMutex;
QString machineKeyFile;
QString userKeyFile;

void setText(QString* error, const QString& text) {
    if (error)
        *error = text;
}

QString systemError(const QString& what, const QString& path) {
    // Reads errno, so it has to run before another call can change it. The three-argument arg()
    // fills its places in one pass, so a path that contains "%3" is not expanded again.
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

bool readAll(int fd, unsigned char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before `size` bytes came, which counts as a failure just like
        // a read error.
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    // Nothing may follow the key.
    unsigned char extra;
    ssize_t n;
    do
        n = ::read(fd, &extra, 1);
    while (n < 0 && errno == EINTR);
    return n == 0;
}

bool writeAll(int fd, const unsigned char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Reads the key from an open descriptor after checking what the file is and who may read it.
std::optional<QByteArray> readKey(int fd, const QString& path, QString* error) {
    // Examines the descriptor rather than the path, so the file that is checked is the one that is
    // read, even if the name is moved to another file meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        setText(error, systemError(QStringLiteral("cannot examine the key file"), path));
        return std::nullopt;
    }
    // No group or other bit may be set: 0600 and 0400 pass, 0640 is refused because 0040 remains
    // after the mask.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        setText(error, QStringLiteral("the key file %1 is not a private file of this user "
                                      "(it must be a regular file of mode 0600)")
                           .arg(path));
        return std::nullopt;
    }
    if (st.st_size != crypto_secretbox_KEYBYTES) {
        setText(error, QStringLiteral("the key file %1 does not hold a key").arg(path));
        return std::nullopt;
    }
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    if (!readAll(fd, reinterpret_cast<unsigned char*>(key.data()), size_t(key.size()))) {
        setText(error, QStringLiteral("the key file %1 could not be read").arg(path));
        return std::nullopt;
    }
    return key;
}

// Loads the key of the file, making it (with a fresh random key) when it does not exist. A key is
// written under a temporary name and linked into place, so that two processes making it at once
// end up with one key and a half-written key file never exists.
std::optional<QByteArray> loadOrMakeKey(const QString& path, QString* error) {
    if (sodium_init() < 0) {
        setText(error, QStringLiteral("libsodium could not be initialised"));
        return std::nullopt;
    }
    const QByteArray file = QFile::encodeName(path);
    // A pass that finds no file makes one and goes round again, so the second pass reads whichever
    // key ended up under the name, this process's or another's.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_NOFOLLOW makes a link fail with an error other than ENOENT, so a link is reported and
        // not taken for a missing file. O_NONBLOCK keeps the open from hanging on a FIFO before
        // readKey() can refuse it.
        const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0) {
            auto key = readKey(fd, path, error);
            ::close(fd);
            return key;
        }
        if (errno != ENOENT) {
            setText(error, systemError(QStringLiteral("cannot open the key file"), path));
            return std::nullopt;
        }
        const QString folder = QFileInfo(path).absolutePath();
        if (!QFileInfo(folder).isDir()) {
            if (!QDir().mkpath(folder)) {
                setText(error, QStringLiteral("cannot make the folder of the key file %1").arg(path));
                return std::nullopt;
            }
            ::chmod(QFile::encodeName(folder).constData(), 0700);
        }
        // The temporary file sits beside the final one because link() cannot cross file systems.
        // mkostemp() writes the name it chose over the X's, and the later link() and unlink() use
        // that name.
        QByteArray temporary = QFile::encodeName(path + QStringLiteral(".new-XXXXXX"));
        const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (out < 0) {
            setText(error, systemError(QStringLiteral("cannot write the key file"), path));
            return std::nullopt;
        }
        ::fchmod(out, 0600);
        unsigned char key[crypto_secretbox_KEYBYTES];
        crypto_secretbox_keygen(key);
        // The bytes are flushed to disk before the file gets its final name, so a crash cannot
        // leave that name on a file whose content was never stored.
        const bool written = writeAll(out, key, sizeof key) && ::fsync(out) == 0;
        sodium_memzero(key, sizeof key);
        ::close(out);
        // link() never replaces: when another process made the key first, its key is the one.
        const bool linked = written && ::link(temporary.constData(), file.constData()) == 0;
        // Saved at once because unlink() may overwrite errno. If writing failed, link() was not
        // called and this still tells of the earlier failure.
        const int linkError = errno;
        ::unlink(temporary.constData());
        // EEXIST is not a failure: another process was first, and the next pass reads its key.
        if (!written || (!linked && linkError != EEXIST)) {
            errno = linkError;
            setText(error, systemError(QStringLiteral("cannot write the key file"), path));
            return std::nullopt;
        }
    }
    setText(error, QStringLiteral("the key file %1 could not be made").arg(path));
    return std::nullopt;
}

} // namespace

// An empty path brings back the default location. Boxes already constructed keep the path they
// took.
void setKeyFile(KeyScope scope, const QString& path) {
    std::scoped_lock lock(keyFilesMutex);
    (scope == KeyScope::Machine ? machineKeyFile : userKeyFile) = path;
}

QString keyFile(KeyScope scope) {
    {
        std::scoped_lock lock(keyFilesMutex);
        // The reference is valid only under the lock; the return makes a copy before the lock is
        // released.
        const QString& chosen = scope == KeyScope::Machine ? machineKeyFile : userKeyFile;
        if (!chosen.isEmpty())
            return chosen;
    }
    if (scope == KeyScope::Machine)
        return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
               QStringLiteral("/machine.key");
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/user.key");
}

bool isSealed(const QString& value) {
    return value.startsWith(QLatin1String(kSealedPrefix));
}

SecretBox::SecretBox(KeyScope scope) : keyPath_(keyFile(scope)) {}

SecretBox::SecretBox(const QString& keyPath) : keyPath_(keyPath) {}

std::optional<QByteArray> SecretBox::key(QString* error) const {
    if (keyPath_.isEmpty()) {
        setText(error, QStringLiteral("no key file was given"));
        return std::nullopt;
    }
    return loadOrMakeKey(keyPath_, error);
}

// The nonce is fresh for each call, so sealing the same secret twice gives different texts. The
// key is fetched first, which also initialises libsodium before random bytes are drawn.
std::optional<QString> SecretBox::seal(const QByteArray& secret, QString* error) const {
    std::optional<QByteArray> k = key(error);
    if (!k)
        return std::nullopt;
    // Laid out as nonce (24 bytes), tag (16), ciphertext (as long as the secret). A 10-byte secret
    // gives 50 bytes, 68 Base64 characters, and 73 characters with the prefix.
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(secret.constData()),
                          static_cast<unsigned long long>(secret.size()), nonce,
                          reinterpret_cast<const unsigned char*>(k->constData()));
    sodium_memzero(k->data(), size_t(k->size()));
    return QLatin1String(kSealedPrefix) + QString::fromLatin1(out.toBase64());
}

std::optional<QByteArray> SecretBox::open(const QString& sealed, QString* error) const {
    if (!isSealed(sealed)) {
        setText(error, QStringLiteral("not a sealed value"));
        return std::nullopt;
    }
    // Strict decoding: a stray character makes the value damaged instead of being skipped.
    // Characters outside Latin-1 become '?', which is refused too.
    const auto decoded = QByteArray::fromBase64Encoding(
        sealed.mid(int(std::strlen(kSealedPrefix))).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Exactly 40 bytes is valid and opens to an empty secret; fewer would make the size of
    // `secret` below negative. Checking this before key() also means that a damaged value does not
    // cause a key file to be made.
    if (!decoded || decoded.decoded.size() < overhead) {
        setText(error, QStringLiteral("the sealed value is damaged"));
        return std::nullopt;
    }
    std::optional<QByteArray> k = key(error);
    if (!k)
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
    QByteArray secret(decoded.decoded.size() - overhead, '\0');
    // The box passed in is all that follows the nonce: of 50 decoded bytes, 26 go in and 10 come
    // out. The tag is checked before `secret` is handed on, so altered text yields no partial
    // result.
    const int rc = crypto_secretbox_open_easy(
        reinterpret_cast<unsigned char*>(secret.data()), nonce + crypto_secretbox_NONCEBYTES,
        static_cast<unsigned long long>(decoded.decoded.size() - crypto_secretbox_NONCEBYTES), nonce,
        reinterpret_cast<const unsigned char*>(k->constData()));
    sodium_memzero(k->data(), size_t(k->size()));
    if (rc != 0) {
        setText(error, QStringLiteral("the sealed value was altered or sealed under another key"));
        return std::nullopt;
    }
    return secret;
}

std::optional<QString> SecretBox::openOrPlain(const QString& value, QString* error) const {
    if (!isSealed(value))
        return value;
    std::optional<QByteArray> secret = open(value, error);
    if (!secret)
        return std::nullopt;
    // Matches the QString form of seal(), which stores UTF-8. Bytes that are not valid UTF-8 would
    // be replaced here, so binary secrets need open().
    return QString::fromUtf8(*secret);
}

} // namespace crypto
