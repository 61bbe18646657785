#pragma once
// The JSON forms that cross the wire: records, parameter lists, result tables and batches.
// Result tables travel as {"fieldCount":n,"values":[names..., row values...],"rowCount":m}.
#include "platform/orm/Database.h"
#include "platform/orm/Rest.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

namespace rest {

// A record's ID and column values as one JSON object.
QByteArray recordToJson(const orm::Record& record);
// Sets the fields named in the object (unknown names are refused); the ID when present.
// false with an error text on malformed input.
bool recordFromJson(const QByteArray& json, orm::Record& record, QString* error);

QByteArray paramsToJson(const QVariantList& params);
std::optional<QVariantList> paramsFromJson(const QByteArray& json, QString* error);

// The body of a read-only query: {"sql":text,"params":[values]} (no "params": none). false with
// an error text on malformed input.
QByteArray queryToJson(const QString& sql, const QVariantList& params);
bool queryFromJson(const QByteArray& json, QString* sql, QVariantList* params, QString* error);

// Writes rows straight from the engine into the result-table form.
class TableWriter : public orm::Database::RowVisitor {
public:
    TableWriter();
    ~TableWriter() override;
    void columns(const std::vector<orm::Column>& columns) override;
    void beginRow() override;
    void null() override;
    void integer(qint64 v) override;
    void real(double v) override;
    void text(const char* utf8, int size) override;
    void endRow() override;
    // Closes the document; the visitor is spent afterwards.
    QByteArray finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

QByteArray tableToJson(const orm::ResultTable& table);
// Reads a result table. With a table definition, the columns named after its fields take their
// kinds (date-times from their text, booleans from 0/1); other columns take the kind of their
// first value that is not null. The text is parsed in place (pass it moved when it is not needed
// afterwards).
std::unique_ptr<orm::ResultTable> tableFromJson(QByteArray json, const orm::TableDef* table, QString* error);

QByteArray batchToJson(const orm::Batch& batch);
// Rebuilds a batch against a model (tables by name); false with an error text when a table or
// field is unknown.
bool batchFromJson(const QByteArray& json, const orm::Model& model, orm::Batch& batch, QString* error);

// A field value in its wire form and back.
QVariant fieldFromWire(const orm::FieldDef& field, const QVariant& wire);

} // namespace rest
