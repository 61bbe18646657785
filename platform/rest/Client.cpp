#include "platform/rest/Client.h"

#include "platform/rest/Auth.h"
#include "platform/rest/Wire.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace rest {

namespace {

// One blocking handle per thread, kept for the thread's life (keep-alive across requests).
struct ThreadHandle {
    CURL* curl = nullptr;
    ~ThreadHandle() {
        if (curl)
            curl_easy_cleanup(curl);
    }
    CURL* get() {
        if (!curl)
            curl = curl_easy_init();
        return curl; // every request sets all the options it uses; connections stay cached
    }
};

CURL* threadHandle() {
    static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)initialised;
    thread_local ThreadHandle handle;
    return handle.get();
}

// The last error text of each client (by serial) on this thread.
thread_local QHash<quint64, QString> tlsClientErrors;
std::atomic<quint64> nextClientSerial{1};
std::atomic<quint64> mainThreadRequests{0};

size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<QByteArray*>(out)->append(data, static_cast<qsizetype>(size * n));
    return size * n;
}

constexpr char kStoppedText[] = "request sent, answer stopped by its receiver";

// The body of an answer to a streaming call: a successful answer's pieces go to the receiver as
// they arrive; an error's text, and a deflated body (inflated once whole), are collected.
struct Delivery {
    CURL* curl = nullptr;
    const std::function<bool(QByteArrayView)>* onData = nullptr;
    const bool* deflated = nullptr;
    QByteArray* body = nullptr;
    bool decided = false; // the status line and headers are in (the first piece came)
    bool direct = false;
    bool stopped = false; // the receiver said no more
};

size_t deliver(char* data, size_t size, size_t n, void* out) {
    auto& d = *static_cast<Delivery*>(out);
    const size_t bytes = size * n;
    if (!d.decided) {
        long status = 0;
        curl_easy_getinfo(d.curl, CURLINFO_RESPONSE_CODE, &status);
        d.direct = status >= 200 && status < 300 && !*d.deflated;
        d.decided = true;
    }
    if (!d.direct) {
        d.body->append(data, static_cast<qsizetype>(bytes));
        return bytes;
    }
    if (!(*d.onData)(QByteArrayView(data, static_cast<qsizetype>(bytes)))) {
        d.stopped = true;
        return 0; // libcurl ends the transfer with an error
    }
    return bytes;
}

// Notes whether the answer's body came deflated ("Content-Encoding: deflate"); a new status
// line (an interim answer before the final one) starts over.
size_t readHeader(char* data, size_t size, size_t n, void* out) {
    const QByteArrayView line(data, static_cast<qsizetype>(size * n));
    bool& deflated = *static_cast<bool*>(out);
    if (line.startsWith("HTTP/")) {
        deflated = false;
    } else {
        constexpr QByteArrayView name("content-encoding:");
        if (line.size() > name.size() && line.first(name.size()).compare(name, Qt::CaseInsensitive) == 0)
            deflated = line.sliced(name.size()).trimmed().compare("deflate", Qt::CaseInsensitive) == 0;
    }
    return size * n;
}

// The body of a deflated answer, inflated in one piece by libdeflate (a few times faster than
// zlib's streaming inflate). HTTP's "deflate" is a zlib stream; a bare deflate stream, which some
// servers send instead, is read too. nullopt for damaged data.
std::optional<QByteArray> inflate(const QByteArray& in) {
    struct Decompressor {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        ~Decompressor() { libdeflate_free_decompressor(d); }
    };
    thread_local Decompressor z;
    if (!z.d)
        return std::nullopt;
    // The size is not known ahead: start at eight times the deflated size (page lists and JSON
    // usually inflate less), and double while the data says there is more.
    constexpr qsizetype kMost = qsizetype(1) << 31;
    qsizetype room = std::max<qsizetype>(in.size() * 8, 64 * 1024);
    bool zlib = true;
    for (;;) {
        QByteArray out(room, Qt::Uninitialized);
        size_t got = 0;
        const libdeflate_result r =
            zlib ? libdeflate_zlib_decompress(z.d, in.constData(), static_cast<size_t>(in.size()), out.data(),
                                              static_cast<size_t>(room), &got)
                 : libdeflate_deflate_decompress(z.d, in.constData(), static_cast<size_t>(in.size()),
                                                 out.data(), static_cast<size_t>(room), &got);
        if (r == LIBDEFLATE_SUCCESS) {
            out.truncate(static_cast<qsizetype>(got));
            return out;
        }
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE && room < kMost) {
            room = std::min(room * 2, kMost);
            continue;
        }
        if (r == LIBDEFLATE_BAD_DATA && zlib) {
            zlib = false;
            continue;
        }
        return std::nullopt;
    }
}

struct Answer {
    bool ok = false; // a 2xx answer arrived
    int status = 0;
    QByteArray body;
    QString error; // the error text when not ok
};

// An unsafe request counts whatever its outcome: even "cannot connect" may follow a first try on a
// kept-alive connection that reached the server before it died (libcurl tries such a request once
// more on a fresh connection).
const Answer& noteUnsafe(const Answer& a) {
    orm::noteUnsafeRequest();
    return a;
}

bool onlyUpdatesAndDeletes(const orm::Batch& batch) {
    for (const orm::Batch::Op& op : batch.ops())
        if (op.kind == orm::Batch::Kind::Add)
            return false;
    return true;
}

QString errorTextOf(int status, const QByteArray& body) {
    if (status == 403)
        return QString::fromLatin1(orm::kForbiddenText);
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    const QString text = o.value(QStringLiteral("errorText")).toString();
    return QStringLiteral("%1 %2").arg(status).arg(text.isEmpty() ? QString::fromUtf8(body.left(200)) : text);
}

} // namespace

struct Client::Impl {
    const orm::Model& model;
    QString root;

    mutable std::mutex mutex; // server, credentials and session
    QString host;
    quint16 port = 0;
    QString user;
    QString password; // until the first log-on derives the key
    // Salt, iterations and salted password learnt at the first log-on.
    struct Derived {
        QByteArray salt;
        int iterations = 0;
        qint64 argon2Memory = 0; // 0: PBKDF2
        QByteArray saltedPassword;
        bool valid() const { return !salt.isEmpty() && iterations > 0 && saltedPassword.size() == 32; }
    } derived;
    quint64 session = 0;
    auth::RequestSigner signer; // of the session key
    std::atomic<quint64> counter{0};
    std::atomic<bool> transaction{false};
    int connectMs = 5000;
    int totalMs = 120000;
    int readMs = 0;
    std::mutex logonMutex; // one log-on at a time after a refused session

    const quint64 serial = nextClientSerial++; // tells this client's error texts apart per thread

    Impl(const orm::Model& m, QString r) : model(m), root(std::move(r)) {}

    void setError(const QString& e) {
        if (e.isEmpty()) {
            if (!tlsClientErrors.isEmpty())
                tlsClientErrors.remove(serial);
        } else {
            tlsClientErrors.insert(serial, e);
        }
    }

    QString base; // "http://host:port/root/", made when the server is set
    void setBase() { base = QStringLiteral("http://%1:%2/%3/").arg(host).arg(port).arg(root); }

    // One request. Signed unless sign is false. Records the thread's error text. With onData, a
    // successful answer's body goes to it as it arrives (in one piece when it came deflated) and
    // is not in the Answer.
    Answer call(const QByteArray& method, const QString& path, const auth::Arguments& args,
                const QByteArray& body, bool sign = true,
                const std::function<bool(QByteArrayView)>* onData = nullptr, bool read = false);
    // A request that may be repeated: after a refused session (and no open transaction), one
    // log-on and one more try.
    Answer callAgain(const QByteArray& method, const QString& path, const auth::Arguments& args,
                     const QByteArray& body, bool read);
    bool logon();
    // Logs on again unless another thread already did since `refused` was refused.
    bool relogon(quint64 refused);
};

Answer Client::Impl::callAgain(const QByteArray& method, const QString& path, const auth::Arguments& args,
                               const QByteArray& body, bool read) {
    quint64 used = 0;
    bool inTx = false;
    {
        std::lock_guard lock(mutex);
        used = session;
        inTx = transaction;
    }
    Answer a = call(method, path, args, body, true, nullptr, read);
    if (a.ok || a.status != 403 || inTx || !used)
        return a;
    if (!relogon(used))
        return a; // the log-on's error text stays the thread's
    return call(method, path, args, body, true, nullptr, read);
}

bool Client::Impl::relogon(quint64 refused) {
    std::lock_guard once(logonMutex);
    {
        std::lock_guard lock(mutex);
        if (session != 0 && session != refused)
            return true;
        if (transaction)
            return false; // another thread began a transaction on a session that was not refused
    }
    // The refused session stays until the new one replaces it: a thread that reads it meanwhile
    // is refused too and comes here, where it waits for this log-on, instead of finding no
    // session at all and giving up.
    if (logon())
        return true;
    std::lock_guard lock(mutex);
    if (session == refused)
        session = 0;
    return false;
}

Answer Client::Impl::call(const QByteArray& method, const QString& path, const auth::Arguments& args,
                          const QByteArray& body, bool sign,
                          const std::function<bool(QByteArrayView)>* onData, bool read) {
    orm::noteRequest();
    Answer a;
    QString url;
    QByteArray sessionHeader, counterHeader, signatureHeader;
    int connectTimeout, totalTimeout;
    auth::RequestSigner key;
    QString server;
    quint64 n = 0, sessionId = 0;
    {
        // Only copies under the lock, which the client's other threads wait for.
        std::lock_guard lock(mutex);
        server = base;
        connectTimeout = connectMs;
        totalTimeout = read && readMs > 0 ? std::min(readMs, totalMs) : totalMs;
        if (sign && session) {
            n = ++counter;
            key = signer;
            sessionId = session;
        }
    }
    if (sign && !sessionId) {
        a.error = QString::fromLatin1(orm::kForbiddenText) + QStringLiteral(": no session");
        setError(a.error);
        return a;
    }
    url = server + path;
    if (sign) {
        // Signed outside the lock: the threads of one client sign side by side.
        sessionHeader = "X-VD-Session: " + QByteArray::number(sessionId);
        const QString fullPath = QLatin1Char('/') + root + QLatin1Char('/') + path;
        counterHeader = "X-VD-Counter: " + QByteArray::number(n);
        signatureHeader = "X-VD-Signature: " + key.sign(method, fullPath, args, n, body).toHex();
    }
    if (!args.isEmpty()) {
        QStringList parts;
        for (const auto& p : args)
            parts << QString::fromLatin1(QUrl::toPercentEncoding(p.first)) + QLatin1Char('=') +
                         QString::fromLatin1(QUrl::toPercentEncoding(p.second));
        url += QLatin1Char('?') + parts.join(QLatin1Char('&'));
    }

    if (const QCoreApplication* app = QCoreApplication::instance();
        app && QThread::currentThread() == app->thread())
        ++mainThreadRequests;
    CURL* c = threadHandle();
    if (!c) {
        a.error = QStringLiteral("no HTTP handle");
        setError(a.error);
        return a;
    }
    const QByteArray urlUtf8 = url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, urlUtf8.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
    // Asked for by hand and inflated below, not by libcurl's streaming inflate.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    bool deflated = false;
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &readHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &deflated);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeout));
    curl_easy_setopt(c, CURLOPT_PROXY, ""); // never through a proxy of the environment
    Delivery delivery{c, onData, &deflated, &a.body};
    if (onData) {
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &deliver);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &delivery);
    } else {
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.body);
    }
    if (method == "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    // The list lives here for the transfer: libcurl only reads it, so no copy of each line.
    char contentType[] = "Content-Type: application/json; charset=UTF-8";
    char acceptEncoding[] = "Accept-Encoding: deflate";
    char expect[] = "Expect:";
    curl_slist lines[6] = {{contentType, &lines[1]},
                           {acceptEncoding, &lines[2]},
                           {expect, nullptr},
                           {sessionHeader.data(), &lines[4]},
                           {counterHeader.data(), &lines[5]},
                           {signatureHeader.data(), nullptr}};
    if (sign)
        lines[2].next = &lines[3];
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, lines);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, nullptr);

    if (rc != CURLE_OK && delivery.stopped) {
        a.error = QString::fromLatin1(kStoppedText);
        setError(a.error);
        return a;
    }
    if (rc != CURLE_OK) {
        long sent = 0;
        curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &sent);
        const bool unreachable = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                                 rc == CURLE_COULDNT_RESOLVE_PROXY ||
                                 (rc == CURLE_OPERATION_TIMEDOUT && sent == 0);
        a.error = unreachable ? QStringLiteral("%1: %2").arg(QLatin1String(orm::kCannotConnectText),
                                                             QString::fromUtf8(curl_easy_strerror(rc)))
                              : QStringLiteral("request sent, no answer: %1")
                                    .arg(QString::fromUtf8(curl_easy_strerror(rc)));
        setError(a.error);
        return a;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    a.status = static_cast<int>(status);
    if (deflated && !a.body.isEmpty()) {
        std::optional<QByteArray> plain = inflate(a.body);
        if (!plain) {
            a.error = QStringLiteral("request sent, no answer: the deflated answer is damaged");
            setError(a.error);
            return a;
        }
        a.body = std::move(*plain);
    }
    a.ok = status >= 200 && status < 300;
    if (a.ok && onData && !delivery.direct && !a.body.isEmpty()) {
        // A deflated answer (a plain one, made whole by the server) goes over in one piece.
        if (!(*onData)(QByteArrayView(a.body))) {
            a.ok = false;
            a.error = QString::fromLatin1(kStoppedText);
        }
        a.body.clear();
    }
    if (!a.ok && a.error.isEmpty()) {
        a.error = errorTextOf(a.status, a.body);
        if (a.status == 403) {
            std::lock_guard lock(mutex);
            transaction = false;
        }
    }
    setError(a.error);
    return a;
}

bool Client::Impl::logon() {
    QString u, pw;
    Impl::Derived known;
    {
        std::lock_guard lock(mutex);
        u = user;
        pw = password;
        known = derived;
    }
    Answer challenge = call(
        "POST", QStringLiteral("Auth"), {},
        QJsonDocument(QJsonObject{{QStringLiteral("UserName"), u}}).toJson(QJsonDocument::Compact), false);
    if (!challenge.ok)
        return false;
    const QJsonObject c = QJsonDocument::fromJson(challenge.body).object();
    const QByteArray serverNonce =
        QByteArray::fromHex(c.value(QStringLiteral("ServerNonce")).toString().toLatin1());
    const QByteArray salt = QByteArray::fromHex(c.value(QStringLiteral("Salt")).toString().toLatin1());
    const qint64 askedIterations = c.value(QStringLiteral("Iterations")).toInteger();
    // Accounts kept as Argon2id digests are derived by Argon2id with the limits the server says,
    // as long as they are neither weaker than the server's own nor beyond a few seconds' work.
    const bool argon2 = c.value(QStringLiteral("Kdf")).toString() == QLatin1String("argon2id");
    const qint64 askedMemory = argon2 ? c.value(QStringLiteral("Memory")).toInteger() : 0;
    const QString outside =
        auth::kdfOutsideLimits(auth::KdfLimits{}, argon2 ? auth::Kdf::Argon2id : auth::Kdf::Pbkdf2Sha256,
                               askedIterations, askedMemory);
    if (!outside.isEmpty()) {
        setError(QString::fromLatin1(orm::kForbiddenText) + QStringLiteral(": ") + outside);
        return false;
    }
    const int iterations = int(askedIterations);
    const qint64 argon2Memory = argon2 ? askedMemory : 0;
    QByteArray key;
    if (known.valid() && known.salt == salt && known.iterations == iterations &&
        known.argon2Memory == argon2Memory) {
        key = known.saltedPassword;
    } else if (!pw.isNull()) {
        key = argon2Memory ? auth::deriveKeyArgon2id(pw, salt, iterations, argon2Memory)
                           : auth::deriveKey(pw, salt, iterations);
        if (key.size() != 32) {
            setError(QString::fromLatin1(orm::kForbiddenText) +
                     QStringLiteral(": the server asked for a key derivation out of bounds"));
            return false;
        }
    } else {
        setError(QString::fromLatin1(orm::kForbiddenText) +
                 QStringLiteral(": the account changed; log on again"));
        return false;
    }
    const QByteArray clientNonce = auth::randomBytes(32);
    const QJsonObject proof{
        {QStringLiteral("UserName"), u},
        {QStringLiteral("ServerNonce"), QString::fromLatin1(serverNonce.toHex())},
        {QStringLiteral("ClientNonce"), QString::fromLatin1(clientNonce.toHex())},
        {QStringLiteral("Proof"),
         QString::fromLatin1(auth::clientProof(key, u, serverNonce, clientNonce).toHex())}};
    Answer done =
        call("POST", QStringLiteral("Auth"), {}, QJsonDocument(proof).toJson(QJsonDocument::Compact), false);
    if (!done.ok)
        return false;
    const QJsonObject s = QJsonDocument::fromJson(done.body).object();
    const QByteArray serverSays =
        QByteArray::fromHex(s.value(QStringLiteral("ServerProof")).toString().toLatin1());
    if (!auth::equalConstantTime(serverSays,
                                 auth::serverProof(auth::serverKey(key), u, serverNonce, clientNonce))) {
        setError(QStringLiteral("the server could not prove it knows the account"));
        return false;
    }
    std::lock_guard lock(mutex);
    session = s.value(QStringLiteral("Session")).toString().toULongLong();
    signer = auth::RequestSigner(auth::sessionKey(auth::clientKey(key), serverNonce, clientNonce));
    counter = 0;
    transaction = false;
    derived = Derived{salt, iterations, argon2Memory, key};
    password.clear(); // the key is enough from now on
    password.squeeze();
    setError(QString());
    return true;
}

Client::Client(const orm::Model& model, const QString& host, quint16 port, const QString& root)
    : d(std::make_unique<Impl>(model, root)) {
    d->host = host;
    d->port = port;
    d->setBase();
}

Client::~Client() = default;

void Client::setServer(const QString& host, quint16 port) {
    std::lock_guard lock(d->mutex);
    d->host = host;
    d->port = port;
    d->setBase();
    d->session = 0;
}

void Client::setCredentials(const QString& user, const QString& password) {
    std::lock_guard lock(d->mutex);
    d->user = user;
    d->password = password;
    d->derived = Impl::Derived();
    d->session = 0;
}

void Client::passwordChanged(const QString& password) {
    std::lock_guard lock(d->mutex);
    d->password = password;
    d->derived = Impl::Derived();
}

std::optional<bool> Client::checkPassword(const QString& user, const QString& password) const {
    QString host;
    quint16 port = 0;
    int connectMs = 0, totalMs = 0;
    {
        std::lock_guard lock(d->mutex);
        host = d->host;
        port = d->port;
        connectMs = d->connectMs;
        totalMs = d->totalMs;
    }
    Client probe(d->model, host, port, d->root);
    probe.setTimeouts(connectMs, totalMs);
    probe.setCredentials(user, password);
    if (probe.connect()) {
        probe.disconnect();
        d->setError(QString());
        return true;
    }
    const QString error = probe.lastErrorText();
    if (error.startsWith(QLatin1String(orm::kForbiddenText)))
        return false;
    d->setError(error);
    return std::nullopt;
}

void Client::setTimeouts(int connectMs, int totalMs) {
    std::lock_guard lock(d->mutex);
    d->connectMs = connectMs;
    d->totalMs = totalMs;
}

void Client::setReadTimeout(int ms) {
    std::lock_guard lock(d->mutex);
    d->readMs = ms;
}

bool Client::connect() {
    {
        std::lock_guard lock(d->mutex);
        d->session = 0;
    }
    return d->logon();
}

void Client::disconnect() {
    if (isConnected())
        d->call("DELETE", QStringLiteral("Auth"), {}, QByteArray());
    std::lock_guard lock(d->mutex);
    d->session = 0;
    d->transaction = false;
}

bool Client::isConnected() const {
    std::lock_guard lock(d->mutex);
    return d->session != 0;
}

quint64 Client::requestsOnMainThread() {
    return mainThreadRequests.load();
}

bool Client::timeStamp(QString* out) {
    Answer a = d->call("GET", QStringLiteral("TimeStamp"), {}, QByteArray(), false, nullptr, true);
    if (a.ok && out)
        *out = QString::fromUtf8(a.body);
    return a.ok;
}

bool Client::checkInterface(const QString& name, const QString& contract) {
    // The contract is open to everyone: a client that has not logged on yet asks it unsigned.
    Answer a = d->call("GET", name + QStringLiteral("/_contract_"), {}, QByteArray(), isConnected());
    if (!a.ok)
        return false;
    const QString theirs =
        QJsonDocument::fromJson(a.body).object().value(QStringLiteral("contract")).toString();
    if (theirs != contract) {
        d->setError(QStringLiteral("%1: the server offers contract %2, this program expects %3")
                        .arg(name, theirs, contract));
        return false;
    }
    return true;
}

std::optional<QByteArray> Client::callMethod(const QString& name, const QByteArray& body, bool idempotent) {
    // Signed within a session; without one, only the services open to everyone answer.
    Answer a = idempotent && isConnected() ? d->callAgain("POST", name, {}, body, false)
                                           : d->call("POST", name, {}, body, isConnected());
    if (!idempotent)
        noteUnsafe(a);
    return a.ok ? std::optional<QByteArray>(a.body) : std::nullopt;
}

bool Client::callMethodStreaming(const QString& name, const QByteArray& body,
                                 const std::function<bool(QByteArrayView)>& onData) {
    return noteUnsafe(d->call("POST", name, {}, body, isConnected(), &onData)).ok;
}

std::optional<QByteArray> Client::callInterface(const QString& name, const QString& method,
                                                const QByteArray& body) {
    Answer a = d->call("POST", name + QLatin1Char('/') + method, {}, body);
    noteUnsafe(a);
    return a.ok ? std::optional<QByteArray>(a.body) : std::nullopt;
}

const orm::Model& Client::model() const {
    return d->model;
}

bool Client::retrieve(orm::Record& record, qint64 id) {
    Answer a = d->callAgain("GET", record.tableDef().tableName + QLatin1Char('/') + QString::number(id), {},
                            QByteArray(), true);
    if (!a.ok)
        return false;
    QString error;
    record.clearFill();
    if (!recordFromJson(a.body, record, &error)) {
        d->setError(error);
        return false;
    }
    return true;
}

std::unique_ptr<orm::ResultTable> Client::select(const orm::TableDef& table, const QStringList& fields,
                                                 const QString& where, const QVariantList& params) {
    auth::Arguments args;
    if (!fields.isEmpty())
        args.append({QStringLiteral("select"), fields.join(QLatin1Char(','))});
    if (!where.isEmpty())
        args.append({QStringLiteral("where"), where});
    if (!params.isEmpty())
        args.append({QStringLiteral("params"), QString::fromUtf8(paramsToJson(params))});
    Answer a = d->callAgain("GET", table.tableName, args, QByteArray(), true);
    if (!a.ok)
        return nullptr;
    QString error;
    auto t = tableFromJson(std::move(a.body), &table, &error);
    if (!t)
        d->setError(error);
    return t;
}

qint64 Client::add(orm::Record& record, bool sendData, bool forceId) {
    auth::Arguments args;
    if (!sendData)
        args.append({QStringLiteral("empty"), QStringLiteral("1")});
    if (forceId)
        args.append({QStringLiteral("forceid"), QStringLiteral("1")});
    const QByteArray body = sendData || forceId ? recordToJson(record) : QByteArray("{}");
    Answer a = d->call("POST", record.tableDef().tableName, args, body);
    noteUnsafe(a);
    if (!a.ok)
        return 0;
    const qint64 id = QJsonDocument::fromJson(a.body).object().value(QStringLiteral("ID")).toInteger();
    if (id > 0)
        record.ID = id;
    return id;
}

bool Client::update(const orm::Record& record) {
    return d
        ->callAgain("PUT", record.tableDef().tableName + QLatin1Char('/') + QString::number(record.ID), {},
                    recordToJson(record), false)
        .ok;
}

bool Client::remove(const orm::TableDef& table, qint64 id) {
    return d
        ->callAgain("DELETE", table.tableName + QLatin1Char('/') + QString::number(id), {}, QByteArray(),
                    false)
        .ok;
}

std::optional<qint64> Client::count(const orm::TableDef& table, const QString& where,
                                    const QVariantList& params) {
    auth::Arguments args;
    if (!where.isEmpty())
        args.append({QStringLiteral("where"), where});
    if (!params.isEmpty())
        args.append({QStringLiteral("params"), QString::fromUtf8(paramsToJson(params))});
    Answer a = d->callAgain("GET", table.tableName + QStringLiteral("/Count"), args, QByteArray(), true);
    if (!a.ok)
        return std::nullopt;
    return QJsonDocument::fromJson(a.body).object().value(QStringLiteral("count")).toInteger();
}

bool Client::sendBatch(const orm::Batch& batch, std::vector<qint64>* ids) {
    Answer a = d->call("POST", QStringLiteral("Batch"), {}, batchToJson(batch));
    if (!onlyUpdatesAndDeletes(batch))
        noteUnsafe(a);
    if (!a.ok)
        return false;
    if (ids) {
        ids->clear();
        for (const QJsonValue v :
             QJsonDocument::fromJson(a.body).object().value(QStringLiteral("ids")).toArray())
            ids->push_back(v.toInteger());
    }
    return true;
}

bool Client::transactionBegin() {
    const bool ok = noteUnsafe(d->call("POST", QStringLiteral("Transaction/Begin"), {}, QByteArray("{}"))).ok;
    if (ok)
        d->transaction = true;
    return ok;
}

bool Client::commit() {
    const bool ok =
        noteUnsafe(d->call("POST", QStringLiteral("Transaction/Commit"), {}, QByteArray("{}"))).ok;
    d->transaction = false;
    return ok;
}

bool Client::rollback() {
    const bool ok =
        noteUnsafe(d->call("POST", QStringLiteral("Transaction/Rollback"), {}, QByteArray("{}"))).ok;
    d->transaction = false;
    return ok;
}

bool Client::inTransaction() const {
    return d->transaction;
}

std::unique_ptr<orm::ResultTable> Client::readOnlyQuery(const QString& sql, const QVariantList& params) {
    Answer a = d->callAgain("POST", QStringLiteral("Query"), {}, queryToJson(sql, params), true);
    if (!a.ok)
        return nullptr;
    QString error;
    auto t = tableFromJson(std::move(a.body), nullptr, &error);
    if (!t)
        d->setError(error);
    return t;
}

QString Client::lastErrorText() const {
    return tlsClientErrors.value(d->serial);
}

} // namespace rest
