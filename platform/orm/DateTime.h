#pragma once
// Date-time values as the record model keeps them: a day count since 1899-12-30 with the time
// of day as fraction. Columns hold them as ISO 8601 text ("yyyy-MM-ddTHH:mm:ss"); the zero date
// is stored as empty text.
#include <QDateTime>
#include <QString>

namespace orm {

struct DateTime {
    double value = 0.0;
    constexpr DateTime() = default;
    constexpr DateTime(double v) : value(v) {}
    constexpr operator double() const { return value; }
    constexpr bool isZero() const { return value == 0.0; }
};

// Local date and time to the day-count form (milliseconds kept).
double toDayCount(const QDateTime& dt);
double toDayCount(const QDate& d);
// Day-count form back to a local date and time; an invalid QDateTime never comes back for a
// finite value.
QDateTime fromDayCount(double value);
// Now, in the day-count form.
double nowDayCount();

// Column text: "" for the zero date, else "yyyy-MM-ddTHH:mm:ss".
QString dayCountToIso(double value);
// Accepts "yyyy-MM-dd", "yyyy-MM-ddTHH:mm[:ss[.zzz]]" and a blank for T; "" and unparsable text give 0.
double isoToDayCount(QStringView text);

} // namespace orm
