#include "platform/orm/DateTime.h"

#include <cmath>
#include <optional>

namespace orm {

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
} // namespace

double toDayCount(const QDate& d) {
    return static_cast<double>(kEpoch.daysTo(d));
}

double toDayCount(const QDateTime& dt) {
    if (!dt.isValid())
        return 0.0;
    const double days = static_cast<double>(kEpoch.daysTo(dt.date()));
    const double frac = dt.time().msecsSinceStartOfDay() / kMsPerDay;
    // Before the epoch the day part carries the sign and the time stays a positive fraction.
    return days >= 0 ? days + frac : days - frac;
}

QDateTime fromDayCount(double value) {
    if (!std::isfinite(value))
        return QDateTime(kEpoch, QTime(0, 0));
    const double dayPart = std::trunc(value);
    double frac = std::fabs(value - dayPart);
    qint64 ms = std::llround(frac * kMsPerDay);
    qint64 days = static_cast<qint64>(dayPart);
    if (ms >= static_cast<qint64>(kMsPerDay)) {
        ms -= static_cast<qint64>(kMsPerDay);
        days += value >= 0 ? 1 : -1;
    }
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

double nowDayCount() {
    return toDayCount(QDateTime::currentDateTime());
}

namespace {

// The digits of text[from, from + n) as a number; -1 when one of them is not a digit.
int digits(QStringView text, qsizetype from, qsizetype n) {
    int v = 0;
    for (qsizetype i = from; i < from + n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

// Days from 1899-12-30 to y-m-d (proleptic Gregorian, as QDate), in plain arithmetic: the fast
// reader below runs for every date of every list. -1e9 when the day does not exist.
double daysSinceEpoch(int y, int m, int d) {
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1)
        return -1e9;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kMonthDays[m - 1] + (m == 2 && leap ? 1 : 0))
        return -1e9;
    // Days from the civil date to 1970-01-01, counted from a year that begins in March.
    const qint64 yy = y - (m <= 2 ? 1 : 0);
    const qint64 era = (yy >= 0 ? yy : yy - 399) / 400;
    const qint64 yoe = yy - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    constexpr qint64 k1899_12_30 = -25569; // 1899-12-30 counted from 1970-01-01
    return static_cast<double>(era * 146097 + doe - 719468 - k1899_12_30);
}

void putDigits(char16_t* out, int v, int n) {
    for (int i = n - 1; i >= 0; --i) {
        out[i] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    }
}

// The text in its usual shapes ("yyyy-MM-dd", "yyyy-MM-ddTHH:mm", "...:ss", "...:ss.zzz", with T
// or a blank), read without the general date parser and without the time zone (a day count is a
// wall-clock time). Anything else is left to the general parser.
std::optional<double> isoToDayCountFast(QStringView s) {
    const qsizetype n = s.size();
    if (n != 10 && n != 16 && n != 19 && n != 23)
        return std::nullopt;
    if (s[4] != u'-' || s[7] != u'-')
        return std::nullopt;
    const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    if (y < 1 || mo < 0 || d < 0)
        return std::nullopt;
    const double days = daysSinceEpoch(y, mo, d);
    if (days == -1e9)
        return std::nullopt;
    if (n == 10)
        return days;
    if ((s[10] != u'T' && s[10] != u' ') || s[13] != u':')
        return std::nullopt;
    const int h = digits(s, 11, 2), mi = digits(s, 14, 2);
    int sec = 0, ms = 0;
    if (n >= 19) {
        if (s[16] != u':' || (sec = digits(s, 17, 2)) < 0)
            return std::nullopt;
    }
    if (n == 23) {
        if (s[19] != u'.' || (ms = digits(s, 20, 3)) < 0)
            return std::nullopt;
    }
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || sec > 59)
        return std::nullopt;
    const double frac = (((h * 60 + mi) * 60 + sec) * 1000 + ms) / kMsPerDay;
    return days >= 0 ? days + frac : days - frac;
}

} // namespace

QString dayCountToIso(double value) {
    if (value == 0.0)
        return QString();
    if (std::isfinite(value) && std::fabs(value) < 4.0e6) {
        // The same day and milliseconds as fromDayCount(), rounded to the second, written
        // without going through the time zone.
        const double dayPart = std::trunc(value);
        qint64 ms = std::llround(std::fabs(value - dayPart) * kMsPerDay);
        qint64 days = static_cast<qint64>(dayPart);
        if (ms >= static_cast<qint64>(kMsPerDay)) {
            ms -= static_cast<qint64>(kMsPerDay);
            days += value >= 0 ? 1 : -1;
        }
        ms += ms % 1000 >= 500 ? 1000 - ms % 1000 : -(ms % 1000);
        if (ms >= static_cast<qint64>(kMsPerDay)) {
            ms -= static_cast<qint64>(kMsPerDay);
            ++days;
        }
        const QDate date = kEpoch.addDays(days);
        if (date.isValid() && date.year() >= 1 && date.year() <= 9999) {
            const int secs = static_cast<int>(ms / 1000);
            char16_t out[19] = {};
            putDigits(out, date.year(), 4);
            out[4] = u'-';
            putDigits(out + 5, date.month(), 2);
            out[7] = u'-';
            putDigits(out + 8, date.day(), 2);
            out[10] = u'T';
            putDigits(out + 11, secs / 3600, 2);
            out[13] = u':';
            putDigits(out + 14, secs / 60 % 60, 2);
            out[16] = u':';
            putDigits(out + 17, secs % 60, 2);
            return QString(reinterpret_cast<const QChar*>(out), 19);
        }
    }
    const QDateTime dt = fromDayCount(value);
    // Rounded to the second, as the column keeps it.
    const QDateTime rounded =
        dt.time().msec() >= 500 ? dt.addMSecs(1000 - dt.time().msec()) : dt.addMSecs(-dt.time().msec());
    return rounded.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

double isoToDayCount(QStringView text) {
    text = text.trimmed();
    if (text.isEmpty())
        return 0.0;
    if (const auto fast = isoToDayCountFast(text))
        return *fast;
    QString s = text.toString();
    if (s.size() > 10 && s.at(10) == QLatin1Char(' '))
        s[10] = QLatin1Char('T');
    const QDate date = QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return 0.0;
    if (s.size() <= 10)
        return toDayCount(date);
    if (s.at(10) != QLatin1Char('T'))
        return 0.0;
    const QString timeText = s.mid(11);
    QTime time;
    for (const char* fmt : {"HH:mm:ss.zzz", "HH:mm:ss", "HH:mm"}) {
        time = QTime::fromString(timeText, QLatin1String(fmt));
        if (time.isValid())
            break;
    }
    if (!time.isValid())
        return 0.0;
    return toDayCount(QDateTime(date, time));
}

} // namespace orm
