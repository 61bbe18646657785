#include "platform/orm/Database.h"

#include "platform/orm/Fold.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <list>
#include <optional>
#include <unordered_map>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace orm {

Rest::~Rest() = default;

namespace {
thread_local quint64 tlsUnsafeRequests = 0;
thread_local quint64 tlsRequests = 0;
} // namespace

quint64 requestsSent() {
    return tlsRequests;
}

void noteRequest() {
    ++tlsRequests;
}

quint64 unsafeRequestsSent() {
    return tlsUnsafeRequests;
}

void noteUnsafeRequest() {
    ++tlsUnsafeRequests;
}

QStringList splitFieldList(const QString& fields) {
    QStringList out;
    for (const QString& part : fields.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            out << name;
    }
    return out;
}

QString whereClause(const QString& where) {
    const QString w = where.trimmed();
    if (w.isEmpty())
        return QString();
    static const QRegularExpression clauseStart(QStringLiteral("^(order|group)\\s+by\\b|^limit\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (clauseStart.match(w).hasMatch())
        return QLatin1Char(' ') + w;
    return QStringLiteral(" WHERE ") + w;
}

namespace {

// How long the writer waits for a lock of the file held for a moment by a read-only connection.
constexpr int kWriterBusyMs = 30000;

// Keeps a cached statement bound only for the current use.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* s) : s_(s) {}
    ~StatementUse() {
        if (s_) {
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
    }
    sqlite3_stmt* get() const { return s_; }

private:
    sqlite3_stmt* s_;
};

void bindText(sqlite3_stmt* s, int i, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(s, i, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// A parameter given by a caller, bound by what it holds.
void bindParam(sqlite3_stmt* s, int i, const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        sqlite3_bind_null(s, i);
        break;
    case QMetaType::Bool:
        sqlite3_bind_int(s, i, v.toBool() ? 1 : 0);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
        sqlite3_bind_int64(s, i, v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(s, i, v.toDouble());
        break;
    case QMetaType::QDateTime:
        bindText(s, i, v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
        break;
    case QMetaType::QDate:
        bindText(s, i, v.toDate().toString(QStringLiteral("yyyy-MM-dd")));
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        sqlite3_bind_blob(s, i, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        break;
    }
    default:
        bindText(s, i, v.toString());
        break;
    }
}

// A field value, bound by the field's kind.
void bindField(sqlite3_stmt* s, int i, const FieldDef& f, const QVariant& v) {
    switch (f.kind) {
    case FieldKind::Text:
        bindText(s, i, v.toString());
        break;
    case FieldKind::DateTime:
        bindText(s, i, dayCountToIso(v.toDouble()));
        break;
    case FieldKind::Float:
        sqlite3_bind_double(s, i, v.toDouble());
        break;
    case FieldKind::Boolean:
        sqlite3_bind_int(s, i, v.toBool() ? 1 : 0);
        break;
    default:
        sqlite3_bind_int64(s, i, v.toLongLong());
        break;
    }
}

QString columnText(sqlite3_stmt* s, int c) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(s, c)) : QString();
}

// A column value read by the field's kind.
QVariant readField(sqlite3_stmt* s, int c, FieldKind kind) {
    switch (kind) {
    case FieldKind::Text:
        return columnText(s, c);
    case FieldKind::DateTime:
        if (sqlite3_column_type(s, c) == SQLITE_TEXT)
            return isoToDayCount(columnText(s, c));
        return sqlite3_column_double(s, c);
    case FieldKind::Float:
        return sqlite3_column_double(s, c);
    case FieldKind::Boolean:
        return sqlite3_column_int64(s, c) != 0;
    case FieldKind::Integer:
    case FieldKind::Enum:
        return static_cast<int>(sqlite3_column_int64(s, c));
    default:
        return sqlite3_column_int64(s, c);
    }
}

// A column of a free query, read by what SQLite holds.
QVariant readAny(sqlite3_stmt* s, int c) {
    switch (sqlite3_column_type(s, c)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(s, c);
    case SQLITE_FLOAT:
        return sqlite3_column_double(s, c);
    case SQLITE_TEXT:
        return columnText(s, c);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(s, c)), sqlite3_column_bytes(s, c));
    default:
        return QVariant();
    }
}

DataSetType dataSetTypeOf(FieldKind k) {
    switch (k) {
    case FieldKind::Text:
        return DataSetType::String;
    case FieldKind::DateTime:
        return DataSetType::DateTime;
    case FieldKind::Float:
        return DataSetType::Float;
    case FieldKind::Boolean:
        return DataSetType::Boolean;
    case FieldKind::Pivot:
        return DataSetType::Unknown;
    default:
        return DataSetType::Integer;
    }
}

Column columnOf(const FieldDef& f) {
    Column c;
    c.name = f.name;
    c.kind = f.kind;
    c.dataSetType = f.meta.present ? f.meta.type : dataSetTypeOf(f.kind);
    c.size = f.meta.size;
    c.enumNames = f.enumNames;
    return c;
}

const char* syncWord(Database::Options::Sync s) {
    switch (s) {
    case Database::Options::Sync::Off:
        return "OFF";
    case Database::Options::Sync::Full:
        return "FULL";
    default:
        return "NORMAL";
    }
}

// The functions a search or a report needs: text, numbers, dates, aggregates and windows.
// Nothing that tells about the engine or the process, makes large blobs or is random.
bool allowedFunction(const char* name) {
    static const QSet<QByteArray> allowed{
        "abs",       "avg",        "ceil",      "ceiling",      "char",         "coalesce",   "concat",
        "concat_ws", "count",      "cume_dist", "date",         "datetime",     "dense_rank", "first_value",
        "floor",     "format",     "glob",      "group_concat", "hex",          "ifnull",     "iif",
        "instr",     "julianday",  "lag",       "last_value",   "lead",         "length",     "like",
        "likely",    "likelihood", "lower",     "ltrim",        "max",          "min",        "mod",
        "nth_value", "ntile",      "nullif",    "octet_length", "percent_rank", "pow",        "power",
        "printf",    "quote",      "rank",      "replace",      "round",        "row_number", "rtrim",
        "sign",      "sqrt",       "strftime",  "string_agg",   "substr",       "substring",  "sum",
        "time",      "timediff",   "total",     "trim",         "trunc",        "typeof",     "unicode",
        "unixepoch", "unlikely",   "upper",     "fold"};
    return name && allowed.contains(QByteArray(name).toLower());
}

// Lets through what a SELECT needs and nothing that writes, changes the schema, attaches
// another file, switches pragmas, reads the account tables or calls a function off the list.
thread_local const QHash<QString, QStringList>* tlsWithheld = nullptr;
// Set while this thread prepares or steps SQL from outside (OutsideScope).
thread_local bool tlsOutside = false;

int readOnlyAuthorizer(void*, int action, const char* a, const char* b, const char*, const char*) {
    // The program's own statements are not checked. The authorizer stays installed on every
    // connection and is never swapped: setting one expires every prepared statement of the
    // connection, and SQLite prepares an expired statement (or one whose schema changed) again at
    // its next step, under whatever authorizer is installed then. So the statements from outside
    // are stepped inside an OutsideScope too, and a statement prepared again is checked again.
    if (!tlsOutside)
        return SQLITE_OK;
    switch (action) {
    case SQLITE_FUNCTION:
        return allowedFunction(b) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ:
        for (const QString& t : Database::protectedTables())
            if (a && t.compare(QString::fromUtf8(a), Qt::CaseInsensitive) == 0)
                return SQLITE_DENY;
        if (tlsWithheld && a && b) {
            const auto it = tlsWithheld->constFind(QString::fromUtf8(a).toLower());
            if (it != tlsWithheld->cend() && it->contains(QString::fromUtf8(b).toLower()))
                return SQLITE_IGNORE; // read as NULL
        }
        return SQLITE_OK;
    default:
        return SQLITE_DENY;
    }
}

qint64 monotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// Outside SQL prepared or stepped within it is checked by the authorizer (with the withheld
// columns of the thread's WithheldColumnsScope).
class OutsideScope {
public:
    OutsideScope() : previous_(tlsOutside) { tlsOutside = true; }
    ~OutsideScope() { tlsOutside = previous_; }
    OutsideScope(const OutsideScope&) = delete;
    OutsideScope& operator=(const OutsideScope&) = delete;

private:
    const bool previous_;
};

thread_local quint64 tlsOwnerOverride = 0;
// The last error text of each engine (by serial) on this thread.
thread_local QHash<quint64, QString> tlsErrors;
std::atomic<quint64> nextSerial{1};
// The engines whose writer lock this thread holds through an Access (innermost last).
thread_local std::vector<const Database*> tlsWriterHeld;
thread_local bool tlsNoWait = false;
thread_local bool tlsWouldWait = false;
thread_local int tlsQuickMs = 0; // the short budget of outside SQL inside a QuickScope; 0: none
thread_local bool tlsRanOut = false;
thread_local qint64 tlsRowsLeft = -1; // rows the queries may still read in a RowLimitScope; -1: no limit
thread_local qint64 tlsRowsRead = 0;
thread_local QString tlsRowLimitError;
thread_local std::atomic<qint64>* tlsRowPool = nullptr;
thread_local QString tlsRowPoolError;

quint64 threadOwner() {
    static std::atomic<quint64> next{quint64(1) << 48};
    thread_local const quint64 mine = next++;
    return mine;
}

} // namespace

void Batch::add(const Record& record, bool forceId) {
    Op op{Kind::Add, &record.tableDef(), record.ID, forceId, {}};
    for (const FieldDef* f : record.tableDef().columns())
        op.values.push_back(f->get(record));
    ops_.push_back(std::move(op));
}

void Batch::update(const Record& record) {
    Op op{Kind::Update, &record.tableDef(), record.ID, false, {}};
    for (const FieldDef* f : record.tableDef().columns())
        op.values.push_back(f->get(record));
    ops_.push_back(std::move(op));
}

void Batch::update(const Record& record, const QStringList& fields) {
    update(record);
    ops_.back().fields = fields;
}

void Batch::setIdOf(const QString& field, size_t addOp) {
    if (!ops_.empty())
        ops_.back().idsOf.emplace_back(field, addOp);
}

void Batch::remove(const TableDef& table, qint64 id) {
    ops_.push_back(Op{Kind::Delete, &table, id, false, {}});
}

std::unique_ptr<Record> Batch::materialize(const Op& op) {
    std::unique_ptr<Record> r(op.table->create());
    r->ID = op.id;
    const auto cols = op.table->columns();
    for (size_t i = 0; i < cols.size() && i < op.values.size(); ++i)
        cols[i]->set(*r, op.values[i]);
    return r;
}

Database::RowVisitor::~RowVisitor() = default;

// One connection and its statements, the least recently used last.
struct Database::Conn {
    sqlite3* db = nullptr;
    bool longRead = false; // a reader lent to SQL from outside that may take its whole budget
    qint64 deadline = 0;   // monotonic ms after which a running statement is interrupted; 0: none
    std::list<std::pair<QString, sqlite3_stmt*>> order;
    QHash<QString, std::list<std::pair<QString, sqlite3_stmt*>>::iterator> index;
    // The read of a row by ID of each table, kept apart from the cache above: it is the most
    // frequent read, found by the table instead of by its text (which is long), and never evicted
    // (there is one per table at most).
    std::unordered_map<const TableDef*, sqlite3_stmt*> byId;

    sqlite3_stmt* cached(const QString& key) {
        auto it = index.find(key);
        if (it == index.end())
            return nullptr;
        order.splice(order.begin(), order, it.value());
        return order.front().second;
    }
    void keep(const QString& key, sqlite3_stmt* s, int capacity) {
        order.emplace_front(key, s);
        index.insert(key, order.begin());
        // The oldest go, but never one a caller is stepping through.
        auto it = order.end();
        while (int(order.size()) > std::max(1, capacity) && it != std::next(order.begin())) {
            --it;
            if (sqlite3_stmt_busy(it->second))
                continue;
            sqlite3_finalize(it->second);
            index.remove(it->first);
            it = order.erase(it);
        }
    }
    void finalizeAll() {
        for (auto& [key, st] : order)
            sqlite3_finalize(st);
        order.clear();
        index.clear();
        for (auto& [table, st] : byId)
            sqlite3_finalize(st);
        byId.clear();
    }
    void close() {
        finalizeAll();
        if (db)
            sqlite3_close_v2(db);
        db = nullptr;
    }
};

namespace {

// Interrupts a statement that ran past its connection's deadline.
int onProgress(void* conn) {
    const qint64 deadline = static_cast<Database::Conn*>(conn)->deadline;
    return deadline != 0 && monotonicMs() >= deadline ? 1 : 0;
}

} // namespace

// The time budget of SQL from outside on one connection. Inside a QuickScope it also learns which
// statements run out of the short budget (see Database::tooLongForQuick).
class Database::Budget {
public:
    Budget(Database& db, Conn& conn, int ms, const QString& sql)
        : db_(db), conn_(conn), sql_(sql), ranOutBefore_(tlsRanOut) {
        if (ms > 0 && tlsQuickMs > 0)
            ms = std::min(ms, tlsQuickMs);
        started_ = monotonicMs();
        conn_.deadline = ms > 0 ? started_ + ms : 0;
    }
    ~Budget() {
        conn_.deadline = 0;
        db_.noteRun(sql_, monotonicMs() - started_, tlsRanOut && !ranOutBefore_);
    }
    Budget(const Budget&) = delete;
    Budget& operator=(const Budget&) = delete;

private:
    Database& db_;
    Conn& conn_;
    const QString& sql_;
    const bool ranOutBefore_; // an earlier statement of the same scope ran out, not this one
    qint64 started_ = 0;
};

// Holds the writer's lock and has waited until no other owner's transaction is open.
class Database::Access {
public:
    explicit Access(Database& db, bool refuseEnded = true) : db_(db), lock_(db.mutex_) {
        tlsWriterHeld.push_back(&db);
        ok_ = db.waitForGate(lock_, refuseEnded);
    }
    ~Access() { tlsWriterHeld.pop_back(); }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    explicit operator bool() const { return ok_; }
    std::unique_lock<std::recursive_mutex>& lock() { return lock_; }

private:
    Database& db_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool ok_ = false;
};

// The connection a read runs on: a reader from the pool, or the writer (under its lock) for the
// owner of the open transaction, for a call made inside a write (the change hook), and when
// there is no pool.
class Database::Reading {
public:
    // outside: the read runs SQL from outside, which may take its whole time budget.
    explicit Reading(Database& db, bool outside = false) : db_(db) {
        if (db.poolEnabled_ && !db.holdsWriter()) {
            const quint64 tx = db.txOwner_.load();
            if (tx == 0 || tx != currentOwner()) {
                reader_ = db.acquireReader(outside && tlsQuickMs == 0);
                if (!reader_ && tlsQuickMs > 0 && tlsRanOut) {
                    db.setError(QStringLiteral("database busy: every read-only connection is in use"));
                    return;
                }
            }
        }
        if (reader_) {
            conn_ = reader_;
            return;
        }
        access_.emplace(db, false);
        if (*access_)
            conn_ = db.writer_.get();
    }
    ~Reading() {
        if (reader_)
            db_.releaseReader(reader_);
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    explicit operator bool() const { return conn_ != nullptr; }
    Conn& conn() const { return *conn_; }

private:
    Database& db_;
    Conn* reader_ = nullptr;
    Conn* conn_ = nullptr;
    std::optional<Access> access_;
};

// Marks a write in progress: work queued with afterCommit during it runs when the outermost
// write succeeded outside any transaction, and is dropped when it failed.
class Database::WriteScope {
public:
    explicit WriteScope(Database& db) : db_(db) { ++db_.writeDepth_; }
    ~WriteScope() {
        if (--db_.writeDepth_ > 0 || db_.inTransactionLocked())
            return;
        std::vector<std::function<void()>> actions;
        actions.swap(db_.pendingActions_);
        if (!ok)
            return;
        for (auto& a : actions)
            a();
    }
    bool ok = false;

private:
    Database& db_;
};

quint64 Database::currentOwner() {
    return tlsOwnerOverride ? tlsOwnerOverride : threadOwner();
}

quint64 Database::newOwner() {
    // Above every thread's (from 2^48) and every session's number.
    static std::atomic<quint64> next{quint64(1) << 56};
    return next++;
}

Database::OwnerScope::OwnerScope(quint64 owner) : previous_(tlsOwnerOverride) {
    tlsOwnerOverride = owner;
}

Database::OwnerScope::~OwnerScope() {
    tlsOwnerOverride = previous_;
}

Database::RowLimitScope::RowLimitScope(qint64 rows, QString error, std::atomic<qint64>* pool,
                                       QString poolError)
    : previousLeft_(tlsRowsLeft), previousRead_(tlsRowsRead), previousError_(std::move(tlsRowLimitError)),
      previousPool_(tlsRowPool), previousPoolError_(std::move(tlsRowPoolError)) {
    tlsRowsLeft = std::max<qint64>(0, rows);
    tlsRowsRead = 0;
    tlsRowLimitError = std::move(error);
    tlsRowPool = pool;
    tlsRowPoolError = std::move(poolError);
}

Database::RowLimitScope::~RowLimitScope() {
    tlsRowsLeft = previousLeft_;
    tlsRowsRead = previousRead_;
    tlsRowLimitError = std::move(previousError_);
    tlsRowPool = previousPool_;
    tlsRowPoolError = std::move(previousPoolError_);
}

qint64 Database::RowLimitScope::rowsRead() {
    return tlsRowsRead;
}

Database::NoWaitScope::NoWaitScope() : previous_(tlsNoWait) {
    tlsNoWait = true;
    tlsWouldWait = false;
}

Database::NoWaitScope::~NoWaitScope() {
    tlsNoWait = previous_;
}

bool Database::NoWaitScope::wouldHaveWaited() {
    return tlsWouldWait;
}

Database::QuickScope::QuickScope(int ms) : previous_(tlsQuickMs) {
    tlsQuickMs = std::max(1, ms);
    tlsRanOut = false;
}

Database::QuickScope::~QuickScope() {
    tlsQuickMs = previous_;
}

bool Database::QuickScope::ranOut() {
    return tlsRanOut;
}

bool Database::tooLongForQuick(const QString& sql) {
    if (tlsQuickMs <= 0 || longCount_.load(std::memory_order_relaxed) == 0)
        return false;
    {
        std::lock_guard lock(longMutex_);
        auto it = long_.constFind(sql);
        if (it == long_.cend() || it.value() > tlsQuickMs)
            return false;
    }
    tlsRanOut = true;
    setError(QStringLiteral("consulta interrompida: passou do tempo curto de %1 ms").arg(tlsQuickMs));
    return true;
}

void Database::noteRun(const QString& sql, qint64 elapsedMs, bool ranOut) {
    // Texts from outside are many and unbounded: the list is kept short, emptied when full.
    constexpr int kKept = 256;
    if (tlsQuickMs > 0) {
        if (!ranOut)
            return;
        std::lock_guard lock(longMutex_);
        if (long_.size() >= kKept)
            long_.clear();
        long_.insert(sql, tlsQuickMs);
        longCount_.store(int(long_.size()), std::memory_order_relaxed);
        return;
    }
    if (longCount_.load(std::memory_order_relaxed) == 0)
        return;
    // A run with its whole budget that would have fitted in the short one: tried quickly again.
    std::lock_guard lock(longMutex_);
    auto it = long_.find(sql);
    if (it != long_.end() && elapsedMs < it.value()) {
        long_.erase(it);
        longCount_.store(int(long_.size()), std::memory_order_relaxed);
    }
}

Database::Database(const QString& path, const Model& model) : Database(path, model, Options()) {}

Database::Database(const QString& path, const Model& model, Options options)
    : path_(path), model_(model), options_(options), writer_(std::make_unique<Conn>()),
      serial_(nextSerial++) {}

Database::~Database() {
    {
        std::lock_guard pool(poolMutex_);
        for (auto& r : readers_)
            r->close();
        readers_.clear();
        idleReaders_.clear();
    }
    std::lock_guard lock(mutex_);
    writer_->close();
    db_ = nullptr;
}

void Database::setWaitLimits(int waitMs, int idleMs) {
    std::lock_guard lock(mutex_);
    waitMs_ = waitMs;
    idleMs_ = idleMs;
}

void Database::setTransactionLimit(int totalMs) {
    std::lock_guard lock(mutex_);
    totalMs_ = totalMs;
}

int Database::readerCount() const {
    std::lock_guard pool(poolMutex_);
    return static_cast<int>(readers_.size());
}

void Database::closeConnections() {
    {
        // Reads go to the writer from now on, and fail there: it is closed too.
        std::unique_lock pool(poolMutex_);
        poolEnabled_ = false;
        poolFree_.wait(pool, [this] { return idleReaders_.size() == readers_.size(); });
        for (auto& r : readers_)
            r->close();
        readers_.clear();
        idleReaders_.clear();
    }
    if (db_) {
        writer_->finalizeAll();
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        writer_->close();
        db_ = nullptr;
    }
}

bool Database::holdsWriter() const {
    return std::find(tlsWriterHeld.begin(), tlsWriterHeld.end(), this) != tlsWriterHeld.end();
}

Database::Conn* Database::acquireReader(bool longRead) {
    // Long reads (SQL from outside with its whole budget) never take the last quarter of the
    // pool: the short reads of the other sessions (a record by ID, the program's own queries)
    // always find a reader free, however many long ones run.
    const int longMost = std::max(1, options_.readers - std::max(1, options_.readers / 4));
    // A quick read (a service's connection thread) never waits for a reader: when every one is
    // taken it opens another, up to twice the pool's size, rather than handing its request over.
    const int most = tlsQuickMs > 0 ? 2 * options_.readers : options_.readers;
    // The reader this thread had last, when it is free: its statements and pages are still in this
    // core's cache (only compared with the free ones, never followed: it may have been closed).
    thread_local std::pair<quint64, const Conn*> last{0, nullptr};
    std::unique_lock pool(poolMutex_);
    for (;;) {
        if (!poolEnabled_)
            return nullptr; // closed
        const bool room = !longRead || longReaders_ < longMost;
        if (room && !idleReaders_.empty()) {
            auto it = std::prev(idleReaders_.end()); // else the last one given back
            if (last.first == serial_ && *it != last.second) {
                const auto mine = std::find(idleReaders_.begin(), it, last.second);
                if (mine != it)
                    it = mine;
            }
            Conn* c = *it;
            idleReaders_.erase(it);
            c->longRead = longRead;
            longReaders_ += longRead ? 1 : 0;
            last = {serial_, c};
            return c;
        }
        if (room && int(readers_.size()) < most) {
            auto c = std::make_unique<Conn>();
            const QByteArray file = path_.toUtf8();
            if (sqlite3_open_v2(file.constData(), &c->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                nullptr) != SQLITE_OK) {
                qWarning("could not open a reader on %s: %s", file.constData(),
                         c->db ? sqlite3_errmsg(c->db) : "out of memory");
                c->close();
                poolEnabled_ = false; // reads go to the writer from now on
                return nullptr;
            }
            sqlite3_extended_result_codes(c->db, 1);
            sqlite3_set_authorizer(c->db, readOnlyAuthorizer, nullptr);
            registerFold(c->db);
            sqlite3_busy_timeout(c->db, 5000);
            // The file mapped: readers share the system's page cache instead of each filling a
            // cache of its own.
            sqlite3_exec(c->db, "PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
            sqlite3_progress_handler(c->db, 4096, &onProgress, c.get());
            c->longRead = longRead;
            longReaders_ += longRead ? 1 : 0;
            readers_.push_back(std::move(c));
            last = {serial_, readers_.back().get()};
            return readers_.back().get();
        }
        if (tlsQuickMs > 0) {
            tlsRanOut = true; // every reader busy: a quick read never waits for one
            return nullptr;
        }
        poolFree_.wait(pool);
    }
}

void Database::releaseReader(Conn* conn) {
    {
        std::lock_guard pool(poolMutex_);
        if (conn->longRead)
            --longReaders_;
        conn->longRead = false;
        idleReaders_.push_back(conn);
    }
    poolFree_.notify_all();
}

bool Database::expiredLocked(qint64 now, QString* reason) const {
    if (txOwner_ == 0)
        return false;
    if (idleMs_ > 0 && now - txLastUse_ >= idleMs_) {
        *reason = QStringLiteral("transaction rolled back: unused for %1 s").arg((now - txLastUse_) / 1000);
        return true;
    }
    if (txLimited_ && totalMs_ > 0 && now - txBegun_ >= totalMs_) {
        *reason = QStringLiteral("transaction rolled back: open for more than %1 s").arg(totalMs_ / 1000);
        return true;
    }
    return false;
}

void Database::expireTransactions() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return; // a write is running; the waiters at the gate check too
    QString reason;
    if (expiredLocked(monotonicMs(), &reason)) {
        qWarning("%s", qPrintable(reason));
        endTransaction(false, lock, reason);
    }
}

bool Database::waitForGate(std::unique_lock<std::recursive_mutex>& lock, bool refuseEnded) {
    const quint64 me = currentOwner();
    if (refuseEnded && !endedOwners_.isEmpty() && endedOwners_.contains(me)) {
        // Its transaction was rolled back for it: nothing more of it may be written as if it
        // were still open, until the owner ends it.
        setError(endedOwners_.value(me));
        return false;
    }
    auto free = [&] { return txOwner_ == 0 || txOwner_ == me; };
    if (!free() && tlsNoWait) {
        QString reason;
        if (expiredLocked(monotonicMs(), &reason)) {
            qWarning("%s", qPrintable(reason));
            endTransaction(false, lock, reason);
        } else {
            tlsWouldWait = true;
            setError(QStringLiteral("database busy: another session's transaction is open"));
            return false;
        }
    }
    if (!free()) {
        // The time-out is for one transaction that keeps the writer: while the writer passes from
        // owner to owner (many writers taking turns), the wait goes on.
        qint64 deadline = monotonicMs() + waitMs_;
        quint64 waitingFor = txOwner_;
        while (!free()) {
            const qint64 now = monotonicMs();
            if (txOwner_ != waitingFor) {
                waitingFor = txOwner_;
                deadline = now + waitMs_;
            }
            QString reason;
            if (expiredLocked(now, &reason)) {
                // Its owner went away without ending it, or keeps it open too long.
                qWarning("%s", qPrintable(reason));
                endTransaction(false, lock, reason);
                break;
            }
            if (now >= deadline) {
                setError(QStringLiteral("database busy: another session's transaction is still open"));
                return false;
            }
            qint64 until = deadline;
            if (idleMs_ > 0)
                until = std::min(until, txLastUse_ + idleMs_);
            if (txLimited_ && totalMs_ > 0)
                until = std::min(until, txBegun_ + totalMs_);
            gate_.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(1, until - now)));
        }
    }
    if (txOwner_ == me)
        txLastUse_ = monotonicMs();
    return true;
}

void Database::endTransaction(bool committed, std::unique_lock<std::recursive_mutex>& lock,
                              const QString& reason) {
    if (!committed && sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK &&
        !sqlite3_get_autocommit(db_)) {
        // Still inside it: once more, and loudly when that fails too (the next write would
        // otherwise join what was to be undone).
        qWarning("could not roll back: %s", sqlite3_errmsg(db_));
        if (sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK &&
            !sqlite3_get_autocommit(db_))
            qCritical("could not roll back, the writer stays inside the transaction: %s",
                      sqlite3_errmsg(db_));
    }
    if (!reason.isEmpty() && txOwner_ != 0) {
        if (endedOwners_.size() > 1024)
            endedOwners_.clear();
        endedOwners_.insert(txOwner_, reason);
    }
    txOwner_ = 0;
    std::vector<std::function<void()>> actions;
    actions.swap(pendingActions_);
    gate_.notify_all();
    if (!committed)
        return;
    lock.unlock();
    for (auto& a : actions)
        a();
    lock.lock();
}

void Database::open() {
    std::lock_guard lock(mutex_);
    if (db_)
        return;
    const QByteArray file = path_.toUtf8();
    const bool onDisk =
        !path_.isEmpty() && path_ != QLatin1String(":memory:") && !path_.startsWith(QLatin1String("file:"));
    if (onDisk) {
        // A new file is readable by its owner only, whatever the umask; SQLite gives its -wal and
        // -shm the mode of the database.
        const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    // SQLite's count of the memory it holds is kept under one lock of the whole process, taken
    // at every allocation: the read connections, each busy on its own thread, would queue on it.
    // Nothing here reads that count. Only possible before SQLite's first use in the process.
    static const int countingOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(countingOff);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        if (db)
            sqlite3_close_v2(db);
        throw Error(QStringLiteral("Não foi possível abrir o banco %1: %2").arg(path_, msg));
    }
    db_ = db;
    writer_->db = db;
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_set_authorizer(db_, readOnlyAuthorizer, nullptr);
    registerFold(db_);
    sqlite3_progress_handler(db_, 4096, &onProgress, writer_.get());
    // The read-only connections of this process may hold the file's locks for a moment (opening,
    // recovering the WAL index): the writer waits for them instead of failing with "database is
    // locked". Other processes are kept off the file by the host.
    sqlite3_busy_timeout(db_, kWriterBusyMs);
    QString pragmas;
    if (options_.exclusiveLocking)
        pragmas += QStringLiteral("PRAGMA locking_mode=EXCLUSIVE;");
    pragmas += options_.walJournal ? QStringLiteral("PRAGMA journal_mode=WAL;")
                                   : QStringLiteral("PRAGMA journal_mode=DELETE;");
    pragmas += QStringLiteral("PRAGMA synchronous=%1;").arg(QLatin1String(syncWord(options_.synchronous)));
    if (!executeAll(pragmas)) {
        const QString msg = lastErrorText();
        writer_->close();
        db_ = nullptr;
        throw Error(QStringLiteral("Não foi possível preparar o banco %1: %2").arg(path_, msg));
    }
    poolEnabled_ = onDisk && options_.walJournal && !options_.exclusiveLocking && options_.readers > 0;
}

void Database::createMissingTables() {
    Access access(*this);
    for (const TableDef* t : model_.tables()) {
        QStringList decl{QStringLiteral("ID INTEGER PRIMARY KEY")};
        for (const FieldDef* f : t->columns())
            decl << columnDeclaration(*f);
        if (!execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                         .arg(t->tableName, decl.join(QLatin1Char(',')))))
            throw Error(
                QStringLiteral("Não foi possível criar a tabela %1: %2").arg(t->tableName, lastErrorText()));
        // Columns added to a class after its table was made.
        auto info = query(QStringLiteral("PRAGMA table_info(%1)").arg(t->tableName));
        if (!info)
            throw Error(lastErrorText());
        const int nameCol = info->columnIndex(u"name");
        QStringList existing;
        for (int r = 0; r < info->rowCount(); ++r)
            existing << info->value(r, nameCol).toString().toLower();
        for (const FieldDef* f : t->columns())
            if (!existing.contains(f->name.toLower()) &&
                !execute(
                    QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(t->tableName, columnDeclaration(*f))))
                throw Error(QStringLiteral("Não foi possível criar o campo %1.%2: %3")
                                .arg(t->tableName, f->name, lastErrorText()));
    }
    if (model_.schemaExtras())
        model_.schemaExtras()(*this);
}

int Database::userVersion() {
    auto t = query(QStringLiteral("PRAGMA user_version"));
    return t && t->rowCount() > 0 ? t->value(0, 0).toInt() : 0;
}

void Database::setUserVersion(int version) {
    execute(QStringLiteral("PRAGMA user_version=%1").arg(version));
}

void Database::setError(const QString& text) const {
    // Each thread keeps its own texts: no lock on the path of every call.
    if (text.isEmpty()) {
        if (!tlsErrors.isEmpty())
            tlsErrors.remove(serial_);
    } else {
        tlsErrors.insert(serial_, text);
    }
}

void Database::setSqliteError(const QString& context) const {
    setSqliteError(*writer_, context);
}

void Database::setSqliteError(const Conn& conn, const QString& context) const {
    setError(context + QStringLiteral(": ") +
             QString::fromUtf8(conn.db ? sqlite3_errmsg(conn.db) : "database not open"));
}

void Database::stepFailed(Conn& conn, const QString& context) {
    const bool late =
        sqlite3_errcode(conn.db) == SQLITE_INTERRUPT && conn.deadline != 0 && monotonicMs() >= conn.deadline;
    if (late && tlsQuickMs > 0) {
        tlsRanOut = true;
        setError(QStringLiteral("consulta interrompida: passou do tempo curto de %1 ms").arg(tlsQuickMs));
    } else if (late)
        setError(QStringLiteral("consulta interrompida: passou do tempo limite de %1 s")
                     .arg(options_.outsideSqlBudgetMs / 1000.0));
    else
        setSqliteError(conn, context);
}

QString Database::lastErrorText() const {
    return tlsErrors.value(serial_);
}

Database::WithheldColumnsScope::WithheldColumnsScope(const QHash<QString, QStringList>* columns)
    : previous_(tlsWithheld) {
    tlsWithheld = columns;
}

Database::WithheldColumnsScope::~WithheldColumnsScope() {
    tlsWithheld = previous_;
}

const QHash<QString, QStringList>* Database::WithheldColumnsScope::current() {
    return tlsWithheld;
}

const QStringList& Database::protectedTables() {
    static const QStringList names{QStringLiteral("AuthUser"), QStringLiteral("AuthGroup")};
    return names;
}

sqlite3_stmt* Database::prepare(Conn& conn, const QString& sql, bool cache) {
    if (!conn.db) {
        setError(QStringLiteral("database not open"));
        return nullptr;
    }
    if (cache)
        if (sqlite3_stmt* s = conn.cached(sql))
            return s;
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(conn.db, utf8.constData(), static_cast<int>(utf8.size()),
                           SQLITE_PREPARE_PERSISTENT, &s, &tail) != SQLITE_OK) {
        setSqliteError(conn, sql);
        return nullptr;
    }
    if (tail && QByteArray(tail).trimmed().size() > 0) {
        sqlite3_finalize(s);
        setError(QStringLiteral("only one statement is allowed: ") + sql);
        return nullptr;
    }
    if (!s) { // only blanks or comments
        setError(QStringLiteral("empty statement"));
        return nullptr;
    }
    if (cache)
        conn.keep(sql, s, options_.statementCache);
    return s;
}

sqlite3_stmt* Database::prepareOutside(Conn& conn, const QString& sql, bool cache) {
    if (!conn.db) {
        setError(QStringLiteral("database not open"));
        return nullptr;
    }
    // A statement prepared under withheld columns is kept apart (by the set withheld): stepped
    // again under the same scope, it is checked again against the same set if SQLite prepares it
    // again.
    const QString key =
        (tlsWithheld ? QStringLiteral("\x01outside-withheld-%1\x01").arg(quintptr(tlsWithheld))
                     : QStringLiteral("\x01outside\x01")) +
        sql;
    if (cache)
        if (sqlite3_stmt* s = conn.cached(key))
            return s;
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    int rc;
    {
        OutsideScope outside;
        rc = sqlite3_prepare_v3(conn.db, utf8.constData(), static_cast<int>(utf8.size()),
                                cache ? SQLITE_PREPARE_PERSISTENT : 0, &s, &tail);
    }
    if (rc != SQLITE_OK) {
        setSqliteError(conn, QStringLiteral("consulta recusada"));
        return nullptr;
    }
    if (!s || (tail && QByteArray(tail).trimmed().size() > 0) || !sqlite3_stmt_readonly(s)) {
        sqlite3_finalize(s);
        setError(QStringLiteral("consulta recusada: somente uma instrução de leitura é permitida"));
        return nullptr;
    }
    if (cache)
        conn.keep(key, s, options_.statementCache);
    return s;
}

bool Database::bindAll(sqlite3_stmt* s, const QVariantList& params, const QString& context) {
    if (params.size() != sqlite3_bind_parameter_count(s)) {
        setError(QStringLiteral("%1 parameters given for %2 placeholders: %3")
                     .arg(params.size())
                     .arg(sqlite3_bind_parameter_count(s))
                     .arg(context));
        return false;
    }
    for (int i = 0; i < params.size(); ++i)
        bindParam(s, i + 1, params[i]);
    return true;
}

void Database::setChangeHook(ChangeHook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void Database::afterCommit(std::function<void()> action) {
    std::unique_lock lock(mutex_);
    if (writeDepth_ > 0 || inTransactionLocked()) {
        pendingActions_.push_back(std::move(action));
        return;
    }
    lock.unlock();
    action();
}

void Database::runHook(Change change, const TableDef& table, qint64 id) {
    if (!hook_)
        return;
    // The write goes on whatever the hook does.
    try {
        hook_(change, table, id);
    } catch (const std::exception& e) {
        qWarning("change hook failed on %s %lld: %s", qPrintable(table.tableName), static_cast<long long>(id),
                 e.what());
    } catch (...) {
        qWarning("change hook failed on %s %lld", qPrintable(table.tableName), static_cast<long long>(id));
    }
}

QString Database::selectSql(const TableDef& table, const std::vector<const FieldDef*>& fields,
                            const QString& where) const {
    QString sql = QStringLiteral("SELECT ID");
    for (const FieldDef* f : fields)
        sql += QLatin1Char(',') + f->name;
    sql += QStringLiteral(" FROM ") + table.tableName + whereClause(where);
    return sql;
}

std::vector<const FieldDef*> Database::selectColumns(const TableDef& table, const QStringList& fields) {
    std::vector<const FieldDef*> cols;
    if (fields.isEmpty())
        return table.columns();
    for (const QString& name : fields) {
        if (name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("RowID"), Qt::CaseInsensitive) == 0)
            continue;
        const FieldDef* f = table.field(name);
        if (!f || !f->hasColumn()) {
            setError(QStringLiteral("%1: unknown field %2").arg(table.tableName, name));
            return {nullptr};
        }
        cols.push_back(f);
    }
    return cols;
}

bool Database::retrieve(Record& record, qint64 id) {
    Reading reading(*this);
    if (!reading)
        return false;
    Conn& conn = reading.conn();
    const TableDef& def = record.tableDef();
    // The text and the columns are the same for every row of a table: made once per thread.
    struct ById {
        std::vector<const FieldDef*> cols;
        QString sql;
    };
    thread_local QHash<const TableDef*, ById> byId;
    auto known = byId.find(&def);
    if (known == byId.end()) {
        ById b{def.columns(), QString()};
        b.sql = selectSql(def, b.cols, QStringLiteral("ID=?"));
        known = byId.insert(&def, std::move(b));
    }
    const std::vector<const FieldDef*>& cols = known->cols;
    sqlite3_stmt* s = nullptr;
    if (const auto kept = conn.byId.find(&def); kept != conn.byId.end()) {
        s = kept->second;
    } else {
        s = prepare(conn, known->sql, false);
        if (!s)
            return false;
        conn.byId.emplace(&def, s);
    }
    StatementUse use(s);
    sqlite3_bind_int64(s, 1, id);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) {
        setError(QStringLiteral("%1: no row with ID %2").arg(def.tableName).arg(id));
        return false;
    }
    if (rc != SQLITE_ROW) {
        setSqliteError(conn, def.tableName);
        return false;
    }
    record.clearFill();
    record.ID = sqlite3_column_int64(s, 0);
    for (size_t i = 0; i < cols.size(); ++i)
        cols[i]->set(record, readField(s, static_cast<int>(i) + 1, cols[i]->kind));
    clearError();
    return true;
}

std::unique_ptr<ResultTable> Database::select(const TableDef& table, const QStringList& fields,
                                              const QString& where, const QVariantList& params) {
    Reading reading(*this);
    if (!reading)
        return nullptr;
    Conn& conn = reading.conn();
    const auto cols = selectColumns(table, fields);
    if (!cols.empty() && !cols.front())
        return nullptr;
    const QString sql = selectSql(table, cols, where);
    sqlite3_stmt* s = prepare(conn, sql);
    if (!s)
        return nullptr;
    StatementUse use(s);
    if (!bindAll(s, params, table.tableName))
        return nullptr;
    std::vector<Column> columns;
    columns.reserve(cols.size() + 1);
    columns.push_back(Column{QStringLiteral("ID"), FieldKind::Id, DataSetType::Integer, 0, nullptr});
    for (const FieldDef* f : cols)
        columns.push_back(columnOf(*f));
    auto result = std::make_unique<ResultTable>(std::move(columns));
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        ResultTable::Row& row = result->appendRow();
        row[0] = sqlite3_column_int64(s, 0);
        for (size_t i = 0; i < cols.size(); ++i)
            row[i + 1] = readField(s, static_cast<int>(i) + 1, cols[i]->kind);
    }
    if (rc != SQLITE_DONE) {
        setSqliteError(conn, table.tableName);
        return nullptr;
    }
    clearError();
    return result;
}

bool Database::visit(const TableDef& table, const QStringList& fields, const QString& where,
                     const QVariantList& params, bool outsideSql, RowVisitor& visitor) {
    Reading reading(*this, outsideSql);
    if (!reading)
        return false;
    Conn& conn = reading.conn();
    const auto cols = selectColumns(table, fields);
    if (!cols.empty() && !cols.front())
        return false;
    const QString sql = selectSql(table, cols, where);
    sqlite3_stmt* s = outsideSql ? prepareOutside(conn, sql, true) : prepare(conn, sql);
    if (!s)
        return false;
    StatementUse use(s);
    if (!bindAll(s, params, table.tableName))
        return false;
    std::vector<Column> columns;
    columns.push_back(Column{QStringLiteral("ID"), FieldKind::Id, DataSetType::Integer, 0, nullptr});
    for (const FieldDef* f : cols)
        columns.push_back(columnOf(*f));
    if (outsideSql && tooLongForQuick(sql))
        return false;
    visitor.columns(columns);
    std::optional<Budget> budget;
    std::optional<OutsideScope> outside;
    if (outsideSql) {
        budget.emplace(*this, conn, options_.outsideSqlBudgetMs, sql);
        outside.emplace();
    }
    const int n = sqlite3_column_count(s);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        visitor.beginRow();
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(s, c)) {
            case SQLITE_INTEGER:
                visitor.integer(sqlite3_column_int64(s, c));
                break;
            case SQLITE_FLOAT:
                visitor.real(sqlite3_column_double(s, c));
                break;
            case SQLITE_NULL:
                visitor.null();
                break;
            default:
                visitor.text(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                             sqlite3_column_bytes(s, c));
                break;
            }
        }
        visitor.endRow();
    }
    if (rc != SQLITE_DONE) {
        stepFailed(conn, table.tableName);
        return false;
    }
    clearError();
    return true;
}

qint64 Database::add(Record& record, bool sendData, bool forceId) {
    Access access(*this);
    if (!access)
        return 0;
    return addLocked(record, sendData, forceId);
}

std::optional<qint64> Database::freeIdAtTop(const TableDef& def) {
    {
        sqlite3_stmt* s = prepare(QStringLiteral("SELECT max(ID) FROM %1").arg(def.tableName));
        if (!s)
            return std::nullopt;
        StatementUse use(s);
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW) {
            setSqliteError(def.tableName);
            return std::nullopt;
        }
        if (sqlite3_column_type(s, 0) == SQLITE_NULL || sqlite3_column_int64(s, 0) < kMaxId)
            return 0; // the next ID is within the range
    }
    sqlite3_stmt* s =
        prepare(QStringLiteral("SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM %1 WHERE ID=1) THEN 1 ELSE "
                               "(SELECT a.ID+1 FROM %1 a WHERE a.ID>0 AND a.ID<?1 AND NOT EXISTS "
                               "(SELECT 1 FROM %1 b WHERE b.ID=a.ID+1) ORDER BY a.ID LIMIT 1) END")
                    .arg(def.tableName));
    if (!s)
        return std::nullopt;
    StatementUse use(s);
    sqlite3_bind_int64(s, 1, kMaxId);
    if (sqlite3_step(s) != SQLITE_ROW) {
        setSqliteError(def.tableName);
        return std::nullopt;
    }
    if (sqlite3_column_type(s, 0) == SQLITE_NULL) {
        setError(QStringLiteral("%1: no free ID left up to %2").arg(def.tableName).arg(kMaxId));
        return std::nullopt;
    }
    return sqlite3_column_int64(s, 0);
}

qint64 Database::addLocked(Record& record, bool sendData, bool forceId) {
    WriteScope write(*this);
    const TableDef& def = record.tableDef();
    if (forceId && record.ID <= 0) {
        // Such a row could never be told from a failed insert (which answers 0).
        setError(
            QStringLiteral("%1: a forced ID must be above 0 (given %2)").arg(def.tableName).arg(record.ID));
        return 0;
    }
    if (forceId && record.ID > kMaxId) {
        setError(QStringLiteral("%1: a forced ID must be at most %2 (given %3)")
                     .arg(def.tableName)
                     .arg(kMaxId)
                     .arg(record.ID));
        return 0;
    }
    // Once the table's highest ID is the top of the range, a new row takes the lowest free ID
    // instead of the next one (which no link could hold).
    qint64 explicitId = forceId ? record.ID : 0;
    if (!forceId) {
        const std::optional<qint64> free = freeIdAtTop(def);
        if (!free)
            return 0;
        explicitId = *free;
    }
    std::vector<const FieldDef*> cols;
    if (sendData)
        cols = def.columns();
    QStringList names, marks;
    if (explicitId > 0) {
        names << QStringLiteral("ID");
        marks << QStringLiteral("?");
    }
    for (const FieldDef* f : cols) {
        names << f->name;
        marks << QStringLiteral("?");
    }
    const QString sql =
        names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(def.tableName)
                        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(def.tableName, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    {
        sqlite3_stmt* s = prepare(sql);
        if (!s)
            return 0;
        StatementUse use(s);
        int i = 1;
        if (explicitId > 0)
            sqlite3_bind_int64(s, i++, explicitId);
        for (const FieldDef* f : cols)
            bindField(s, i++, *f, f->get(record));
        if (sqlite3_step(s) != SQLITE_DONE) {
            setSqliteError(def.tableName);
            return 0;
        }
        record.ID = sqlite3_last_insert_rowid(db_);
    }
    // The statement is free again before the hook runs: the hook may write to the same table.
    runHook(Change::Insert, def, record.ID);
    clearError();
    write.ok = true;
    return record.ID;
}

bool Database::update(const Record& record) {
    Access access(*this);
    if (!access)
        return false;
    return updateLocked(record);
}

bool Database::updateLocked(const Record& record, const QStringList& fields) {
    WriteScope write(*this);
    const TableDef& def = record.tableDef();
    std::vector<const FieldDef*> cols;
    if (fields.isEmpty()) {
        cols = def.columns();
    } else {
        for (const QString& name : fields) {
            const FieldDef* f = def.field(name);
            if (!f || !f->hasColumn() || name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0) {
                setError(QStringLiteral("%1: no field %2").arg(def.tableName, name));
                return false;
            }
            if (std::find(cols.begin(), cols.end(), f) == cols.end())
                cols.push_back(f);
        }
    }
    QStringList sets;
    for (const FieldDef* f : cols)
        sets << f->name + QStringLiteral("=?");
    {
        sqlite3_stmt* s = prepare(
            QStringLiteral("UPDATE %1 SET %2 WHERE ID=?").arg(def.tableName, sets.join(QLatin1Char(','))));
        if (!s)
            return false;
        StatementUse use(s);
        int i = 1;
        for (const FieldDef* f : cols)
            bindField(s, i++, *f, f->get(record));
        sqlite3_bind_int64(s, i, record.ID);
        if (sqlite3_step(s) != SQLITE_DONE) {
            setSqliteError(def.tableName);
            return false;
        }
        if (sqlite3_changes(db_) == 0) {
            setError(QStringLiteral("%1: no row with ID %2").arg(def.tableName).arg(record.ID));
            return false;
        }
    }
    runHook(Change::Update, def, record.ID);
    clearError();
    write.ok = true;
    return true;
}

bool Database::remove(const TableDef& table, qint64 id) {
    Access access(*this);
    if (!access)
        return false;
    return removeLocked(table, id);
}

bool Database::removeLocked(const TableDef& table, qint64 id) {
    WriteScope write(*this);
    {
        sqlite3_stmt* s = prepare(QStringLiteral("SELECT 1 FROM %1 WHERE ID=?").arg(table.tableName));
        if (!s)
            return false;
        StatementUse use(s);
        sqlite3_bind_int64(s, 1, id);
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) { // nothing to delete
            clearError();
            write.ok = true;
            return true;
        }
        if (rc != SQLITE_ROW) {
            setSqliteError(table.tableName);
            return false;
        }
    }
    runHook(Change::Delete, table, id);
    sqlite3_stmt* s = prepare(QStringLiteral("DELETE FROM %1 WHERE ID=?").arg(table.tableName));
    if (!s)
        return false;
    StatementUse use(s);
    sqlite3_bind_int64(s, 1, id);
    if (sqlite3_step(s) != SQLITE_DONE) {
        setSqliteError(table.tableName);
        return false;
    }
    clearError();
    write.ok = true;
    return true;
}

std::optional<qint64> Database::count(const TableDef& table, const QString& where,
                                      const QVariantList& params) {
    Reading reading(*this);
    if (!reading)
        return std::nullopt;
    const QString sql = QStringLiteral("SELECT count(ID) FROM ") + table.tableName + whereClause(where);
    sqlite3_stmt* s = prepare(reading.conn(), sql);
    if (!s)
        return std::nullopt;
    StatementUse use(s);
    auto t = runQuery(reading.conn(), s, params, sql);
    if (!t || t->rowCount() == 0)
        return std::nullopt;
    return t->value(0, 0).toLongLong();
}

std::optional<qint64> Database::countOutside(const TableDef& table, const QString& where,
                                             const QVariantList& params) {
    Reading reading(*this, true);
    if (!reading)
        return std::nullopt;
    Conn& conn = reading.conn();
    const QString sql = QStringLiteral("SELECT count(ID) FROM ") + table.tableName + whereClause(where);
    sqlite3_stmt* s = prepareOutside(conn, sql, true);
    if (!s)
        return std::nullopt;
    StatementUse use(s);
    if (!bindAll(s, params, table.tableName) || tooLongForQuick(sql))
        return std::nullopt;
    Budget budget(*this, conn, options_.outsideSqlBudgetMs, sql);
    OutsideScope outside;
    if (sqlite3_step(s) != SQLITE_ROW) {
        stepFailed(conn, table.tableName);
        return std::nullopt;
    }
    clearError();
    return sqlite3_column_int64(s, 0);
}

bool Database::sendBatch(const Batch& batch, std::vector<qint64>* ids) {
    Access access(*this);
    if (!access)
        return false;
    if (ids)
        ids->assign(batch.ops().size(), 0);
    if (batch.empty()) {
        clearError();
        return true;
    }
    // The IDs of the Add operations so far, for the operations that point at them.
    std::vector<qint64> added(batch.ops().size(), 0);
    const size_t pendingBefore = pendingActions_.size();
    if (!execute(QStringLiteral("SAVEPOINT vd_batch")))
        return false;
    ++savepointDepth_;
    QString failure;
    size_t i = 0;
    for (const Batch::Op& op : batch.ops()) {
        if (model_.indexOf(*op.table) < 0) {
            failure = QStringLiteral("%1 is not a table of the model").arg(op.table->tableName);
            break;
        }
        bool ok = false;
        if (op.kind == Batch::Kind::Delete) {
            ok = removeLocked(*op.table, op.id);
        } else {
            auto rec = Batch::materialize(op);
            for (const auto& [field, at] : op.idsOf) {
                const FieldDef* f = op.table->field(field);
                if (op.kind != Batch::Kind::Add || at >= i || batch.ops()[at].kind != Batch::Kind::Add ||
                    !f || !f->hasColumn()) {
                    failure = QStringLiteral("batch operation %1: bad reference %2").arg(i + 1).arg(field);
                    break;
                }
                f->set(*rec, QVariant(added[at]));
            }
            if (!failure.isEmpty())
                break;
            if (op.kind == Batch::Kind::Add) {
                const qint64 id = addLocked(*rec, true, op.forceId);
                ok = id > 0;
                added[i] = id;
                if (ids)
                    (*ids)[i] = id;
            } else {
                ok = updateLocked(*rec, op.fields);
            }
        }
        if (!ok) {
            failure = QStringLiteral("batch operation %1: %2").arg(i + 1).arg(lastErrorText());
            break;
        }
        ++i;
    }
    --savepointDepth_;
    if (!failure.isEmpty()) {
        sqlite3_exec(db_, "ROLLBACK TO vd_batch; RELEASE vd_batch", nullptr, nullptr, nullptr);
        pendingActions_.resize(pendingBefore);
        if (ids)
            ids->assign(batch.ops().size(), 0);
        setError(failure);
        return false;
    }
    if (!execute(QStringLiteral("RELEASE vd_batch"))) {
        failure = lastErrorText();
        sqlite3_exec(db_, "ROLLBACK TO vd_batch; RELEASE vd_batch", nullptr, nullptr, nullptr);
        pendingActions_.resize(pendingBefore);
        setError(failure);
        return false;
    }
    if (!inTransactionLocked()) {
        std::vector<std::function<void()>> actions;
        actions.swap(pendingActions_);
        access.lock().unlock();
        for (auto& a : actions)
            a();
        access.lock().lock();
    }
    clearError();
    return true;
}

bool Database::transactionBegin() {
    Access access(*this, false);
    if (!access)
        return false;
    const quint64 me = currentOwner();
    if (endedOwners_.contains(me)) {
        // The earlier one was rolled back for it and never ended by its owner.
        setError(endedOwners_.take(me));
        return false;
    }
    if (txOwner_ != 0) {
        setError(QStringLiteral("a transaction is already open"));
        return false;
    }
    if (!execute(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    txOwner_ = me;
    txLastUse_ = txBegun_ = monotonicMs();
    txLimited_ = tlsOwnerOverride != 0;
    pendingActions_.clear();
    return true;
}

bool Database::commit() {
    return finishTransaction(true);
}

bool Database::rollback() {
    return finishTransaction(false);
}

bool Database::finishTransaction(bool commit) {
    Access access(*this, false);
    if (!access)
        return false;
    const quint64 me = currentOwner();
    if (txOwner_ != me) {
        if (endedOwners_.contains(me)) {
            // Rolled back for it already: a rollback finds what it asked for; a commit is told.
            const QString reason = endedOwners_.take(me);
            if (!commit) {
                clearError();
                return true;
            }
            setError(reason);
            return false;
        }
        setError(QStringLiteral("no transaction is open"));
        return false;
    }
    if (commit && !execute(QStringLiteral("COMMIT"))) {
        const QString failure = lastErrorText();
        endTransaction(false, access.lock());
        setError(failure);
        return false;
    }
    endTransaction(commit, access.lock());
    clearError();
    return true;
}

bool Database::inTransaction() const {
    std::lock_guard lock(const_cast<std::recursive_mutex&>(mutex_));
    return txOwner_ != 0 && txOwner_ == currentOwner();
}

void Database::rollbackOwner(quint64 owner, const QString& reason) {
    std::unique_lock lock(mutex_);
    if (owner != 0 && txOwner_ == owner) {
        if (!reason.isEmpty())
            qWarning("%s", qPrintable(reason));
        endTransaction(false, lock, reason);
    } else if (reason.isEmpty()) {
        endedOwners_.remove(owner); // its session ended: nobody is left to tell
    }
}

bool Database::execute(const QString& sql, const QVariantList& params) {
    Access access(*this);
    if (!access)
        return false;
    sqlite3_stmt* s = prepare(sql);
    if (!s)
        return false;
    StatementUse use(s);
    if (!bindAll(s, params, sql))
        return false;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        setSqliteError(sql);
        return false;
    }
    clearError();
    return true;
}

bool Database::executeAll(const QString& sql) {
    Access access(*this);
    if (!access)
        return false;
    if (!db_) {
        setError(QStringLiteral("database not open"));
        return false;
    }
    char* err = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_exec(db_, utf8.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        setError(QString::fromUtf8(err ? err : sqlite3_errmsg(db_)));
        sqlite3_free(err);
        return false;
    }
    clearError();
    return true;
}

std::unique_ptr<ResultTable> Database::query(const QString& sql, const QVariantList& params) {
    Access access(*this);
    if (!access)
        return nullptr;
    sqlite3_stmt* s = prepare(sql);
    if (!s)
        return nullptr;
    StatementUse use(s);
    return runQuery(*writer_, s, params, sql);
}

std::unique_ptr<ResultTable> Database::readOnlyQuery(const QString& sql, const QVariantList& params) {
    Reading reading(*this, true);
    if (!reading)
        return nullptr;
    Conn& conn = reading.conn();
    // Kept prepared like the program's own: screens and reports run the same texts again and
    // again, and preparing a join costs more than running it on a few rows.
    sqlite3_stmt* s = prepareOutside(conn, sql, true);
    if (!s)
        return nullptr;
    StatementUse use(s);
    if (tooLongForQuick(sql))
        return nullptr;
    Budget budget(*this, conn, options_.outsideSqlBudgetMs, sql);
    OutsideScope outside;
    return runQuery(conn, s, params, sql);
}

std::unique_ptr<ResultTable> Database::runQuery(Conn& conn, sqlite3_stmt* s, const QVariantList& params,
                                                const QString& context) {
    if (!bindAll(s, params, context))
        return nullptr;
    const int n = sqlite3_column_count(s);
    std::vector<Column> columns;
    for (int c = 0; c < n; ++c)
        columns.push_back(Column{QString::fromUtf8(sqlite3_column_name(s, c)), FieldKind::Text,
                                 DataSetType::String, 0, nullptr});
    auto result = std::make_unique<ResultTable>(std::move(columns));
    std::vector<bool> typed(size_t(n), false);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        if (tlsRowsLeft >= 0) {
            if (tlsRowsLeft == 0) {
                setError(tlsRowLimitError);
                return nullptr;
            }
            if (tlsRowPool && tlsRowPool->fetch_sub(1) <= 0) {
                tlsRowPool->fetch_add(1);
                setError(tlsRowPoolError);
                return nullptr;
            }
            --tlsRowsLeft;
            ++tlsRowsRead;
        }
        ResultTable::Row& row = result->appendRow();
        for (int c = 0; c < n; ++c) {
            row[size_t(c)] = readAny(s, c);
            if (typed[size_t(c)] || sqlite3_column_type(s, c) == SQLITE_NULL)
                continue;
            // The first value that is not NULL gives the column its kind.
            typed[size_t(c)] = true;
            Column& col = result->column(c);
            if (sqlite3_column_type(s, c) == SQLITE_INTEGER) {
                col.kind = FieldKind::Id;
                col.dataSetType = DataSetType::Integer;
            } else if (sqlite3_column_type(s, c) == SQLITE_FLOAT) {
                col.kind = FieldKind::Float;
                col.dataSetType = DataSetType::Float;
            }
        }
    }
    if (rc != SQLITE_DONE) {
        stepFailed(conn, context);
        return nullptr;
    }
    clearError();
    return result;
}

Database::Savepoint::Savepoint(Database& db) : db_(db) {
    Access access(db_);
    if (!access)
        throw Error(db_.lastErrorText());
    if (db_.txOwner_ == 0 || db_.txOwner_ != currentOwner())
        throw Error(QStringLiteral("a savepoint needs a transaction of the same owner"));
    static std::atomic<quint64> next{1};
    name_ = "vd_sp" + QByteArray::number(next++);
    if (sqlite3_exec(db_.db_, QByteArray("SAVEPOINT " + name_).constData(), nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        db_.setSqliteError(QStringLiteral("SAVEPOINT"));
        throw Error(db_.lastErrorText());
    }
    pending_ = db_.pendingActions_.size();
    open_ = true;
}

Database::Savepoint::~Savepoint() {
    if (open_)
        rollback();
}

bool Database::Savepoint::release() {
    if (!open_) {
        db_.setError(QStringLiteral("the savepoint is no longer open"));
        return false;
    }
    Access access(db_);
    if (!access || db_.txOwner_ != currentOwner()) {
        // Its transaction was ended for it: nothing of it stays.
        open_ = false;
        if (access)
            db_.setError(QStringLiteral("no transaction is open"));
        return false;
    }
    if (sqlite3_exec(db_.db_, QByteArray("RELEASE " + name_).constData(), nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        db_.setSqliteError(QStringLiteral("RELEASE"));
        const QString failure = db_.lastErrorText();
        rollback();
        db_.setError(failure);
        return false;
    }
    open_ = false;
    db_.clearError();
    return true;
}

bool Database::Savepoint::rollback() {
    if (!open_)
        return true;
    open_ = false;
    std::unique_lock lock(db_.mutex_);
    if (db_.txOwner_ == 0 || db_.txOwner_ != currentOwner())
        return true; // its transaction ended already, and this with it
    if (db_.pendingActions_.size() > pending_)
        db_.pendingActions_.resize(pending_);
    const QByteArray sql = "ROLLBACK TO " + name_ + "; RELEASE " + name_;
    if (sqlite3_exec(db_.db_, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    const QString reason = QStringLiteral("transaction rolled back: a savepoint could not be undone: %1")
                               .arg(QString::fromUtf8(sqlite3_errmsg(db_.db_)));
    qWarning("%s", qPrintable(reason));
    db_.endTransaction(false, lock, reason);
    db_.setError(reason);
    return false;
}

Database::Transaction::Transaction(Database& db) : db_(db) {
    open_ = db_.transactionBegin();
    if (!open_)
        throw Error(QStringLiteral("Não foi possível iniciar a transação: ") + db_.lastErrorText());
}

Database::Transaction::~Transaction() {
    if (open_)
        rollback();
}

bool Database::Transaction::commit() {
    if (!open_)
        return false;
    open_ = false;
    return db_.commit();
}

void Database::Transaction::rollback() {
    if (!open_)
        return;
    open_ = false;
    db_.rollback();
}

} // namespace orm
