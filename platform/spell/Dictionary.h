#pragma once
// One Hunspell dictionary (an .aff and a .dic file of the same base name), read-only once open.
// Every call may come from any thread: Hunspell keeps working buffers inside, so the calls are
// serialised by a lock of the dictionary.
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class Hunspell;

namespace spell {

class Dictionary {
public:
    ~Dictionary();
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    // Opens base + ".aff" and base + ".dic". Null when either file is missing or unreadable
    // (the reason in *error when given).
    static std::unique_ptr<Dictionary> open(const QString& base, QString* error = nullptr);

    // True when the word (one word, no blanks) is spelt correctly. A word the dictionary's
    // encoding cannot hold is unknown.
    bool check(const QString& word) const;
    // Up to `limit` suggestions for a misspelt word, best first.
    QStringList suggest(const QString& word, int limit = 8) const;
    // The dictionary's character encoding as its .aff file names it ("UTF-8", "ISO8859-1" ...).
    QString encoding() const;

private:
    Dictionary() = default;
    bool encode(const QString& word, std::string* out) const;
    QString decode(const std::string& text) const;

    mutable std::mutex mutex_;
    std::unique_ptr<Hunspell> hunspell_;
    bool utf8_ = true;
};

} // namespace spell
