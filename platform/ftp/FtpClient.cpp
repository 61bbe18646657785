/*
 * Lists folders on an FTP server and uploads files to it through libcurl. Both operations check
 * the remote path, create a fresh curl handle, apply the shared settings, build a percent-encoded
 * URL and block until the transfer ends. Callbacks move the data: listings are collected in memory
 * and then parsed, while uploads are read from the local file and can be stopped by the progress
 * callback. Failures come back as an empty optional or false, with a text for callers that pass an
 * error pointer.
 */
#include "platform/ftp/FtpClient.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace ftp {

namespace {

// Callers may pass null when they do not want the text. On success the error string is left
// untouched.
void setText(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// The global set-up must come before the first handle is created; call_once keeps clients
// constructed on several threads from running it twice.
void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The error buffer sits beside the handle because curl keeps a pointer to it and does not copy it.
// The handle is null if creation failed, so users check it before setting options.
struct Easy {
    CURL* handle = curl_easy_init();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    ~Easy() {
        if (handle)
            curl_easy_cleanup(handle);
    }
};

// "ftp://host:port/%2F" + the folder's segments, each percent-encoded, each followed by "/"
// (the leading "%2F" makes the path start at the server's root, not the login folder).
QByteArray folderUrl(const Options& o, const QString& folder) {
    QString host = o.host.trimmed();
    // A colon in the host means an IPv6 address, which needs brackets to keep it apart from the
    // port: "::1" becomes "[::1]".
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    QByteArray url = "ftp://" + host.toUtf8() + ':' + QByteArray::number(o.port) + "/%2F";
    for (const QString& segment : folder.split(u'/', Qt::SkipEmptyParts))
        url += QUrl::toPercentEncoding(segment) + '/';
    return url;
}

// Reports all bytes as taken, since curl treats a smaller count as a write error. Without a write
// function curl would print received data to standard output.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

size_t collect(char* data, size_t size, size_t count, void* target) {
    static_cast<QByteArray*>(target)->append(data, qsizetype(size * count));
    return size * count;
}

void common(Easy& e, const Options& o) {
    curl_easy_setopt(e.handle, CURLOPT_ERRORBUFFER, e.errorBuffer);
    // Keeps curl from using signals for timeouts, which is unsuitable in a program with several
    // threads.
    curl_easy_setopt(e.handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e.handle, CURLOPT_PROTOCOLS_STR, "ftp");
    // Curl copies string options, so the temporary byte arrays may go away after the call.
    curl_easy_setopt(e.handle, CURLOPT_USERNAME, o.user.toUtf8().constData());
    curl_easy_setopt(e.handle, CURLOPT_PASSWORD, o.password.toUtf8().constData());
    curl_easy_setopt(e.handle, CURLOPT_CONNECTTIMEOUT_MS, long(o.connectTimeoutMs));
    curl_easy_setopt(e.handle, CURLOPT_FTP_RESPONSE_TIMEOUT, long(std::max(1, o.stallTimeoutMs / 1000)));
    curl_easy_setopt(e.handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Gives up when the transfer stays below 1 byte per second for this long. Milliseconds are cut
    // to whole seconds, so 2500 gives 2, and 500 is raised to 1 because 0 would turn the check
    // off.
    curl_easy_setopt(e.handle, CURLOPT_LOW_SPEED_TIME, long(std::max(1, o.stallTimeoutMs / 1000)));
    curl_easy_setopt(e.handle, CURLOPT_FTP_USE_EPSV, 1L);
    if (o.tls) {
        // Demands TLS for both the control and the data connection: the transfer fails if the
        // server does not offer it.
        curl_easy_setopt(e.handle, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(e.handle, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
        curl_easy_setopt(e.handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e.handle, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!o.caFile.isEmpty())
            curl_easy_setopt(e.handle, CURLOPT_CAINFO, QFile::encodeName(o.caFile).constData());
    } else {
        curl_easy_setopt(e.handle, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
    }
}

// Prefers curl's detailed message and falls back to the general text for the code. Must run while
// the handle is alive, since the server's reply code is read from it; a 550 adds " (FTP 550)".
QString failure(const Easy& e, CURLcode rc) {
    QString text = QString::fromUtf8(e.errorBuffer);
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(rc));
    long response = 0;
    curl_easy_getinfo(e.handle, CURLINFO_RESPONSE_CODE, &response);
    if (response >= 400)
        text += QStringLiteral(" (FTP %1)").arg(response);
    return text;
}

// Folder names from an MLSD listing ("fact=value;...; name" lines).
QStringList foldersFromMlsd(const QByteArray& listing) {
    QStringList names;
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // The first space ends the facts, so later spaces belong to the name: "Type=dir;Modify=1;
        // My Photos" gives "My Photos". Only the facts are put in lower case.
        const qsizetype space = line.indexOf(' ');
        if (space < 0)
            continue;
        const QByteArray facts = line.left(space).toLower();
        const QString name = QString::fromUtf8(line.mid(space + 1));
        bool folder = false;
        // The whole fact must match, so the entries for the listed folder itself and its parent,
        // "type=cdir" and "type=pdir", are left out.
        for (const QByteArray& fact : facts.split(';'))
            if (fact == "type=dir")
                folder = true;
        if (folder && !name.isEmpty() && !name.contains(u'/') && name != QLatin1String(".") &&
            name != QLatin1String(".."))
            names << name;
    }
    return names;
}

// Folder names from a Unix-style LIST ("drwxr-xr-x 2 user group 4096 Jan 1 10:00 name").
QStringList foldersFromList(const QByteArray& listing) {
    QStringList names;
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.startsWith('d'))
            continue;
        const QString text = QString::fromUtf8(line);
        // The name is what follows the eighth field.
        qsizetype at = 0;
        // Each round skips blanks and stops at the space after one field; in the sample line the
        // eighth ends after "10:00". A line with too few fields makes at negative and is skipped.
        for (int field = 0; field < 8 && at >= 0; ++field) {
            while (at < text.size() && text[at] == u' ')
                ++at;
            at = text.indexOf(u' ', at);
        }
        if (at < 0)
            continue;
        const QString name = text.mid(at + 1);
        if (!name.isEmpty() && !name.contains(u'/') && name != QLatin1String(".") &&
            name != QLatin1String(".."))
            names << name;
    }
    return names;
}

// Borrows the file and the callback of the running upload, so both must outlive the transfer.
struct Upload {
    QFile* file = nullptr;
    const Client::Progress* progress = nullptr;
    bool cancelled = false;
};

size_t readChunk(char* buffer, size_t size, size_t count, void* target) {
    auto* up = static_cast<Upload*>(target);
    const qint64 n = up->file->read(buffer, qint64(size * count));
    // A read of 0 bytes tells curl that the file has ended; a read error aborts the transfer
    // instead of passing for the end.
    return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
}

// A non-zero return makes curl abort. The cancelled flag lets upload() tell a stop asked for by
// the callback from a real failure. An unset callback lets the transfer run on.
int uploadProgress(void* target, curl_off_t, curl_off_t, curl_off_t total, curl_off_t done) {
    auto* up = static_cast<Upload*>(target);
    if (up->progress && *up->progress && !(*up->progress)(qint64(done), qint64(total))) {
        up->cancelled = true;
        return 1;
    }
    return 0;
}

} // namespace

Client::Client(Options options) : options_(std::move(options)) {
    initCurl();
}

// Line breaks are refused because they end an FTP command. "." and ".." are refused only as whole
// segments, so "a..b" passes, and so does an empty path, which means the root.
bool Client::validPath(const QString& path) {
    return !path.contains(u'\r') && !path.contains(u'\n') && !path.contains(QChar(0)) &&
           !path.split(u'/').contains(QStringLiteral("..")) &&
           !path.split(u'/').contains(QStringLiteral("."));
}

std::optional<QStringList> Client::listFolders(const QString& folder, QString* error) {
    if (!validPath(folder)) {
        setText(error, QStringLiteral("invalid remote folder: %1").arg(folder));
        return std::nullopt;
    }
    // MLSD says plainly what is a folder; servers without it get a LIST read as Unix lines.
    for (const char* command : {"MLSD", "LIST"}) {
        // Each attempt has its own handle and listing, so nothing from a failed MLSD reaches the
        // LIST attempt.
        Easy e;
        if (!e.handle) {
            setText(error, QStringLiteral("out of memory"));
            return std::nullopt;
        }
        common(e, options_);
        QByteArray listing;
        curl_easy_setopt(e.handle, CURLOPT_URL, folderUrl(options_, folder).constData());
        curl_easy_setopt(e.handle, CURLOPT_CUSTOMREQUEST, command);
        curl_easy_setopt(e.handle, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(e.handle, CURLOPT_WRITEDATA, &listing);
        const CURLcode rc = curl_easy_perform(e.handle);
        // A folder without subfolders gives an empty list, which is distinct from the empty
        // optional of a failure.
        if (rc == CURLE_OK)
            return qstrcmp(command, "MLSD") == 0 ? foldersFromMlsd(listing) : foldersFromList(listing);
        long response = 0;
        curl_easy_getinfo(e.handle, CURLINFO_RESPONSE_CODE, &response);
        // Only an unknown command (500/502) is worth the second try.
        if (qstrcmp(command, "MLSD") != 0 || (response != 500 && response != 502)) {
            setText(error, failure(e, rc));
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool Client::upload(const QString& localFile, const QString& folder, const QString& name,
                    const Progress& progress, QString* error) {
    // The name must be a single segment; a slash in it would point to another folder.
    if (!validPath(folder) || name.isEmpty() || name.contains(u'/') || !validPath(name)) {
        setText(error, QStringLiteral("invalid remote name: %1/%2").arg(folder, name));
        return false;
    }
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly)) {
        setText(error, QStringLiteral("cannot read %1: %2").arg(localFile, file.errorString()));
        return false;
    }
    Easy e;
    if (!e.handle) {
        setText(error, QStringLiteral("out of memory"));
        return false;
    }
    common(e, options_);
    Upload up{&file, &progress};
    const QByteArray url = folderUrl(options_, folder) + QUrl::toPercentEncoding(name);
    curl_easy_setopt(e.handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(e.handle, CURLOPT_UPLOAD, 1L);
    // Lets curl create folders of the path that are missing on the server.
    curl_easy_setopt(e.handle, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR));
    // Announces the size in advance, which also gives the progress callback its total.
    curl_easy_setopt(e.handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    curl_easy_setopt(e.handle, CURLOPT_READFUNCTION, &readChunk);
    curl_easy_setopt(e.handle, CURLOPT_READDATA, &up);
    // Curl calls the progress function only when this option is off.
    curl_easy_setopt(e.handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e.handle, CURLOPT_XFERINFOFUNCTION, &uploadProgress);
    curl_easy_setopt(e.handle, CURLOPT_XFERINFODATA, &up);
    curl_easy_setopt(e.handle, CURLOPT_WRITEFUNCTION, &discard);
    const CURLcode rc = curl_easy_perform(e.handle);
    if (rc != CURLE_OK) {
        setText(error, up.cancelled ? QStringLiteral("cancelled") : failure(e, rc));
        return false;
    }
    return true;
}

} // namespace ftp
