/*
 * Reads dates typed by hand against a Qt date-time format. Analyse() turns the format into a list
 * of fields and separators, Groups() cuts the typed text into runs of digits, and
 * ParseTypedDateTime() matches the runs to the fields by position. MayBecomeDateTime() uses the
 * same two steps for a looser test that looks only at digit counts. Unusable text gives an invalid
 * QDateTime, and no state is kept between calls.
 */
#include "platform/widgets/DateEdit.h"

#include <QVector>

namespace widgets {
namespace {

enum class Field { Day, Month, Year, Hour, Minute, Second };

struct FieldSpec {
    Field field;
    int width; // digits the format shows (the year: 2 or 4)
};

struct FormatSpec {
    QVector<FieldSpec> fields;
    QString separators; // the literal characters between the fields
    // Turns false when the format holds names or letters that digits cannot express; both public
    // readers then refuse any text.
    bool numeric = true;
};

// The fields of a Qt date-time format in their order; quoted literals are separators.
FormatSpec Analyse(const QString& Format) {
    // For "dd/MM/yyyy" the result is day 2, month 2 and year 4 digits wide, with "//" as
    // separators.
    FormatSpec s;
    for (qsizetype i = 0; i < Format.size();) {
        const QChar c = Format[i];
        if (c == u'\'') {
            const qsizetype end = Format.indexOf(u'\'', i + 1);
            // A quote that is never closed takes the rest of the format as literal text.
            const qsizetype stop = end < 0 ? Format.size() : end;
            s.separators += Format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        qsizetype n = 1;
        while (i + n < Format.size() && Format[i + n] == c)
            ++n;
        switch (c.unicode()) {
        case 'd':
            if (n > 2)
                s.numeric = false; // day names
            // The width is 2 even for a single "d", since days from 10 up need both digits.
            s.fields.append({Field::Day, 2});
            break;
        case 'M':
            if (n > 2)
                s.numeric = false; // month names
            s.fields.append({Field::Month, 2});
            break;
        case 'y':
            s.fields.append({Field::Year, n >= 4 ? 4 : 2});
            break;
        case 'H':
        case 'h':
            s.fields.append({Field::Hour, 2});
            break;
        case 'm':
            s.fields.append({Field::Minute, 2});
            break;
        case 's':
            s.fields.append({Field::Second, 2});
            break;
        default:
            if (c.isLetter())
                s.numeric = false; // AM/PM, milliseconds, time zones
            else
                s.separators += QString(n, c);
            break;
        }
        i += n;
    }
    return s;
}

// The digit groups of a typed text (split at any non-digit); false when a character is neither a
// digit nor one of the format's separators.
bool Groups(const QString& Text, const FormatSpec& Spec, QStringList& Out) {
    Out.clear();
    QString current;
    for (QChar c : Text) {
        // isDigit() also accepts digits of other scripts, so the range check limits the groups to
        // ASCII.
        if (c.isDigit() && c.unicode() < 128) {
            current += c;
            continue;
        }
        // Separators are interchangeable and may repeat, and a blank is accepted in any format:
        // "11.01" passes if the format has a dot anywhere.
        if (!Spec.separators.contains(c) && c != u' ')
            return false;
        if (!current.isEmpty()) {
            Out.append(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        Out.append(current);
    return true;
}

int DateFieldCount(const FormatSpec& Spec) {
    int n = 0;
    for (const FieldSpec& f : Spec.fields)
        if (f.field == Field::Day || f.field == Field::Month || f.field == Field::Year)
            ++n;
    return n;
}

} // namespace

bool HasNumericFieldsOnly(const QString& Format) {
    const FormatSpec s = Analyse(Format);
    // Time fields do not matter here: "dd/MM/yyyy HH:mm" passes, "MM/yyyy" fails with two date
    // fields and "dd/MMM/yyyy" fails because of the month name.
    return s.numeric && DateFieldCount(s) == 3;
}

// Complete makes the reading stricter: a four-digit year must be typed in full, and a typed time
// needs its minimum of fields. Base supplies the time when none is typed.
QDateTime ParseTypedDateTime(const QString& Text, const QString& Format, const QDateTime& Base,
                             bool Complete) {
    const FormatSpec spec = Analyse(Format);
    if (!spec.numeric || DateFieldCount(spec) != 3)
        return {};
    QStringList groups;
    if (!Groups(Text.trimmed(), spec, groups) || groups.isEmpty())
        return {};
    // Only digits: cut them by the widths of the date fields ("11012026"; "110126" on leaving).
    if (groups.size() == 1 && Text.trimmed().size() == groups[0].size()) {
        const QString digits = groups[0];
        groups.clear();
        qsizetype at = 0;
        for (const FieldSpec& f : spec.fields) {
            if (f.field != Field::Day && f.field != Field::Month && f.field != Field::Year)
                break;
            int width = f.width;
            // For "110126" and "dd/MM/yyyy", day and month take four digits and two remain, so the
            // year is cut as "26". With Complete the width stays 4 and the text is refused below.
            if (f.field == Field::Year && width == 4 && digits.size() - at == 2 && !Complete)
                width = 2;
            groups.append(digits.mid(at, width));
            at += width;
        }
        // The position advances by full widths, so both short and long texts miss the exact end:
        // "1101202" has 7 digits but reaches 8.
        if (at != digits.size())
            return {};
    }
    if (groups.size() > spec.fields.size())
        return {};
    int day = 0, month = 0, year = 0;
    const QTime baseTime = Base.isValid() ? Base.time() : QTime(0, 0);
    int hour = 0, minute = 0, second = 0;
    int dateFields = 0, timeFields = 0;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const FieldSpec& f = spec.fields[i];
        const QString& g = groups[i];
        // Shorter groups are fine, so "1/2/2026" is read; "011" as a day is not.
        if (g.size() > f.width)
            return {};
        const int v = g.toInt();
        switch (f.field) {
        case Field::Day:
            day = v;
            ++dateFields;
            break;
        case Field::Month:
            month = v;
            ++dateFields;
            break;
        case Field::Year:
            // Two digits count from 2000, so "99" means 2099. A year of one or three digits is
            // refused.
            if (g.size() == 4)
                year = v;
            else if (g.size() == 2 && (!Complete || f.width == 2))
                year = 2000 + v;
            else
                return {};
            ++dateFields;
            break;
        case Field::Hour:
            hour = v;
            ++timeFields;
            break;
        case Field::Minute:
            minute = v;
            ++timeFields;
            break;
        case Field::Second:
            second = v;
            ++timeFields;
            break;
        }
    }
    // Catches texts that stop early, such as "11/01" for a format with a year.
    if (dateFields != 3)
        return {};
    const QDate date(year, month, day);
    if (!date.isValid())
        return {};
    // The time: left out, the current one stays; typed, the fields not typed are 0 (a complete text
    // has at least the hour and the minute).
    QTime time = baseTime;
    if (timeFields > 0) {
        // Exactly three fields are date fields, so size minus 3 is the number of time fields. A
        // format with only the hour asks for one, and "HH:mm:ss" for two.
        if (Complete && timeFields < qMin<qsizetype>(2, spec.fields.size() - 3))
            return {};
        time = QTime(hour, minute, second);
        if (!time.isValid())
            return {};
    }
    // Starting from Base keeps its time zone setting; only the date and time are replaced.
    QDateTime r = Base.isValid() ? Base : QDateTime(date, time);
    r.setDate(date);
    r.setTime(time);
    return r;
}

// Accepts an empty text and does not check ranges, so "99/99" passes here although it can never be
// parsed.
bool MayBecomeDateTime(const QString& Text, const QString& Format) {
    const FormatSpec spec = Analyse(Format);
    if (!spec.numeric)
        return false;
    QStringList groups;
    if (!Groups(Text, spec, groups))
        return false;
    if (groups.size() > spec.fields.size())
        return false;
    // Digits without separators: at most all the fields' digits.
    if (groups.size() == 1 && Text.trimmed().size() == groups[0].size()) {
        // For "dd/MM/yyyy" the limit is 2 + 2 + 4 = 8 digits.
        int total = 0;
        for (const FieldSpec& f : spec.fields)
            total += f.width;
        return groups[0].size() <= total;
    }
    // The group count was checked above, so the index stays within the fields.
    for (qsizetype i = 0; i < groups.size(); ++i)
        if (groups[i].size() > spec.fields[i].width)
            return false;
    return true;
}

} // namespace widgets
