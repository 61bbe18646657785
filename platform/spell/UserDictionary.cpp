/*
 * Converts between a list of words and the dictionary file. Writing drops the words that cannot be
 * entries, escapes the rest and puts their count first; reading skips the count and undoes the
 * escaping, so the two must change together.
 */
#include "platform/spell/UserDictionary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace spell {

bool isStorableWord(const QString& word) {
    if (word.trimmed().isEmpty())
        return false;
    // Catches blanks inside the word too: "casa nova" is refused, "guarda-chuva" passes.
    for (const QChar c : word) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            return false;
    }
    return true;
}

QString escapeWord(const QString& word) {
    QString line = word;
    // "km/h" is written as "km\/h"; unescapeWord turns it back.
    line.replace(QLatin1Char('/'), QStringLiteral("\\/"));
    return line;
}

QString unescapeWord(const QString& line) {
    QString word = line;
    word.replace(QStringLiteral("\\/"), QStringLiteral("/"));
    return word;
}

int writeUserDictionary(const QString& path, const QStringList& words, QString* error) {
    QStringList lines;
    for (const QString& w : words)
        if (isStorableWord(w))
            lines << escapeWord(w);
    // QSaveFile does not create folders. A failure here shows up as a failed open below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return -1;
    }
    QByteArray bytes = QByteArray::number(lines.size()) + '\n';
    for (const QString& l : lines)
        bytes += l.toUtf8() + '\n';
    file.write(bytes);
    // Also fails when the write above failed, so that call needs no check of its own; the old file
    // then stays as it was.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return -1;
    }
    return int(lines.size());
}

QStringList readUserDictionary(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList words;
    bool first = true;
    while (!file.atEnd()) {
        QByteArray raw = file.readLine();
        // A byte order mark left in place would make toInt fail, and the count would be read as a
        // word.
        if (first && raw.startsWith("\xEF\xBB\xBF"))
            raw.remove(0, 3);
        QString line = QString::fromUtf8(raw);
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (first) {
            first = false;
            bool number = false;
            // A first line that is not a number is kept as a word, so a plain list without a count
            // can be read too.
            line.toInt(&number);
            if (number)
                continue; // the word count
        }
        if (!line.isEmpty())
            words << unescapeWord(line);
    }
    return words;
}

} // namespace spell
