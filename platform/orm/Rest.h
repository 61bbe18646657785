#pragma once
// The record operations a program's connection offers: the server's in-process engine and the
// REST client both implement it, so that callers never depend on where the data lives.
#include "platform/orm/Record.h"
#include "platform/orm/ResultTable.h"

#include <QVariantList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace orm {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// Writes collected by the caller and sent together: all of them happen, or none.
class Batch {
public:
    enum class Kind { Add, Update, Delete };
    struct Op {
        Kind kind;
        const TableDef* table;
        qint64 id = 0; // Update, Delete; Add with forceId
        bool forceId = false;
        std::vector<QVariant> values; // Add, Update: the table's columns in order
        QStringList fields;           // Update: only these fields are written (empty: every field)
        // Add: each named field gets the ID that the batch's earlier Add at that position received.
        std::vector<std::pair<QString, size_t>> idsOf;
    };
    // The record's values are taken now; later changes of the record do not reach the batch.
    void add(const Record& record, bool forceId = false);
    void update(const Record& record);
    // Writes only the named fields to the row: the others keep what the server has then, so a
    // change of one field never undoes a concurrent change of another.
    void update(const Record& record, const QStringList& fields);
    void remove(const TableDef& table, qint64 id);
    // The last operation (an Add) writes into `field` the ID that the earlier Add at position
    // `addOp` of this batch receives: a row and the rows that point at it go in one request.
    void setIdOf(const QString& field, size_t addOp);
    const std::vector<Op>& ops() const { return ops_; }
    bool empty() const { return ops_.empty(); }
    void clear() { ops_.clear(); }

    // The values of an Add or Update operation written into a record of its class.
    static std::unique_ptr<Record> materialize(const Op& op);

private:
    std::vector<Op> ops_;
};

class Rest {
public:
    virtual ~Rest();
    virtual const Model& model() const = 0;

    // Loads the row with that ID into the record's fields; false when there is none.
    virtual bool retrieve(Record& record, qint64 id) = 0;
    // Rows of the table that satisfy the WHERE text ("?" placeholders bound to params); only the
    // named fields (all when empty), the ID always first. nullptr on failure.
    virtual std::unique_ptr<ResultTable> select(const TableDef& table, const QStringList& fields,
                                                const QString& where, const QVariantList& params) = 0;
    // Adds the record as a new row (its field values when sendData, else an empty row; its own ID
    // when forceId) and stores the new ID in it; 0 on failure.
    virtual qint64 add(Record& record, bool sendData, bool forceId) = 0;
    // Writes every field of the record to its row; false on failure or when the row is missing.
    virtual bool update(const Record& record) = 0;
    // Deletes the row; true also when it did not exist.
    virtual bool remove(const TableDef& table, qint64 id) = 0;
    virtual std::optional<qint64> count(const TableDef& table, const QString& where,
                                        const QVariantList& params) = 0;
    // All the batch's writes in one transaction; ids gets the new IDs of the Add operations (0
    // for the others), in order. false, and nothing written, on failure.
    virtual bool sendBatch(const Batch& batch, std::vector<qint64>* ids) = 0;

    // A transaction owned by this caller (the thread in-process, the session over HTTP): other
    // callers wait until it ends. One at a time server-wide.
    virtual bool transactionBegin() = 0;
    virtual bool commit() = 0;
    virtual bool rollback() = 0;
    virtual bool inTransaction() const = 0;

    // Runs SQL written outside the program (report queries, summaries) as one read-only
    // statement that may not touch the framework's account tables. nullptr on failure.
    virtual std::unique_ptr<ResultTable> readOnlyQuery(const QString& sql, const QVariantList& params) = 0;
    // Error text of this thread's most recent operation on this connection; "" after a success.
    virtual QString lastErrorText() const = 0;
};

// The error text of a connection that could not reach its server (nothing was sent), which the
// retry rules recognise; and the marker of a refused session.
inline constexpr char kCannotConnectText[] = "cannot connect to server (12029)";
inline constexpr char kForbiddenText[] = "403 Forbidden";

// The requests of the calling thread that are not safe to send twice (an add, a batch with an
// add, a transaction step, a method not called as idempotent), counted whatever their outcome.
// A background job compares the count before and after its work to know whether the work may be
// repeated after the connection was lost. Reads, updates and deletes by ID are not counted.
quint64 unsafeRequestsSent();
void noteUnsafeRequest();
// Every request of the calling thread to a server (a job that made none has no connection error).
quint64 requestsSent();
void noteRequest();

// Splits a comma-separated field list ("" gives an empty list), trimming each name.
QStringList splitFieldList(const QString& fields);

} // namespace orm
