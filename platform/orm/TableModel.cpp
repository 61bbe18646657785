/*
 * Presents a ResultTable to Qt views as a flat grid. Views ask for the counts and then for cells
 * by role; data serves the raw value for editing and a readable one for display. Replacing the
 * table is bracketed by a model reset, which makes views discard their indexes and read everything
 * again.
 */
#include "platform/orm/TableModel.h"

#include "platform/orm/DateTime.h"

namespace orm {

void TableModel::setTable(ResultTable table) {
    beginResetModel();
    table_ = std::move(table);
    endResetModel();
}

void TableModel::reset() {
    beginResetModel();
    endResetModel();
}

int TableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children; only the root has rows.
    return parent.isValid() ? 0 : table_.rowCount();
}

int TableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(table_.columns().size());
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    // The bounds are checked before the cell is read because ResultTable does not check them
    // itself.
    if (!index.isValid() || index.row() >= table_.rowCount() || index.column() >= columnCount())
        return QVariant();
    const QVariant& v = table_.value(index.row(), index.column());
    const Column& c = table_.columns()[size_t(index.column())];
    if (role == Qt::EditRole)
        return v;
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (c.dataSetType) {
    case DataSetType::DateTime:
    case DataSetType::Date:
    case DataSetType::Time:
        // A day count of zero means no date, so it shows as empty text; EditRole still returns the
        // number 0.
        return v.toDouble() == 0.0 ? QVariant(QString()) : QVariant(fromDayCount(v.toDouble()));
    default:
        return v;
    }
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return table_.columns()[size_t(section)].name;
}

} // namespace orm
