/*
 * Wraps one Hunspell dictionary behind QString calls. open() builds it and notes whether it uses
 * UTF-8; check() and suggest() then encode the word, call Hunspell under the lock and, for
 * suggestions, decode the results. The flag is not written again after open(), so encoding and
 * decoding need no lock.
 */
#include "platform/spell/Dictionary.h"

#include <QFile>
#include <QFileInfo>

#include <hunspell.hxx>

namespace spell {

// Defined here because the header only declares Hunspell, and unique_ptr needs the full type to
// delete it.
Dictionary::~Dictionary() = default;

std::unique_ptr<Dictionary> Dictionary::open(const QString& base, QString* error) {
    const QString aff = base + QStringLiteral(".aff");
    const QString dic = base + QStringLiteral(".dic");
    // Tested beforehand because Hunspell's constructor does not report a file it cannot open.
    for (const QString& file : {aff, dic}) {
        const QFileInfo info(file);
        if (!info.isFile() || !info.isReadable()) {
            if (error)
                *error = QStringLiteral("dictionary file not found: %1").arg(file);
            return nullptr;
        }
    }
    std::unique_ptr<Dictionary> d(new Dictionary);
    d->hunspell_ =
        std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
    // Upper case without hyphens, so "utf-8" and "UTF8" compare equal.
    QString encoding = QString::fromStdString(d->hunspell_->get_dict_encoding()).toUpper();
    d->utf8_ = encoding.remove(QLatin1Char('-')) == QLatin1String("UTF8");
    return d;
}

QString Dictionary::encoding() const {
    std::scoped_lock lock(mutex_);
    return QString::fromStdString(hunspell_->get_dict_encoding());
}

// On false *out is left as it was; a word with a character above 0xff is refused rather than
// altered.
bool Dictionary::encode(const QString& word, std::string* out) const {
    if (utf8_) {
        *out = word.toStdString();
        return true;
    }
    // The 8-bit dictionaries this system meets are Latin-1.
    for (const QChar c : word)
        if (c.unicode() > 0xff)
            return false;
    *out = word.toLatin1().toStdString();
    return true;
}

QString Dictionary::decode(const std::string& text) const {
    return utf8_ ? QString::fromStdString(text) : QString::fromLatin1(text.data(), qsizetype(text.size()));
}

bool Dictionary::check(const QString& word) const {
    std::string w;
    if (word.isEmpty() || !encode(word, &w))
        return false;
    std::scoped_lock lock(mutex_);
    return hunspell_->spell(w);
}

QStringList Dictionary::suggest(const QString& word, int limit) const {
    std::string w;
    if (word.isEmpty() || !encode(word, &w))
        return {};
    std::vector<std::string> found;
    {
        // Held only for the Hunspell call; decoding works on our own copy.
        std::scoped_lock lock(mutex_);
        found = hunspell_->suggest(w);
    }
    QStringList list;
    for (const std::string& s : found) {
        if (int(list.size()) >= limit)
            break;
        list << decode(s);
    }
    return list;
}

} // namespace spell
