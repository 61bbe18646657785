#include "platform/rest/Server.h"

#include "platform/rest/Auth.h"
#include "platform/rest/Wire.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <arpa/inet.h>
#include <libdeflate.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace rest {

QString Request::argument(const QString& name) const {
    for (const auto& a : arguments)
        if (a.first == name)
            return a.second;
    return QString();
}

Response Response::json(const QByteArray& body, int status) {
    Response r;
    r.status = status;
    r.body = body;
    return r;
}

Response Response::error(int status, const QString& text) {
    QJsonObject o{{QStringLiteral("errorCode"), status}, {QStringLiteral("errorText"), text}};
    return json(QJsonDocument(o).toJson(QJsonDocument::Compact), status);
}

namespace {

qint64 nowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// The answer kept for a write request, so that the same request arriving again (a client that
// resent it after losing the answer) gets the same answer and causes nothing more.
struct Answered {
    QByteArray signature;
    bool done = false;
    Response response;
};

struct Session {
    quint64 id = 0;
    QString user;
    bool hostAccount = false;
    QByteArray verifier; // a host account's StoredKey at log-on: the session ends when it changes
    QByteArray key;
    auth::RequestSigner signer; // of the key
    qint64 lastUse = 0;
    int connections = 0;    // open connections whose last request was this session's
    qint64 orphanSince = 0; // when the last of them closed (0: one is open, or none yet)
    std::mutex mutex;
    // Held by the request that acts inside the session's own transaction (and by its begin, commit
    // and rollback): the session's requests take part in it one after the other, in order.
    std::mutex turn;
    // Whether the session began a transaction that it has not ended yet (even when the engine
    // rolled it back for it: its requests are then told so, not written outside it).
    std::atomic<bool> ownTransaction{false};
    std::condition_variable answeredChanged;
    auth::ReplayWindow window;
    std::map<quint64, Answered> answered; // recent writes by counter
};

struct Challenge {
    QString user;
    QByteArray address;
    qint64 expires = 0;
};

// What the service knows of one connection: the session its last request belonged to.
struct ConnectionState {
    std::weak_ptr<Session> session;
    QByteArray address;   // the client's, as counted in connectionsByAddress
    bool overCap = false; // beyond the per-address cap: each request answered 503, then closed
};

// One request on its connection: the body as it arrives, then the answer the worker made.
struct Upload {
    QByteArray body;
    qint64 limit = 0;   // the most this request's body may hold
    qint64 counted = 0; // bytes of it counted in the service's total
    bool overloaded = false;
    bool tooLarge = false;
    bool dispatched = false;
    std::optional<Response> response;
    QByteArray sent; // the answer's body, sent from here until the request completes
};

// The workers that run requests. The connections' own threads only move bytes, so a request
// that waits (for another session's transaction) never holds up the connections beside it.
// A job goes to the worker that went idle last: its caches (memory, fonts, prepared work of the
// host's services) are the warmest, and the workers that are seldom needed stay cold and cheap.
class Workers {
public:
    Workers(int n, std::function<void()> threadStarted) {
        for (int i = 0; i < n; ++i)
            threads_.emplace_back([this, threadStarted] {
                if (threadStarted)
                    threadStarted();
                run();
            });
    }
    ~Workers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (Idle* w : idle_)
                w->wake.notify_one();
        }
        for (auto& t : threads_)
            t.join();
    }
    void post(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        if (idle_.empty()) {
            jobs_.push_back(std::move(job));
            return;
        }
        Idle* w = idle_.back();
        idle_.pop_back();
        w->job = std::move(job);
        w->wake.notify_one();
    }

private:
    struct Idle {
        std::condition_variable wake;
        std::function<void()> job;
    };

    void run() {
        Idle me;
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                if (!jobs_.empty()) {
                    job = std::move(jobs_.front());
                    jobs_.pop_front();
                } else if (stopping_) {
                    return;
                } else {
                    idle_.push_back(&me);
                    me.wake.wait(lock, [&] { return me.job || stopping_; });
                    if (!me.job) {
                        std::erase(idle_, &me);
                        continue; // stopping: the queue is drained first
                    }
                    job = std::move(me.job);
                    me.job = nullptr;
                }
            }
            job();
        }
    }
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    std::vector<Idle*> idle_; // the last to go idle at the back
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

// Set on the threads that move the connections' bytes, which must never wait.
thread_local bool tlsConnectionThread = false;
// A request that must be answered from a worker.
constexpr int kAnswerLater = -1;

// How long a connection thread lets SQL from outside run before it hands the request to a
// worker, which runs it again with its whole budget (reads only: running one again is harmless).
constexpr int kQuickReadMs = 2;

// The numbers of the sessions of every service of the process. A session's number names the owner
// of its transaction in the engine, so two services over one engine must never hand out the same
// one (the session of one would act inside the other's transaction).
std::atomic<quint64> nextSessionId{1};

// Below about one packet, compressing costs more than it saves.
constexpr qsizetype kDeflateFrom = 1400;

// The zlib stream that HTTP calls "deflate", at the fastest level, made by libdeflate (whole
// buffers, a few times faster than zlib at the same level). Each worker keeps its compressor.
QByteArray deflate(const QByteArray& in) {
    struct Compressor {
        libdeflate_compressor* c = libdeflate_alloc_compressor(1);
        ~Compressor() { libdeflate_free_compressor(c); }
    };
    thread_local Compressor z;
    if (!z.c)
        return QByteArray();
    const size_t bound = libdeflate_zlib_compress_bound(z.c, static_cast<size_t>(in.size()));
    // Packed into the worker's scratch buffer and copied out at its size: the answer may be kept
    // (a write's, for the same request sent again) and must not hold on to room for the worst case.
    // A very large answer gets a buffer of its own, given back at once.
    constexpr size_t kScratchMost = 1024 * 1024;
    thread_local QByteArray scratch;
    QByteArray own;
    QByteArray& buf = bound <= kScratchMost ? scratch : own;
    if (size_t(buf.size()) < bound)
        buf.resize(static_cast<qsizetype>(bound));
    const size_t size =
        libdeflate_zlib_compress(z.c, in.constData(), static_cast<size_t>(in.size()), buf.data(), bound);
    if (size == 0)
        return QByteArray();
    return QByteArray(buf.constData(), static_cast<qsizetype>(size));
}

// The peer's address as text ("" when unknown). IPv4, the usual case, without the formatted
// printing of inet_ntop.
QByteArray numericAddress(const sockaddr* peer) {
    if (peer && peer->sa_family == AF_INET) {
        const auto* a = reinterpret_cast<const unsigned char*>(
            &reinterpret_cast<const sockaddr_in*>(peer)->sin_addr.s_addr);
        char text[16];
        char* p = text;
        for (int i = 0; i < 4; ++i) {
            if (i)
                *p++ = '.';
            const unsigned v = a[i];
            if (v >= 100)
                *p++ = static_cast<char>('0' + v / 100);
            if (v >= 10)
                *p++ = static_cast<char>('0' + v / 10 % 10);
            *p++ = static_cast<char>('0' + v % 10);
        }
        return QByteArray(text, p - text);
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (peer && peer->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr, text, sizeof text);
    return QByteArray(text);
}

// The answer on a connection beyond the per-address cap: clear, and the connection closed after it.
Response overCapAnswer() {
    Response r = Response::error(503, QStringLiteral("too many connections from this address"));
    r.closeAfter = true;
    return r;
}

bool isNumber(const QString& s) {
    bool ok = false;
    s.toLongLong(&ok);
    return ok && !s.isEmpty();
}

// The buffer microhttpd keeps for a streamed answer (it asks for at most its room left in the
// connection's write buffer at a time; a larger chunk goes out over several calls).
constexpr size_t kStreamBlock = 32 * 1024;

// The most of a streamed write's answer kept for the same request sent again; a longer one went
// out once and is not kept (the request sent again gets an error, and never runs twice).
constexpr qsizetype kKeptStreamMost = 8 * 1024 * 1024;

} // namespace

// What the producer and the connection that sends a stream share. The connection's reader takes
// the chunks in order; when there is none yet it suspends its connection, and the producer's next
// write or finish resumes it. `waiting` says the connection is suspended for want of data: only
// the one who clears it resumes the connection, so it is never resumed twice, and a suspended
// connection never closes (microhttpd does not watch it), so it is there to be resumed.
struct ResponseStream::Impl {
    std::mutex mutex;
    std::deque<QByteArray> pending;
    QByteArray current; // the chunk being sent
    qsizetype offset = 0;
    bool finished = false; // the producer wrote its last chunk
    bool dropped = false;  // the producer let go of the stream without finishing it
    bool complete = false; // every chunk was sent
    std::atomic<bool> cancelled{false};
    MHD_Connection* connection = nullptr; // from the answer being queued until the connection lets go
    int socket = -1;
    bool waiting = false;
    // The bytes sent, kept while `ended` (set for a write, to keep its answer) wants them and
    // they stay within kKeptStreamMost.
    bool keepCopy = false;
    bool copyDropped = false;
    QByteArray copy;
    // Called once when the connection is done with the stream: complete (with the copy, unless it
    // grew past what is kept), or not.
    std::function<void(bool complete, bool kept, QByteArray copy)> ended;
    // Bytes written and not yet sent; bytes sent; the connection let go of the stream.
    qint64 queued = 0;
    qint64 sent = 0;
    bool released = false;
    std::condition_variable progress; // the producer waits on it for room or for the end

    // Takes the connection out of waiting for data, under the mutex: the caller resumes it with
    // resume() once it has let go of the mutex. Woken, microhttpd's thread at once calls read(),
    // which takes the mutex; had the producer still held it, letting go would have handed its core
    // to that thread. Until resumed the connection stays suspended, so microhttpd cannot drop it
    // meanwhile, and no one else resumes it (it no longer waits).
    MHD_Connection* wake() {
        if (!waiting)
            return nullptr;
        waiting = false;
        ++resuming;
        return connection;
    }
    static void resume(MHD_Connection* c) {
        if (c) {
            MHD_resume_connection(c);
            --resuming;
        }
    }
    // Connections taken out of waiting and not yet resumed, in every server of the process: a
    // server that stops waits for them before it stops microhttpd (a producer need not be one of
    // its workers).
    static inline std::atomic<int> resuming{0};

    void add(QByteArray chunk) {
        MHD_Connection* c = nullptr;
        {
            std::lock_guard lock(mutex);
            if (finished || dropped || cancelled)
                return; // nobody will send it
            queued += chunk.size();
            pending.push_back(std::move(chunk));
            c = wake();
        }
        resume(c);
    }

    void end(bool asFinished, QByteArray last = QByteArray()) {
        MHD_Connection* c = nullptr;
        {
            std::lock_guard lock(mutex);
            if (finished || dropped)
                return;
            if (!last.isEmpty() && !cancelled) {
                queued += last.size();
                pending.push_back(std::move(last));
            }
            (asFinished ? finished : dropped) = true;
            c = wake();
        }
        resume(c);
    }

    // The client or the server went away: the connection is woken to close.
    void cancel() {
        MHD_Connection* c = nullptr;
        {
            std::lock_guard lock(mutex);
            cancelled = true;
            c = wake();
        }
        progress.notify_all();
        resume(c);
    }

    // While the connection waits for data microhttpd does not see its client close it: this looks.
    void checkClient() {
        MHD_Connection* c = nullptr;
        {
            std::lock_guard lock(mutex);
            if (!waiting || socket < 0)
                return;
            pollfd p{socket, POLLRDHUP, 0};
            if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                cancelled = true;
                c = wake();
            }
        }
        progress.notify_all();
        resume(c);
    }

    // The answer is cut short. microhttpd (0.9.75, in turbo mode) only marks the connection closed
    // when its reader fails, and leaves it until the socket next stirs: the socket is shut here, so
    // the client sees the end at once and the connection is cleaned up.
    ssize_t cutShort() {
        if (socket >= 0)
            ::shutdown(socket, SHUT_RDWR);
        return MHD_CONTENT_READER_END_WITH_ERROR;
    }

    // microhttpd's content reader: the next bytes, 0 after suspending the connection when there are
    // none yet, or the end (cut short when the stream was dropped or cancelled).
    ssize_t read(char* buf, size_t max) {
        std::unique_lock lock(mutex);
        for (;;) {
            if (cancelled || dropped)
                return cutShort();
            if (offset < current.size()) {
                const size_t n = std::min(max, static_cast<size_t>(current.size() - offset));
                std::memcpy(buf, current.constData() + offset, n);
                offset += static_cast<qsizetype>(n);
                queued -= static_cast<qint64>(n);
                sent += static_cast<qint64>(n);
                progress.notify_all();
                return static_cast<ssize_t>(n);
            }
            current = QByteArray();
            offset = 0;
            if (!pending.empty()) {
                current = std::move(pending.front());
                pending.pop_front();
                if (keepCopy && copy.size() + current.size() > kKeptStreamMost) {
                    keepCopy = false;
                    copyDropped = true;
                    copy = QByteArray();
                }
                if (keepCopy)
                    copy += current;
                continue;
            }
            if (finished) {
                complete = true;
                auto done = std::move(ended);
                ended = nullptr;
                QByteArray all = std::move(copy);
                const bool kept = !copyDropped;
                lock.unlock();
                if (done)
                    done(true, kept, std::move(all)); // before the client can see the end
                progress.notify_all();
                return MHD_CONTENT_READER_END_OF_STREAM;
            }
            waiting = true;
            MHD_suspend_connection(connection);
            return 0;
        }
    }

    // The connection is done with the stream (closed, or never sent it).
    void release() {
        std::function<void(bool, bool, QByteArray)> done;
        std::deque<QByteArray> dropping;
        {
            std::lock_guard lock(mutex);
            connection = nullptr;
            socket = -1;
            waiting = false;
            released = true;
            if (!complete) {
                cancelled = true;
                done = std::move(ended);
                ended = nullptr;
            }
            dropping.swap(pending);
            queued = 0;
            copy = QByteArray();
        }
        progress.notify_all();
        dropping.clear(); // freed outside the mutex
        if (done)
            done(false, false, QByteArray());
    }
};

ResponseStream::ResponseStream() : d(std::make_shared<Impl>()) {}

ResponseStream::~ResponseStream() {
    d->end(false);
}

void ResponseStream::write(QByteArray chunk) {
    if (!chunk.isEmpty())
        d->add(std::move(chunk));
}

void ResponseStream::finish(QByteArray last) {
    d->end(true, std::move(last));
}

bool ResponseStream::cancelled() const {
    return d->cancelled;
}

bool ResponseStream::waitForRoom(qint64 most) {
    std::unique_lock lock(d->mutex);
    d->progress.wait(lock, [&] { return d->queued <= most || d->cancelled || d->released || d->dropped; });
    return !d->cancelled && !d->released && !d->dropped;
}

bool ResponseStream::waitSent() {
    std::unique_lock lock(d->mutex);
    d->progress.wait(lock, [&] { return d->complete || d->cancelled || d->released; });
    return d->complete;
}

qint64 ResponseStream::sentBytes() const {
    std::lock_guard lock(d->mutex);
    return d->sent;
}

struct Server::Impl {
    orm::Database& db;
    Options options;
    MHD_Daemon* daemon = nullptr;
    std::unique_ptr<Workers> workers;
    quint16 boundPort = 0;
    QByteArray secret = auth::randomBytes(32); // for the answers about unknown accounts

    mutable std::shared_mutex mutex; // sessions, challenges, services, accounts
    std::unordered_map<quint64, std::shared_ptr<Session>> sessions;
    std::unordered_map<QString, Challenge> challenges;
    std::unordered_map<QByteArray, std::deque<QString>> challengesByAddress; // nonces, oldest first
    std::mutex connectionsMutex;
    std::unordered_map<QByteArray, int> connectionsByAddress; // open connections of each address
    std::atomic<qint64> bufferedBytes{0};

    // The streams that connections are sending, so that stopping can wake and end those that wait.
    std::mutex streamsMutex;
    std::unordered_set<ResponseStream::Impl*> streams;
    bool stopping = false;
    // What microhttpd's reader of a streamed answer holds.
    struct Sending {
        Impl* server;
        std::shared_ptr<ResponseStream::Impl> stream;
    };

    // Rolls back the transactions left by sessions that went away and those past their time.
    std::thread housekeeper;
    std::mutex housekeeperMutex;
    std::condition_variable housekeeperWake;
    bool housekeeperStop = false;
    std::map<QString, std::pair<MethodHandler, bool>> methods; // by lower-case name
    std::map<QString, InterfaceService> interfaces;            // by lower-case name

    QString prefix; // "/<root>/", before every route

    Impl(orm::Database& d, Options o)
        : db(d), options(std::move(o)), prefix(QLatin1Char('/') + options.root + QLatin1Char('/')) {}

    static MHD_Result onRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                                const char*, const char* data, size_t* size, void** state);
    static void onCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode);
    static void onConnection(void* cls, MHD_Connection* c, void** socketContext,
                             MHD_ConnectionNotificationCode code);
    // Before the body is read: an answer when the request is refused at once; else the most its
    // body may hold.
    std::optional<Response> screen(MHD_Connection* c, const char* url, const char* method, qint64* limit);
    void attach(MHD_Connection* c, const std::shared_ptr<Session>& session);
    void keepHouse();
    void dropChallenge(const QString& nonce, const QByteArray& address);

    // Answers what needs no session or is refused (false, with the answer), or authenticates
    // the request (true, with its session; none for a service open to all).
    bool prepare(Request& req, Response* answer, std::shared_ptr<Session>* session, QStringList* segments);
    bool mayBlock(const Request& req, const QStringList& segments);
    // Runs an authenticated request. With deferred, it must not wait: when it would have had to,
    // it did nothing and *deferred says so.
    Response execute(Request& req, const std::shared_ptr<Session>& session, const QStringList& segments,
                     bool* deferred);
    Response methodWithoutSession(const Request& req, const QStringList& segments);
    void respond(MHD_Connection* c, Upload* up);
    void sendStream(MHD_Connection* c, Upload* up);
    static ssize_t readStream(void* cls, uint64_t, char* buf, size_t max);
    static void releaseStream(void* cls);
    void finish(const Request& req, Upload* up);
    // Keeps the answer of a write for the same request sent again.
    void remember(const Request& req, const std::shared_ptr<Session>& session, const Response& res);
    static void keep(Session& session, quint64 counter, const Response& res);
    Response route(Request& req, const QStringList& segments);
    Response authenticate(Request& req, std::shared_ptr<Session>* session, bool* cached);
    Response logon(const Request& req);
    Response logoff(const Request& req);
    Response records(const Request& req, const orm::TableDef& table, const QStringList& segments);
    void endSession(quint64 id);
    // The verifier of a log-on name (the host's accounts first); *host tells whose it is.
    std::optional<auth::StoredKey> storedKey(const QString& user, bool* host = nullptr);
    bool hostAccountStillValid(const Session& s);
    // The policy of a host account's session (Options::policy).
    bool bound(const Request& req) const { return req.hostAccount; }
    // The refusal of a write of a host account's session (checkWrite).
    std::optional<Response> refusal(const Request& req, const Options::Policy::WriteOp& op) const;
    // A list read (the list route): for a marked table, each withheld column that is set shows the
    // mark.
    bool listWithMarks(const Request& req, const orm::TableDef& table, const QStringList& fields,
                       const QString& where, const QVariantList& params, orm::Database::RowVisitor& out);
    // The JSON of a record with the withheld columns emptied.
    QByteArray withholding(const Request& req, const orm::TableDef& table, const QByteArray& json) const;
    // Copies into `r` the stored value of each withheld column that `r` leaves empty.
    bool keepWithheld(const Request& req, orm::Record& r);
    bool keepWithheld(const Request& req, orm::Batch& batch);
    // An empty value or the set mark: a write of a withheld column keeps the stored value.
    bool keepsStored(const QVariant& v) const;
    bool loadAccounts();
    std::unordered_map<QString, auth::StoredKey> accounts; // by lower-case logon name
};

std::optional<auth::StoredKey> Server::Impl::storedKey(const QString& user, bool* host) {
    if (host)
        *host = false;
    if (options.hostAccounts) {
        std::optional<auth::StoredKey> k;
        try {
            k = options.hostAccounts(user);
        } catch (...) {
            k.reset();
        }
        if (k && k->valid()) {
            if (host)
                *host = true;
            return k;
        }
    }
    std::shared_lock lock(mutex);
    auto it = accounts.find(user.toLower());
    if (it == accounts.end())
        return std::nullopt;
    return it->second;
}

bool Server::Impl::hostAccountStillValid(const Session& s) {
    if (!options.hostAccounts)
        return false;
    std::optional<auth::StoredKey> k;
    try {
        k = options.hostAccounts(s.user);
    } catch (...) {
        k.reset();
    }
    return k && k->valid() && auth::equalConstantTime(k->storedKey, s.verifier);
}

std::optional<Response> Server::Impl::refusal(const Request& req, const Options::Policy::WriteOp& op) const {
    if (!bound(req) || !options.policy.checkWrite)
        return std::nullopt;
    QString text;
    try {
        text = options.policy.checkWrite(req, op);
    } catch (...) {
        text = QStringLiteral("%1: the write could not be checked").arg(op.table->tableName);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Not 403: that answer means a refused session, which a client logs on again for.
    return Response::error(409, text);
}

QByteArray Server::Impl::withholding(const Request& req, const orm::TableDef& table,
                                     const QByteArray& json) const {
    if (!bound(req))
        return json;
    const auto it = options.policy.withheld.constFind(table.tableName.toLower());
    if (it == options.policy.withheld.cend())
        return json;
    const bool marked =
        !options.policy.setMark.isEmpty() && options.policy.markedTables.contains(table.tableName.toLower());
    QJsonObject o = QJsonDocument::fromJson(json).object();
    for (auto k = o.begin(); k != o.end(); ++k)
        if (it->contains(k.key().toLower()))
            k.value() = marked && !k.value().toString().isEmpty() ? options.policy.setMark : QString();
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

namespace {
bool emptyValue(const QVariant& v) {
    return !v.isValid() || v.isNull() || v.toString().isEmpty();
}

// The IDs of a list's rows (the first column of each).
class IdCollector : public orm::Database::RowVisitor {
public:
    QSet<qint64> ids;
    void columns(const std::vector<orm::Column>&) override {}
    void beginRow() override { first_ = true; }
    void null() override { first_ = false; }
    void integer(qint64 v) override {
        if (first_)
            ids.insert(v);
        first_ = false;
    }
    void real(double) override { first_ = false; }
    void text(const char*, int) override { first_ = false; }
    void endRow() override {}

private:
    bool first_ = false;
};

// Passes a list on, with the mark in place of a marked column's value in the rows (by ID, the first
// column) where that column is set.
class MarkingVisitor : public orm::Database::RowVisitor {
public:
    MarkingVisitor(orm::Database::RowVisitor& out, const QString& mark, QHash<QString, QSet<qint64>> setRows)
        : out_(out), mark_(mark.toUtf8()), setRows_(std::move(setRows)) {}
    void columns(const std::vector<orm::Column>& columns) override {
        for (size_t c = 0; c < columns.size(); ++c) {
            const auto it = setRows_.constFind(columns[c].name.toLower());
            if (it != setRows_.cend())
                marked_.emplace(int(c), &it.value());
        }
        out_.columns(columns);
    }
    void beginRow() override {
        column_ = 0;
        id_ = 0;
        out_.beginRow();
    }
    void null() override {
        if (!mark())
            out_.null();
    }
    void integer(qint64 v) override {
        if (column_ == 0)
            id_ = v;
        if (!mark())
            out_.integer(v);
    }
    void real(double v) override {
        if (!mark())
            out_.real(v);
    }
    void text(const char* utf8, int size) override {
        if (!mark())
            out_.text(utf8, size);
    }
    void endRow() override { out_.endRow(); }

private:
    // Writes the mark for the current column when it is marked and set in this row; moves on.
    bool mark() {
        const auto it = marked_.find(column_++);
        if (it == marked_.end() || !it->second->contains(id_))
            return false;
        out_.text(mark_.constData(), int(mark_.size()));
        return true;
    }
    orm::Database::RowVisitor& out_;
    const QByteArray mark_;
    const QHash<QString, QSet<qint64>> setRows_; // lower-case column -> rows where it is set
    std::unordered_map<int, const QSet<qint64>*> marked_;
    int column_ = 0;
    qint64 id_ = 0;
};
} // namespace

bool Server::Impl::listWithMarks(const Request& req, const orm::TableDef& table, const QStringList& fields,
                                 const QString& where, const QVariantList& params,
                                 orm::Database::RowVisitor& out) {
    const QString name = table.tableName.toLower();
    const auto withheld = options.policy.withheld.constFind(name);
    if (!bound(req) || options.policy.setMark.isEmpty() || !options.policy.markedTables.contains(name) ||
        withheld == options.policy.withheld.cend())
        return db.visit(table, fields, where, params, true, out);
    // Which rows have each marked column set: read by the service itself (not the caller's SQL), so
    // the value is never in the answer, only whether there is one.
    QHash<QString, QSet<qint64>> setRows;
    for (const QString& column : *withheld) {
        const orm::FieldDef* f = table.field(column);
        if (!f || !f->hasColumn())
            continue;
        IdCollector set;
        if (!db.visit(table, {QStringLiteral("ID")}, QStringLiteral("coalesce(%1,'')<>''").arg(f->name), {},
                      false, set))
            return false;
        setRows.insert(column, std::move(set.ids));
    }
    MarkingVisitor marking(out, options.policy.setMark, std::move(setRows));
    return db.visit(table, fields, where, params, true, marking);
}

bool Server::Impl::keepsStored(const QVariant& v) const {
    return emptyValue(v) || (!options.policy.setMark.isEmpty() && v.toString() == options.policy.setMark);
}

bool Server::Impl::keepWithheld(const Request& req, orm::Record& r) {
    if (!bound(req))
        return true;
    const orm::TableDef& table = r.tableDef();
    const auto it = options.policy.withheld.constFind(table.tableName.toLower());
    if (it == options.policy.withheld.cend())
        return true;
    std::unique_ptr<orm::Record> stored;
    bool none = false; // a new row: nothing stored to keep
    for (const orm::FieldDef& f : table.fields) {
        if (!it->contains(f.name.toLower()) || !keepsStored(r.value(f)))
            continue;
        if (!stored && !none) {
            stored.reset(table.create());
            none = r.ID <= 0 || !db.retrieve(*stored, r.ID);
        }
        r.setValue(f, none ? QVariant(QString()) : stored->value(f));
    }
    return true;
}

bool Server::Impl::keepWithheld(const Request& req, orm::Batch& batch) {
    if (!bound(req) || options.policy.withheld.isEmpty())
        return true;
    // Updates that leave a withheld column empty write the other columns only.
    orm::Batch out;
    std::vector<size_t> at; // each op's position in `out` (an update that drops out keeps none)
    for (const orm::Batch::Op& op : batch.ops()) {
        at.push_back(out.ops().size());
        if (op.kind == orm::Batch::Kind::Delete) {
            out.remove(*op.table, op.id);
            continue;
        }
        std::unique_ptr<orm::Record> r = orm::Batch::materialize(op);
        if (!r)
            return false;
        const auto it = options.policy.withheld.constFind(op.table->tableName.toLower());
        if (op.kind == orm::Batch::Kind::Add) {
            // A mark written into a new row stores nothing.
            if (it != options.policy.withheld.cend())
                for (const orm::FieldDef& f : op.table->fields)
                    if (it->contains(f.name.toLower()) && keepsStored(r->value(f)))
                        r->setValue(f, QString());
            out.add(*r, op.forceId);
            for (const auto& [field, from] : op.idsOf) {
                if (from >= at.size())
                    return false;
                out.setIdOf(field, at[from]);
            }
            continue;
        }
        if (it == options.policy.withheld.cend()) {
            out.update(*r, op.fields);
            continue;
        }
        QStringList fields = op.fields;
        if (fields.isEmpty())
            for (const orm::FieldDef& f : op.table->fields)
                if (f.hasColumn())
                    fields << f.name;
        for (const orm::FieldDef& f : op.table->fields)
            if (it->contains(f.name.toLower()) && keepsStored(r->value(f)))
                fields.removeIf(
                    [&f](const QString& n) { return n.compare(f.name, Qt::CaseInsensitive) == 0; });
        if (!fields.isEmpty()) // nothing left to write: the update drops out
            out.update(*r, fields);
    }
    batch = std::move(out);
    return true;
}

bool Server::Impl::loadAccounts() {
    auto t = db.query(QStringLiteral("SELECT LogonName, PasswordHashHexa FROM AuthUser"));
    if (!t)
        return false;
    std::unordered_map<QString, auth::StoredKey> loaded;
    for (int r = 0; r < t->rowCount(); ++r) {
        const QString stored = t->value(r, 1).toString();
        const auth::StoredKey k = auth::parseStoredKey(stored);
        if (!k.valid())
            continue;
        loaded[t->value(r, 0).toString().toLower()] = k;
        // The earlier form kept the key the log-on proves; only its verifier stays (same salt, so
        // that clients which kept their derived key still log on).
        if (auth::isLegacyStoredKey(stored) &&
            !db.execute(QStringLiteral("UPDATE AuthUser SET PasswordHashHexa=? WHERE LogonName=?"),
                        {auth::formatStoredKey(k), t->value(r, 0)}))
            return false;
    }
    std::lock_guard lock(mutex);
    accounts = std::move(loaded);
    return true;
}

Server::Server(orm::Database& db, Options options) : d(std::make_unique<Impl>(db, std::move(options))) {}

Server::~Server() {
    stop();
}

bool Server::start(QString* error) {
    if (d->daemon)
        return true;
    if (!d->db.execute(
            QStringLiteral("CREATE TABLE IF NOT EXISTS AuthGroup (ID INTEGER PRIMARY KEY, Ident TEXT "
                           "COLLATE NOCASE UNIQUE, SessionTimeout INTEGER)")) ||
        !d->db.execute(
            QStringLiteral("CREATE TABLE IF NOT EXISTS AuthUser (ID INTEGER PRIMARY KEY, LogonName TEXT "
                           "COLLATE NOCASE UNIQUE, DisplayName TEXT, PasswordHashHexa TEXT, GroupRights "
                           "INTEGER)"))) {
        if (error)
            *error = d->db.lastErrorText();
        return false;
    }
    if (!d->loadAccounts()) {
        if (error)
            *error = d->db.lastErrorText();
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(d->options.port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!d->options.bindAddress.isEmpty() &&
        inet_pton(AF_INET, d->options.bindAddress.toLatin1().constData(), &addr.sin_addr) != 1) {
        if (error)
            *error = QStringLiteral("invalid bind address %1").arg(d->options.bindAddress);
        return false;
    }
    {
        std::lock_guard lock(d->streamsMutex);
        d->stopping = false;
    }
    d->workers = std::make_unique<Workers>(std::max(1, d->options.threads), d->options.threadStarted);
    const unsigned int threads = static_cast<unsigned int>(std::max(1, d->options.threads));
    int connections = d->options.maxConnections;
    if (connections <= 0) {
        // Below the limit of open files, with room for the database, logs and the program's own.
        rlimit files{};
        const long soft = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                              ? static_cast<long>(files.rlim_cur)
                              : 1024;
        connections = static_cast<int>(std::clamp<long>(soft - 256, 64, 4096));
    }
    // Each pool thread takes its share of the limit.
    connections = std::max<int>(connections, static_cast<int>(threads));
    d->daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_TURBO,
        d->options.port, nullptr, nullptr, &Impl::onRequest, d.get(), MHD_OPTION_THREAD_POOL_SIZE, threads,
        MHD_OPTION_SOCK_ADDR, &addr, MHD_OPTION_NOTIFY_COMPLETED, &Impl::onCompleted, d.get(),
        MHD_OPTION_NOTIFY_CONNECTION, &Impl::onConnection, d.get(), MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned int>(connections), MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned int>(std::max(1, d->options.idleTimeoutSec)), MHD_OPTION_END);
    if (!d->daemon) {
        d->workers.reset();
        if (error)
            *error = QStringLiteral("could not listen on port %1").arg(d->options.port);
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(d->daemon, MHD_DAEMON_INFO_BIND_PORT);
    d->boundPort = info ? info->port : d->options.port;
    d->housekeeperStop = false;
    d->housekeeper = std::thread([this] { d->keepHouse(); });
    return true;
}

void Server::stop() {
    if (d->housekeeper.joinable()) {
        {
            std::lock_guard lock(d->housekeeperMutex);
            d->housekeeperStop = true;
        }
        d->housekeeperWake.notify_all();
        d->housekeeper.join();
    }
    {
        // The streams end: their producers see it, and a connection waiting for data is woken to
        // close (microhttpd must not be stopped with a connection suspended).
        std::lock_guard lock(d->streamsMutex);
        d->stopping = true;
        for (ResponseStream::Impl* s : d->streams)
            s->cancel();
    }
    d->workers.reset(); // finishes the requests in hand
    while (ResponseStream::Impl::resuming.load() > 0)
        std::this_thread::yield();
    if (d->daemon) {
        MHD_stop_daemon(d->daemon);
        d->daemon = nullptr;
    }
}

quint16 Server::port() const {
    return d->boundPort;
}

bool Server::setAccount(const QString& user, const QString& password) {
    const QString stored = auth::makeStoredKey(password);
    if (!d->db.execute(
            QStringLiteral("CREATE TABLE IF NOT EXISTS AuthUser (ID INTEGER PRIMARY KEY, LogonName TEXT "
                           "COLLATE NOCASE UNIQUE, DisplayName TEXT, PasswordHashHexa TEXT, GroupRights "
                           "INTEGER)")) ||
        !d->db.execute(
            QStringLiteral("INSERT INTO AuthUser (LogonName, DisplayName, PasswordHashHexa, GroupRights) "
                           "VALUES (?, ?, ?, 1) ON CONFLICT(LogonName) DO UPDATE SET "
                           "PasswordHashHexa=excluded.PasswordHashHexa"),
            {user, user, stored}))
        return false;
    std::lock_guard lock(d->mutex);
    d->accounts[user.toLower()] = auth::parseStoredKey(stored);
    return true;
}

void Server::registerMethod(const QString& name, MethodHandler handler, bool needsSession) {
    std::lock_guard lock(d->mutex);
    d->methods[name.toLower()] = {std::move(handler), needsSession};
}

void Server::registerInterface(InterfaceService service) {
    std::lock_guard lock(d->mutex);
    d->interfaces[service.name.toLower()] = std::move(service);
}

void Server::dropAllSessions() {
    std::vector<quint64> ids;
    {
        std::shared_lock lock(d->mutex);
        for (const auto& [id, s] : d->sessions)
            ids.push_back(id);
    }
    for (quint64 id : ids)
        d->endSession(id);
}

std::optional<Server::SessionAccount> Server::sessionAccount(quint64 session) const {
    std::shared_lock lock(d->mutex);
    auto it = d->sessions.find(session);
    if (it == d->sessions.end())
        return std::nullopt;
    return SessionAccount{it->second->user, it->second->hostAccount};
}

int Server::sessionCount() const {
    std::shared_lock lock(d->mutex);
    return static_cast<int>(d->sessions.size());
}

void Server::Impl::endSession(quint64 id) {
    {
        std::lock_guard lock(mutex);
        sessions.erase(id);
    }
    db.rollbackOwner(id);
}

void Server::Impl::keepHouse() {
    std::unique_lock lock(housekeeperMutex);
    while (
        !housekeeperWake.wait_for(lock, std::chrono::milliseconds(200), [this] { return housekeeperStop; })) {
        lock.unlock();
        {
            std::lock_guard streamsLock(streamsMutex);
            for (ResponseStream::Impl* s : streams)
                s->checkClient();
        }
        db.expireTransactions();
        // The owner of the open transaction, when it is a session whose connections all closed
        // and none came back: its program ended or lost the server; nobody will finish it.
        const quint64 owner = db.transactionOwner();
        std::shared_ptr<Session> s;
        if (owner != 0) {
            std::shared_lock sessionsLock(mutex);
            auto it = sessions.find(owner);
            if (it != sessions.end())
                s = it->second;
        }
        if (s) {
            bool orphan = false;
            {
                std::lock_guard sessionLock(s->mutex);
                orphan = s->connections == 0 && s->orphanSince != 0 &&
                         nowMs() - s->orphanSince >= options.orphanTransactionMs;
            }
            if (orphan)
                db.rollbackOwner(owner,
                                 QStringLiteral("transaction rolled back: its session's connection closed"));
        }
        lock.lock();
    }
}

void Server::Impl::onConnection(void* cls, MHD_Connection* c, void** socketContext,
                                MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        // The per-address cap is kept here, not by the library (which closes a connection beyond
        // it at once, a reset for the client): such a connection is accepted and each of its
        // requests gets a clear 503 before it is closed.
        auto* state = new ConnectionState;
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
            state->address = numericAddress(info->client_addr);
        {
            std::lock_guard lock(self->connectionsMutex);
            const int n = ++self->connectionsByAddress[state->address];
            state->overCap = n > std::max(1, self->options.maxConnectionsPerAddress);
        }
        *socketContext = state;
        return;
    }
    auto* state = static_cast<ConnectionState*>(*socketContext);
    *socketContext = nullptr;
    if (!state)
        return;
    {
        std::lock_guard lock(self->connectionsMutex);
        auto it = self->connectionsByAddress.find(state->address);
        if (it != self->connectionsByAddress.end() && --it->second <= 0)
            self->connectionsByAddress.erase(it);
    }
    if (auto s = state->session.lock()) {
        std::lock_guard lock(s->mutex);
        if (--s->connections == 0)
            s->orphanSince = nowMs();
    }
    delete state;
}

void Server::Impl::attach(MHD_Connection* c, const std::shared_ptr<Session>& session) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    auto* state = info ? static_cast<ConnectionState*>(info->socket_context) : nullptr;
    if (!state || !session)
        return;
    auto previous = state->session.lock();
    if (previous == session)
        return;
    if (previous) {
        std::lock_guard lock(previous->mutex);
        if (--previous->connections == 0)
            previous->orphanSince = nowMs();
    }
    state->session = session;
    std::lock_guard lock(session->mutex);
    ++session->connections;
    session->orphanSince = 0;
}

std::optional<Response> Server::Impl::screen(MHD_Connection* c, const char* url, const char* method,
                                             qint64* limit) {
    *limit = options.maxBodyBytes;
    {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        const auto* state = info ? static_cast<const ConnectionState*>(info->socket_context) : nullptr;
        if (state && state->overCap)
            return overCapAnswer();
    }
    const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    const qint64 declared = length ? QByteArray(length).toLongLong() : 0;
    if (declared == 0 && !MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING))
        return std::nullopt; // no body to keep: the request is checked as a whole
    const QString path = QString::fromUtf8(url);
    if (!path.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt; // answered 404 once read; nothing to keep
    const QStringList segments = path.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString first = segments.isEmpty() ? QString() : segments.at(0).toLower();
    if (first == QLatin1String("timestamp") && segments.size() == 1 && qstrcmp(method, "GET") == 0) {
        *limit = 0;
        return std::nullopt;
    }
    if (first == QLatin1String("auth") && segments.size() == 1 && qstrcmp(method, "POST") == 0) {
        *limit = options.maxLogonBodyBytes;
    } else {
        bool open = false;
        {
            std::shared_lock lock(mutex);
            auto m = methods.find(first);
            open = m != methods.end() && segments.size() == 1 && !m->second.second;
        }
        if (!open) {
            // The session and the signature's headers are checked now; the signature itself,
            // which covers the body, once the body is in.
            const auto forbidden = [] { return Response::error(403, QStringLiteral("Forbidden")); };
            auto header = [c](const char* name) {
                return QByteArray(MHD_lookup_connection_value(c, MHD_HEADER_KIND, name));
            };
            bool ok1 = false, ok2 = false;
            const quint64 id = header("X-VD-Session").toULongLong(&ok1);
            header("X-VD-Counter").toULongLong(&ok2);
            const QByteArray signature = header("X-VD-Signature");
            if (!ok1 || !ok2 || signature.size() != 64)
                return forbidden();
            std::shared_ptr<Session> s;
            {
                std::shared_lock lock(mutex);
                auto it = sessions.find(id);
                if (it == sessions.end())
                    return forbidden();
                s = it->second;
            }
            std::lock_guard lock(s->mutex);
            if (nowMs() - s->lastUse > qint64(options.sessionTimeoutSec) * 1000)
                return forbidden();
        }
    }
    if (declared > *limit)
        return Response::error(413, QStringLiteral("request too large"));
    return std::nullopt;
}

void Server::Impl::dropChallenge(const QString& nonce, const QByteArray& address) {
    auto a = challengesByAddress.find(address);
    if (a == challengesByAddress.end())
        return;
    auto& nonces = a->second;
    nonces.erase(std::remove(nonces.begin(), nonces.end(), nonce), nonces.end());
    if (nonces.empty())
        challengesByAddress.erase(a);
}

MHD_Result Server::Impl::onRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                                   const char*, const char* data, size_t* size, void** state) {
    auto* self = static_cast<Impl*>(cls);
    if (!*state) {
        static thread_local bool started = false;
        if (!started) {
            started = true;
            if (self->options.threadStarted)
                self->options.threadStarted();
        }
        auto* up = new Upload;
        *state = up;
        // Refused before its body is read: nothing of it is kept.
        if (auto refused = self->screen(c, url, method, &up->limit)) {
            up->dispatched = true;
            up->response = std::move(*refused);
            self->respond(c, up);
        }
        return MHD_YES;
    }
    auto* up = static_cast<Upload*>(*state);
    if (*size > 0) {
        const auto n = static_cast<qint64>(*size);
        if (up->tooLarge || up->overloaded || up->body.size() + n > up->limit) {
            up->tooLarge = !up->overloaded;
        } else if (self->bufferedBytes.fetch_add(n) + n > self->options.maxBufferedBytes) {
            self->bufferedBytes.fetch_sub(n);
            up->overloaded = true;
        } else {
            up->counted += n;
            up->body.append(data, static_cast<qsizetype>(*size));
        }
        *size = 0;
        return MHD_YES;
    }

    if (!up->dispatched) {
        up->dispatched = true;
        auto req = std::make_shared<Request>();
        req->method = QByteArray(method);
        req->path = QString::fromUtf8(url);
        req->body = std::move(up->body);
        MHD_get_connection_values(
            c, MHD_GET_ARGUMENT_KIND,
            [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
                static_cast<Request*>(cls)->arguments.append(
                    {QString::fromUtf8(key), QString::fromUtf8(value ? value : "")});
                return MHD_YES;
            },
            req.get());
        auto header = [c](const char* name) {
            return QByteArray(MHD_lookup_connection_value(c, MHD_HEADER_KIND, name));
        };
        req->sessionHeader = header("X-VD-Session");
        req->counterHeader = header("X-VD-Counter");
        req->signatureHeader = header("X-VD-Signature");
        req->acceptEncoding = header(MHD_HTTP_HEADER_ACCEPT_ENCODING);
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
            req->clientAddress = numericAddress(info->client_addr);

        if (up->tooLarge) {
            up->response = Response::error(413, QStringLiteral("request too large"));
            self->respond(c, up);
            return MHD_YES;
        }
        if (up->overloaded) {
            up->response = Response::error(503, QStringLiteral("server busy: too many requests in transit"));
            self->respond(c, up);
            return MHD_YES;
        }
        Response answer;
        std::shared_ptr<Session> session;
        QStringList segments;
        tlsConnectionThread = true;
        const bool authorised = self->prepare(*req, &answer, &session, &segments);
        if (!authorised && answer.status == kAnswerLater) {
            // The same write again while its first copy still runs: a worker waits for it.
            MHD_suspend_connection(c);
            self->workers->post([self, req, up, c] {
                Response again;
                std::shared_ptr<Session> s;
                QStringList segs;
                self->prepare(*req, &again, &s, &segs);
                up->response = std::move(again);
                self->finish(*req, up);
                MHD_resume_connection(c);
            });
            return MHD_YES;
        }
        if (!authorised) {
            up->response = std::move(answer);
            self->finish(*req, up);
            self->respond(c, up);
            return MHD_YES;
        }
        self->attach(c, session);
        // Most requests run here at once; one that would wait (for another session's transaction,
        // or a service of the host program) goes to a worker while its connection waits.
        if (!self->mayBlock(*req, segments)) {
            bool deferred = false;
            Response res = self->execute(*req, session, segments, &deferred);
            if (!deferred) {
                up->response = std::move(res);
                self->finish(*req, up);
                self->remember(*req, session, *up->response);
                self->respond(c, up);
                return MHD_YES;
            }
        }
        MHD_suspend_connection(c);
        self->workers->post([self, req, session, segments, up, c] {
            Response res;
            try {
                res = self->execute(*req, session, segments, nullptr);
            } catch (const std::exception& e) {
                res = Response::error(500, QString::fromUtf8(e.what()));
            } catch (...) {
                res = Response::error(500, QStringLiteral("internal error"));
            }
            std::function<void()> after = std::move(res.afterSent);
            up->response = std::move(res);
            self->finish(*req, up);
            self->remember(*req, session, *up->response);
            MHD_resume_connection(c);
            if (after) {
                try {
                    after();
                } catch (...) {
                    // The answer is out; a stream left unfinished by it is cut short when let go.
                }
            }
        });
        return MHD_YES;
    }
    if (up->response)
        self->respond(c, up);
    return MHD_YES;
}

void Server::Impl::finish(const Request& req, Upload* up) {
    Response& res = *up->response;
    if (res.afterSent && tlsConnectionThread) {
        // Answered on the connection thread: nothing runs after it there.
        res.afterSent();
        res.afterSent = nullptr;
    }
    if (!res.stream && !res.deflated && req.acceptEncoding.contains("deflate") &&
        res.body.size() > kDeflateFrom) {
        QByteArray z = deflate(res.body);
        if (!z.isEmpty()) {
            res.body = std::move(z);
            res.deflated = true;
        }
    }
}

void Server::Impl::remember(const Request& req, const std::shared_ptr<Session>& session,
                            const Response& res) {
    if (!session || req.method == "GET")
        return;
    const quint64 counter = req.counterHeader.toULongLong();
    if (!res.stream) {
        // Kept as it is sent (deflated: a large answer costs the session far less while it is kept).
        keep(*session, counter, res);
        return;
    }
    // A streamed answer is kept once its stream has ended: the bytes it sent in one plain body, or,
    // when it was cut short, an error (the same request sent again waits for that, and must not
    // run twice). Set before the connection has the stream, so never run before this.
    Response plain;
    plain.status = res.status;
    plain.contentType = res.contentType;
    std::lock_guard lock(res.stream->d->mutex);
    res.stream->d->keepCopy = true;
    res.stream->d->ended = [session, counter, plain](bool complete, bool kept, QByteArray copy) mutable {
        if (complete && kept) {
            plain.body = std::move(copy);
            keep(*session, counter, plain);
        } else if (complete) {
            keep(*session, counter,
                 Response::error(
                     500,
                     QStringLiteral("the answer to the first copy of this request was too large to keep")));
        } else {
            keep(*session, counter,
                 Response::error(
                     500, QStringLiteral("the answer to the first copy of this request was cut short")));
        }
    };
}

void Server::Impl::keep(Session& session, quint64 counter, const Response& res) {
    std::lock_guard lock(session.mutex);
    auto it = session.answered.find(counter);
    if (it != session.answered.end()) {
        it->second.done = true;
        it->second.response = res;
    }
    session.answeredChanged.notify_all();
}

void Server::Impl::respond(MHD_Connection* c, Upload* up) {
    Response& res = *up->response;
    if (res.stream) {
        sendStream(c, up);
        return;
    }
    up->sent = std::move(res.body);
    MHD_Response* r =
        MHD_create_response_from_buffer(static_cast<size_t>(up->sent.size()),
                                        const_cast<char*>(up->sent.constData()), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, res.contentType.constData());
    if (res.deflated)
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_ENCODING, "deflate");
    if (res.closeAfter) {
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
        MHD_add_response_header(r, MHD_HTTP_HEADER_RETRY_AFTER, "1");
    }
    MHD_queue_response(c, static_cast<unsigned int>(res.status), r);
    MHD_destroy_response(r);
    up->response.reset(); // answered once
}

void Server::Impl::sendStream(MHD_Connection* c, Upload* up) {
    Response res = std::move(*up->response);
    up->response.reset(); // answered once
    auto* sending = new Sending{this, res.stream->d};
    res.stream.reset(); // the producer holds its own; a stream nobody writes to any more ends here
    ResponseStream::Impl& s = *sending->stream;
    {
        std::lock_guard lock(s.mutex);
        s.connection = c;
        const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
        s.socket = info ? info->connect_fd : -1;
    }
    {
        std::lock_guard lock(streamsMutex);
        streams.insert(&s);
        if (stopping)
            s.cancel();
    }
    // Of unknown size: chunked transfer, whose end tells the client the answer is whole.
    MHD_Response* r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kStreamBlock, &readStream, sending,
                                                        &releaseStream);
    if (!r) {
        releaseStream(sending);
        up->response = Response::error(500, QStringLiteral("no memory for the answer"));
        respond(c, up);
        return;
    }
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, res.contentType.constData());
    MHD_queue_response(c, static_cast<unsigned int>(res.status), r);
    MHD_destroy_response(r); // the connection keeps it until it is done: then releaseStream
}

ssize_t Server::Impl::readStream(void* cls, uint64_t, char* buf, size_t max) {
    return static_cast<Sending*>(cls)->stream->read(buf, max);
}

void Server::Impl::releaseStream(void* cls) {
    auto* sending = static_cast<Sending*>(cls);
    {
        std::lock_guard lock(sending->server->streamsMutex);
        sending->server->streams.erase(sending->stream.get());
    }
    sending->stream->release();
    delete sending;
}

void Server::Impl::onCompleted(void* cls, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    auto* up = static_cast<Upload*>(*state);
    // Closed before its streamed answer went out: the producer learns it, and the answer kept for
    // the same request sent again is settled.
    if (up && up->response && up->response->stream)
        up->response->stream->d->release();
    if (up && up->counted > 0)
        static_cast<Impl*>(cls)->bufferedBytes.fetch_sub(up->counted);
    delete up;
    *state = nullptr;
}

bool Server::Impl::prepare(Request& req, Response* answer, std::shared_ptr<Session>* session,
                           QStringList* segments) {
    if (!req.path.startsWith(prefix, Qt::CaseInsensitive)) {
        *answer = Response::error(404, QStringLiteral("not found"));
        return false;
    }
    *segments = req.path.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments->isEmpty()) {
        *answer = Response::error(404, QStringLiteral("not found"));
        return false;
    }
    // Names of routes, services and tables are compared without regard to case: the first
    // segment is kept in lower case from here on.
    (*segments)[0] = segments->at(0).toLower();
    const QString& first = segments->at(0);

    // Routes open without a session.
    if (first == QLatin1String("timestamp") && segments->size() == 1 && req.method == "GET") {
        answer->contentType = "text/plain; charset=UTF-8";
        answer->body = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
        return false;
    }
    if (first == QLatin1String("auth") && segments->size() == 1 && req.method == "POST") {
        *answer = logon(req);
        return false;
    }
    {
        std::shared_lock lock(mutex);
        auto m = methods.find(first);
        if (m != methods.end() && segments->size() == 1 && !m->second.second)
            return true; // runs without a session
        // An interface's contract text is open to everyone (a client checks it before it logs on);
        // a request that carries a session is still authenticated.
        auto i = interfaces.find(first);
        if (i != interfaces.end() && segments->size() == 2 &&
            segments->at(1) == QLatin1String("_contract_") && req.method == "GET" &&
            req.sessionHeader.isEmpty()) {
            *answer =
                Response::json(QJsonDocument(QJsonObject{{QStringLiteral("contract"), i->second.contract}})
                                   .toJson(QJsonDocument::Compact));
            return false;
        }
    }
    bool cached = false;
    *answer = authenticate(req, session, &cached);
    return *session && !cached;
}

bool Server::Impl::mayBlock(const Request& req, const QStringList& segments) {
    // Services of the host program may do anything: they always run on a worker.
    // The requests that run SQL from outside (a query, a list or count with its WHERE text) may
    // take up to their time budget, but most take far less than handing them to a worker does:
    // the connection thread tries them under a short budget (see execute) and hands over only
    // those that run out of it. A connection thread serves many connections and must stay free
    // for them.
    const QString& first = segments.at(0);
    std::shared_lock lock(mutex);
    return methods.count(first) > 0 || interfaces.count(first) > 0 || req.session == 0;
}

Response Server::Impl::execute(Request& req, const std::shared_ptr<Session>& session,
                               const QStringList& segments, bool* deferred) {
    Response res;
    {
        // A request acts for itself: a transaction it begins (a method service's) is its own, and
        // another request of its session neither joins, commits nor rolls it back. It acts for its
        // session only inside the transaction the session opened (Transaction/Begin), taking its
        // turn there; the begin, commit and rollback themselves are the session's.
        std::unique_lock<std::mutex> turn;
        quint64 actsFor = 0;
        const bool step = session && options.recordRoutes && segments.size() == 2 &&
                          segments[0].compare(QLatin1String("transaction"), Qt::CaseInsensitive) == 0;
        if (session) {
            if (step || session->ownTransaction) {
                turn = std::unique_lock<std::mutex>(session->turn, std::defer_lock);
                if (deferred) {
                    if (!turn.try_lock()) {
                        *deferred = true; // a connection thread never waits for it
                        return res;
                    }
                } else {
                    turn.lock();
                }
                if (step || session->ownTransaction)
                    actsFor = session->id;
                else
                    turn.unlock(); // it ended meanwhile
            }
        }
        orm::Database::OwnerScope owner(actsFor ? actsFor : orm::Database::newOwner());
        if (deferred) {
            orm::Database::NoWaitScope noWait;
            orm::Database::QuickScope quick(kQuickReadMs);
            res = session ? route(req, segments) : methodWithoutSession(req, segments);
            if (orm::Database::NoWaitScope::wouldHaveWaited() || orm::Database::QuickScope::ranOut()) {
                *deferred = true;
                return res;
            }
        } else {
            res = session ? route(req, segments) : methodWithoutSession(req, segments);
        }
        if (step) // begun, or ended whatever the answer (a failed commit rolled it back)
            session->ownTransaction = db.transactionOwner() == session->id;
    }
    return res;
}

Response Server::Impl::methodWithoutSession(const Request& req, const QStringList& segments) {
    MethodHandler h;
    {
        std::shared_lock lock(mutex);
        auto m = methods.find(segments.at(0));
        if (m == methods.end())
            return Response::error(404, QStringLiteral("not found"));
        h = m->second.first;
    }
    return h(req);
}

Response Server::Impl::authenticate(Request& req, std::shared_ptr<Session>* out, bool* cached) {
    const auto forbidden = [] { return Response::error(403, QStringLiteral("Forbidden")); };
    if (req.sessionHeader.isEmpty() || req.counterHeader.isEmpty() || req.signatureHeader.isEmpty())
        return forbidden();
    bool ok1 = false, ok2 = false;
    const quint64 id = req.sessionHeader.toULongLong(&ok1);
    const quint64 counter = req.counterHeader.toULongLong(&ok2);
    if (!ok1 || !ok2)
        return forbidden();
    std::shared_ptr<Session> s;
    {
        std::shared_lock lock(mutex);
        auto it = sessions.find(id);
        if (it == sessions.end())
            return forbidden();
        s = it->second;
    }
    const QByteArray signature = QByteArray::fromHex(req.signatureHeader);
    const QByteArray expected = s->signer.sign(req.method, req.path, req.arguments, counter, req.body);
    if (!auth::equalConstantTime(signature, expected))
        return forbidden();
    if (s->hostAccount && !hostAccountStillValid(*s)) {
        // The account was switched off or its password changed: its sessions end at once.
        endSession(id);
        return forbidden();
    }
    const bool write = req.method != "GET";
    const qint64 now = nowMs(); // read before the session's lock, which the session's other requests wait for
    {
        std::unique_lock lock(s->mutex);
        if (now - s->lastUse > qint64(options.sessionTimeoutSec) * 1000) {
            lock.unlock();
            endSession(id);
            return forbidden();
        }
        if (!s->window.accept(counter)) {
            // The same write again: answer as the first time, once it is done.
            auto it = s->answered.find(counter);
            if (!write || it == s->answered.end() || it->second.signature != signature)
                return forbidden();
            if (!it->second.done && tlsConnectionThread) {
                Response later; // a connection thread never waits: a worker will
                later.status = kAnswerLater;
                *cached = true;
                *out = s;
                return later;
            }
            s->answeredChanged.wait_for(lock, std::chrono::seconds(60), [&] { return it->second.done; });
            if (!it->second.done)
                return Response::error(503,
                                       QStringLiteral("the first copy of this request is still running"));
            *out = s;
            *cached = true;
            return it->second.response;
        }
        s->lastUse = std::max(s->lastUse, now);
        if (write) {
            s->answered[counter] = Answered{signature, false, {}};
            while (s->answered.size() > 256)
                s->answered.erase(s->answered.begin());
        }
    }
    req.session = id;
    req.user = s->user;
    req.hostAccount = s->hostAccount;
    *out = s;
    return Response();
}

Response Server::Impl::logon(const Request& req) {
    const QJsonObject o = QJsonDocument::fromJson(req.body).object();
    const QString user = o.value(QStringLiteral("UserName")).toString();
    if (user.isEmpty())
        return Response::error(400, QStringLiteral("UserName missing"));
    const qint64 now = nowMs();

    if (!o.contains(QStringLiteral("Proof"))) {
        // Step 1: a challenge. An unknown account gets a salt that looks like any other.
        const std::optional<auth::StoredKey> k = storedKey(user);
        const QByteArray salt = k ? k->salt : auth::hmac(secret, "salt\n" + user.toLower().toUtf8()).left(16);
        const int iterations = k ? k->iterations : options.hostAccounts ? 2 : auth::kDefaultIterations;
        // An unknown name looks like one of the host's accounts when the host keeps any.
        const bool argon2 = k ? k->kdf == auth::Kdf::Argon2id : bool(options.hostAccounts);
        const qint64 memory = k ? k->memoryBytes : 64 << 20;
        const QByteArray nonce = auth::randomBytes(32);
        const QString nonceHex = QString::fromLatin1(nonce.toHex());
        {
            std::lock_guard lock(mutex);
            for (auto it = challenges.begin(); it != challenges.end();) {
                if (it->second.expires < now) {
                    dropChallenge(it->first, it->second.address);
                    it = challenges.erase(it);
                } else {
                    ++it;
                }
            }
            // One client's unanswered challenges make room for its newer ones; they never fill
            // the room of the others.
            auto& mine = challengesByAddress[req.clientAddress];
            while (!mine.empty() && int(mine.size()) >= std::max(1, options.challengesPerAddress)) {
                challenges.erase(mine.front());
                mine.pop_front();
            }
            if (int(challenges.size()) >= options.maxChallenges) {
                if (mine.empty())
                    challengesByAddress.erase(req.clientAddress);
                return Response::error(503, QStringLiteral("too many log-ons in progress"));
            }
            challenges[nonceHex] = Challenge{user, req.clientAddress, now + 60000};
            mine.push_back(nonceHex);
        }
        QJsonObject a{{QStringLiteral("ServerNonce"), QString::fromLatin1(nonce.toHex())},
                      {QStringLiteral("Salt"), QString::fromLatin1(salt.toHex())},
                      {QStringLiteral("Iterations"), iterations}};
        if (argon2) {
            a.insert(QStringLiteral("Kdf"), QStringLiteral("argon2id"));
            a.insert(QStringLiteral("Memory"), memory);
        }
        return Response::json(QJsonDocument(a).toJson(QJsonDocument::Compact));
    }

    // Step 2: the proof. Each challenge is good for one attempt.
    const QString nonceHex = o.value(QStringLiteral("ServerNonce")).toString();
    Challenge ch;
    {
        std::lock_guard lock(mutex);
        auto it = challenges.find(nonceHex);
        if (it == challenges.end())
            return Response::error(403, QStringLiteral("Forbidden"));
        ch = it->second;
        challenges.erase(it);
        dropChallenge(nonceHex, ch.address);
    }
    bool host = false;
    const std::optional<auth::StoredKey> k = storedKey(user, &host);
    const QByteArray serverNonce = QByteArray::fromHex(nonceHex.toLatin1());
    const QByteArray clientNonce =
        QByteArray::fromHex(o.value(QStringLiteral("ClientNonce")).toString().toLatin1());
    const QByteArray proof = QByteArray::fromHex(o.value(QStringLiteral("Proof")).toString().toLatin1());
    if (!k || ch.expires < now || ch.user != user || clientNonce.size() < 16)
        return Response::error(403, QStringLiteral("Forbidden"));
    const std::optional<QByteArray> clientKey =
        auth::verifyClientProof(*k, user, serverNonce, clientNonce, proof);
    if (!clientKey)
        return Response::error(403, QStringLiteral("Forbidden"));

    auto s = std::make_shared<Session>();
    s->user = user;
    s->hostAccount = host;
    if (host)
        s->verifier = k->storedKey;
    s->key = auth::sessionKey(*clientKey, serverNonce, clientNonce);
    s->signer = auth::RequestSigner(s->key);
    s->lastUse = now;
    {
        std::lock_guard lock(mutex);
        s->id = nextSessionId.fetch_add(1);
        sessions[s->id] = s;
    }
    QJsonObject a{
        {QStringLiteral("Session"), QString::number(s->id)},
        {QStringLiteral("ServerProof"),
         QString::fromLatin1(auth::serverProof(k->serverKey, user, serverNonce, clientNonce).toHex())},
        {QStringLiteral("SessionTimeout"), options.sessionTimeoutSec}};
    return Response::json(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

Response Server::Impl::route(Request& req, const QStringList& segments) {
    const QString& first = segments[0];
    auto fail = [this](int status) { return Response::error(status, db.lastErrorText()); };

    if (first == QLatin1String("auth") && segments.size() == 1 && req.method == "DELETE") {
        endSession(req.session);
        return Response::json("{}");
    }
    if (!req.hostAccount && options.checkServiceSession) {
        const QString no = options.checkServiceSession(req, segments);
        if (!no.isEmpty())
            return Response::error(409, no);
    }
    const bool recordRoutes = options.recordRoutes;
    if (recordRoutes && first == QLatin1String("batch") && segments.size() == 1 && req.method == "POST") {
        orm::Batch batch;
        QString error;
        if (!batchFromJson(req.body, db.model(), batch, &error))
            return Response::error(400, error);
        if (bound(req) && options.policy.checkWrite) {
            for (const orm::Batch::Op& op : batch.ops()) {
                using W = Options::Policy::Write;
                Options::Policy::WriteOp w;
                w.kind = op.kind == orm::Batch::Kind::Add      ? W::Insert
                         : op.kind == orm::Batch::Kind::Delete ? W::Delete
                                                               : W::Update;
                w.table = op.table;
                w.id = w.kind == W::Insert && !op.forceId ? 0 : op.id;
                std::unique_ptr<orm::Record> row;
                if (w.kind != W::Delete) {
                    row = orm::Batch::materialize(op);
                    if (!row)
                        return Response::error(400, QStringLiteral("batch: a row could not be read"));
                    row->ID = w.id;
                    w.row = row.get();
                    w.fields = op.fields;
                    for (const auto& [field, from] : op.idsOf)
                        w.fromBatchIds.append(field);
                }
                if (auto no = refusal(req, w))
                    return *no;
            }
        }
        if (!keepWithheld(req, batch))
            return Response::error(400, QStringLiteral("batch: a row could not be read"));
        std::vector<qint64> ids;
        if (!db.sendBatch(batch, &ids))
            return fail(409);
        QJsonArray a;
        for (qint64 id : ids)
            a.append(id);
        return Response::json(
            QJsonDocument(QJsonObject{{QStringLiteral("ids"), a}}).toJson(QJsonDocument::Compact));
    }
    if (recordRoutes && first == QLatin1String("transaction") && segments.size() == 2 &&
        req.method == "POST") {
        const QString step = segments[1].toLower();
        bool ok = false;
        if (step == QLatin1String("begin"))
            ok = db.transactionBegin();
        else if (step == QLatin1String("commit"))
            ok = db.commit();
        else if (step == QLatin1String("rollback"))
            ok = db.rollback();
        else
            return Response::error(404, QStringLiteral("not found"));
        return ok ? Response::json("{}") : fail(409);
    }
    if (recordRoutes && first == QLatin1String("query") && segments.size() == 1 && req.method == "POST") {
        QString sql, error;
        QVariantList params;
        if (!queryFromJson(req.body, &sql, &params, &error))
            return Response::error(400, error);
        orm::Database::WithheldColumnsScope withheld(bound(req) ? &options.policy.withheld : nullptr);
        auto t = db.readOnlyQuery(sql, params);
        return t ? Response::json(tableToJson(*t)) : fail(400);
    }

    {
        std::shared_lock lock(mutex);
        auto i = interfaces.find(first);
        if (i != interfaces.end() && segments.size() == 2) {
            if (segments[1] == QLatin1String("_contract_"))
                return Response::json(
                    QJsonDocument(QJsonObject{{QStringLiteral("contract"), i->second.contract}})
                        .toJson(QJsonDocument::Compact));
            auto m = i->second.methods.find(segments[1]);
            if (m == i->second.methods.end() || req.method != "POST")
                return Response::error(404, QStringLiteral("not found"));
            auto handler = m->second;
            lock.unlock();
            return handler(req);
        }
        auto m = methods.find(first);
        if (m != methods.end() && segments.size() == 1) {
            MethodHandler h = m->second.first;
            lock.unlock();
            return h(req);
        }
    }

    const orm::TableDef* table = recordRoutes ? db.model().table(segments[0]) : nullptr;
    if (!table)
        return Response::error(404, QStringLiteral("not found"));
    return records(req, *table, segments);
}

Response Server::Impl::records(const Request& req, const orm::TableDef& table, const QStringList& segments) {
    auto fail = [this](int status) { return Response::error(status, db.lastErrorText()); };
    QString error;
    if (segments.size() > 2)
        return Response::error(404, QStringLiteral("not found"));
    const QString second = segments.size() == 2 ? segments[1] : QString();

    orm::Database::WithheldColumnsScope withheld(bound(req) ? &options.policy.withheld : nullptr);
    if (req.method == "GET") {
        const auto params = paramsFromJson(req.argument(QStringLiteral("params")).toUtf8(), &error);
        if (!params)
            return Response::error(400, error);
        const QString where = req.argument(QStringLiteral("where"));
        if (second.compare(QLatin1String("Count"), Qt::CaseInsensitive) == 0) {
            const auto n = db.countOutside(table, where, *params);
            return n ? Response::json("{\"count\":" + QByteArray::number(*n) + "}") : fail(400);
        }
        if (!second.isEmpty()) {
            if (!isNumber(second))
                return Response::error(404, QStringLiteral("not found"));
            std::unique_ptr<orm::Record> r(table.create());
            if (!db.retrieve(*r, second.toLongLong()))
                return fail(404);
            return Response::json(withholding(req, table, recordToJson(*r)));
        }
        TableWriter w;
        if (!listWithMarks(req, table, orm::splitFieldList(req.argument(QStringLiteral("select"))), where,
                           *params, w))
            return fail(400);
        return Response::json(w.finish());
    }
    if (req.method == "POST" && second.isEmpty()) {
        std::unique_ptr<orm::Record> r(table.create());
        const bool sendData = req.argument(QStringLiteral("empty")) != QLatin1String("1");
        const bool forceId = req.argument(QStringLiteral("forceid")) == QLatin1String("1");
        if (sendData || forceId) {
            if (!recordFromJson(req.body, *r, &error))
                return Response::error(400, error);
        }
        if (forceId && r->ID <= 0)
            return Response::error(
                400,
                QStringLiteral("%1: a forced ID must be above 0 (given %2)").arg(table.tableName).arg(r->ID));
        if (!forceId)
            r->ID = 0;
        if (auto no = refusal(req, {Options::Policy::Write::Insert, &table, r->ID, r.get(), {}, {}}))
            return *no;
        keepWithheld(req, *r); // a mark stores nothing in a new row
        const qint64 id = db.add(*r, sendData, forceId);
        return id > 0 ? Response::json("{\"ID\":" + QByteArray::number(id) + "}", 201) : fail(409);
    }
    if (req.method == "PUT" && isNumber(second)) {
        std::unique_ptr<orm::Record> r(table.create());
        if (!recordFromJson(req.body, *r, &error))
            return Response::error(400, error);
        r->ID = second.toLongLong();
        if (auto no = refusal(req, {Options::Policy::Write::Update, &table, r->ID, r.get(), {}, {}}))
            return *no;
        keepWithheld(req, *r);
        return db.update(*r) ? Response::json("{}") : fail(409);
    }
    if (req.method == "DELETE" && isNumber(second)) {
        const qint64 id = second.toLongLong();
        if (auto no = refusal(req, {Options::Policy::Write::Delete, &table, id, nullptr, {}, {}}))
            return *no;
        return db.remove(table, id) ? Response::json("{}") : fail(409);
    }
    return Response::error(405, QStringLiteral("method not allowed"));
}

} // namespace rest
