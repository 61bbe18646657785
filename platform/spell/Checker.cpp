/*
 * Finds the words of a text and decides which to mark. words() cuts the text into spans, checks()
 * drops those that the options or the minimum length leave out, and marked() asks lookUp() about
 * the rest and then, when repeated words are wanted, isRepeated(). lookUp() accepts a word from
 * the ignored words, the user's words or the dictionary, in that order, and caches the answer.
 * Setters that can change a mark end in invalidate(). lookUp() needs a dictionary, so the public
 * methods that reach it test for one first.
 */
#include "platform/spell/Checker.h"

#include <QLocale>

namespace spell {

namespace {

constexpr qsizetype kCacheLimit = 200000;

// Marks count too, so an accent stored as a separate combining character does not split its word.
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c.isMark();
}

bool isJoiner(QChar c) {
    return c == QLatin1Char('\'') || c == QChar(0x2019) || c == QLatin1Char('-');
}

// The locale is fixed so that stored and queried words are lowered alike whatever the system's
// language.
QString lower(const QString& word) {
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale.toLower(word);
}

// The blank-delimited chunk around a word.
QStringView chunkAround(const QString& text, const WordSpan& span) {
    qsizetype begin = span.start;
    while (begin > 0 && !text.at(begin - 1).isSpace())
        --begin;
    qsizetype end = span.start + span.length;
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    // A view into text, not a copy, so it must not outlive the caller's string. For "(casa)," and
    // the span of "casa" it covers all seven characters.
    return QStringView(text).mid(begin, end - begin);
}

bool isEmail(QStringView chunk) {
    return chunk.contains(QLatin1Char('@'));
}

bool isUrl(QStringView chunk) {
    return chunk.contains(QLatin1String("://")) ||
           chunk.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
}

} // namespace

Checker::Checker(QObject* parent) : QObject(parent) {}

void Checker::setDictionary(std::shared_ptr<const Dictionary> dictionary) {
    dictionary_ = std::move(dictionary);
    invalidate();
}

void Checker::setUserWords(const QStringList& words) {
    userWords_.clear();
    for (const QString& w : words)
        userWords_.insert(lower(w));
    invalidate();
}

void Checker::addUserWord(const QString& word) {
    userWords_.insert(lower(word));
    invalidate();
}

bool Checker::isUserWord(const QString& word) const {
    return userWords_.contains(lower(word));
}

// Kept as typed: ignoring "Casa" does not ignore "casa", unlike the user's words, which are stored
// lowered.
void Checker::ignoreAll(const QString& word) {
    ignored_.insert(word);
    invalidate();
}

void Checker::unignore(const QString& word) {
    if (ignored_.remove(word))
        invalidate();
}

void Checker::setOptions(const Options& options) {
    if (options == options_)
        return;
    options_ = options;
    invalidate();
}

void Checker::setLanguage(const QString& language) {
    language_ = language;
}

void Checker::setMinimumLength(int length) {
    minimumLength_ = length;
    invalidate();
}

// The cache is emptied before the signal, so a slot that checks again at once cannot get an old
// answer.
void Checker::invalidate() {
    cache_.clear();
    Q_EMIT changed();
}

QList<WordSpan> Checker::words(const QString& text, int from) {
    QList<WordSpan> list;
    const qsizetype n = text.size();
    // A negative `from` counts as 0 and one past the end gives an empty list.
    qsizetype i = qBound(0, from, int(n));
    // Starting inside a word: that word is not one of those at or after `from`.
    while (i > 0 && i < n && isWordChar(text.at(i - 1)) && isWordChar(text.at(i)))
        ++i;
    while (i < n) {
        if (!isWordChar(text.at(i))) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n) {
            // A joiner needs a letter on both sides: "guarda-chuva" is one span of 12, while
            // "10-20" gives two spans, {0,2} and {3,2}.
            if (isWordChar(text.at(i))) {
                ++i;
            } else if (isJoiner(text.at(i)) && i + 1 < n && text.at(i - 1).isLetter() &&
                       text.at(i + 1).isLetter()) {
                ++i;
            } else {
                break;
            }
        }
        list << WordSpan{int(start), int(i - start)};
    }
    return list;
}

bool Checker::checks(const QString& text, const WordSpan& span) const {
    if (span.length < minimumLength_)
        return false;
    bool digit = false, upper = false, lowerCase = false, upperAfterFirst = false;
    for (qsizetype i = span.start; i < span.start + span.length; ++i) {
        const QChar c = text.at(i);
        digit = digit || c.isDigit();
        if (c.isUpper()) {
            upper = true;
            upperAfterFirst = upperAfterFirst || i > span.start;
        } else if (c.isLower()) {
            lowerCase = true;
        }
    }
    if (options_.ignoreNumbers && digit)
        return false;
    if (options_.ignoreUppercase && upper && !lowerCase)
        return false;
    // "iPhone" is mixed case because of its "P"; "Brasil" is not, as its only capital comes first.
    if (options_.ignoreMixedCase && upperAfterFirst && lowerCase)
        return false;
    const QStringView chunk = chunkAround(text, span);
    if (options_.ignoreEmails && isEmail(chunk))
        return false;
    return !(options_.ignoreUrls && isUrl(chunk));
}

bool Checker::isRepeated(const QString& text, const WordSpan& span) const {
    qsizetype i = span.start;
    while (i > 0 && (text.at(i - 1) == QLatin1Char(' ') || text.at(i - 1) == QLatin1Char('\t')))
        --i;
    // Either no blank stands before the span, or the blanks reach back to the start of the text.
    if (i == span.start || i == 0)
        return false;
    if (!isWordChar(text.at(i - 1)))
        return false;
    // The word that ends where the blanks begin.
    qsizetype b = i;
    while (b > 0 && (isWordChar(text.at(b - 1)) || (isJoiner(text.at(b - 1)) && b >= 2 &&
                                                    text.at(b - 2).isLetter() && text.at(b).isLetter())))
        --b;
    // In "de de" the second span starts at 3, i stops at 2 and b at 0, so "de" is compared with
    // "de".
    return lower(text.mid(b, i - b)) == lower(text.mid(span.start, span.length));
}

bool Checker::marked(const QString& text, const WordSpan& span) const {
    if (!checks(text, span))
        return false;
    if (!lookUp(text.mid(span.start, span.length)))
        return true;
    return !options_.ignoreRepeated && isRepeated(text, span);
}

// Callers must have made sure that dictionary_ is set. The cache key keeps its case because
// ignored words match by case.
bool Checker::lookUp(const QString& word) const {
    auto it = cache_.constFind(word);
    if (it != cache_.constEnd())
        return *it;
    const bool right =
        ignored_.contains(word) || userWords_.contains(lower(word)) || dictionary_->check(word);
    // Bounds the memory by dropping everything; the only cost is looking words up again.
    if (cache_.size() >= kCacheLimit)
        cache_.clear();
    cache_.insert(word, right);
    return right;
}

bool Checker::isCorrect(const QString& word) const {
    const QList<WordSpan> spans = words(word);
    if (spans.size() != 1 || spans.first().length != word.size())
        return true; // not one word
    if (!dictionary_ || !checks(word, spans.first()))
        return true;
    return lookUp(word);
}

QList<WordSpan> Checker::misspelt(const QString& text) const {
    QList<WordSpan> list;
    if (!dictionary_)
        return list;
    for (const WordSpan& span : words(text))
        if (marked(text, span))
            list << span;
    return list;
}

WordSpan Checker::nextMisspelt(const QString& text, int from) const {
    if (!dictionary_)
        return {};
    // The whole text goes to marked(), so a repeat is still found when the word before it lies
    // ahead of `from`.
    for (const WordSpan& span : words(text, from)) {
        if (marked(text, span))
            return span;
    }
    return {};
}

QStringList Checker::suggest(const QString& word) const {
    return dictionary_ ? dictionary_->suggest(word) : QStringList();
}

} // namespace spell
