// Secrets that a program must present again later (passwords of FTP servers, proxies, legacy
// databases), sealed with libsodium's secret box (XSalsa20-Poly1305) under a 32-byte key kept in a
// file that only its owner may read.
//
// Two keys exist, like the two scopes of an operating system's data protection:
// - the machine key, for what a program stores for itself (a service's settings);
// - the user key, for what a program stores for the person running it (their own settings).
// Each key file is made on first use (mode 0600, in a folder of mode 0700) and refused when it is
// a link, not a regular file, not owned by the process's user, readable by anyone else or of the
// wrong size: a key that others could have read or replaced is never used.
//
// A sealed value is text: "sbx1:" followed by the Base64 of nonce + box. Values without that
// prefix are taken as written in the clear by an earlier version (see openOrPlain).
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace crypto {

enum class KeyScope { Machine, User };

// Where each key lives. Defaults: machine key "machine.key" in the application's data folder
// (QStandardPaths::AppLocalDataLocation), user key "user.key" in the user's configuration folder
// of the application (QStandardPaths::AppConfigLocation). A program may choose other files
// before its first seal or open.
void setKeyFile(KeyScope scope, const QString& path);
QString keyFile(KeyScope scope);

// The prefix that marks a sealed value.
inline constexpr char kSealedPrefix[] = "sbx1:";
bool isSealed(const QString& value);

class SecretBox {
public:
    // A box over the key of that scope (loaded, or made, on first use).
    explicit SecretBox(KeyScope scope);
    // A box over the key in that file (loaded, or made, on first use).
    explicit SecretBox(const QString& keyPath);

    // The sealed text of the secret; std::nullopt (with *error) when the key cannot be had.
    std::optional<QString> seal(const QByteArray& secret, QString* error = nullptr) const;
    std::optional<QString> seal(const QString& secret, QString* error = nullptr) const {
        return seal(secret.toUtf8(), error);
    }
    // The secret of a sealed text; std::nullopt (with *error) when the text is not a sealed value,
    // was sealed under another key, was altered, or the key cannot be had.
    std::optional<QByteArray> open(const QString& sealed, QString* error = nullptr) const;
    // As open for sealed values; any other value is returned as it stands (a value written in the
    // clear before secrets were sealed). std::nullopt only for a sealed value that cannot be opened.
    std::optional<QString> openOrPlain(const QString& value, QString* error = nullptr) const;

private:
    std::optional<QByteArray> key(QString* error) const;

    QString keyPath_;
};

} // namespace crypto
