#include "platform/orm/DateTime.h"

#include <cmath>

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

QString dayCountToIso(double value) {
    if (value == 0.0)
        return QString();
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
