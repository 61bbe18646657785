// FTP client on libcurl for copying files to a remote server and browsing its folders.
// Explicit TLS (AUTH TLS, then protected control and data connections) is the default and, when
// on, is required and verified: the server's chain against the system's CAs or a CA file, and its
// host name. Plain FTP only where the caller turns TLS off.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ftp {

struct Options {
    QString host;
    quint16 port = 21;
    QString user;
    QString password;
    bool tls = true; // explicit TLS, required and verified
    QString caFile;  // PEM file of the CAs to trust instead of the system's; empty: the system's
    int connectTimeoutMs = 15000;
    // A transfer slower than 1 byte/s for this long fails.
    int stallTimeoutMs = 60000;
};

class Client {
public:
    explicit Client(Options options);

    // Remote paths are folder names joined by "/", taken from the server's root ("" or "/" is
    // the root itself). Names may hold any character except "/", CR, LF and NUL.

    // Names of the folders directly inside the folder ("." and ".." left out).
    std::optional<QStringList> listFolders(const QString& folder, QString* error = nullptr);

    // Called with bytes sent and bytes to send; returning false cancels the transfer.
    using Progress = std::function<bool(qint64 done, qint64 total)>;
    // Uploads the local file as folder/name, creating the folders of the path that are missing;
    // an existing remote file of that name is replaced.
    bool upload(const QString& localFile, const QString& folder, const QString& name,
                const Progress& progress = {}, QString* error = nullptr);

    // True when the path is usable as a remote folder (see above).
    static bool validPath(const QString& path);

private:
    Options options_;
};

} // namespace ftp
