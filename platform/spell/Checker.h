#pragma once
// What the editors and the spelling dialog ask: is this word right, where are the misspelt words
// of a text, what could a word be instead. Over one Dictionary (set once it has loaded: before
// that nothing is marked) plus the user's words and the words ignored for the session.
//
// Words: runs of letters and digits, joined by an apostrophe or a hyphen between two letters.
// Not checked: words shorter than minimumLength(), and what the Options leave out (by default
// words with a digit and words inside an e-mail address or a web address). The user's words match
// without regard to case. With ignoreRepeated off, a checked word that repeats the word before it
// (only blanks between, any case) is marked as well, as a repeated word.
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

// What the checker leaves out. The defaults check upper-case and mixed-case words and do not
// mark repeated words.
struct Options {
    bool ignoreUppercase = false; // every letter upper case: "ABNT"
    bool ignoreMixedCase = false; // an upper-case letter after the first: "iPhone", "DeStA"
    bool ignoreNumbers = true;    // a digit inside: "abc123"
    bool ignoreRepeated = true;   // "de de"
    bool ignoreEmails = true;
    bool ignoreUrls = true;
    bool operator==(const Options&) const = default;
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
    // Takes a word back from the session's ignored words.
    void unignore(const QString& word);

    void setOptions(const Options& options);
    const Options& options() const { return options_; }
    // The language of the dictionary in use ("pt_BR"), as the owner says; only shown.
    void setLanguage(const QString& language);
    QString language() const { return language_; }

    void setMinimumLength(int length);
    int minimumLength() const { return minimumLength_; }

    // True for a right word and for one that is not checked (see above).
    bool isCorrect(const QString& word) const;
    // The words of the text, checked or not (the rules above decide which are checked).
    static QList<WordSpan> words(const QString& text, int from = 0);
    // The span repeats the checked word just before it (see ignoreRepeated).
    bool isRepeated(const QString& text, const WordSpan& span) const;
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
    bool marked(const QString& text, const WordSpan& span) const;
    void invalidate();

    std::shared_ptr<const Dictionary> dictionary_;
    QSet<QString> userWords_; // lower case
    QSet<QString> ignored_;   // as typed
    int minimumLength_ = 3;
    Options options_;
    QString language_;
    mutable QHash<QString, bool> cache_;
};

} // namespace spell
