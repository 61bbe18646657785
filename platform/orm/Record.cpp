/*
 * Moves values between records, and from a loaded result table into a record, through the get and
 * set functions of the class's field table. setFillTable matches result columns to fields once;
 * each fillOne call then applies that map to the next row.
 */
#include "platform/orm/Record.h"

namespace orm {

Record::~Record() = default;

// Setters run in the order of the field table, so those with side effects see the earlier fields
// already copied. The fill table and its cursor stay with the other record.
void Record::copyFieldsFrom(const Record& other) {
    ID = other.ID;
    for (const FieldDef& f : tableDef().fields)
        if (f.hasColumn() && f.get && f.set)
            f.set(*this, f.get(other));
}

void Record::setFillTable(std::unique_ptr<ResultTable> table) {
    fill_ = std::move(table);
    fillRow_ = 0;
    fillMap_.clear();
    fillIdColumn_ = -1;
    if (!fill_)
        return;
    const TableDef& def = tableDef();
    const auto& cols = fill_->columns();
    // The ID column and columns unknown to the class keep nullptr, which fillOne skips. The other
    // pointers lead into the field table, which must outlive this fill.
    fillMap_.resize(cols.size(), nullptr);
    for (size_t i = 0; i < cols.size(); ++i) {
        if (cols[i].name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0 ||
            cols[i].name.compare(QLatin1String("RowID"), Qt::CaseInsensitive) == 0) {
            fillIdColumn_ = static_cast<int>(i);
            continue;
        }
        const FieldDef* f = def.field(cols[i].name);
        if (f && f->hasColumn())
            fillMap_[i] = f;
    }
}

void Record::clearFill() {
    setFillTable(nullptr);
}

bool Record::fillOne() {
    if (!fill_ || fillRow_ >= fill_->rowCount())
        return false;
    const ResultTable::Row& row = fill_->row(fillRow_++);
    if (fillIdColumn_ >= 0)
        ID = row[size_t(fillIdColumn_)].toLongLong();
    // Fields that the result does not contain keep the value they had before this row.
    for (size_t i = 0; i < fillMap_.size(); ++i)
        if (fillMap_[i])
            fillMap_[i]->set(*this, row[i]);
    return true;
}

} // namespace orm
