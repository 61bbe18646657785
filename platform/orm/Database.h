#pragma once
// The SQLite engine behind the record operations. One writer connection, serialised by one
// lock, takes every write, every transaction and batch, and the reads of the owner of the open
// transaction; in WAL mode, reads of everyone else run on a pool of read-only connections that
// see the last commit and never wait for the writer. Each connection caches its prepared
// statements per SQL text (the least recently used go first).
#include "platform/orm/Rest.h"

#include <QHash>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

struct sqlite3;
struct sqlite3_stmt;

namespace orm {

enum class Change { Insert, Update, Delete };

class Database : public Rest {
public:
    // The highest ID a row may have: links between records and the tags made from IDs are 32-bit.
    // A forced ID above it is refused; automatic IDs never pass it.
    static constexpr qint64 kMaxId = 2147483647;

    struct Options {
        bool walJournal = true;        // WAL journal (else the rollback journal)
        bool exclusiveLocking = false; // one connection owns the file (no read pool then)
        enum class Sync { Off, Normal, Full } synchronous = Sync::Normal;
        int readers = 16; // read-only connections (WAL on a file only); quick reads may open twice as many
        int outsideSqlBudgetMs = 10000; // SQL from outside is interrupted after it
        int statementCache = 256;       // prepared statements kept per connection
    };

    Database(const QString& path, const Model& model);
    Database(const QString& path, const Model& model, Options options);
    ~Database() override;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating the file when missing) and applies the pragmas. Throws orm::Error.
    void open();
    bool isOpen() const { return db_ != nullptr; }
    const QString& path() const { return path_; }
    // Creates the model's missing tables and adds missing columns. Throws orm::Error.
    void createMissingTables();
    int userVersion();
    void setUserVersion(int version);

    // Rest
    const Model& model() const override { return model_; }
    bool retrieve(Record& record, qint64 id) override;
    std::unique_ptr<ResultTable> select(const TableDef& table, const QStringList& fields,
                                        const QString& where, const QVariantList& params) override;
    qint64 add(Record& record, bool sendData, bool forceId) override;
    bool update(const Record& record) override;
    bool remove(const TableDef& table, qint64 id) override;
    std::optional<qint64> count(const TableDef& table, const QString& where,
                                const QVariantList& params) override;
    bool sendBatch(const Batch& batch, std::vector<qint64>* ids) override;
    bool transactionBegin() override;
    bool commit() override;
    bool rollback() override;
    bool inTransaction() const override;
    std::unique_ptr<ResultTable> readOnlyQuery(const QString& sql, const QVariantList& params) override;
    QString lastErrorText() const override;

    // Tables that SQL from outside may never read (the framework's account tables).
    static const QStringList& protectedTables();

    // Within it, outside SQL run by this thread reads the named columns as NULL however the
    // statement names them (SQLite's authorizer answers SQLITE_IGNORE for each read of one):
    // keys are lower-case table names, values lower-case column names. Scopes do not nest.
    class WithheldColumnsScope {
    public:
        explicit WithheldColumnsScope(const QHash<QString, QStringList>* columns);
        ~WithheldColumnsScope();
        WithheldColumnsScope(const WithheldColumnsScope&) = delete;
        WithheldColumnsScope& operator=(const WithheldColumnsScope&) = delete;
        static const QHash<QString, QStringList>* current();

    private:
        const QHash<QString, QStringList>* previous_;
    };

    // Rows streamed to a visitor without building a table (the HTTP service writes them straight
    // to the wire). With outsideSql the WHERE text came from outside and runs read-only.
    class RowVisitor {
    public:
        virtual ~RowVisitor();
        virtual void columns(const std::vector<Column>& columns) = 0;
        virtual void beginRow() = 0;
        virtual void null() = 0;
        virtual void integer(qint64 v) = 0;
        virtual void real(double v) = 0;
        virtual void text(const char* utf8, int size) = 0;
        virtual void endRow() = 0;
    };
    bool visit(const TableDef& table, const QStringList& fields, const QString& where,
               const QVariantList& params, bool outsideSql, RowVisitor& visitor);
    std::optional<qint64> countOutside(const TableDef& table, const QString& where,
                                       const QVariantList& params);

    // One statement with bound parameters; false on failure (see lastErrorText()).
    bool execute(const QString& sql, const QVariantList& params = {});
    // Several statements separated by ";", run in order; false at the first failure.
    bool executeAll(const QString& sql);
    // One query; every column typed by what SQLite holds. nullptr on failure.
    std::unique_ptr<ResultTable> query(const QString& sql, const QVariantList& params = {});

    // Called with the lock held for every insert (after it), update (after it) and delete
    // (before the row goes) that passes through the record operations. It may run record
    // operations itself; an exception it raises is logged and the write goes on.
    using ChangeHook = std::function<void(Change, const TableDef&, qint64 id)>;
    void setChangeHook(ChangeHook hook);
    // Work outside the database that must wait until the current write is committed: run at
    // once after the write (or at the commit of the open transaction or batch); dropped when it
    // is rolled back.
    void afterCommit(std::function<void()> action);

    // Who a call acts for. Each thread acts for itself unless an OwnerScope says otherwise (the
    // HTTP service acts for the request, or for its session inside the session's own transaction).
    static quint64 currentOwner();
    // An owner never handed out before (one request of a service): never a thread's, never a
    // small number such as a session's.
    static quint64 newOwner();
    class OwnerScope {
    public:
        explicit OwnerScope(quint64 owner);
        ~OwnerScope();
        OwnerScope(const OwnerScope&) = delete;
        OwnerScope& operator=(const OwnerScope&) = delete;

    private:
        quint64 previous_;
    };
    // Within it, a call that would have to wait for another owner's transaction fails at once,
    // before doing anything, and wouldHaveWaited() says so (a server thread that must not block
    // hands such a call to a thread that may).
    class NoWaitScope {
    public:
        NoWaitScope();
        ~NoWaitScope();
        NoWaitScope(const NoWaitScope&) = delete;
        NoWaitScope& operator=(const NoWaitScope&) = delete;
        static bool wouldHaveWaited();

    private:
        bool previous_;
    };
    // Within it, SQL from outside gets a short time budget instead of its own, and a read that
    // would wait for a free read-only connection fails at once: such a call that ran out does
    // nothing more and ranOut() says so (a server thread that must stay free for its other
    // connections tries the reads of a request itself and hands the long ones to a thread that
    // may take their whole budget).
    class QuickScope {
    public:
        explicit QuickScope(int ms);
        ~QuickScope();
        QuickScope(const QuickScope&) = delete;
        QuickScope& operator=(const QuickScope&) = delete;
        static bool ranOut();

    private:
        int previous_;
    };
    // Within it, the queries of this thread (readOnlyQuery and query) read at most `rows` rows in
    // all: the one that would read more fails with `error` (a caller that must bound what it holds
    // stops a query before its rows are in memory). With a pool, each row read is also taken from
    // it (several threads share one bound), and a query that finds it empty fails with
    // `poolError`; the caller gives the rows back (rowsRead) when it lets go of them.
    class RowLimitScope {
    public:
        RowLimitScope(qint64 rows, QString error, std::atomic<qint64>* pool = nullptr,
                      QString poolError = {});
        ~RowLimitScope();
        RowLimitScope(const RowLimitScope&) = delete;
        RowLimitScope& operator=(const RowLimitScope&) = delete;
        // Rows read so far within the innermost scope.
        static qint64 rowsRead();

    private:
        qint64 previousLeft_;
        qint64 previousRead_;
        QString previousError_;
        std::atomic<qint64>* previousPool_;
        QString previousPoolError_;
    };
    // Ends the transaction of that owner, if it has one (its session ended). With a reason, the
    // owner is told: its next write, commit or begin fails with it (a rollback clears it).
    void rollbackOwner(quint64 owner, const QString& reason = QString());
    // The owner of the open transaction; 0 when none.
    quint64 transactionOwner() const { return txOwner_.load(); }
    // Rolls back a transaction past its limits (see setWaitLimits); run now and then by a host.
    void expireTransactions();
    // How long a call waits for another owner's transaction; how long a transaction may stay
    // unused before it is rolled back; how long a transaction begun for an OwnerScope (a
    // session from outside) may last in all (0: no limit).
    void setWaitLimits(int waitMs, int idleMs);
    void setTransactionLimit(int totalMs);

    // Online copy of the database into a new file at target (replaced when it exists), a
    // bounded number of pages per step: other calls go on between steps, and a write made
    // during the copy reaches it too. A step only runs while no transaction is open, so the copy
    // never holds uncommitted data. progress(done, total pages) may return false to cancel.
    // false with the reason in *error; the target is then removed.
    using BackupProgress = std::function<bool(int done, int total)>;
    bool backupTo(const QString& target, int pagesPerStep = 1024, const BackupProgress& progress = {},
                  QString* error = nullptr);
    // Closes the connection for good (the file is to be replaced): waits for any open
    // transaction, finishes pending work, checkpoints the WAL and releases the file. Every
    // later call fails with "database not open".
    void close();

    // The lock that serialises the writer connection.
    std::recursive_mutex& mutex() { return mutex_; }
    sqlite3* handle() { return db_; }
    // Read-only connections open now (tests, benchmarks).
    int readerCount() const;

    // A transaction of the calling thread: begun on construction (throws orm::Error when it
    // cannot begin), rolled back on destruction unless committed.
    class Transaction {
    public:
        explicit Transaction(Database& db);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        bool commit();
        void rollback();

    private:
        Database& db_;
        bool open_ = false;
    };

    // A savepoint inside the calling owner's open transaction: what is written after it, and the
    // work queued with afterCommit meanwhile, are undone together when it is rolled back (or let
    // go without release). Throws orm::Error when the caller has no open transaction or the
    // savepoint cannot be set. A rollback that fails ends the whole transaction, with the reason
    // told to its owner: what was to be undone is never committed.
    class Savepoint {
    public:
        explicit Savepoint(Database& db);
        ~Savepoint();
        Savepoint(const Savepoint&) = delete;
        Savepoint& operator=(const Savepoint&) = delete;
        // Keeps the writes in the transaction; false (see lastErrorText) when it failed, and the
        // savepoint is then rolled back.
        bool release();
        // false when the writes could not be undone (the transaction was ended instead).
        bool rollback();

    private:
        Database& db_;
        QByteArray name_;
        size_t pending_ = 0;
        bool open_ = false;
    };

    struct Conn;

private:
    class Access;
    class Reading;
    class WriteScope;
    class Budget;
    friend class Access;
    friend class Reading;
    friend class WriteScope;
    friend class Budget;

    bool waitForGate(std::unique_lock<std::recursive_mutex>& lock, bool refuseEnded);
    bool inTransactionLocked() const { return txOwner_ != 0 || savepointDepth_ > 0; }
    void endTransaction(bool committed, std::unique_lock<std::recursive_mutex>& lock,
                        const QString& reason = QString());
    bool expiredLocked(qint64 now, QString* reason) const;
    bool finishTransaction(bool commit);
    bool holdsWriter() const;
    // Closes the readers (once they are back) and the writer, with a checkpoint; the writer's
    // lock is held.
    void closeConnections();
    // longRead: for SQL from outside with its whole budget, which may hold only part of the pool.
    Conn* acquireReader(bool longRead);
    void releaseReader(Conn* conn);
    sqlite3_stmt* prepare(const QString& sql) { return prepare(*writer_, sql); }
    // cache: kept in the connection's statement cache (found by its text next time).
    sqlite3_stmt* prepare(Conn& conn, const QString& sql, bool cache = true);
    // Prepares outside SQL under the read-only authorizer; cached apart from the program's own.
    sqlite3_stmt* prepareOutside(Conn& conn, const QString& sql, bool cache);
    bool bindAll(sqlite3_stmt* s, const QVariantList& params, const QString& context);
    std::unique_ptr<ResultTable> runQuery(Conn& conn, sqlite3_stmt* s, const QVariantList& params,
                                          const QString& context);
    void stepFailed(Conn& conn, const QString& context);
    // Outside SQL that ran out of a short budget (QuickScope) would only run out of it again: the
    // next try under such a budget fails at once as if it had (ranOut), so the caller hands it
    // straight to a thread that may take the whole budget. A run there that fits in the short
    // budget after all makes it tried quickly again.
    bool tooLongForQuick(const QString& sql);
    void noteRun(const QString& sql, qint64 elapsedMs, bool ranOut);
    std::vector<const FieldDef*> selectColumns(const TableDef& table, const QStringList& fields);
    qint64 addLocked(Record& record, bool sendData, bool forceId);
    // 0 while the table's next ID is within 1..kMaxId, else the lowest free ID in it; nothing on
    // failure (the error is set).
    std::optional<qint64> freeIdAtTop(const TableDef& def);
    // Only the named fields (every field when empty).
    bool updateLocked(const Record& record, const QStringList& fields = {});
    bool removeLocked(const TableDef& table, qint64 id);
    void runHook(Change change, const TableDef& table, qint64 id);
    void setError(const QString& text) const;
    void setSqliteError(const QString& context) const;
    void setSqliteError(const Conn& conn, const QString& context) const;
    void clearError() const { setError(QString()); }
    QString selectSql(const TableDef& table, const std::vector<const FieldDef*>& fields,
                      const QString& where) const;

    QString path_;
    const Model& model_;
    Options options_;
    sqlite3* db_ = nullptr; // the writer's handle
    std::unique_ptr<Conn> writer_;
    std::recursive_mutex mutex_;
    std::condition_variable_any gate_;
    std::atomic<quint64> txOwner_{0}; // owner of the open transaction, 0 when none
    qint64 txLastUse_ = 0;            // monotonic ms of its last call
    qint64 txBegun_ = 0;              // monotonic ms of its begin
    bool txLimited_ = false;          // begun for an OwnerScope: the total limit holds
    int savepointDepth_ = 0;          // open batches
    int writeDepth_ = 0;              // nested writes in progress
    int waitMs_ = 20000;
    int idleMs_ = 60000;
    int totalMs_ = 30000;
    QHash<quint64, QString> endedOwners_; // owners whose transaction was ended for them, and why
    std::vector<std::function<void()>> pendingActions_;

    std::atomic<bool> poolEnabled_{false};
    mutable std::mutex poolMutex_;
    std::condition_variable poolFree_;
    std::vector<std::unique_ptr<Conn>> readers_;
    std::vector<Conn*> idleReaders_;
    int longReaders_ = 0; // readers lent to long reads
    std::mutex longMutex_;
    QHash<QString, int> long_; // outside SQL → the short budget it ran out of
    std::atomic<int> longCount_{0};
    ChangeHook hook_;
    const quint64 serial_; // tells this engine's error texts apart in each thread's table
};

// "WHERE ..." for a condition, or the clause as it stands when it begins with ORDER BY, GROUP BY
// or LIMIT; "" for an empty text.
QString whereClause(const QString& where);

} // namespace orm
