/*
 * Translates between the engine's data and its JSON wire text, both ways: records, result tables,
 * query parameters, SQL with parameters, and batches. Records and tables go out through
 * JsonBuffer, which appends bytes by hand; parameters, queries and batches go out through a
 * RapidJSON writer. Coming in, tables are read from parser events into a flat list of cells, while
 * the other forms are parsed into a document after a check of their nesting. Field values pass
 * through one conversion by column kind, so a record, a batch operation and a table cell give a
 * field the same value. Readers report failure by their return value and fill the error text only
 * when the caller passed a place for it.
 */
#include "platform/rest/Wire.h"

#include <QDate>
#include <QDateTime>
#include <QStringEncoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

// Strings are scanned 16 bytes at a time (every x86-64 processor has SSE2).
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace rest {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Encoded into a buffer kept by the thread (this runs for every text of every answer).
void writeString(Writer& w, QStringView s) {
    // Space is asked for by the encoder's worst case, about three bytes for each UTF-16 unit, so a
    // text past roughly 21,800 characters takes the separate path through toUtf8 even when it is
    // plain ASCII. This keeps the buffer of each thread from growing beyond 64 KB.
    constexpr qsizetype kKeptBuffer = 64 * 1024;
    // Stateless matters because the encoder is shared by every text the thread writes: a lone
    // surrogate at the end of one text must not be held back and joined to the start of the next.
    thread_local QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    thread_local QByteArray buffer;
    const qsizetype need = encoder.requiredSpace(s.size());
    if (need > kKeptBuffer) {
        const QByteArray b = s.toUtf8();
        w.String(b.constData(), static_cast<rapidjson::SizeType>(b.size()));
        return;
    }
    if (buffer.size() < need)
        buffer.resize(kKeptBuffer);
    const char* end = encoder.appendToBuffer(buffer.data(), s);
    w.String(buffer.constData(), static_cast<rapidjson::SizeType>(end - buffer.constData()));
}

void writeField(Writer& w, const orm::FieldDef& f, const QVariant& v) {
    switch (f.kind) {
    case orm::FieldKind::Text:
        writeString(w, v.toString());
        break;
    case orm::FieldKind::DateTime:
        writeString(w, orm::dayCountToIso(v.toDouble()));
        break;
    case orm::FieldKind::Float:
        w.Double(v.toDouble());
        break;
    case orm::FieldKind::Boolean:
        w.Bool(v.toBool());
        break;
    default:
        w.Int64(v.toLongLong());
        break;
    }
}

// Writes a parameter by the type the variant holds, not by isNull(): an invalid variant or a
// nullptr becomes JSON null, while a null QString goes out as an empty string. Dates take fixed
// ISO patterns, so the text does not depend on the locale, and a type without a case of its own
// falls back to its text form.
void writeVariant(Writer& w, const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        w.Null();
        break;
    case QMetaType::Bool:
        w.Bool(v.toBool());
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        w.Int64(v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        w.Double(v.toDouble());
        break;
    case QMetaType::QDateTime:
        writeString(w, v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
        break;
    case QMetaType::QDate:
        writeString(w, v.toDate().toString(QStringLiteral("yyyy-MM-dd")));
        break;
    default:
        writeString(w, v.toString());
        break;
    }
}

// The order of the tests decides the type. Whole numbers are tried as 64-bit integers before the
// general number test, so large IDs keep all their digits; 3 becomes a qint64, while 3.0 and whole
// numbers beyond the signed 64-bit range become doubles. An object or array gives an invalid
// variant, the same as null, so callers that must tell them apart check before calling.
QVariant jsonToVariant(const rapidjson::Value& v) {
    if (v.IsNull())
        return QVariant();
    if (v.IsBool())
        return v.GetBool();
    if (v.IsInt64())
        return static_cast<qint64>(v.GetInt64());
    if (v.IsNumber())
        return v.GetDouble();
    if (v.IsString())
        return QString::fromUtf8(v.GetString(), static_cast<int>(v.GetStringLength()));
    return QVariant();
}

QByteArray finishBuffer(const rapidjson::StringBuffer& b) {
    return QByteArray(b.GetString(), static_cast<qsizetype>(b.GetSize()));
}

// Deeper than any form this service reads; a limit keeps a hostile body from exhausting the stack of
// the parser or of the code that walks the document.
constexpr int kMaxDepth = 32;

// The deepest nesting of arrays and objects in the text, counted without parsing it (strings
// skipped); stops counting once past the limit.
int nestingDepth(const QByteArray& json) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            // The character after a backslash is skipped whole, so an escaped quote does not end
            // the string and an escaped backslash does not hide the real closing quote.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // Stopping here returns 33 for a body of any greater depth, which is all the caller
            // needs to refuse it.
            if (deepest > kMaxDepth)
                return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// The nesting check runs before the parser sees the text, so a body that is too deep costs one
// scan and no document. Empty text is an error here, reported as malformed at offset 0; a caller
// for which an empty body is valid has to handle it first.
bool parse(rapidjson::Document& doc, const QByteArray& json, QString* error) {
    if (nestingDepth(json) > kMaxDepth) {
        if (error)
            *error = QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxDepth);
        return false;
    }
    // The iterative mode keeps the parser's state on a heap stack of its own instead of recursing
    // for each level of nesting.
    doc.Parse<rapidjson::kParseIterativeFlag>(json.constData(), static_cast<size_t>(json.size()));
    if (doc.HasParseError()) {
        if (error)
            *error = QStringLiteral("malformed JSON at offset %1").arg(doc.GetErrorOffset());
        return false;
    }
    return true;
}

// Sets the members present in the object on the record and leaves its other fields as they were. A
// member that appears twice is set twice, so the last one wins. An unknown name stops the work
// with false, and the fields set before it stay set, so a record is complete only after a true
// return.
bool fillRecord(const rapidjson::Value& obj, orm::Record& record, QString* error) {
    if (!obj.IsObject()) {
        if (error)
            *error = QStringLiteral("a record must be a JSON object");
        return false;
    }
    const orm::TableDef& def = record.tableDef();
    const std::vector<orm::FieldDef>& fields = def.fields;
    // Records are written with their columns in declaration order: the next one is tried first,
    // by its exact name (plain ASCII, where the bytes are the characters), before a search by name.
    size_t next = 0;
    for (auto it = obj.MemberBegin(); it != obj.MemberEnd(); ++it) {
        const QLatin1StringView raw(it->name.GetString(), static_cast<qsizetype>(it->name.GetStringLength()));
        while (next < fields.size() && !fields[next].hasColumn())
            ++next;
        // The name is compared as Latin-1, so a name with UTF-8 bytes above 0x7F could match the
        // wrong characters. Such names go to the search below, which decodes them properly.
        const orm::FieldDef* f = nullptr;
        if (next < fields.size() && fields[next].name == raw &&
            std::all_of(raw.begin(), raw.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            f = &fields[next];
        } else {
            const QString name =
                QString::fromUtf8(it->name.GetString(), static_cast<int>(it->name.GetStringLength()));
            // ID is not among the table's field definitions but a member of every record, so it is
            // taken here in any letter case. The continue leaves the expected index alone, and the
            // first column after a leading ID still matches at once.
            if (name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0) {
                record.ID = it->value.IsNumber() ? it->value.GetInt64() : 0;
                continue;
            }
            // A field that exists in the model but has no column is refused like an unknown one,
            // since it is never written to the wire either.
            f = def.field(name);
            if (!f || !f->hasColumn()) {
                if (error)
                    *error = QStringLiteral("%1: unknown field %2").arg(def.tableName, name);
                return false;
            }
        }
        // Relies on field() returning a pointer into this same vector, so that the difference is
        // the field's index. Fields out of order only cost a search; the guess resumes behind
        // whichever one was found.
        next = static_cast<size_t>(f - fields.data()) + 1;
        f->set(record, fieldFromWire(*f, jsonToVariant(it->value)));
    }
    return true;
}

// The record form used inside a batch: ID first, then the fields that have a column, in
// declaration order. fillRecord depends on that order for its fast path, though not for
// correctness.
void writeRecord(Writer& w, const orm::Record& record) {
    w.StartObject();
    w.Key("ID");
    w.Int64(record.ID);
    for (const orm::FieldDef& f : record.tableDef().fields) {
        if (!f.hasColumn())
            continue;
        writeString(w, f.name); // as a key
        writeField(w, f, f.get(record));
    }
    w.EndObject();
}

} // namespace

// The single rule for turning a wire value into what a field's setter takes. A null becomes the
// zero value of the kind: an empty text, 0 or false. A date-time may arrive as ISO text or
// directly as a day count, so 1.5 is taken as it is while a string is parsed.
QVariant fieldFromWire(const orm::FieldDef& f, const QVariant& v) {
    switch (f.kind) {
    case orm::FieldKind::Text:
        return v.isNull() ? QString() : v.toString();
    case orm::FieldKind::DateTime:
        if (v.typeId() == QMetaType::QString)
            return orm::isoToDayCount(v.toString());
        return v.toDouble();
    case orm::FieldKind::Float:
        return v.toDouble();
    case orm::FieldKind::Boolean:
        return v.toBool();
    case orm::FieldKind::Integer:
    case orm::FieldKind::Enum:
        return v.toInt();
    default:
        return v.toLongLong();
    }
}

namespace {

// JSON written straight into one buffer, for the forms that are fixed: result tables (the largest
// answers the service gives) and records (the most frequent).
struct JsonBuffer {
    QByteArray buf;
    qsizetype size = 0;
    bool first = true;            // no comma before the first value
    qsizetype growth = 64 * 1024; // the least the buffer grows by

    // Room for n more bytes; the pointer to write them at.
    char* room(qsizetype n) {
        if (size + n > buf.size())
            buf.resize(std::max<qsizetype>(std::max<qsizetype>(buf.size() * 2, growth), size + n));
        return buf.data() + size;
    }
    void put(const char* s, qsizetype n) {
        std::memcpy(room(n), s, size_t(n));
        size += n;
    }
    void separator() {
        if (!first) {
            *room(1) = ',';
            ++size;
        }
        first = false;
    }
    // Takes UTF-8 and writes it quoted. A piece may end in the middle of a multi-byte character
    // without harm, because bytes from 0x80 up are copied singly and unchanged, so the halves meet
    // again in the output. With pieces of 4096 bytes, the spare room asked for at a time is 24,576
    // bytes.
    void string(const char* s, qsizetype n) {
        put("\"", 1);
        // A byte may become six ("\u00XX"): each piece gets room for its worst case and is written in
        // place (pieces keep a long text from asking for six times its size at once).
        constexpr qsizetype kPiece = 4096;
        for (qsizetype from = 0; from < n; from += kPiece)
            escaped(s + from, std::min(kPiece, n - from));
        put("\"", 1);
    }
    void escaped(const char* s, qsizetype n) {
        char* const out = room(n * 6);
        char* p = out;
        qsizetype i = 0;
#ifdef __SSE2__
        // Sixteen bytes at a time while none needs an escape (control bytes, '"', '\\').
        const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), slash = _mm_set1_epi8('\\');
        // The first block holding a byte to escape ends this loop, and the byte loop below
        // finishes the rest of the piece from the same i; the next piece starts with whole blocks
        // again. The 16-byte store cannot overrun, since six bytes were reserved for each input
        // byte.
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            // Unsigned v < 0x20: the saturated difference 0x20 - v is not zero.
            const __m128i bad =
                _mm_or_si128(_mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(space, v), _mm_setzero_si128()),
                                           _mm_set1_epi8(-1)),
                             _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)));
            if (_mm_movemask_epi8(bad) != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
            p += 16;
        }
#endif
        for (; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c != '"' && c != '\\') {
                *p++ = char(c);
                continue;
            }
            *p++ = '\\';
            switch (c) {
            case '"':
            case '\\':
                *p++ = char(c);
                break;
            case '\b':
                *p++ = 'b';
                break;
            case '\f':
                *p++ = 'f';
                break;
            case '\n':
                *p++ = 'n';
                break;
            case '\r':
                *p++ = 'r';
                break;
            case '\t':
                *p++ = 't';
                break;
            default: {
                static const char hex[] = "0123456789ABCDEF";
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = hex[c >> 4];
                *p++ = hex[c & 0xf];
                break;
            }
            }
        }
        size += p - out;
    }
    // The longest value, the smallest 64-bit integer, takes 20 characters with its sign, so 24 are
    // enough and the result of to_chars needs no check.
    void number(qint64 v) {
        char* out = room(24);
        size += std::to_chars(out, out + 24, v).ptr - out;
    }
    void real(double v) {
        if (!std::isfinite(v)) {
            put("null", 4); // JSON has no infinity
            return;
        }
        char b[32];
        // Without a precision, to_chars gives the shortest text that reads back as exactly the
        // same double, and it ignores the locale, so the decimal sign is always a point.
        const auto r = std::to_chars(b, b + sizeof b, v);
        put(b, qsizetype(r.ptr - b));
        // A whole number still reads back as a real number.
        if (std::find_if(b, r.ptr, [](char c) { return c == '.' || c == 'e'; }) == r.ptr)
            put(".0", 2);
    }
    // A text held in UTF-16, in UTF-8.
    void text(QStringView s) {
        // Plain ASCII that needs no escape (names, most values) is copied as it stands.
        char* const out = room(s.size() + 2);
        char* p = out;
        *p++ = '"';
        bool plain = true;
        const char16_t* c = s.utf16();
        const char16_t* const end = c + s.size();
#ifdef __SSE2__
        // Eight characters at a time: each below 0x80, none a control character, '"' or '\\'.
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xff80)), space = _mm_set1_epi16(0x20),
                      quote = _mm_set1_epi16('"'), slash = _mm_set1_epi16('\\');
        for (; end - c >= 8; c += 8, p += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
            // Signed v < 0x20 also takes in every character from 0x8000 on, which is not plain either.
            const __m128i bad = _mm_or_si128(
                _mm_or_si128(_mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128()),
                                           _mm_set1_epi16(-1)),
                             _mm_cmplt_epi16(v, space)),
                _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, slash)));
            // The block is not stored when any of its characters fails. The loop below then looks
            // at them singly and finds the one that makes the text not plain.
            if (_mm_movemask_epi8(bad) != 0)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
        }
#endif
        for (; c != end; ++c) {
            if (*c >= 0x80 || *c < 0x20 || *c == u'"' || *c == u'\\') {
                plain = false;
                break;
            }
            *p++ = static_cast<char>(*c);
        }
        if (plain) {
            *p++ = '"';
            size += p - out;
            return;
        }
        encoded(s);
    }
    // The path for texts that need UTF-8 encoding or an escape: encoded into a scratch buffer of
    // the thread first, then passed to string(), which adds quotes and escapes. The scratch is let
    // go once it has grown past 64 KB, so one huge text does not stay allocated for the life of
    // the thread.
    void encoded(QStringView s) {
        thread_local QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        thread_local QByteArray scratch;
        const qsizetype need = encoder.requiredSpace(s.size());
        if (scratch.size() < need)
            scratch.resize(need);
        const char* end = encoder.appendToBuffer(scratch.data(), s);
        string(scratch.constData(), end - scratch.constData());
        if (scratch.size() > 64 * 1024)
            scratch = QByteArray();
    }
};

} // namespace

// Writes the same shape as writeRecord, without RapidJSON. ID always comes first, so each later
// field can put its comma unconditionally and the separator state of the buffer is not needed.
QByteArray recordToJson(const orm::Record& record) {
    // Written into a buffer the thread keeps (every read by ID answers with one).
    thread_local JsonBuffer out;
    // Only the length is reset; the memory of the thread's previous record is written over. The
    // smaller growth step suits records, which are short compared with result tables.
    out.size = 0;
    out.growth = 4096;
    out.put("{\"ID\":", 6);
    out.number(record.ID);
    for (const orm::FieldDef& f : record.tableDef().fields) {
        if (!f.hasColumn())
            continue;
        out.put(",", 1);
        out.text(f.name);
        out.put(":", 1);
        const QVariant v = f.get(record);
        switch (f.kind) {
        case orm::FieldKind::Text:
            // When the variant really holds a QString it is read in place, which saves a copy for
            // each text field. The type test is what makes the cast valid.
            if (v.typeId() == QMetaType::QString)
                out.text(*static_cast<const QString*>(v.constData()));
            else
                out.text(v.toString());
            break;
        case orm::FieldKind::DateTime:
            out.text(orm::dayCountToIso(v.toDouble()));
            break;
        case orm::FieldKind::Float:
            out.real(v.toDouble());
            break;
        case orm::FieldKind::Boolean:
            if (v.toBool())
                out.put("true", 4);
            else
                out.put("false", 5);
            break;
        default:
            // The usual kinds read straight (a conversion through the meta-type system otherwise).
            if (v.typeId() == QMetaType::Int)
                out.number(*static_cast<const int*>(v.constData()));
            else if (v.typeId() == QMetaType::LongLong)
                out.number(*static_cast<const qlonglong*>(v.constData()));
            else
                out.number(v.toLongLong());
            break;
        }
    }
    out.put("}", 1);
    // The answer is a copy of exactly the bytes written, so the next record on this thread cannot
    // change it. It has to be taken before the buffer is dropped below.
    QByteArray json(out.buf.constData(), out.size);
    if (out.buf.size() > 64 * 1024)
        out.buf = QByteArray();
    return json;
}

// The parsed document lives in memory that belongs to the thread, so a small record needs no heap
// for its values. The boolean result and the partly filled record on failure are those of
// fillRecord.
bool recordFromJson(const QByteArray& json, orm::Record& record, QString* error) {
    // A record fits in a pool the thread keeps (past it, the allocator takes more from the heap).
    alignas(16) thread_local char pool[16 * 1024];
    thread_local bool poolInUse = false;
    // A call made while another on this thread is still reading its document would write over that
    // document's memory, so it uses an ordinary heap document instead.
    if (poolInUse) {
        rapidjson::Document doc;
        return parse(doc, json, error) && fillRecord(doc, record, error);
    }
    poolInUse = true;
    bool ok = false;
    {
        rapidjson::MemoryPoolAllocator<> allocator(pool, sizeof pool);
        rapidjson::Document doc(&allocator);
        ok = parse(doc, json, error) && fillRecord(doc, record, error);
    }
    poolInUse = false;
    return ok;
}

QByteArray paramsToJson(const QVariantList& params) {
    rapidjson::StringBuffer b;
    Writer w(b);
    w.StartArray();
    for (const QVariant& p : params)
        writeVariant(w, p);
    w.EndArray();
    return finishBuffer(b);
}

// nullopt means failure, while an empty or blank body is a valid list of no parameters. Positions
// are kept, nulls included: [1,null,"a"] gives three entries, the middle one an invalid variant.
std::optional<QVariantList> paramsFromJson(const QByteArray& json, QString* error) {
    if (json.trimmed().isEmpty())
        return QVariantList();
    rapidjson::Document doc;
    if (!parse(doc, json, error))
        return std::nullopt;
    if (!doc.IsArray()) {
        if (error)
            *error = QStringLiteral("parameters must be a JSON array");
        return std::nullopt;
    }
    QVariantList out;
    for (const auto& v : doc.GetArray()) {
        // Checked before the conversion because jsonToVariant would turn a nested value into null
        // and the query would run with a parameter the caller never sent.
        if (v.IsObject() || v.IsArray()) {
            if (error)
                *error = QStringLiteral("a parameter must be a plain value");
            return std::nullopt;
        }
        out << jsonToVariant(v);
    }
    return out;
}

QByteArray queryToJson(const QString& sql, const QVariantList& params) {
    rapidjson::StringBuffer b;
    Writer w(b);
    w.StartObject();
    w.Key("sql");
    writeString(w, sql);
    w.Key("params");
    w.StartArray();
    for (const QVariant& p : params)
        writeVariant(w, p);
    w.EndArray();
    w.EndObject();
    return finishBuffer(b);
}

// A missing sql member, or one that is not a string, is not an error here: the text comes out
// empty and the result can still be true, so the caller judges an empty statement. params is
// cleared first, and a missing or null member leaves it empty. Both output pointers must be valid;
// only error may be null.
bool queryFromJson(const QByteArray& json, QString* sql, QVariantList* params, QString* error) {
    rapidjson::Document doc;
    if (!parse(doc, json, error))
        return false;
    if (!doc.IsObject()) {
        if (error)
            *error = QStringLiteral("a query must be a JSON object");
        return false;
    }
    const auto s = doc.FindMember("sql");
    *sql = s != doc.MemberEnd() && s->value.IsString()
               ? QString::fromUtf8(s->value.GetString(), static_cast<qsizetype>(s->value.GetStringLength()))
               : QString();
    params->clear();
    const auto p = doc.FindMember("params");
    if (p == doc.MemberEnd() || p->value.IsNull())
        return true;
    if (!p->value.IsArray()) {
        if (error)
            *error = QStringLiteral("parameters must be a JSON array");
        return false;
    }
    for (const auto& v : p->value.GetArray()) {
        if (v.IsObject() || v.IsArray()) {
            if (error)
                *error = QStringLiteral("a parameter must be a plain value");
            return false;
        }
        *params << jsonToVariant(v);
    }
    return true;
}

// Calls follow the text from left to right: columns() once, then the values of each row between
// beginRow() and endRow(), then finish(). Column names and values share one flat array and one
// comma state, so nothing in the text marks where a row ends; the reader cuts rows by fieldCount,
// and each row must therefore supply one value for every column.
struct TableWriter::Impl : JsonBuffer {
    qint64 rows = 0;
};

TableWriter::TableWriter() : d(std::make_unique<Impl>()) {}
TableWriter::~TableWriter() = default;

void TableWriter::columns(const std::vector<orm::Column>& columns) {
    d->put("{\"fieldCount\":", 14);
    d->number(static_cast<qint64>(columns.size()));
    d->put(",\"values\":[", 11);
    for (const orm::Column& c : columns) {
        d->separator();
        const QByteArray name = c.name.toUtf8();
        d->string(name.constData(), name.size());
    }
}

void TableWriter::beginRow() {}
void TableWriter::null() {
    d->separator();
    d->put("null", 4);
}
void TableWriter::integer(qint64 v) {
    d->separator();
    d->number(v);
}
void TableWriter::real(double v) {
    d->separator();
    d->real(v);
}
// A null pointer is written as an empty text and its size is ignored. A value that is absent goes
// through null() instead.
void TableWriter::text(const char* utf8, int size) {
    d->separator();
    d->string(utf8 ? utf8 : "", utf8 ? qsizetype(size) : 0);
}
void TableWriter::endRow() {
    ++d->rows;
}

// The row count stands at the end because it is known only after the last endRow(). The buffer is
// cut to the bytes written and moved out, so the writer is spent after this call.
QByteArray TableWriter::finish() {
    d->put("],\"rowCount\":", 13);
    d->number(d->rows);
    d->put("}", 1);
    d->buf.truncate(d->size);
    return std::move(d->buf);
}

QByteArray tableToJson(const orm::ResultTable& table) {
    TableWriter w;
    w.columns(table.columns());
    for (int r = 0; r < table.rowCount(); ++r) {
        w.beginRow();
        for (size_t c = 0; c < table.columns().size(); ++c) {
            const QVariant& v = table.value(r, static_cast<int>(c));
            // Null is tested before the kind, because the conversions below would turn a null into
            // an empty text or a 0.
            if (v.isNull()) {
                w.null();
                continue;
            }
            switch (table.columns()[c].kind) {
            case orm::FieldKind::Text: {
                const QByteArray b = v.toString().toUtf8();
                w.text(b.constData(), static_cast<int>(b.size()));
                break;
            }
            case orm::FieldKind::DateTime: {
                const QByteArray b = orm::dayCountToIso(v.toDouble()).toUtf8();
                w.text(b.constData(), static_cast<int>(b.size()));
                break;
            }
            case orm::FieldKind::Float:
                w.real(v.toDouble());
                break;
            default:
                // The remaining kinds are written as whole numbers, so a boolean goes out as 1 or
                // 0 here, unlike the true or false of a record; cellForField accepts both. A
                // string held in such a column is kept as text, since converting it to a number
                // could lose it.
                if (v.typeId() == QMetaType::QString) {
                    const QByteArray b = v.toString().toUtf8();
                    w.text(b.constData(), static_cast<int>(b.size()));
                } else {
                    w.integer(v.toLongLong());
                }
                break;
            }
        }
        w.endRow();
    }
    return w.finish();
}

namespace {

// One value of a result table as read, before it takes the kind of its column. Texts point into
// the parsed buffer.
struct Cell {
    enum Type : quint8 { Null, Bool, Int, Real, Text };
    Type type = Null;
    quint32 length = 0;
    union {
        bool b;
        qint64 i;
        double d;
        const char* s;
    };
};

// Reads {"fieldCount":n,"values":[...],"rowCount":m} as the parser walks it, the values straight
// into a flat list (no document is built).
class TableReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TableReader> {
public:
    std::vector<Cell> cells;
    qint64 fieldCount = -1;
    bool malformed = false; // the text is JSON but not a result table
    bool sawValues = false;

    bool Default() { return scalar(Cell{}); } // a value of a kind no table holds
    bool Null() { return scalar(Cell{}); }
    bool Bool(bool v) {
        Cell c;
        c.type = Cell::Bool;
        c.b = v;
        return scalar(c);
    }
    bool Int(int v) { return integer(v); }
    bool Uint(unsigned v) { return integer(v); }
    bool Int64(int64_t v) { return integer(v); }
    // The parser reports numbers here that do not fit a smaller type. Up to 9223372036854775807
    // they stay exact integers; a larger one becomes a real number, as it also does in
    // jsonToVariant.
    bool Uint64(uint64_t v) {
        if (v <= uint64_t(std::numeric_limits<qint64>::max()))
            return integer(qint64(v));
        return Double(double(v));
    }
    bool Double(double v) {
        Cell c;
        c.type = Cell::Real;
        c.d = v;
        return scalar(c);
    }
    bool String(const char* s, rapidjson::SizeType length, bool) {
        Cell c;
        c.type = Cell::Text;
        c.s = s;
        c.length = length;
        return scalar(c);
    }
    bool StartObject() { return open(true); }
    // Only keys of the root object are remembered, so a values or fieldCount member inside some
    // nested object has no effect. The view points into the parsed buffer and needs no copy.
    bool Key(const char* s, rapidjson::SizeType length, bool) {
        if (depth_ == 1)
            key_ = QByteArrayView(s, length);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() {
        if (depth_ == 1 && key_ == "values") {
            // A second values array would append its cells behind the first and shift the rows, so
            // it makes the table malformed.
            if (sawValues)
                return fail();
            sawValues = inValues_ = true;
        }
        return open(false);
    }
    // Arrays inside values are refused when they open, so the array that ends at depth 2 while
    // inValues_ is set can only be values itself.
    bool EndArray(rapidjson::SizeType) {
        if (inValues_ && depth_ == 2)
            inValues_ = false;
        return close();
    }

private:
    // A field count outside the range of int becomes -1, which tableFromJson refuses together with
    // a missing count. Columns are addressed by int elsewhere, so a larger width could not be
    // used.
    bool integer(qint64 v) {
        if (depth_ == 1 && key_ == "fieldCount") {
            fieldCount =
                v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max() ? v : -1;
            return true;
        }
        Cell c;
        c.type = Cell::Int;
        c.i = v;
        return scalar(c);
    }
    bool scalar(const Cell& c) {
        if (depth_ == 0)
            return fail(); // not an object
        if (inValues_ && depth_ == 2)
            cells.push_back(c);
        else if (depth_ == 1 && key_ == "fieldCount")
            fieldCount = -1; // present but not an integer
        return true;
    }
    // Two different refusals: a wrong shape goes through fail() and sets malformed, while passing
    // the depth limit only returns false. tableFromJson relies on that difference to choose its
    // error text.
    bool open(bool object) {
        if ((depth_ == 0 && !object) || (inValues_ && depth_ >= 2))
            return fail(); // the root is an object; values are plain
        return ++depth_ <= kMaxDepth;
    }
    bool close() {
        --depth_;
        return true;
    }
    bool fail() {
        malformed = true;
        return false;
    }

    int depth_ = 0;
    bool inValues_ = false;
    QByteArrayView key_;
};

QVariant cellToVariant(const Cell& c) {
    switch (c.type) {
    case Cell::Bool:
        return c.b;
    case Cell::Int:
        return c.i;
    case Cell::Real:
        return c.d;
    case Cell::Text:
        return QString::fromUtf8(c.s, qsizetype(c.length));
    default:
        return QVariant();
    }
}

// ISO date-times are plain ASCII: widened on the stack instead of into a new string.
double isoCellToDayCount(const Cell& c) {
    char16_t wide[32];
    if (c.length > std::size(wide))
        return orm::isoToDayCount(QString::fromUtf8(c.s, qsizetype(c.length)));
    for (quint32 k = 0; k < c.length; ++k) {
        if (static_cast<unsigned char>(c.s[k]) >= 0x80)
            return orm::isoToDayCount(QString::fromUtf8(c.s, qsizetype(c.length)));
        wide[k] = char16_t(c.s[k]);
    }
    return orm::isoToDayCount(QStringView(wide, qsizetype(c.length)));
}

// The value of a field's column: as fieldFromWire, the usual wire types converted directly.
QVariant cellForField(const orm::FieldDef& f, const Cell& c) {
    switch (f.kind) {
    case orm::FieldKind::Text:
        if (c.type == Cell::Text)
            return QString::fromUtf8(c.s, qsizetype(c.length));
        if (c.type == Cell::Null)
            return QString();
        break;
    case orm::FieldKind::DateTime:
        if (c.type == Cell::Text)
            return isoCellToDayCount(c);
        break;
    case orm::FieldKind::Float:
        if (c.type == Cell::Real)
            return c.d;
        break;
    case orm::FieldKind::Boolean:
        if (c.type == Cell::Bool)
            return c.b;
        if (c.type == Cell::Int)
            return c.i != 0;
        break;
    case orm::FieldKind::Integer:
    case orm::FieldKind::Enum:
        if (c.type == Cell::Int)
            return int(c.i);
        break;
    default:
        if (c.type == Cell::Int)
            return c.i;
        break;
    }
    return fieldFromWire(f, cellToVariant(c));
}

} // namespace

// The text is taken by value because parsing in place writes decoded strings over it; data()
// detaches from any shared copy, so the caller's array stays intact. Every text is copied into a
// QString on the way into the result, so nothing refers to the buffer after the return. A null
// table is allowed: columns then get their kind from the values.
std::unique_ptr<orm::ResultTable> tableFromJson(QByteArray json, const orm::TableDef* table, QString* error) {
    auto bad = [&](const char* what) -> std::unique_ptr<orm::ResultTable> {
        if (error)
            *error = QString::fromLatin1(what);
        return nullptr;
    };
    // Parsed in place: the texts of the cells stay in the buffer. The handler refuses nesting past
    // kMaxDepth before the parser goes deeper, so the recursive parser's stack stays bounded.
    TableReader reader;
    rapidjson::Reader parser;
    rapidjson::InsituStringStream stream(json.data());
    const rapidjson::ParseResult parsed = parser.Parse<rapidjson::kParseInsituFlag>(stream, reader);
    // Has to come before the parser's own result: fail() also stops the parser with a termination
    // error, which would otherwise be reported as nesting that is too deep.
    if (reader.malformed)
        return bad("malformed result table");
    if (!parsed) {
        if (parsed.Code() == rapidjson::kParseErrorTermination) {
            if (error)
                *error = QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxDepth);
            return nullptr;
        }
        if (error)
            *error = QStringLiteral("malformed JSON at offset %1").arg(parsed.Offset());
        return nullptr;
    }
    const std::vector<Cell>& cells = reader.cells;
    const qint64 n = reader.fieldCount;
    // The first n cells are the column names and the rest must divide into full rows. With a
    // fieldCount of 2, six cells are two names and two rows, while five are refused. The zero test
    // also protects the division. The number of rows comes from this count, not from rowCount in
    // the text.
    if (!reader.sawValues || n <= 0 || qint64(cells.size()) < n || (qint64(cells.size()) - n) % n != 0)
        return bad("malformed result table");
    const size_t width = size_t(n);
    std::vector<orm::Column> cols;
    std::vector<const orm::FieldDef*> fields;
    for (size_t c = 0; c < width; ++c) {
        if (cells[c].type != Cell::Text)
            return bad("malformed result table");
        orm::Column col;
        col.name = QString::fromUtf8(cells[c].s, qsizetype(cells[c].length));
        const orm::FieldDef* f = nullptr;
        // ID is recognized without a table too. It leaves f null, so its cells are taken as they
        // were read.
        if (col.name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0) {
            col.kind = orm::FieldKind::Id;
            col.dataSetType = orm::DataSetType::Integer;
        } else if (table && (f = table->field(col.name)) && f->hasColumn()) {
            col.kind = f->kind;
            col.dataSetType = f->meta.present ? f->meta.type : orm::DataSetType::Unknown;
            col.size = f->meta.size;
            col.enumNames = f->enumNames;
        } else {
            // The assignment in the condition above may have found a field that has no column.
            // Clearing it keeps the row loop from converting cells by the kind of that field.
            f = nullptr;
            col.kind = orm::FieldKind::Text;
            col.dataSetType = orm::DataSetType::String;
            // The first value that is not null decides.
            for (size_t i = width + c; i < cells.size(); i += width) {
                if (cells[i].type == Cell::Null)
                    continue;
                if (cells[i].type == Cell::Int) {
                    col.kind = orm::FieldKind::Id;
                    col.dataSetType = orm::DataSetType::Integer;
                } else if (cells[i].type == Cell::Real) {
                    col.kind = orm::FieldKind::Float;
                    col.dataSetType = orm::DataSetType::Float;
                }
                break;
            }
        }
        cols.push_back(col);
        fields.push_back(f);
    }
    auto result = std::make_unique<orm::ResultTable>(std::move(cols));
    const size_t rows = (cells.size() - width) / width;
    result->reserve(rows);
    for (size_t r = 0; r < rows; ++r) {
        orm::ResultTable::Row& row = result->appendRow();
        // Row r starts one width further on, because the names fill the first: with a width of 2,
        // row 0 begins at cell 2 and row 1 at cell 4.
        const Cell* values = cells.data() + width * (r + 1);
        for (size_t c = 0; c < width; ++c)
            row[c] = fields[c] ? cellForField(*fields[c], values[c]) : cellToVariant(values[c]);
    }
    return result;
}

// The operations are written in the order of the batch, which carries meaning: idsOf refers to
// another operation by its index in this array. A delete needs only its table and ID; the other
// kinds carry a whole record, and an update limited to some columns names them in fields.
QByteArray batchToJson(const orm::Batch& batch) {
    rapidjson::StringBuffer b;
    Writer w(b);
    w.StartObject();
    w.Key("ops");
    w.StartArray();
    for (const orm::Batch::Op& op : batch.ops()) {
        w.StartObject();
        w.Key("op");
        w.String(op.kind == orm::Batch::Kind::Add      ? "add"
                 : op.kind == orm::Batch::Kind::Update ? "update"
                                                       : "delete");
        w.Key("table");
        writeString(w, op.table->tableName);
        if (op.kind == orm::Batch::Kind::Delete) {
            w.Key("id");
            w.Int64(op.id);
        } else {
            w.Key("forceId");
            w.Bool(op.forceId);
            w.Key("record");
            writeRecord(w, *orm::Batch::materialize(op));
            if (!op.idsOf.empty()) {
                w.Key("idsOf");
                w.StartArray();
                for (const auto& [field, at] : op.idsOf) {
                    w.StartObject();
                    w.Key("field");
                    writeString(w, field);
                    w.Key("op");
                    w.Uint64(at);
                    w.EndObject();
                }
                w.EndArray();
            }
            if (!op.fields.isEmpty()) {
                w.Key("fields");
                w.StartArray();
                for (const QString& f : op.fields)
                    writeString(w, f);
                w.EndArray();
            }
        }
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return finishBuffer(b);
}

// Operations are added to batch as they are read, so a false return can leave the earlier ones in
// it; only after true does it hold the whole request. Table and field names are looked up in the
// model, and one it does not know ends the reading.
bool batchFromJson(const QByteArray& json, const orm::Model& model, orm::Batch& batch, QString* error) {
    rapidjson::Document doc;
    if (!parse(doc, json, error))
        return false;
    auto bad = [&](const QString& what) {
        if (error)
            *error = what;
        return false;
    };
    // The order of the tests matters: RapidJSON's operator[] asserts when the member is missing,
    // so HasMember has to come first. The same pattern repeats for each member read below.
    if (!doc.IsObject() || !doc.HasMember("ops") || !doc["ops"].IsArray())
        return bad(QStringLiteral("malformed batch"));
    for (const auto& op : doc["ops"].GetArray()) {
        if (!op.IsObject() || !op.HasMember("op") || !op["op"].IsString() || !op.HasMember("table") ||
            !op["table"].IsString())
            return bad(QStringLiteral("malformed batch operation"));
        const QString tableName = QString::fromUtf8(op["table"].GetString());
        const orm::TableDef* table = model.table(tableName);
        if (!table)
            return bad(QStringLiteral("unknown table %1").arg(tableName));
        const QByteArray kind(op["op"].GetString());
        if (kind == "delete") {
            if (!op.HasMember("id") || !op["id"].IsInt64())
                return bad(QStringLiteral("malformed batch operation"));
            batch.remove(*table, op["id"].GetInt64());
            continue;
        }
        if ((kind != "add" && kind != "update") || !op.HasMember("record"))
            return bad(QStringLiteral("malformed batch operation"));
        std::unique_ptr<orm::Record> rec(table->create());
        if (!fillRecord(op["record"], *rec, error))
            return false;
        if (kind == "add") {
            // forceId counts only when it is present and a true boolean; a missing member or
            // another type means false and is not an error.
            batch.add(*rec, op.HasMember("forceId") && op["forceId"].IsBool() && op["forceId"].GetBool());
            if (op.HasMember("idsOf")) {
                if (!op["idsOf"].IsArray())
                    return bad(QStringLiteral("malformed batch operation"));
                for (const auto& r : op["idsOf"].GetArray()) {
                    if (!r.IsObject() || !r.HasMember("field") || !r["field"].IsString() ||
                        !r.HasMember("op") || !r["op"].IsUint64() ||
                        !table->field(QString::fromUtf8(r["field"].GetString())))
                        return bad(QStringLiteral("malformed batch operation"));
                    // The call names the field and the operation that supplies the ID, but not the
                    // record to be filled, so it has to follow the add of that record before
                    // another operation is added.
                    batch.setIdOf(QString::fromUtf8(r["field"].GetString()), size_t(r["op"].GetUint64()));
                }
            }
            continue;
        }
        QStringList fields;
        if (op.HasMember("fields")) {
            if (!op["fields"].IsArray())
                return bad(QStringLiteral("malformed batch operation"));
            for (const auto& f : op["fields"].GetArray()) {
                if (!f.IsString() || !table->field(QString::fromUtf8(f.GetString())))
                    return bad(QStringLiteral("unknown field in batch operation"));
                fields << QString::fromUtf8(f.GetString());
            }
            // An explicit empty list is refused because an empty list means every column further
            // down: accepting it would turn an update of no fields into an update of all of them.
            // Leaving the member out is the way to ask for a full update.
            if (fields.isEmpty())
                return bad(QStringLiteral("malformed batch operation"));
        }
        if (fields.isEmpty())
            batch.update(*rec);
        else
            batch.update(*rec, fields);
    }
    return true;
}

} // namespace rest
