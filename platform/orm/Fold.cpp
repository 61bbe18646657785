/*
 * Folds text for C++ callers and for SQL, and builds search bounds from the result. The SQL
 * function lowercases ASCII itself and passes the rest to foldText, so both paths must keep giving
 * equal results. An index on fold(column) stores folded values, so changing the folding means
 * rebuilding it.
 */
#include "platform/orm/Fold.h"

#include <sqlite3.h>

namespace orm {

QString foldText(const QString& text) {
    // Plain ASCII (most names and addresses): lowercase in place.
    bool ascii = true;
    for (const QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return text.toLower();
    // A precomposed "ã" counts as one letter; only decomposition splits off the mark that the loop
    // drops.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category cat = c.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining ||
            cat == QChar::Mark_Enclosing)
            continue;
        out += c;
    }
    return out.toCaseFolded();
}

namespace {

void foldSql(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // NULL stays NULL, so a comparison with it matches no row.
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The text call comes first because it may convert the value, and the byte count must describe
    // the converted UTF-8.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    bool ascii = true;
    for (int i = 0; i < size && ascii; ++i)
        ascii = static_cast<unsigned char>(bytes[i]) < 0x80;
    if (ascii) {
        // The common case without a QString: lowercase the bytes.
        QByteArray lower(bytes, size);
        for (char& ch : lower)
            if (ch >= 'A' && ch <= 'Z')
                ch = char(ch - 'A' + 'a');
        // SQLITE_TRANSIENT makes SQLite copy the bytes before the local buffer goes away.
        sqlite3_result_text(ctx, lower.constData(), int(lower.size()), SQLITE_TRANSIENT);
        return;
    }
    const QByteArray folded = foldText(QString::fromUtf8(bytes, size)).toUtf8();
    sqlite3_result_text(ctx, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

} // namespace

bool registerFold(sqlite3* db) {
    return sqlite3_create_function_v2(db, "fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                      nullptr, &foldSql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// "Joã" gives "joa%", or "%joa%" with anywhere.
QString foldedLikePattern(const QString& text, bool anywhere) {
    return (anywhere ? QStringLiteral("%") : QString()) + foldText(text) + QStringLiteral("%");
}

FoldedRange foldedPrefixRange(const QString& prefix) {
    FoldedRange r;
    r.low = foldText(prefix);
    // A prefix made only of combining marks also ends here.
    if (r.low.isEmpty())
        return r;
    // The prefix with its last character raised by one: every continuation sorts below it (the
    // engine compares UTF-8 bytes, which keeps the order of the characters).
    r.high = r.low;
    // "joao" gives the range "joao" to "joap". Adding one to 0xFFFF would wrap to zero, and to
    // 0xDBFF or 0xDFFF would leave that surrogate range, so these get a character appended.
    const char16_t last = r.high.back().unicode();
    if (last == 0xFFFF || last == 0xDBFF || last == 0xDFFF)
        r.high += QChar(0xFFFF);
    else
        r.high.back() = QChar(char16_t(last + 1));
    return r;
}

} // namespace orm
