/*
 * Looks up columns, adds rows and orders them by typed comparison. The kind stored with a column,
 * not the type inside each QVariant, decides how compareValues reads two cells, and sort relies on
 * it for every key.
 */
#include "platform/orm/ResultTable.h"

#include <algorithm>
#include <stdexcept>

namespace orm {

int ResultTable::columnIndex(QStringView name) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (name.compare(columns_[i].name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// The row gets one empty value per column present now; columns added later do not widen it. The
// reference is valid only until rows are added or reordered.
ResultTable::Row& ResultTable::appendRow() {
    rows_.emplace_back(columns_.size());
    return rows_.back();
}

int compareValues(FieldKind kind, const QVariant& a, const QVariant& b) {
    switch (kind) {
    case FieldKind::Text:
        return a.toString().compare(b.toString(), Qt::CaseInsensitive);
    case FieldKind::Float:
    case FieldKind::DateTime: {
        // DateTime cells hold day counts, so they compare as plain doubles.
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    }
}

void ResultTable::sort(const QStringList& names, const std::vector<bool>& ascending) {
    struct Key {
        int column;
        FieldKind kind;
        bool asc;
    };
    // All names are resolved before any row moves, so an unknown name throws with the table
    // unchanged.
    std::vector<Key> keys;
    for (int i = 0; i < names.size(); ++i) {
        const int c = columnIndex(names[i]);
        if (c < 0)
            throw std::invalid_argument(QStringLiteral("Ordena: o campo %1 não está no resultado carregado")
                                            .arg(names[i])
                                            .toStdString());
        // With names {Nome, ID} and flags {false}, Nome sorts descending and ID, having no flag,
        // ascending.
        const bool asc = size_t(i) < ascending.size() ? ascending[size_t(i)] : true;
        keys.push_back({c, columns_[size_t(c)].kind, asc});
    }
    std::stable_sort(rows_.begin(), rows_.end(), [&keys](const Row& x, const Row& y) {
        for (const Key& k : keys) {
            const int r = compareValues(k.kind, x[size_t(k.column)], y[size_t(k.column)]);
            if (r != 0)
                return k.asc ? r < 0 : r > 0;
        }
        // Rows equal in all keys keep their order, as do all rows when no names are given.
        return false;
    });
}

} // namespace orm
