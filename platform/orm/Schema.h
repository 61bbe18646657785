#pragma once
// Static description of record classes: one table per class, one entry per field, declared once
// and shared by the SQL engine, the wire format and the data-set conversions.
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

namespace orm {

class Database;
class Record;
struct TableDef;

// How a field lives in memory and in its column.
enum class FieldKind : quint8 {
    Text,     // QString, TEXT COLLATE NOCASE
    Integer,  // 32-bit signed, INTEGER
    Boolean,  // bool, INTEGER 0/1
    DateTime, // day count, TEXT ISO 8601 ("" for zero)
    Float,    // double, FLOAT
    Enum,     // ordinal, INTEGER
    Id,       // 64-bit row ID of another table, INTEGER
    Pivot,    // many-to-many link through a pivot table: no column
};

// Column types of the in-memory data sets.
enum class DataSetType : quint8 { Unknown, String, Memo, Integer, Boolean, Float, DateTime, Date, Time };

// Data-set and search description of a field (absent for fields that never appear there).
struct FieldMeta {
    bool present = false;
    QString dataSetName;
    QString caption; // empty: the data-set name serves as caption
    bool searchable = false;
    DataSetType type = DataSetType::Unknown;
    int size = 0;
};

struct FieldDef {
    QString name;
    FieldKind kind = FieldKind::Text;
    const QStringList* enumNames = nullptr; // identifiers of an enumeration, by ordinal
    FieldMeta meta;
    QVariant (*get)(const Record&) = nullptr;
    void (*set)(Record&, const QVariant&) = nullptr;
    const TableDef& (*pivot)() = nullptr; // the pivot table of a Pivot field

    bool hasColumn() const { return kind != FieldKind::Pivot; }
    // Identifier of an enumeration ordinal; "" when out of range.
    QString enumName(int ordinal) const;
    // Ordinal of an identifier (exact match); -1 when unknown.
    int enumOrdinal(const QString& identifier) const;
};

struct TableDef {
    QString className;
    QString tableName;
    std::vector<FieldDef> fields;
    Record* (*create)() = nullptr;

    // Field by name, compared without regard to case (as SQL columns are); nullptr when absent.
    const FieldDef* field(QStringView name) const;
    // Fields that have a column, in declaration order.
    std::vector<const FieldDef*> columns() const;
};

// An ordered set of tables with a URI root.
class Model {
public:
    explicit Model(QString root = QStringLiteral("root")) : root_(std::move(root)) {}
    void add(const TableDef& table) { tables_.push_back(&table); }
    // Schema objects the model keeps beside its tables (auxiliary tables, triggers), made by
    // Database::createMissingTables after the tables; must be idempotent.
    using SchemaExtras = std::function<void(Database&)>;
    void setSchemaExtras(SchemaExtras extras) { extras_ = std::move(extras); }
    const SchemaExtras& schemaExtras() const { return extras_; }
    const QString& root() const { return root_; }
    const std::vector<const TableDef*>& tables() const { return tables_; }
    // Table by table name (case-insensitive); nullptr when not part of the model.
    const TableDef* table(QStringView tableName) const;
    // Position in the model; -1 when absent.
    int indexOf(const TableDef& table) const;

private:
    QString root_;
    std::vector<const TableDef*> tables_;
    SchemaExtras extras_;
};

QString columnDeclaration(const FieldDef& field);

} // namespace orm
