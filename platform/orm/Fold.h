#pragma once
// Text folded for searches that ignore case and accents, as people expect of names ("joao"
// finds "João"): letters decomposed (NFD), their combining marks dropped, then case-folded.
// The same folding exists as the SQL function fold(text) on every connection the engine opens,
// so that a value folded here matches a column folded there, and an index on fold(column) can
// answer a search by the start of the text.
#include <QString>

struct sqlite3;

namespace orm {

QString foldText(const QString& text);

// Registers fold(text) on a connection (deterministic, innocuous: usable in indexes and in SQL
// from outside). Connections opened by hand on a database with such an index need it to write.
bool registerFold(sqlite3* db);

// The LIKE pattern that finds the folded text anywhere (anywhere = true) or at the start of a
// folded column ("fold(col) LIKE ?"); '%' and '_' in the text stay wildcards, as in a plain LIKE.
QString foldedLikePattern(const QString& text, bool anywhere);

// The half-open range [low, high) of folded texts that start with the folded prefix: lets
// "fold(col) >= ? AND fold(col) < ?" use an index on fold(col). high is empty when the prefix is
// empty (every text).
struct FoldedRange {
    QString low, high;
};
FoldedRange foldedPrefixRange(const QString& prefix);

} // namespace orm
