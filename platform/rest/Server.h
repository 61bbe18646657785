#pragma once
// The HTTP service over the engine: routes under one root, challenge-response sessions with
// signed requests, records, batches, transactions owned by sessions, the read-only query route,
// and the method and interface services the host program registers.
#include "platform/orm/Database.h"
#include "platform/rest/Auth.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace rest {

struct Request {
    QByteArray method;
    QString path;                             // decoded, without the query
    QList<QPair<QString, QString>> arguments; // decoded query arguments
    QByteArray body;
    QByteArray sessionHeader, counterHeader, signatureHeader, acceptEncoding;
    QByteArray clientAddress; // numeric, of the peer
    quint64 session = 0;      // 0 when the route needs none
    QString user;
    bool hostAccount = false; // the session's account is one of Options::hostAccounts
    QString argument(const QString& name) const;
};

// The body of an answer made while it is sent: the producer writes chunks as they are ready and
// finishes; the connection sends each as soon as it has room (HTTP chunked transfer). Chunks wait
// in memory until their connection takes them; a producer that must bound them waits for room.
class ResponseStream {
public:
    ResponseStream();
    ~ResponseStream();
    ResponseStream(const ResponseStream&) = delete;
    ResponseStream& operator=(const ResponseStream&) = delete;

    // The next chunk (chunks go out in the order they were written).
    void write(QByteArray chunk);
    // No more chunks after `last` (if any): the two go to the connection together. Called once; a
    // stream never finished is ended by its destructor (the client then sees the answer cut short,
    // not a complete one).
    void finish(QByteArray last = QByteArray());
    // The client is gone (the connection closed or the server stops): a producer may stop early.
    // Chunks written from then on are dropped.
    bool cancelled() const;
    // Waits while more than `most` bytes written are still to be sent (a client that reads slowly
    // holds a fast producer back); false, at once, when the client is gone: the producer stops.
    bool waitForRoom(qint64 most);
    // After finish: waits until the connection has sent the last byte (true) or let go of the
    // stream without it (false: the client went away, or the server stops).
    bool waitSent();
    // Bytes the connection has sent so far.
    qint64 sentBytes() const;

private:
    friend class Server;
    struct Impl; // shared with the connection that sends the stream
    std::shared_ptr<Impl> d;
};

struct Response {
    int status = 200;
    QByteArray contentType = "application/json; charset=UTF-8";
    QByteArray body;
    // The body is HTTP's deflate of the answer (set by this layer when it deflates the body; an
    // answer kept for a resent write goes out again as it went the first time).
    bool deflated = false;
    // The connection is closed once this answer is sent ("Connection: close", "Retry-After: 1").
    bool closeAfter = false;
    // Work left for after the answer is on its way (a log line, freeing what it was made from): run
    // by the worker that made the answer once its connection has it, or at once by a connection
    // thread that answers itself. Never kept with an answer, never run twice.
    std::function<void()> afterSent;
    // When set, the body is this stream's chunks (`body` is not sent); it is never deflated by this
    // layer. The producer usually writes them from afterSent, once the headers are on their way. A
    // write's streamed answer is kept for the same request sent again once the stream has ended.
    std::shared_ptr<ResponseStream> stream;
    static Response json(const QByteArray& body, int status = 200);
    static Response error(int status, const QString& text);
};

using MethodHandler = std::function<Response(const Request&)>;

// An interface service: its contract text and its methods (JSON arguments in, JSON result out).
struct InterfaceService {
    QString name;
    QString contract;
    std::map<QString, std::function<Response(const Request&)>> methods;
};

class Server {
public:
    struct Options {
        QString root = QStringLiteral("root");
        QString bindAddress; // empty: every interface
        quint16 port = 8080; // 0: a free port (see port())
        int threads = 32;    // connection threads (epoll), and as many workers for requests that wait
        int sessionTimeoutSec = 3600;
        qint64 maxBodyBytes = 64 * 1024 * 1024;
        qint64 maxBufferedBytes = 256 * 1024 * 1024; // bodies held at once, all requests together
        qint64 maxLogonBodyBytes = 64 * 1024;
        int maxConnections = 0; // 0: from the process's limit of open files
        // Open connections of one client address; one beyond it is still accepted, and each of its
        // requests answered 503 "too many connections from this address" before it is closed.
        int maxConnectionsPerAddress = 512;
        int idleTimeoutSec = 30;       // an idle connection is closed after it
        int challengesPerAddress = 32; // pending log-on challenges of one client address
        int maxChallenges = 10000;     // and of all together
        // A transaction whose session has no open connection left is rolled back after it.
        int orphanTransactionMs = 3000;
        // The records, queries, batches and transactions of the engine. A service that only
        // publishes its own methods turns them off: it answers 404 to them.
        bool recordRoutes = true;
        // Run on each thread of the service before its first request (a crash layer's stack).
        std::function<void()> threadStarted;
        // Accounts the host program keeps itself, asked at each log-on before the service's own: the
        // verifier of a log-on name, or nothing for a name it does not know (the service's own
        // accounts then answer). Called on the service's threads.
        std::function<std::optional<auth::StoredKey>(const QString& user)> hostAccounts;
        // What the record, query and batch routes let a session of a host account do (the
        // service's own accounts are the host's programs: the policy does not bind them).
        struct Policy {
            // Columns that never leave the service (lower-case table -> lower-case columns): read
            // as empty by every route, NULL inside client-sent SQL however it names them. A write
            // that leaves one empty keeps the stored value (write-only).
            QHash<QString, QStringList> withheld;
            // For the tables (lower-case) named in markedTables, a record read by ID and a list show
            // setMark in place of a withheld value that is set: the caller sees that one is set,
            // never the value. Written back, the mark keeps the stored value like an empty one.
            QString setMark;
            QStringList markedTables;
            // Each record write of such a session (a record route or an operation of a batch): an
            // empty answer lets it through, a text refuses it (409 with the text).
            enum class Write { Insert, Update, Delete };
            struct WriteOp {
                Write kind = Write::Insert;
                const orm::TableDef* table = nullptr;
                qint64 id = 0;                    // 0 for an insert (unless it forces its ID)
                const orm::Record* row = nullptr; // the values sent (nullptr for a delete)
                QStringList fields;               // an update writes only these (empty: every column)
                QStringList fromBatchIds;         // fields an earlier insert of the batch fills in
            };
            std::function<QString(const Request&, const WriteOp&)> checkWrite;
        } policy;
        // Each request of a session of the service's own accounts (not a host account), before its
        // route (the log-off excepted): an empty answer lets it through, a text refuses it (409 with
        // the text). segments are the path's below the root, the first in lower case.
        std::function<QString(const Request&, const QStringList& segments)> checkServiceSession;
    };

    // The account a live session belongs to (the event relay ties its links to it).
    struct SessionAccount {
        QString user;
        bool hostAccount = false; // one of Options::hostAccounts
    };
    std::optional<SessionAccount> sessionAccount(quint64 session) const;

    Server(orm::Database& db, Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Creates the account tables when missing and starts listening. false with an error text.
    bool start(QString* error = nullptr);
    void stop();
    quint16 port() const;

    // Creates or replaces an account; only a key derived from the password is stored.
    bool setAccount(const QString& user, const QString& password);

    void registerMethod(const QString& name, MethodHandler handler, bool needsSession = true);
    void registerInterface(InterfaceService service);

    // Ends every session (their transactions are rolled back).
    void dropAllSessions();
    int sessionCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace rest
