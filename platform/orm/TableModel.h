#pragma once
// An in-memory table shown in Qt's item views (read-only; the owner edits the table and calls
// reset()).
#include "platform/orm/ResultTable.h"

#include <QAbstractTableModel>

namespace orm {

class TableModel : public QAbstractTableModel {
public:
    explicit TableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setTable(ResultTable table);
    const ResultTable& table() const { return table_; }
    ResultTable& table() { return table_; }
    void reset();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    ResultTable table_;
};

} // namespace orm
