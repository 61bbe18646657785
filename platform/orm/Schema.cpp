/*
 * Answers lookups in the static table descriptions and turns a field into its SQL column
 * declaration. Searches are linear and return pointers into the descriptions, or nullptr or -1
 * when nothing matches. Field and table names ignore case, while enumeration identifiers must
 * match exactly.
 */
#include "platform/orm/Schema.h"

namespace orm {

QString FieldDef::enumName(int ordinal) const {
    if (!enumNames || ordinal < 0 || ordinal >= enumNames->size())
        return QString();
    return enumNames->at(ordinal);
}

int FieldDef::enumOrdinal(const QString& identifier) const {
    return enumNames ? static_cast<int>(enumNames->indexOf(identifier)) : -1;
}

// If two names differ only in case, the first declared is found.
const FieldDef* TableDef::field(QStringView name) const {
    for (const FieldDef& f : fields)
        if (name.compare(f.name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

// The pointers refer to elements of fields, so they become invalid if that vector is changed or
// destroyed.
std::vector<const FieldDef*> TableDef::columns() const {
    std::vector<const FieldDef*> out;
    out.reserve(fields.size());
    for (const FieldDef& f : fields)
        if (f.hasColumn())
            out.push_back(&f);
    return out;
}

const TableDef* Model::table(QStringView tableName) const {
    for (const TableDef* t : tables_)
        if (tableName.compare(t->tableName, Qt::CaseInsensitive) == 0)
            return t;
    return nullptr;
}

// Compares addresses, not names: a copy of a TableDef is not found even when its contents are
// equal.
int Model::indexOf(const TableDef& table) const {
    for (size_t i = 0; i < tables_.size(); ++i)
        if (tables_[i] == &table)
            return static_cast<int>(i);
    return -1;
}

QString columnDeclaration(const FieldDef& field) {
    switch (field.kind) {
    case FieldKind::Text:
        // NOCASE makes SQL comparisons ignore the case of ASCII letters; compareValues also
        // ignores case for text in memory.
        return field.name + QStringLiteral(" TEXT COLLATE NOCASE");
    case FieldKind::DateTime:
        return field.name + QStringLiteral(" TEXT");
    case FieldKind::Float:
        return field.name + QStringLiteral(" FLOAT");
    case FieldKind::Integer:
    case FieldKind::Boolean:
    case FieldKind::Enum:
    case FieldKind::Id:
        return field.name + QStringLiteral(" INTEGER");
    case FieldKind::Pivot:
        break;
    }
    // Reached for a Pivot field, which has no column: the empty text means there is nothing to
    // declare.
    return QString();
}

} // namespace orm
