#pragma once
// What the editors and the spelling dialog ask: is this word right, where are the misspelt words
// of a text, what could a word be instead. Over one Dictionary (set once it has loaded: before
// that nothing is marked) plus the user's words and the words ignored for the session.
//
// Words: runs of letters and digits, joined by an apostrophe or a hyphen between two letters.
// Not checked: words shorter than minimumLength(), words with a digit, and words inside an
// e-mail address or a web address. The user's words match without regard to case.
//
// Used from one thread (the GUI's); the answers are cached until the dictionary or the word lists
// change, so checking a text again costs little.
#include "platform/spell/Dictionary.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

namespace spell {

struct WordSpan {
    int start = 0;
    int length = 0;
    bool operator==(const WordSpan&) const = default;
};

class Checker : public QObject {
    Q_OBJECT
public:
    explicit Checker(QObject* parent = nullptr);

    void setDictionary(std::shared_ptr<const Dictionary> dictionary);
    bool hasDictionary() const { return bool(dictionary_); }

    void setUserWords(const QStringList& words);
    void addUserWord(const QString& word);
    bool isUserWord(const QString& word) const;
    void ignoreAll(const QString& word);

    void setMinimumLength(int length);
    int minimumLength() const { return minimumLength_; }

    // True for a right word and for one that is not checked (see above).
    bool isCorrect(const QString& word) const;
    // The words of the text, checked or not (the rules above decide which are checked).
    static QList<WordSpan> words(const QString& text, int from = 0);
    // The misspelt words of the text, in order.
    QList<WordSpan> misspelt(const QString& text) const;
    // The first misspelt word at or after `from`; length 0 when there is none.
    WordSpan nextMisspelt(const QString& text, int from) const;
    QStringList suggest(const QString& word) const;

Q_SIGNALS:
    // The dictionary or a word list changed: marks shown before may be wrong now.
    void changed();

private:
    bool checks(const QString& text, const WordSpan& span) const;
    bool lookUp(const QString& word) const;
    void invalidate();

    std::shared_ptr<const Dictionary> dictionary_;
    QSet<QString> userWords_; // lower case
    QSet<QString> ignored_;   // as typed
    int minimumLength_ = 3;
    mutable QHash<QString, bool> cache_;
};

} // namespace spell
