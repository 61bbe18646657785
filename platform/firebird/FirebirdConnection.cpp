/*
 * Runs SQL against a Firebird database and returns the results as rows of text values. Library
 * calls signal failure by throwing through a Status wrapper, which the connection methods turn
 * into an Error or swallow during teardown. The attachment, the open transaction and the prepared
 * statements share one State, and the statements are freed before the attachment is detached. A
 * query picks a transaction, prepares or reuses a statement, has most non-text types converted by
 * the server, runs, decodes, and commits if it opened the transaction itself.
 */
#include "platform/firebird/FirebirdConnection.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QHash>
#include <QRegularExpression>

#include <cstring>
#include <vector>

namespace firebird {

namespace {

using Firebird::FbException;
using Firebird::IMaster;
using Firebird::IStatus;
using Firebird::ThrowStatusWrapper;

// The library's root interface, fetched on first use and kept for the life of the process; it is
// not released here.
IMaster* master() {
    static IMaster* m = Firebird::fb_get_master_interface();
    return m;
}

// A status wrapper that disposes of its status object.
class Status {
public:
    Status() : status_(master()->getStatus()), wrapper_(status_) {}
    ~Status() { status_->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    // Lets callers write &st wherever the library wants a status: this passes the wrapper, not the
    // address of the Status object. The wrapper turns an error status into an FbException.
    ThrowStatusWrapper* operator&() { return &wrapper_; }

private:
    IStatus* status_;
    ThrowStatusWrapper wrapper_;
};

QString describe(const FbException& e) {
    char buffer[2048];
    master()->getUtilInterface()->formatStatus(buffer, sizeof buffer, e.getStatus());
    return QString::fromLocal8Bit(buffer).trimmed();
}

// Releases an interface (reference counted or disposable) when leaving scope.
template <typename T> struct Releaser {
    void operator()(T* p) const {
        if (!p)
            return;
        // Chosen at compile time: an interface with dispose() is destroyed outright, while a
        // reference counted one gives up a single reference.
        if constexpr (requires { p->dispose(); })
            p->dispose();
        else
            p->release();
    }
};
// Where a library call has already consumed the interface, as close() and free() do on success,
// the Ref must be emptied with release(), or the deleter would let go of it a second time.
template <typename T> using Ref = std::unique_ptr<T, Releaser<T>>;

constexpr unsigned kDialect = 3;

// Dates and times as "yyyy-MM-dd", "hh:mm:ss" and "yyyy-MM-dd hh:mm:ss".
QString dateTimeText(unsigned type, const unsigned char* data) {
    Firebird::IUtil* util = master()->getUtilInterface();
    auto date = [util](ISC_DATE d) {
        unsigned y = 0, m = 0, day = 0;
        util->decodeDate(d, &y, &m, &day);
        return QStringLiteral("%1-%2-%3")
            .arg(y, 4, 10, QLatin1Char('0'))
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(day, 2, 10, QLatin1Char('0'));
    };
    auto time = [util](ISC_TIME t) {
        unsigned h = 0, mi = 0, s = 0, fractions = 0;
        // The fraction of a second is decoded but left out of the text, so 10:05:07.25 gives
        // "10:05:07".
        util->decodeTime(t, &h, &mi, &s, &fractions);
        return QStringLiteral("%1:%2:%3")
            .arg(h, 2, 10, QLatin1Char('0'))
            .arg(mi, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    };
    if (type == SQL_TYPE_DATE) {
        ISC_DATE d;
        std::memcpy(&d, data, sizeof d);
        return date(d);
    }
    if (type == SQL_TYPE_TIME) {
        ISC_TIME t;
        std::memcpy(&t, data, sizeof t);
        return time(t);
    }
    // Whatever is neither a date nor a time is read as a timestamp, so callers must pass one of
    // these three types.
    ISC_TIMESTAMP ts;
    std::memcpy(&ts, data, sizeof ts);
    return date(ts.timestamp_date) + QLatin1Char(' ') + time(ts.timestamp_time);
}
constexpr unsigned kSegment = 32 * 1024;
constexpr qsizetype kMaxStatements = 64;

} // namespace

TextCodec TextCodec::utf8() {
    return TextCodec{[](const QByteArray& b) { return QString::fromUtf8(b); },
                     [](const QString& s) { return s.toUtf8(); }};
}

// Text is parsed as a whole after trimming: " 42 " gives 42, while "12.50" gives 0 because it is
// not an integer. Null has empty text and gives 0 too.
qint64 Value::toInt() const {
    if (kind_ == Kind::Integer)
        return integer_;
    bool ok = false;
    const qint64 n = text_.trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

// Returns the first match, so of two columns with the same name the later one is reachable only by
// position. The reference points into this row and must not outlive it.
const Value& Row::operator[](const QString& name) const {
    for (int i = 0; i < names_.size(); ++i)
        if (names_.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return values_.at(i);
    throw Error(QStringLiteral("column %1 is not in the result").arg(name));
}

struct Connection::State {
    Firebird::IAttachment* attachment = nullptr;
    Firebird::ITransaction* transaction = nullptr;
    TextCodec codec = TextCodec::utf8();
    // The statements prepared in the open transaction, by their text: a statement run again in it
    // is not prepared again (one round trip and the server's compilation less). Freed when the
    // transaction ends, so that no statement keeps its tables in use between transactions.
    QHash<QString, Firebird::IStatement*> statements;

    void freeStatements() {
        for (Firebird::IStatement* stmt : std::as_const(statements)) {
            Status st;
            try {
                // A successful free() also releases the interface. When it throws, the reference
                // is still held and is given up by hand, and the loop goes on to the next
                // statement.
                stmt->free(&st);
            } catch (const FbException&) {
                stmt->release();
            }
        }
        statements.clear();
    }
};

Connection::Connection() : d_(std::make_unique<State>()) {}

// An exception leaving a destructor would end the program, so whatever disconnect() throws is
// dropped.
Connection::~Connection() {
    try {
        disconnect();
    } catch (...) {
    }
}

// Server "db1/3051" with database "/data/a.fdb" gives "db1/3051:/data/a.fdb". A server of blanks
// alone counts as empty.
QString Connection::target(const Params& params) {
    if (params.server.trimmed().isEmpty())
        return params.database;
    return params.server.trimmed() + QLatin1Char(':') + params.database;
}

// Drops the existing attachment and its open transaction first, even if the new parameters then
// prove unusable. After a failure the object is disconnected and connect() may be called again.
void Connection::connect(const Params& params) {
    disconnect();
    if (params.database.trimmed().isEmpty())
        throw Error(QStringLiteral("no database named"));
    d_->codec = params.codec;
    // Both halves are replaced together, so that encoding and decoding use the same character set.
    if (!d_->codec.decode || !d_->codec.encode)
        d_->codec = TextCodec::utf8();
    Status st;
    try {
        Firebird::IUtil* util = master()->getUtilInterface();
        Ref<Firebird::IXpbBuilder> dpb(util->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(&st, isc_dpb_user_name, params.user.toUtf8().constData());
        dpb->insertString(&st, isc_dpb_password, params.password.toUtf8().constData());
        if (!params.charset.isEmpty())
            dpb->insertString(&st, isc_dpb_lc_ctype, params.charset.toLatin1().constData());
        dpb->insertInt(&st, isc_dpb_sql_dialect, kDialect);
        Ref<Firebird::IProvider> provider(master()->getDispatcher());
        const QByteArray where = target(params).toLocal8Bit();
        d_->attachment =
            provider->attachDatabase(&st, where.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    } catch (const FbException& e) {
        d_->attachment = nullptr;
        throw Error(describe(e));
    }
}

// Ends the transaction, then frees the statements, then detaches. A library failure at one stage
// does not stop the next, and both handles end up null. Without an attachment it does nothing.
void Connection::disconnect() {
    if (!d_->attachment)
        return;
    Status st;
    if (d_->transaction) {
        try {
            d_->transaction->rollback(&st);
        } catch (const FbException&) {
            d_->transaction->release();
        }
        d_->transaction = nullptr;
    }
    d_->freeStatements();
    try {
        d_->attachment->detach(&st);
    } catch (const FbException&) {
        // A lost connection cannot be detached cleanly; the handle is dropped all the same.
        d_->attachment->release();
    }
    d_->attachment = nullptr;
}

bool Connection::connected() const {
    return d_->attachment != nullptr;
}

bool Connection::inTransaction() const {
    return d_->transaction != nullptr;
}

void Connection::begin() {
    if (!d_->attachment)
        throw Error(QStringLiteral("not connected"));
    if (d_->transaction)
        throw Error(QStringLiteral("a transaction is already open"));
    Status st;
    try {
        // No parameter block is passed, so the transaction gets the default isolation and lock
        // handling.
        d_->transaction = d_->attachment->startTransaction(&st, 0, nullptr);
    } catch (const FbException& e) {
        throw Error(describe(e));
    }
}

void Connection::commit() {
    if (!d_->transaction)
        throw Error(QStringLiteral("no transaction is open"));
    // Done before the commit, so the cache is empty afterwards whether the commit succeeds or
    // fails.
    d_->freeStatements();
    Status st;
    try {
        d_->transaction->commit(&st);
        d_->transaction = nullptr;
    } catch (const FbException& e) {
        const QString message = describe(e);
        // A failed commit leaves the transaction open. Rolling it back means the caller has no
        // transaction left and receives the commit's error.
        rollback();
        throw Error(message);
    }
}

// Harmless without an open transaction, so it fits any error path. A rollback that fails is not
// reported: the handle is dropped and the transaction counts as ended.
void Connection::rollback() {
    d_->freeStatements();
    if (!d_->transaction)
        return;
    Status st;
    try {
        d_->transaction->rollback(&st);
    } catch (const FbException&) {
        d_->transaction->release();
    }
    d_->transaction = nullptr;
}

namespace {

// Joins the blob's segments into raw bytes. Decoding is left to the caller, once all segments are
// joined, so a multi-byte character split between two segments stays whole.
QByteArray readBlob(Firebird::IAttachment* att, Firebird::ITransaction* tra, ISC_QUAD* id, Status& st) {
    Ref<Firebird::IBlob> blob(att->openBlob(&st, tra, id, 0, nullptr));
    QByteArray bytes;
    std::vector<char> chunk(kSegment);
    for (;;) {
        unsigned got = 0;
        const int result = blob->getSegment(&st, kSegment, chunk.data(), &got);
        // RESULT_SEGMENT means the segment is longer than the buffer: this part is kept and the
        // next call continues it. Any other result, such as the end of the blob, leaves the loop.
        if (result == IStatus::RESULT_OK || result == IStatus::RESULT_SEGMENT)
            bytes.append(chunk.data(), got);
        else
            break;
    }
    blob->close(&st);
    blob.release();
    return bytes;
}

// Creates a blob and fills in id for the caller to put into the parameter message. 70000 bytes go
// out as segments of 32768, 32768 and 4464; empty input still creates a blob, with no segments.
void writeBlob(Firebird::IAttachment* att, Firebird::ITransaction* tra, ISC_QUAD* id, const QByteArray& bytes,
               Status& st) {
    Ref<Firebird::IBlob> blob(att->createBlob(&st, tra, id, 0, nullptr));
    for (qsizetype at = 0; at < bytes.size(); at += kSegment) {
        const auto length = static_cast<unsigned>(std::min<qsizetype>(kSegment, bytes.size() - at));
        blob->putSegment(&st, length, bytes.constData() + at);
    }
    blob->close(&st);
    blob.release();
}

} // namespace

QList<Row> Connection::query(const QString& sql, const QList<Value>& params) {
    if (!d_->attachment)
        throw Error(QStringLiteral("not connected"));
    Status st;
    // Set only when no transaction of begin() is open, and it tells the handlers below whether
    // there is one to roll back. A failure inside a transaction of begin() leaves that transaction
    // open for the caller to end.
    Firebird::ITransaction* own = nullptr;
    try {
        if (!d_->transaction)
            own = d_->attachment->startTransaction(&st, 0, nullptr);
        Firebird::ITransaction* tra = own ? own : d_->transaction;
        // Outside a transaction of begin(), the statement is freed after this run.
        Ref<Firebird::IStatement> once;
        Firebird::IStatement* stmt = own ? nullptr : d_->statements.value(sql);
        if (!stmt) {
            const QByteArray text = d_->codec.encode(sql);
            stmt = d_->attachment->prepare(&st, tra, static_cast<unsigned>(text.size()), text.constData(),
                                           kDialect, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
            if (own) {
                // Being local to the try block, once lets go of the statement before a handler
                // rolls back own.
                once.reset(stmt);
            } else {
                // A bounded set: statements whose text changes with each call do not pile up.
                if (d_->statements.size() >= kMaxStatements)
                    d_->freeStatements();
                // The key is the exact SQL text, so a difference in spacing makes a second entry.
                // When a 65th text arrives, the 64 held are freed first; the new statement is not
                // yet in the set and survives.
                d_->statements.insert(sql, stmt);
            }
        }

        // Parameters: text as VARCHAR of the connection's character set (the server converts it
        // to the column's type), blobs as text blobs.
        Ref<Firebird::IMessageMetadata> inOriginal(stmt->getInputMetadata(&st));
        const unsigned inCount = inOriginal->getCount(&st);
        // Checked before the buffers are built, because the loops below index params by the
        // statement's own count.
        if (inCount != static_cast<unsigned>(params.size()))
            throw Error(QStringLiteral("the statement takes %1 parameters, %2 given")
                            .arg(inCount)
                            .arg(params.size()));
        std::vector<QByteArray> inBytes(inCount);
        Ref<Firebird::IMessageMetadata> inMeta;
        if (inCount > 0) {
            Ref<Firebird::IMetadataBuilder> builder(inOriginal->getBuilder(&st));
            for (unsigned i = 0; i < inCount; ++i) {
                const Value& v = params.at(static_cast<int>(i));
                // The lowest bit of a type code marks it as nullable, so it is masked off before
                // comparing. The + 1 in the types set below turns it on, which lets a parameter be
                // null.
                const unsigned type = inOriginal->getType(&st, i) & ~1u;
                // Encoded once, since the same bytes set the declared length here and are copied
                // into the message or blob later. The digits of an integer need no codec.
                inBytes[i] =
                    v.kind() == Value::Kind::Integer ? v.text().toLatin1() : d_->codec.encode(v.text());
                // Either side can call for a blob: the kind of the value or the type the server
                // expects. Plain text passed for a blob column is therefore sent as a blob too.
                if (v.kind() == Value::Kind::Blob || type == SQL_BLOB) {
                    builder->setType(&st, i, SQL_BLOB + 1);
                    builder->setSubType(&st, i, isc_blob_text);
                } else {
                    builder->setType(&st, i, SQL_VARYING + 1);
                    // Counts encoded bytes, not characters: "Zürich" in UTF-8 is declared with
                    // length 7. The minimum of 1 covers empty and null values.
                    builder->setLength(&st, i,
                                       static_cast<unsigned>(std::max<qsizetype>(1, inBytes[i].size())));
                }
            }
            inMeta.reset(builder->getMetadata(&st));
        }
        // Size and offsets must come from the rebuilt metadata, since new types and lengths move
        // the fields. Without parameters there is no metadata and the buffer stays empty.
        std::vector<unsigned char> inBuffer(inMeta ? inMeta->getMessageLength(&st) : 0);
        for (unsigned i = 0; i < inCount; ++i) {
            const Value& v = params.at(static_cast<int>(i));
            unsigned char* data = inBuffer.data() + inMeta->getOffset(&st, i);
            auto* null = reinterpret_cast<short*>(inBuffer.data() + inMeta->getNullOffset(&st, i));
            *null = v.isNull() ? -1 : 0;
            if (v.isNull())
                continue;
            if ((inMeta->getType(&st, i) & ~1u) == SQL_BLOB) {
                ISC_QUAD id;
                // The blob is written in the transaction that runs the statement, and only its id
                // goes into the message.
                writeBlob(d_->attachment, tra, &id, inBytes[i], st);
                std::memcpy(data, &id, sizeof id);
            } else {
                // A VARCHAR in a message is a two-byte length followed by the bytes, without a
                // terminator: "42" takes 4 bytes.
                const auto length = static_cast<unsigned short>(inBytes[i].size());
                std::memcpy(data, &length, sizeof length);
                std::memcpy(data + sizeof length, inBytes[i].constData(), length);
            }
        }

        // Columns: text and blobs as they are, everything else as the server's text of it.
        Ref<Firebird::IMessageMetadata> outOriginal(stmt->getOutputMetadata(&st));
        const unsigned outCount = outOriginal->getCount(&st);
        QList<QString> names;
        Ref<Firebird::IMessageMetadata> outMeta;
        if (outCount > 0) {
            Ref<Firebird::IMetadataBuilder> builder(outOriginal->getBuilder(&st));
            for (unsigned i = 0; i < outCount; ++i) {
                names << d_->codec.decode(QByteArray(outOriginal->getAlias(&st, i)));
                const unsigned type = outOriginal->getType(&st, i) & ~1u;
                if (type != SQL_TEXT && type != SQL_VARYING && type != SQL_BLOB && type != SQL_TIMESTAMP &&
                    type != SQL_TYPE_DATE && type != SQL_TYPE_TIME) {
                    // Numbers and the other remaining types are requested as VARCHAR, so the
                    // server does the conversion and readRow needs no case for them.
                    builder->setType(&st, i, SQL_VARYING + 1);
                    builder->setLength(&st, i, 64);
                    builder->setCharSet(&st, i, 0);
                }
            }
            outMeta.reset(builder->getMetadata(&st));
        }
        std::vector<unsigned char> outBuffer(outMeta ? outMeta->getMessageLength(&st) : 0);
        // Copies the current contents of outBuffer into a Row, because the next fetch overwrites
        // the buffer.
        auto readRow = [&]() {
            QList<Value> values;
            for (unsigned i = 0; i < outCount; ++i) {
                const unsigned char* data = outBuffer.data() + outMeta->getOffset(&st, i);
                if (*reinterpret_cast<const short*>(outBuffer.data() + outMeta->getNullOffset(&st, i))) {
                    values << Value();
                    continue;
                }
                const unsigned type = outMeta->getType(&st, i) & ~1u;
                QByteArray bytes;
                if (type == SQL_VARYING) {
                    unsigned short length;
                    std::memcpy(&length, data, sizeof length);
                    bytes = QByteArray(reinterpret_cast<const char*>(data) + sizeof length, length);
                } else if (type == SQL_TEXT) {
                    // A CHAR column arrives at its full length, so its padding blanks stay in the
                    // value.
                    bytes = QByteArray(reinterpret_cast<const char*>(data), outMeta->getLength(&st, i));
                } else if (type == SQL_TIMESTAMP || type == SQL_TYPE_DATE || type == SQL_TYPE_TIME) {
                    values << Value(dateTimeText(type, data));
                    continue;
                } else {
                    ISC_QUAD id;
                    std::memcpy(&id, data, sizeof id);
                    bytes = readBlob(d_->attachment, tra, &id, st);
                }
                values << Value(d_->codec.decode(bytes));
            }
            return Row(names, values);
        };

        QList<Row> rows;
        const unsigned kind = stmt->getType(&st);
        // These two kinds are read through a cursor. Other statements run once, and if they
        // declare output columns, as INSERT with RETURNING does, the single output message becomes
        // one row.
        if (kind == isc_info_sql_stmt_select || kind == isc_info_sql_stmt_select_for_upd) {
            Ref<Firebird::IResultSet> cursor(
                stmt->openCursor(&st, tra, inMeta.get(), inBuffer.data(), outMeta.get(), 0));
            while (cursor->fetchNext(&st, outBuffer.data()) == IStatus::RESULT_OK)
                rows << readRow();
            // Closed explicitly so that a failure is thrown, and so that a kept statement has no
            // open cursor when it runs again.
            cursor->close(&st);
            cursor.release();
        } else {
            stmt->execute(&st, tra, inMeta.get(), inBuffer.data(), outMeta.get(), outBuffer.data());
            if (outCount > 0)
                rows << readRow();
        }
        if (once) {
            once->free(&st);
            once.release();
        }
        if (own) {
            // own stays set until the commit has succeeded, so a commit that throws is followed by
            // a rollback in the handler.
            own->commit(&st);
            own = nullptr;
        }
        return rows;
    } catch (const FbException& e) {
        const QString message = describe(e);
        if (own) {
            Status rb;
            try {
                own->rollback(&rb);
            } catch (const FbException&) {
                own->release();
            }
        }
        throw Error(message);
    } catch (...) {
        // Reached, for example, by the Error for a wrong parameter count, which is passed on
        // unchanged after the rollback.
        if (own) {
            Status rb;
            try {
                own->rollback(&rb);
            } catch (const FbException&) {
                own->release();
            }
        }
        throw;
    }
}

// An identifier cannot be a "?" parameter, so the name is checked and then put into the SQL text.
// The table rdb$database has one row, so the generator advances once per call. Generators stand
// outside transactions: a rollback does not give the number back.
qint64 Connection::nextValue(const QString& generator) {
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]*$"));
    if (!identifier.match(generator).hasMatch())
        throw Error(QStringLiteral("not a generator name: %1").arg(generator));
    const QList<Row> rows = query(QStringLiteral("select gen_id(%1, 1) from rdb$database").arg(generator));
    if (rows.isEmpty())
        throw Error(QStringLiteral("generator %1 gave no value").arg(generator));
    return rows.first()[0].toInt();
}

} // namespace firebird
