#pragma once
// Base of every record class, and the helpers that declare a class's field table once:
//
//   class TSQLExemplo : public orm::Record {
//       ORM_RECORD(TSQLExemplo)
//   public:
//       QString Nome;
//       int Quantidade = 0;
//   };
//   const orm::TableDef& TSQLExemplo::Def() {
//       static const orm::TableDef d = orm::makeTable<TSQLExemplo>("Exemplo", {
//           orm::field<&TSQLExemplo::Nome>("Nome", orm::meta("Nome", "", true, orm::DataSetType::String,
//           100)), orm::field<&TSQLExemplo::Quantidade>("Quantidade"),
//       });
//       return d;
//   }
#include "platform/orm/DateTime.h"
#include "platform/orm/ResultTable.h"
#include "platform/orm/Schema.h"

#include <memory>
#include <type_traits>

namespace orm {

class Record {
public:
    Record() = default;
    virtual ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    virtual const TableDef& tableDef() const = 0;

    qint64 ID = 0;

    QVariant value(const FieldDef& f) const { return f.get ? f.get(*this) : QVariant(); }
    void setValue(const FieldDef& f, const QVariant& v) {
        if (f.set)
            f.set(*this, v);
    }
    // Copies every column value (and the ID) of another record of the same class.
    void copyFieldsFrom(const Record& other);

    // The loaded result table and its cursor: fillOne() copies the next row into the fields
    // and answers false after the last row.
    ResultTable* fillTable() const { return fill_.get(); }
    void setFillTable(std::unique_ptr<ResultTable> table);
    void clearFill();
    bool fillOne();
    void fillRewind() { fillRow_ = 0; }
    int fillCurrentRow() const { return fillRow_; }

private:
    std::unique_ptr<ResultTable> fill_;
    std::vector<const FieldDef*> fillMap_; // field of each result column (nullptr for ID or unknown)
    int fillIdColumn_ = -1;
    int fillRow_ = 0;
};

// Identifiers of an enumeration, specialised once per enumeration with ORM_ENUM_NAMES.
template <class E> struct EnumNames;

#define ORM_ENUM_NAMES(E, ...)                                                                               \
    template <> struct orm::EnumNames<E> {                                                                   \
        static const QStringList& names() {                                                                  \
            static const QStringList n{__VA_ARGS__};                                                         \
            return n;                                                                                        \
        }                                                                                                    \
    };

#define ORM_RECORD(Cls)                                                                                      \
public:                                                                                                      \
    static const ::orm::TableDef& Def();                                                                     \
    const ::orm::TableDef& tableDef() const override {                                                       \
        return Def();                                                                                        \
    }                                                                                                        \
                                                                                                             \
private:

inline FieldMeta meta(const QString& dataSetName, const QString& caption, bool searchable, DataSetType type,
                      int size = 0) {
    return FieldMeta{true, dataSetName, caption, searchable, type, size};
}

namespace detail {

template <class M> struct MemberTraits;
template <class C, class T> struct MemberTraits<T C::*> {
    using Class = C;
    using Type = T;
};

template <class T> constexpr FieldKind kindOf() {
    if constexpr (std::is_same_v<T, QString>)
        return FieldKind::Text;
    else if constexpr (std::is_same_v<T, bool>)
        return FieldKind::Boolean;
    else if constexpr (std::is_same_v<T, DateTime>)
        return FieldKind::DateTime;
    else if constexpr (std::is_same_v<T, double>)
        return FieldKind::Float;
    else if constexpr (std::is_enum_v<T>)
        return FieldKind::Enum;
    else if constexpr (std::is_same_v<T, qint64>)
        return FieldKind::Id;
    else {
        static_assert(std::is_same_v<T, int>, "unsupported field type");
        return FieldKind::Integer;
    }
}

template <class T> QVariant toVariant(const T& v) {
    if constexpr (std::is_same_v<T, DateTime>)
        return QVariant(v.value);
    else if constexpr (std::is_enum_v<T>)
        return QVariant(static_cast<int>(v));
    else
        return QVariant::fromValue(v);
}

template <class T> T fromVariant(const QVariant& v) {
    if constexpr (std::is_same_v<T, QString>)
        return v.toString();
    else if constexpr (std::is_same_v<T, bool>)
        return v.toBool();
    else if constexpr (std::is_same_v<T, DateTime>)
        return DateTime(v.toDouble());
    else if constexpr (std::is_same_v<T, double>)
        return v.toDouble();
    else if constexpr (std::is_enum_v<T>)
        return static_cast<T>(v.toInt());
    else if constexpr (std::is_same_v<T, qint64>)
        return v.toLongLong();
    else
        return v.toInt();
}

template <class T> void describeType(FieldDef& f) {
    f.kind = kindOf<T>();
    if constexpr (std::is_enum_v<T>)
        f.enumNames = &EnumNames<T>::names();
}

} // namespace detail

// A field stored in a data member.
template <auto M> FieldDef field(const char* name, FieldMeta m = {}) {
    using Tr = detail::MemberTraits<decltype(M)>;
    using C = typename Tr::Class;
    using T = typename Tr::Type;
    FieldDef f;
    f.name = QString::fromUtf8(name);
    f.meta = std::move(m);
    detail::describeType<T>(f);
    f.get = [](const Record& r) -> QVariant { return detail::toVariant<T>(static_cast<const C&>(r).*M); };
    f.set = [](Record& r, const QVariant& v) { static_cast<C&>(r).*M = detail::fromVariant<T>(v); };
    return f;
}

// A field read through a getter and written through a setter (setters with side effects).
template <auto Getter, auto Setter> FieldDef property(const char* name, FieldMeta m = {}) {
    using C = typename detail::MemberTraits<decltype(Setter)>::Class;
    using T = std::decay_t<decltype((std::declval<const C&>().*Getter)())>;
    FieldDef f;
    f.name = QString::fromUtf8(name);
    f.meta = std::move(m);
    detail::describeType<T>(f);
    f.get = [](const Record& r) -> QVariant {
        return detail::toVariant<T>((static_cast<const C&>(r).*Getter)());
    };
    f.set = [](Record& r, const QVariant& v) { (static_cast<C&>(r).*Setter)(detail::fromVariant<T>(v)); };
    return f;
}

// A many-to-many link through the pivot table of class P (no column).
template <class P> FieldDef pivot(const char* name, FieldMeta m = {}) {
    FieldDef f;
    f.name = QString::fromUtf8(name);
    f.kind = FieldKind::Pivot;
    f.meta = std::move(m);
    f.pivot = &P::Def;
    return f;
}

template <class Cls>
TableDef makeTable(const char* className, const char* tableName, std::vector<FieldDef> fields) {
    TableDef t;
    t.className = QString::fromUtf8(className);
    t.tableName = QString::fromUtf8(tableName);
    t.fields = std::move(fields);
    t.create = []() -> Record* { return new Cls(); };
    return t;
}

// Pivot row of a many-to-many link: Source is the master row, Dest the detail row.
class PivotRecord : public Record {
public:
    qint64 Source = 0;
    qint64 Dest = 0;
    DateTime AssociationTime;
};

} // namespace orm
