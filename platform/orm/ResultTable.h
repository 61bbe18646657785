#pragma once
// In-memory table: named, typed columns and rows of values. It is the result of a load by WHERE
// text (filled into a record row by row) and the client's data-set packet.
#include "platform/orm/Schema.h"

#include <QString>
#include <QVariant>

#include <vector>

namespace orm {

struct Column {
    QString name;
    FieldKind kind = FieldKind::Text;
    DataSetType dataSetType = DataSetType::Unknown;
    int size = 0;
    const QStringList* enumNames = nullptr;
};

class ResultTable {
public:
    using Row = std::vector<QVariant>;

    ResultTable() = default;
    explicit ResultTable(std::vector<Column> columns) : columns_(std::move(columns)) {}

    const std::vector<Column>& columns() const { return columns_; }
    Column& column(int i) { return columns_[size_t(i)]; }
    void addColumn(Column c) { columns_.push_back(std::move(c)); }
    // Column by name (case-insensitive); -1 when absent.
    int columnIndex(QStringView name) const;

    int rowCount() const { return static_cast<int>(rows_.size()); }
    const Row& row(int i) const { return rows_[static_cast<size_t>(i)]; }
    Row& row(int i) { return rows_[static_cast<size_t>(i)]; }
    Row& appendRow();
    void reserve(size_t n) { rows_.reserve(n); }
    const QVariant& value(int row, int column) const { return rows_[size_t(row)][size_t(column)]; }
    void setValue(int row, int column, QVariant v) { rows_[size_t(row)][size_t(column)] = std::move(v); }

    // Stable sort by the named columns, the first first and ties by the next; each ascending
    // when its flag is true (missing flags mean ascending). Throws std::invalid_argument naming
    // the first name that is not a column.
    void sort(const QStringList& names, const std::vector<bool>& ascending);

private:
    std::vector<Column> columns_;
    std::vector<Row> rows_;
};

// Compares two cell values of one column kind (text without regard to case).
int compareValues(FieldKind kind, const QVariant& a, const QVariant& b);

} // namespace orm
