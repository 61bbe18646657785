#pragma once
// The SQLite engine behind the record operations: one connection, serialised by one lock,
// prepared statements cached per SQL text.
#include "platform/orm/Rest.h"

#include <QHash>
#include <QThread>

#include <functional>
#include <mutex>

struct sqlite3;
struct sqlite3_stmt;

namespace orm {

enum class Change { Insert, Update, Delete };

class Database : public Rest {
public:
    struct Options {
        bool walJournal = true;        // WAL journal (else the rollback journal)
        bool exclusiveLocking = true;  // one process owns the file
        enum class Sync { Off, Normal, Full } synchronous = Sync::Normal;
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
    std::unique_ptr<ResultTable> select(const TableDef& table, const QStringList& fields, const QString& where,
                                        const QVariantList& params) override;
    qint64 add(Record& record, bool sendData, bool forceId) override;
    bool update(const Record& record) override;
    bool remove(const TableDef& table, qint64 id) override;
    std::optional<qint64> count(const TableDef& table, const QString& where, const QVariantList& params) override;
    std::unique_ptr<ResultTable> readOnlyQuery(const QString& sql, const QVariantList& params) override;
    QString lastErrorText() const override;

    // Tables that SQL from outside may never read (the framework's account tables).
    static const QStringList& protectedTables();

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

    // The lock that serialises the connection; a transaction holds it from begin to end.
    std::recursive_mutex& mutex() { return mutex_; }
    sqlite3* handle() { return db_; }

    // A write transaction owned by the calling thread: begun on construction, rolled back on
    // destruction unless committed.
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
        std::unique_lock<std::recursive_mutex> lock_;
        bool open_ = false;
    };

private:
    sqlite3_stmt* prepare(const QString& sql);
    // Prepares outside SQL under the read-only authorizer; never cached.
    sqlite3_stmt* prepareReadOnly(const QString& sql);
    std::unique_ptr<ResultTable> runQuery(sqlite3_stmt* s, const QVariantList& params, const QString& context);
    void runHook(Change change, const TableDef& table, qint64 id);
    void setError(const QString& text) const;
    void setSqliteError(const QString& context) const;
    void clearError() const { setError(QString()); }
    QString selectSql(const TableDef& table, const std::vector<const FieldDef*>& fields, const QString& where) const;

    QString path_;
    const Model& model_;
    Options options_;
    sqlite3* db_ = nullptr;
    std::recursive_mutex mutex_;
    QHash<QString, sqlite3_stmt*> statements_;
    ChangeHook hook_;
    mutable std::mutex errorMutex_;
    mutable QHash<Qt::HANDLE, QString> lastError_; // per thread
};

// "WHERE ..." for a condition, or the clause as it stands when it begins with ORDER BY, GROUP BY
// or LIMIT; "" for an empty text.
QString whereClause(const QString& where);

} // namespace orm
