#pragma once
// The user dictionary file: Hunspell's .dic layout without affix flags (the number of words on the
// first line, then one word per line). A "/" inside a word is written as "\/" (a bare "/" would
// start affix flags), and a word holding a blank, a line break or another control character is
// left out (it cannot be one line of the file, and the checker never meets it as one word).
#include <QString>
#include <QStringList>

namespace spell {

// True when the word can be one entry of the file.
bool isStorableWord(const QString& word);
// The line of one word ("/" escaped).
QString escapeWord(const QString& word);
QString unescapeWord(const QString& line);

// Writes the words (UTF-8, LF line ends) through a temporary file renamed over the target, so a
// reader never sees half a file. Returns the number of words written, or -1 when the file could
// not be written (the reason in *error when given).
int writeUserDictionary(const QString& path, const QStringList& words, QString* error = nullptr);
// The words of the file; an unreadable or missing file gives none.
QStringList readUserDictionary(const QString& path);

} // namespace spell
