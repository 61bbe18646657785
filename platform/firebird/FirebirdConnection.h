// A client of Firebird databases on the Firebird 3 object-oriented API (libfbclient).
//
// A Connection attaches by "host/port:path" over TCP (Params::server non-empty) or by a local path
// or alias (Params::server empty), SQL dialect 3, in the character set the caller names. Text goes
// to and comes from the server as bytes of that character set; the Params' codec turns them into
// QString and back, so the caller decides how a legacy character set is decoded.
//
// Statements take positional "?" parameters (Value: null, text, integer, blob text) and give rows of
// Values. Every column comes back as text: numbers as the server writes them, dates and times as
// "yyyy-MM-dd hh:mm:ss" (or the date or time part alone), blob columns as their full text. Statements run in
// the transaction begun with begin(); with none open, each statement runs in a transaction of its own that is
// committed at once. Within a transaction of begin(), a statement is prepared once and kept for the next
// run of the same text until the transaction ends.
//
// Failures throw firebird::Error with the server's message. A Connection belongs to one thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>

namespace firebird {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// How text of the connection's character set becomes QString and back.
struct TextCodec {
    std::function<QString(const QByteArray&)> decode;
    std::function<QByteArray(const QString&)> encode;
    // UTF-8 both ways (for connections in UTF8).
    static TextCodec utf8();
};

// A parameter or column value.
class Value {
public:
    enum class Kind { Null, Text, Integer, Blob };
    Value() = default;
    Value(const QString& text) : kind_(Kind::Text), text_(text) {}
    Value(const char* text) : kind_(Kind::Text), text_(QString::fromUtf8(text)) {}
    Value(qint64 n) : kind_(Kind::Integer), integer_(n) {}
    Value(int n) : kind_(Kind::Integer), integer_(n) {}
    // Text for a blob parameter (BLOB SUB_TYPE TEXT columns).
    static Value blob(const QString& text) {
        Value v(text);
        v.kind_ = Kind::Blob;
        return v;
    }

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    QString text() const { return kind_ == Kind::Integer ? QString::number(integer_) : text_; }
    // The value as a whole number; 0 when it is null or not a number.
    qint64 toInt() const;

private:
    Kind kind_ = Kind::Null;
    QString text_;
    qint64 integer_ = 0;
};

// One row of a result: values by position, and by column name (alias) in upper case or as given.
class Row {
public:
    Row() = default;
    Row(QList<QString> names, QList<Value> values) : names_(std::move(names)), values_(std::move(values)) {}
    int size() const { return values_.size(); }
    const Value& operator[](int i) const { return values_.at(i); }
    // The column of that name (case-insensitive); throws Error when there is none.
    const Value& operator[](const QString& name) const;
    const QList<QString>& names() const { return names_; }

private:
    QList<QString> names_;
    QList<Value> values_;
};

struct Params {
    QString server;   // "host" or "host/port"; empty: database is a local path or alias
    QString database; // path or alias on the server
    QString user;
    QString password;
    QString charset = QStringLiteral("WIN1252");
    TextCodec codec = TextCodec::utf8();
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The attachment string of those params: "server:database", or the database alone.
    static QString target(const Params& params);

    void connect(const Params& params);
    void disconnect(); // rolls back an open transaction
    bool connected() const;

    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

    // Runs a statement; the rows it returns (none for statements without a result).
    QList<Row> query(const QString& sql, const QList<Value>& params = {});
    // Runs a statement that returns no rows.
    void execute(const QString& sql, const QList<Value>& params = {}) { query(sql, params); }
    // The next value of a generator (sequence); its name is letters, digits, "_" and "$" only.
    qint64 nextValue(const QString& generator);

private:
    struct State;
    std::unique_ptr<State> d_;
};

} // namespace firebird
