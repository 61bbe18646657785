/*
 * Turns a layout and a data set into pages of positioned items: render() runs one or two passes of
 * Rendering, which first resolves pipelines, fields and links, then compiles the scripts, then
 * walks the rows. A body band goes through layoutBand, which runs scripts and yields items
 * relative to the band's top, then place, which moves or splits it, then put, which adds it to the
 * last page. Rows are not passed along: components, scripts and sub-reports read the current row
 * of a shared PipeState, so the order of its changes matters. Page numbers travel as marked texts
 * until their page is known.
 */
#include "platform/report/Engine.h"

#include "platform/report/ScriptObjects.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QJSEngine>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace report {

ScriptContext::~ScriptContext() = default;
PageSink::~PageSink() = default;

// ---- function registry ----

std::mutex& FunctionRegistry::mutex() {
    // A local static is built on its first use, so functions can be registered from static
    // initialisers elsewhere, whatever order those run in.
    static std::mutex m;
    return m;
}

// Gives the bare list without locking: hold mutex() for as long as the reference is in use.
std::vector<ScriptFunction>& FunctionRegistry::list() {
    static std::vector<ScriptFunction> l;
    return l;
}

// Counts the changes to the list, under the same mutex as the list itself. Its value means nothing
// alone; only a difference between two readings does.
quint64& FunctionRegistry::changes() {
    static quint64 n = 0;
    return n;
}

// A script engine notes this number when it is made and compares it later, to learn whether its
// copy of the functions is still the registered one.
quint64 FunctionRegistry::generation() {
    std::scoped_lock lock(mutex());
    return changes();
}

// A function with a known name replaces the old one at its place in the list; a new name goes to
// the end. Names are therefore unique, and they are compared with case. The counter rises for a
// replacement too, because engines hold copies of the function and must be made anew.
void FunctionRegistry::add(ScriptFunction f) {
    std::scoped_lock lock(mutex());
    ++changes();
    for (ScriptFunction& g : list())
        if (g.name == f.name) {
            g = std::move(f);
            return;
        }
    list().push_back(std::move(f));
}

// The counter rises even when no function has the name. That costs at most one new engine per
// thread and keeps the rule simple: a call that may change the list is counted.
void FunctionRegistry::remove(const QString& name) {
    std::scoped_lock lock(mutex());
    ++changes();
    std::erase_if(list(), [&name](const ScriptFunction& f) { return f.name == name; });
}

// Returns a copy, so the caller can walk it after the lock is gone while other threads add or
// remove functions.
std::vector<ScriptFunction> FunctionRegistry::all() {
    std::scoped_lock lock(mutex());
    return list();
}

// Hands out a copy for the same reason as all(); a name that is not registered gives nullopt, not
// an error.
std::optional<ScriptFunction> FunctionRegistry::find(const QString& name) {
    std::scoped_lock lock(mutex());
    for (const ScriptFunction& f : list())
        if (f.name == name)
            return f;
    return std::nullopt;
}

// ---- value formatting ----

namespace {

// Goes by the type held, not by the content: the text "12" is not numeric here, and neither is a
// bool. Callers that accept numbers written as text parse them themselves.
bool isNumeric(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Date patterns as report designers write them (dd/mm/yyyy hh:nn:ss; "mm" after an hour is the
// minutes) into Qt's.
QString qtDatePattern(const QString& p) {
    // Walks the pattern run by run, a run being one letter repeated in either case. For example
    // "DD/MM/YYYY hh:mm" gives "dd/MM/yyyy hh:mm": the first run of m has no hour before it and
    // becomes the month, the second follows "hh:" and stays minutes.
    QString out;
    bool afterHour = false;
    for (int i = 0; i < p.size();) {
        const QChar c = p[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // Quoted text is copied as a literal in Qt's single quotes. Without a closing quote
            // the rest of the pattern is the literal, and the loop ends there. Skipping to the
            // next round leaves afterHour as it was.
            const int end = p.indexOf(c, i + 1);
            const QString lit = p.mid(i + 1, end < 0 ? -1 : end - i - 1);
            out += QLatin1Char('\'') + lit + QLatin1Char('\'');
            i = end < 0 ? int(p.size()) : end + 1;
            continue;
        }
        // Letters are compared in lower case, so "YYYY" and "yyyy" mean the same; Qt itself gives
        // meaning to the case, which is why the output case is chosen below.
        const QChar l = c.toLower();
        int n = 1;
        while (i + n < p.size() && p[i + n].toLower() == l)
            ++n;
        const QString run(n, l);
        if (l == QLatin1Char('y') || l == QLatin1Char('d') || l == QLatin1Char('s')) {
            out += run;
        } else if (l == QLatin1Char('h')) {
            // Leaves the round early so that the reset at the end of the loop does not clear the
            // flag just set.
            out += run;
            afterHour = true;
            i += n;
            continue;
        } else if (l == QLatin1Char('n')) {
            // Qt writes minutes with m, and with at most two of them, so a longer run of n is cut
            // to two.
            out += QString(std::min(n, 2), QLatin1Char('m'));
        } else if (l == QLatin1Char('m')) {
            // Three or more are a month name even after an hour, since minutes have at most two
            // digits.
            out += afterHour && n <= 2 ? run : QString(n, QLatin1Char('M'));
        } else if (l.isLetter()) {
            // Other letters are quoted, because Qt would read some of them as format letters, such
            // as the a of an AM/PM mark or the t of a time zone.
            out += QLatin1Char('\'') + QString(n, c) + QLatin1Char('\'');
        } else {
            out += QString(n, c);
        }
        // Only a colon or a space may stand between the hour and its minutes; another run, such as
        // a slash or the minutes themselves, ends the search. So in "hh:mm mm" the second mm is a
        // month.
        if (l != QLatin1Char(':') && l != QLatin1Char(' '))
            afterHour = afterHour && (l == QLatin1Char(':'));
        i += n;
    }
    return out;
}

// Gives an invalid QDateTime for a value that holds no date; callers test isValid() and fall back
// to the plain text.
QDateTime toDateTime(const QVariant& v) {
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    // Asks for the start of the day, not for 00:00, because in some time zones a day with a clock
    // change has no midnight.
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    const QString t = v.toString().trimmed();
    QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid())
        d = QDateTime::fromString(t, Qt::ISODate);
    if (!d.isValid()) {
        // The last try looks at the first ten characters only, so text with a valid date and a
        // time part that does not parse still counts as that day.
        const QDate day = QDate::fromString(t.left(10), Qt::ISODate);
        if (day.isValid())
            d = day.startOfDay();
    }
    return d;
}

// The locale with other number options. Each thread keeps the few it made: copying a locale that
// every rendering shares and changing its options costs an allocation per value, and the copies'
// reference counting makes renderings on several threads wait for each other.
const QLocale& withNumberOptions(const QLocale& locale, QLocale::NumberOptions options) {
    // Nothing to change: the caller's own locale is returned and no entry is made.
    if (locale.numberOptions() == options)
        return locale;
    struct Made {
        QLocale base, made;
    };
    // The reference handed out points into this vector. It holds until the same thread's next call
    // that has to make an entry, which may move or clear the vector, so use it at once and don't
    // store it.
    thread_local std::vector<Made> made;
    for (const Made& m : made)
        if (m.made.numberOptions() == options && m.base == locale)
            return m.made;
    // Bounds the list at eight entries. Clearing it whole is enough, as a rendering needs few
    // combinations and makes them again on demand.
    if (made.size() >= 8)
        made.clear();
    // Both start as the caller's locale; base stays untouched, because comparing locales includes
    // their number options and the search above must find it again.
    Made& m = made.emplace_back(Made{locale, locale});
    m.made.setNumberOptions(options);
    return m.made;
}

// Whether the text is an ISO date and time: yyyy-MM-ddThh:mm, then optionally :ss and optionally
// 1 to 3 decimals of a second (ASCII digits); one line break may end it. Checked by hand: every
// text value of every row comes here, and a shared QRegularExpression takes a lock of its own on
// each match, which renderings on several threads wait for.
bool isoDateTimeText(QStringView t) {
    // The view is passed by value, so the chopped line break is gone only in here.
    if (t.endsWith(u'\n'))
        t.chop(1);
    // Does not check the length: the caller must have made sure that from + n lies within the
    // text.
    auto digits = [&t](qsizetype from, qsizetype n) {
        for (qsizetype i = from; i < from + n; ++i)
            if (t[i] < u'0' || t[i] > u'9')
                return false;
        return true;
    };
    // The length is tested first, as the index checks after it rely on 16 characters, the size of
    // "2026-12-18T08:30". Only the shape is checked: a month 13 passes here and is turned down
    // when the text is parsed.
    if (t.size() < 16 || !digits(0, 4) || t[4] != u'-' || !digits(5, 2) || t[7] != u'-' || !digits(8, 2) ||
        t[10] != u'T' || !digits(11, 2) || t[13] != u':' || !digits(14, 2))
        return false;
    if (t.size() == 16)
        return true;
    if (t.size() < 19 || t[16] != u':' || !digits(17, 2))
        return false;
    if (t.size() == 19)
        return true;
    // 20 characters are the seconds form and the point. "2026-12-18T08:30:00.25" has 22, which
    // leaves 2 decimals; a text that ends with the point leaves 0 and fails.
    const qsizetype decimals = t.size() - 20;
    return t[19] == u'.' && decimals >= 1 && decimals <= 3 && digits(20, decimals);
}

QString formatNumber(double d, const QString& pattern, const QLocale& locale) {
    static const QString numberChars = QStringLiteral("#0,.");
    // start and end enclose the first run of number characters. The run must begin with "#" or
    // "0", so a point or comma in the words before it stays literal; what follows the run is
    // literal as well. "Total. #,##0.00 EUR" has the run "#,##0.00".
    int start = -1, end = -1;
    for (int i = 0; i < pattern.size(); ++i)
        if (numberChars.contains(pattern[i]) &&
            (pattern[i] == QLatin1Char('#') || pattern[i] == QLatin1Char('0') || start >= 0)) {
            if (start < 0)
                start = i;
            end = i + 1;
        } else if (start >= 0) {
            break;
        }
    // A pattern without a number run is plain text and comes back as it is, without the number.
    if (start < 0)
        return pattern;
    // Splits the run at its first point. The characters after it give the most decimals shown, the
    // zeros among them the fewest: "0.0##" shows one to three.
    const QString num = pattern.mid(start, end - start);
    const int dot = int(num.indexOf(QLatin1Char('.')));
    const QString fraction = dot < 0 ? QString() : num.mid(dot + 1);
    const int decimals = int(fraction.size());
    const int required = int(fraction.count(QLatin1Char('0')));
    // A comma anywhere in the run switches the locale's group separators on; its position is not
    // looked at. The separator and the point printed are the locale's, not the pattern's.
    const QLocale& loc = withNumberOptions(
        locale, num.contains(QLatin1Char(',')) ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
    // Rounds to the largest number of decimals first; the optional ones are taken off afterwards.
    QString body = loc.toString(d, 'f', decimals);
    // Optional decimals ("#") drop their trailing zeros, and the point with them when none is left.
    if (decimals > required) {
        // With "0.0##" the value 1.5 becomes "1.500", may lose two zeros and ends as "1.5". With
        // "#.##" the value 2 becomes "2.00", loses both zeros and then the point, and ends as "2".
        const QString point = loc.decimalPoint();
        const QString zero = loc.zeroDigit();
        int drop = 0;
        while (drop < decimals - required && body.endsWith(zero))
            body.chop(1), ++drop;
        if (drop == decimals && body.endsWith(point))
            body.chop(point.size());
    }
    // "#" before the point: no leading zero for values below one.
    const QString whole = dot < 0 ? num : num.left(dot);
    // With "#.00" the value 0.5 prints ".50" and -0.5 prints "-.50"; with "#" a zero prints
    // nothing at all. A value that rounds up, such as 0.7 with "#", is already "1" and keeps its
    // digit because the text no longer starts with a zero.
    if (!whole.contains(QLatin1Char('0')) && std::abs(d) < 1) {
        const QString zero = loc.zeroDigit();
        if (body.startsWith(zero))
            body.remove(0, zero.size());
        else if (body.startsWith(loc.negativeSign() + zero))
            body.remove(loc.negativeSign().size(), zero.size());
    }
    // The words around the run are put back: "EUR #,##0.00" makes "EUR 1,234.50" of 1234.5 in an
    // English locale.
    return pattern.left(start) + body + pattern.mid(end);
}

} // namespace

// Text for a value in three ways: without a pattern by the value's type, with a pattern that holds
// "0" or "#" as a number, with another pattern as a date. A value that does not suit its pattern
// comes out as its own text, so a wrong pattern never fails a report.
QString formatValue(const QVariant& value, const QString& pattern, const QLocale& locale) {
    // A null field prints as empty, also under a number pattern: it does not turn into 0.
    if (!value.isValid() || value.isNull())
        return QString();
    const bool numeric = isNumeric(value);
    if (pattern.isEmpty()) {
        // Without a pattern numbers show no group separators (identifiers, counts).
        const QLocale& loc = withNumberOptions(locale, QLocale::OmitGroupSeparator);
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            const double d = value.toDouble();
            // Whole doubles print as integers. The limit keeps the cast within the range of qint64
            // and leaves infinities to the general form below, which also takes fractions, with up
            // to 15 significant digits.
            if (std::floor(d) == d && std::abs(d) < 1e15)
                return loc.toString(qint64(d));
            return loc.toString(d, 'g', 15);
        }
        if (value.typeId() == QMetaType::QDateTime)
            return locale.toString(value.toDateTime(), QLocale::ShortFormat);
        if (value.typeId() == QMetaType::QDate)
            return locale.toString(value.toDate(), QLocale::ShortFormat);
        if (numeric)
            return loc.toString(value.toLongLong());
        // A date and time sent as ISO text ("2026-12-18T00:00:00") shows as a date in the
        // locale, with its time only when it has one.
        const QString text = value.toString();
        if (isoDateTimeText(text)) {
            const QDateTime dt = toDateTime(value);
            // Text with the right shape and no real date, such as a month 13, stays invalid and is
            // shown as it came.
            if (dt.isValid())
                return dt.time() == QTime(0, 0) ? locale.toString(dt.date(), QLocale::ShortFormat)
                                                : locale.toString(dt, QLocale::ShortFormat);
        }
        return text;
    }
    const bool numberPattern = pattern.contains(QLatin1Char('0')) || pattern.contains(QLatin1Char('#'));
    if (numberPattern) {
        // A number sent as text is read in the plain form first ("1234.5") and only then in the
        // locale's ("1.234,5" in a German one). If neither reads, the text is printed without the
        // pattern.
        bool ok = numeric;
        double d = value.toDouble(&ok);
        if (!ok)
            d = locale.toDouble(value.toString(), &ok);
        return ok ? formatNumber(d, pattern, locale) : value.toString();
    }
    // A pattern without "0" and "#" is taken for a date pattern, so a date pattern must hold
    // neither of them.
    const QDateTime dt = toDateTime(value);
    if (dt.isValid())
        return locale.toString(dt, qtDatePattern(pattern));
    return value.toString();
}

namespace detail {

// Throws into the running script and leaves the size unchanged. The test also turns NaN away,
// since NaN is not greater than 0.
void ComponentObject::setFontSize(double d) {
    if (d > 0)
        s_->font.size = d;
    else if (QJSEngine* e = qjsEngine(this))
        e->throwError(QStringLiteral("%1.fontSize: %2 is not a font size").arg(name()).arg(d));
}

// Shared by the colour properties: target is the field to set. "transparent" is stored as an
// invalid QColor, which is how a component without that colour is marked. An unknown name raises a
// script error and the old colour stays.
void ComponentObject::setColor(QColor& target, const QString& text) {
    if (text == QLatin1String("transparent")) {
        target = QColor();
        return;
    }
    // Takes the SVG colour names and the "#RRGGBB" forms that QColor reads.
    const QColor c = QColor::fromString(text);
    if (c.isValid())
        target = c;
    else if (QJSEngine* e = qjsEngine(this))
        e->throwError(QStringLiteral("%1: \"%2\" is not a colour").arg(name(), text));
}

namespace {
// The position of a name is the value of its BrushStyle, cast both ways below. Keep the list in
// the order of the enum and extend both together, or scripts get the wrong style.
const QStringList& brushNames() {
    static const QStringList l = {"solid",     "clear",     "horizontal", "vertical",
                                  "fDiagonal", "bDiagonal", "cross",      "diagCross"};
    return l;
}
// In the order of ShapeKind, for the same reason as the brush names.
const QStringList& shapeNames() {
    static const QStringList l = {"rectangle", "square", "roundRect", "roundSquare", "ellipse", "circle"};
    return l;
}
} // namespace

QString ComponentObject::brushStyle() const {
    return brushNames().at(int(s_->brushStyle));
}
// Names are matched exactly, with case: "fDiagonal" is known, "fdiagonal" raises a script error
// and changes nothing.
void ComponentObject::setBrushStyle(const QString& s) {
    const int i = brushNames().indexOf(s);
    if (i >= 0)
        s_->brushStyle = BrushStyle(i);
    else if (QJSEngine* e = qjsEngine(this))
        e->throwError(QStringLiteral("%1.brushStyle: unknown style \"%2\"").arg(name(), s));
}
QString ComponentObject::shape() const {
    return shapeNames().at(int(s_->shape));
}
// Works as setBrushStyle does: an exact name, or an error in the script with the shape left alone.
void ComponentObject::setShape(const QString& s) {
    const int i = shapeNames().indexOf(s);
    if (i >= 0)
        s_->shape = ShapeKind(i);
    else if (QJSEngine* e = qjsEngine(this))
        e->throwError(QStringLiteral("%1.shape: unknown shape \"%2\"").arg(name(), s));
}

int PipelineObject::recordCount() const {
    return table_->rowCount();
}

// Lets a script ask for a field without the error that value() raises for an unknown one.
bool PipelineObject::hasField(const QString& field) const {
    return table_->columnIndex(field) >= 0;
}

// Scripts that write a field as a property of the pipeline end up here through the proxy made in
// ScriptEngine, so a misspelt field is reported by name and does not read as undefined.
QVariant PipelineObject::value(const QString& field) const {
    const int c = table_->columnIndex(field);
    if (c < 0) {
        if (QJSEngine* e = qjsEngine(this))
            e->throwError(QStringLiteral("%1 has no field \"%2\"").arg(name_, field));
        return {};
    }
    // current_ points at the row number that the rendering moves, so the script sees the row being
    // printed. Before the first row, or with no rows, the value is empty and no error is raised.
    if (*current_ < 0 || *current_ >= table_->rowCount())
        return {};
    return table_->value(*current_, c);
}

} // namespace detail

namespace {

using detail::ComponentState;

// Tolerance in millimetres for comparing positions. Heights are sums of doubles, and without it a
// band that fits exactly could be sent to the next page by a rounding error.
constexpr double kEps = 0.001;

// Interrupts the rendering's engine when one script call runs past the limit. One thread watches
// the script calls of every rendering of the process: a rendering neither starts nor joins a
// thread of its own, and the thread sleeps until the earliest armed deadline.
class Watchdog {
public:
    // Registers the object's address with the shared thread. The engine is not owned and must
    // outlive this object.
    Watchdog(QJSEngine* engine, int limitMs) : engine_(engine), limitMs_(limitMs) {
        Watcher& w = Watcher::instance();
        std::scoped_lock lock(w.mutex);
        w.watched.push_back(this);
    }
    // The thread touches watchdogs only while it holds the same mutex, so once this returns it can
    // no longer reach this object or its engine.
    ~Watchdog() {
        Watcher& w = Watcher::instance();
        std::scoped_lock lock(w.mutex);
        std::erase(w.watched, this);
    }
    // The thread knows the object by its address, which a copy would not share.
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Call right before a script runs, and disarm() right after it, on the rendering's thread.
    // Each call gets the full limit again; time spent between calls does not count.
    void arm() {
        Watcher& w = Watcher::instance();
        std::scoped_lock lock(w.mutex);
        deadline_ = Clock::now() + std::chrono::milliseconds(limitMs_);
        fired_ = false;
        // The thread only needs waking when it sleeps past this deadline.
        if (deadline_ < w.wakeAt)
            w.wake.notify_one();
    }
    // True when the call was interrupted.
    bool disarm() {
        Watcher& w = Watcher::instance();
        std::scoped_lock lock(w.mutex);
        // Done under the mutex, so the thread cannot interrupt the engine after this point. The
        // interruption stays set until it is cleared, and would stop the next script at once.
        deadline_.reset();
        if (fired_)
            engine_->setInterrupted(false);
        return fired_;
    }

private:
    using Clock = std::chrono::steady_clock;

    // Its mutex guards the list, wakeAt, and also deadline_ and fired_ of each registered
    // watchdog.
    struct Watcher {
        std::mutex mutex;
        std::condition_variable wake;
        std::vector<Watchdog*> watched;
        // When the thread will wake by itself; max means it sleeps until it is notified. arm()
        // compares with it to spare needless wake-ups.
        Clock::time_point wakeAt = Clock::time_point::max();

        // Never destroyed: the thread may outlive every static of the process.
        static Watcher& instance() {
            // The first watchdog of the process starts the thread. A local static makes sure that
            // two renderings starting together still get a single one.
            static Watcher* w = [] {
                auto* made = new Watcher;
                std::thread([made] { made->run(); }).detach();
                return made;
            }();
            return *w;
        }
        // Holds the mutex except while it waits. Each round works out everything anew from the
        // list, so a wake-up without cause does no harm.
        void run() {
            std::unique_lock lock(mutex);
            for (;;) {
                const Clock::time_point now = Clock::now();
                Clock::time_point next = Clock::time_point::max();
                for (Watchdog* d : watched) {
                    // A watchdog that has fired is passed over until it is armed again, otherwise
                    // its past deadline would keep the thread from sleeping.
                    if (!d->deadline_ || d->fired_)
                        continue;
                    if (*d->deadline_ <= now) {
                        d->fired_ = true;
                        d->engine_->setInterrupted(true);
                    } else {
                        next = std::min(next, *d->deadline_);
                    }
                }
                // Must be set before waiting and under the mutex: an arm() that gets the mutex
                // during the wait then sees the true wake time and knows whether to notify.
                wakeAt = next;
                // Without a deadline a plain wait is used, as some libraries overflow when they
                // convert time_point::max in wait_until.
                if (next == Clock::time_point::max())
                    wake.wait(lock);
                else
                    wake.wait_until(lock, next);
            }
        }
    };

    QJSEngine* engine_;
    int limitMs_;
    std::optional<Clock::time_point> deadline_; // set while a call runs
    // Set by the watching thread, cleared by arm(). It tells disarm() whether the engine has an
    // interruption to clear.
    bool fired_ = false;
};

// The scripts run in the engine's interpreter, never its JIT: a rendering compiles its scripts
// anew, so the JIT would translate the same few short functions again in every rendering, and
// each translation changes the protection of executable memory, which stops every other thread
// of the process for a moment (renderings on the report service's threads paid for each
// other's). Set before main (the documented switch, read when an engine is made), unless the
// environment already says otherwise.
const bool scriptsInterpreted = [] {
    if (!qEnvironmentVariableIsSet("QV4_FORCE_INTERPRETER") &&
        !qEnvironmentVariableIsSet("QV4_JIT_CALL_THRESHOLD"))
        qputenv("QV4_FORCE_INTERPRETER", "1");
    return true;
}();

// A script engine with what every rendering needs installed once: the bridge to the registered
// functions, a global function per registered function, and the wrapper that lets scripts read a
// pipeline's fields as properties. Creating an engine costs more than most renderings, so each
// thread keeps one warm between its renderings (see takeEngine and returnEngine). Before one goes
// back, reset() deletes every global that the rendering added and checks that nothing the engine
// was created with changed (the built-in objects and their prototypes, the globals it had);
// an engine that cannot be brought back to that state is dropped, never reused.
class ScriptEngine {
public:
    // The generation is read before the functions. If a function is registered between the two
    // reads, the noted number is already old and the engine is replaced at its next use; in the
    // other order the change would go unnoticed.
    ScriptEngine() : generation_(FunctionRegistry::generation()), functions_(FunctionRegistry::all()) {
        QJSValue global = js.globalObject();
        // The bridge is reachable only from the functions' closures, never by a script.
        QJSEngine::setObjectOwnership(host_.get(), QJSEngine::CppOwnership);
        // host_ keeps the bridge alive as a C++ member, so the engine's garbage collector must not
        // delete it as it would an object without a parent.
        const QJSValue host = js.newQObject(host_.get());
        for (size_t i = 0; i < functions_.size(); ++i) {
            const QString& name = functions_[i].name;
            // Makes a closure with the function's name and its position in the list. When a script
            // calls it, host.call passes that position and the arguments as a real array to the
            // dispatcher, so the position must mean the same function there.
            const QJSValue make =
                js.evaluate(QStringLiteral("(function (host) { return function %1() { return host.call(%2, "
                                           "Array.prototype.slice.call(arguments)); }; })")
                                .arg(name)
                                .arg(i),
                            QStringLiteral("function ") + name);
            // A name that is not an identifier makes the code a syntax error; the result is then
            // not callable and the engine is marked as not ready.
            const QJSValue f = make.isCallable() ? make.call({host}) : QJSValue();
            ready_ = ready_ && f.isCallable();
            if (f.isCallable())
                global.setProperty(name, f);
        }
        // A key that the pipeline object has itself, or that is a symbol, is read from the object;
        // other names are taken for fields. A field named like one of the object's members is
        // therefore reached only with value("..."), for example a field called value.
        wrapPipeline_ =
            js.evaluate(QStringLiteral("(function (o) { return new Proxy(o, { get: function (t, k) {"
                                       " if (typeof k !== 'string' || k in t) return t[k];"
                                       " return t.value(k); } }); })"),
                        QStringLiteral("pipelines"));
        // The snapshot: the global object, every object reachable from it through data
        // properties (constructors and their prototypes, Math, JSON...) and their prototypes: for
        // each, its own keys in order, the value of each data property, the getter and setter of
        // each accessor, its prototype and extensibility. Built-in methods take no new properties
        // (a method's own properties are not compared).
        // The function it returns deletes the globals added since and answers whether everything
        // else is as it was. It keeps its own references to the built-ins it uses, so a script
        // that replaced one cannot blind it.
        const QJSValue snapshot = js.evaluate(QStringLiteral(R"((function (g) {
    'use strict';
    var ownKeys = Reflect.ownKeys, describe = Reflect.getOwnPropertyDescriptor,
        protoOf = Reflect.getPrototypeOf, extensible = Reflect.isExtensible,
        seal = Object.preventExtensions, remove = Reflect.deleteProperty, same = Object.is,
        apply = Reflect.apply, push = Array.prototype.push, create = Object.create;
    var seen = new Set(), has = Set.prototype.has, add = Set.prototype.add;
    var objs = [], keyLists = [], valueLists = [], accessorLists = [], protos = [], exts = [];
    var methods = [];
    function take(o) {
        if (o === null || (typeof o !== 'object' && typeof o !== 'function') || apply(has, seen, [o]))
            return;
        apply(add, seen, [o]);
        var keys = ownKeys(o), values = [], accessors = [];
        for (var i = 0; i < keys.length; ++i) {
            var d = describe(o, keys[i]);
            var data = 'value' in d;
            apply(push, values, [data ? d.value : undefined]);
            apply(push, accessors, [data ? null : d]);
        }
        apply(push, objs, [o]);
        apply(push, keyLists, [keys]);
        apply(push, valueLists, [values]);
        apply(push, accessorLists, [accessors]);
        apply(push, protos, [protoOf(o)]);
        apply(push, exts, [extensible(o)]);
        for (var j = 0; j < keys.length; ++j) {
            var v = values[j];
            if (typeof v === 'object' || (o === g && typeof v === 'function'))
                take(v);
            else if (typeof v === 'function')
                apply(push, methods, [v]);
        }
        take(protoOf(o));
    }
    take(g);
    for (var m = 0; m < methods.length; ++m)
        if (!apply(has, seen, [methods[m]]))
            seal(methods[m]);
    var base = create(null);
    for (var k = 0; k < keyLists[0].length; ++k)
        base[keyLists[0][k]] = true;
    return function () {
        var now = ownKeys(g);
        for (var i = 0; i < now.length; ++i)
            if (base[now[i]] !== true && !remove(g, now[i]))
                return false;
        for (var j = 0; j < objs.length; ++j) {
            var o = objs[j], keys = keyLists[j], values = valueLists[j], accessors = accessorLists[j];
            if (protoOf(o) !== protos[j] || extensible(o) !== exts[j])
                return false;
            var cur = ownKeys(o);
            if (cur.length !== keys.length)
                return false;
            for (var n = 0; n < keys.length; ++n) {
                if (cur[n] !== keys[n])
                    return false;
                var a = accessors[n];
                if (a === null) {
                    if (!same(o[keys[n]], values[n]))
                        return false;
                } else {
                    var e = describe(o, keys[n]);
                    if (e.get !== a.get || e.set !== a.set)
                        return false;
                }
            }
        }
        return true;
    };
}))"),
                                              QStringLiteral("engine snapshot"));
        // Taken last, with the functions' globals in place, so that they count as part of the
        // engine and survive a reset. The call returns the closure that later restores and
        // compares.
        if (snapshot.isCallable())
            reset_ = snapshot.call({global});
        // Each step adds to the flag and none throws; the rendering that takes the engine asks
        // ready() and reports the failure.
        ready_ = ready_ && wrapPipeline_.isCallable() && reset_.isCallable();
    }
    ~ScriptEngine() {
        // The values go before the engine that holds them.
        reset_ = QJSValue();
        wrapPipeline_ = QJSValue();
    }
    // The bridge's callback holds this object's address, so an engine is passed on as a pointer
    // and not copied or moved.
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // False when setting up failed (a registered function's name that is not a script name).
    bool ready() const { return ready_; }
    // False once the registered functions changed since the engine was made.
    bool current() const { return generation_ == FunctionRegistry::generation(); }
    const std::vector<ScriptFunction>& functions() const { return functions_; }
    // Calls from the registered functions' globals go here while a rendering runs.
    void setDispatch(std::function<QVariant(int, const QVariantList&)> d) { dispatch_ = std::move(d); }
    // The object must have been made by this engine, since values of different engines cannot be
    // mixed.
    QJSValue wrapPipeline(const QJSValue& object) { return wrapPipeline_.call({object}); }

    // Back to the state the engine was created in; false when it cannot be.
    bool reset() {
        // Dropped before anything else, because the callback refers to a Rendering that is about
        // to go.
        dispatch_ = nullptr;
        // An interrupted engine would stop the comparing script too, so it is given up without
        // trying.
        if (!ready_ || js.isInterrupted())
            return false;
        // Only a plain true counts. An error thrown on the way, for instance by a getter that a
        // script left behind, means the state is unknown and the engine is not kept.
        const QJSValue v = reset_.call();
        return !v.isError() && !js.hasError() && v.isBool() && v.toBool();
    }

private:
    // Declared before the engine, which goes first.
    std::function<QVariant(int, const QVariantList&)> dispatch_;
    // Looks dispatch_ up at each call, which lets one bridge serve one rendering after another.
    // Between renderings there is no dispatcher and a call gives an empty value.
    std::unique_ptr<detail::HostObject> host_ = std::make_unique<detail::HostObject>(
        [this](int id, const QVariantList& args) { return dispatch_ ? dispatch_(id, args) : QVariant(); });

public:
    QJSEngine js;

private:
    quint64 generation_;
    std::vector<ScriptFunction> functions_;
    QJSValue wrapPipeline_, reset_;
    bool ready_ = true;
};

// This thread's warm engine. A rendering takes it for its whole run (a rendering started from
// inside another on the same thread makes an engine of its own) and gives it back at its end.
thread_local std::unique_ptr<ScriptEngine> warmEngine;
// Atomic because engines are made on many threads at once.
std::atomic<quint64> enginesMade{0};

std::unique_ptr<ScriptEngine> takeEngine() {
    // Moving empties the thread's slot, and that is how a rendering nested in this one sees that
    // it has to make its own engine.
    std::unique_ptr<ScriptEngine> e = std::move(warmEngine);
    // An engine made before the latest change of the registered functions is destroyed here and
    // replaced.
    if (!e || !e->current()) {
        e = std::make_unique<ScriptEngine>();
        ++enginesMade;
    }
    return e;
}

// clean: the rendering ran to its end (a failed or stopped one never gives its engine back).
void returnEngine(std::unique_ptr<ScriptEngine> e, bool clean) {
    // The slot may be full again when a nested rendering gave its engine back first; this one is
    // then simply destroyed. reset() comes last because it is the costly test.
    if (clean && !warmEngine && e->current() && e->reset())
        warmEngine = std::move(e);
}

// Hinting is off so that glyph widths grow in proportion to the resolution: lines measured at one
// resolution then keep their width when drawn at another.
QFont qfont(const Font& f) {
    QFont q(f.family);
    q.setPointSizeF(f.size);
    q.setBold(f.bold);
    q.setItalic(f.italic);
    q.setUnderline(f.underline);
    q.setHintingPreference(QFont::PreferNoHinting);
    return q;
}

// Measures text as the devices draw it, in millimetres.
class Measurer {
public:
    // Measures against a one-pixel image whose resolution is set, so no window or printer is
    // needed. QImage takes dots per metre: 720 / 0.0254 is rounded to 28346.
    Measurer() : device_(1, 1, QImage::Format_ARGB32) {
        device_.setDotsPerMeterX(int(std::lround(kDpi / 0.0254)));
        device_.setDotsPerMeterY(int(std::lround(kDpi / 0.0254)));
    }
    const QFontMetricsF& metrics(const Font& f) {
        // The underline is left out of the key, since it changes neither the widths nor the line
        // spacing.
        const QString key = QStringLiteral("%1|%2|%3%4").arg(f.family).arg(f.size).arg(f.bold).arg(f.italic);
        auto it = cache_.find(key);
        if (it == cache_.end())
            it = cache_.emplace(key, std::make_unique<QFontMetricsF>(qfont(f), &device_)).first;
        // The metrics are held by pointer and never dropped, so the reference stays good while
        // other fonts are added.
        return *it->second;
    }
    // From pixels back to millimetres: a spacing of 144 pixels at 720 per inch is 5.08 mm.
    double lineHeight(const Font& f) { return metrics(f).lineSpacing() * 25.4 / kDpi; }
    double width(const Font& f, const QString& t) { return metrics(f).horizontalAdvance(t) * 25.4 / kDpi; }

    // The text broken into lines no wider than widthMm (words kept whole where they fit).
    QStringList wrap(const Font& f, const QString& text, double widthMm) {
        // Gives at least one line: an empty text splits into one empty paragraph, which becomes
        // one empty line. Callers rely on that when they index the lines.
        QStringList lines;
        const double maxPx = widthMm * kDpi / 25.4;
        const QFontMetricsF& fm = metrics(f);
        QString t = text;
        // With the carriage returns gone, "\r\n" is one line break and not two.
        t.remove(QLatin1Char('\r'));
        for (const QString& para : t.split(QLatin1Char('\n'))) {
            // An empty paragraph keeps its line and with it its height on the page.
            if (para.trimmed().isEmpty()) {
                lines << QString();
                continue;
            }
            QString line;
            // Words are parted at spaces, and several spaces in a row count as one, so leading and
            // repeated spaces are lost in wrapped text.
            for (const QString& word : para.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
                if (fm.horizontalAdvance(candidate) <= maxPx) {
                    line = candidate;
                    continue;
                }
                if (!line.isEmpty())
                    lines << line;
                line = word;
                // A word wider than the line is cut where it must be.
                while (fm.horizontalAdvance(line) > maxPx && line.size() > 1) {
                    // Takes the longest part that fits, but at least one character, so the loop
                    // ends even when a single character is wider than the line. A word of ten
                    // equal letters with room for four becomes 4, 4 and 2.
                    int n = int(line.size()) - 1;
                    while (n > 1 && fm.horizontalAdvance(line.left(n)) > maxPx)
                        --n;
                    lines << line.left(n);
                    line = line.mid(n);
                }
            }
            // What is left of a cut word stays in line, and the words after it may still join it.
            // This adds the last line of the paragraph.
            lines << line;
        }
        return lines;
    }

private:
    // High enough that rounding to pixels hardly matters in the sums; it is not the resolution of
    // any output.
    static constexpr double kDpi = 720;
    QImage device_;
    std::unordered_map<QString, std::unique_ptr<QFontMetricsF>> cache_;
};

// The text by which rows are matched across a link and groups are told apart. Whole doubles lose
// their decimals, so 7.0 in one table matches the integer 7 or the text "7" in another. Null gives
// the empty text, so null fields match each other and empty text.
QString rowKey(const QVariant& v) {
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        if (std::floor(d) == d && std::abs(d) < 1e15)
            return QString::number(qint64(d));
    }
    return v.toString();
}

// Negative, zero or positive, as sorting needs it. Nulls come before values; two numbers compare
// by value; anything else compares as text without case, so the texts "10" and "9" sort in that
// order.
int compareCells(const QVariant& a, const QVariant& b) {
    const bool an = a.isNull(), bn = b.isNull();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    if (isNumeric(a) && isNumeric(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return a.toString().compare(b.toString(), Qt::CaseInsensitive);
}

// One per pipeline and pass, however many reports and components read it. current is the row that
// all of them see, -1 when there is none.
struct PipeState {
    QString name;
    const orm::ResultTable* table = nullptr;
    int current = -1;
    // Row lists by field value, built once per linked field.
    std::unordered_map<int, std::unordered_map<QString, std::vector<int>>> index;
    // The first call for a column reads the whole table once; later calls are lookups, which
    // matters as a sub-report asks for each master row. The lists keep the table's row order. The
    // index is never refreshed, so the table must not change during a pass.
    const std::vector<int>& rowsWhere(int column, const QString& key) {
        auto it = index.find(column);
        if (it == index.end()) {
            it = index.emplace(column, std::unordered_map<QString, std::vector<int>>()).first;
            for (int r = 0; r < table->rowCount(); ++r)
                it->second[rowKey(table->value(r, column))].push_back(r);
        }
        // One shared empty list, so that a reference can be returned when no row has the key.
        static const std::vector<int> none;
        auto f = it->second.find(key);
        return f == it->second.end() ? none : f->second;
    }
};

// What a pass knows about one component. state begins as a copy of the design and is what scripts
// change; a change stays for the following rows until a script changes it again.
struct CompInfo {
    ComponentState state;
    PipeState* pipe = nullptr;
    int column = -1;
    QString where; // "name" or "band.components[i]" in error texts
    // Only set when the component has a name or a script of its own. The functions stay undefined
    // without a script, and layoutBand tests for that.
    detail::ComponentObject* object = nullptr;
    QJSValue jsThis, before, onPrint;
    // calculated value
    double sum = 0, min = 0, max = 0;
    // count takes in each accumulated row, numbers only those whose value was a number. The
    // average divides by numbers, so empty fields do not pull it down.
    qint64 count = 0, numbers = 0;
    void resetCalc() {
        sum = min = max = 0;
        count = numbers = 0;
    }
};

// visible is written by scripts through the band object, which holds its address, and like
// component state it lasts until it is changed again.
struct BandInfo {
    bool visible = true;
    QString where;
    detail::BandObject* object = nullptr;
    QJSValue jsThis, before;
};

// A band laid out, before it goes onto pages: items relative to the band's top.
struct Instance {
    std::vector<Item> items;
    // A negative height is the sign for a band that does not print; layoutBand sets it and its
    // callers test it before they place anything.
    double height = 0;
    // True only when a stretched text outgrew its design height. Other bands stay together unless
    // they are taller than a page.
    bool splittable = false;
};

struct ReportInfo {
    PipeState* pipe = nullptr;
    // Points into comps_, which is safe because an unordered_map does not move its elements when
    // it grows.
    std::vector<CompInfo*> calcs;
    const Link* link = nullptr;         // the link that makes this (sub-)report a detail
    std::vector<const Link*> skipLinks; // links whose detail must have rows for a row to print
    // One column for each group of the report, in the same order, outermost first.
    std::vector<int> groupColumns;
    std::vector<std::pair<int, bool>> sortColumns;
};

// One pass over a report, used for a single run(). Its maps are keyed by addresses inside the
// layout, and it keeps references to layout, data and options, so all three must stay alive and
// unchanged until it is destroyed.
class Rendering {
public:
    // `printed`: this pass makes the pages (the other only counts them).
    Rendering(const Layout& layout, const DataSet& data, const RenderOptions& options, int pass,
              int knownPages, bool printed)
        : L_(layout), D_(data), O_(options), pass_(pass), pageCount_(knownPages),
          sink_(printed ? options.sink : nullptr) {
        // Read once, so that dates and times agree on all pages of the pass. Give options.now to
        // have them agree between two passes as well.
        now_ = O_.now.isValid() ? O_.now : QDateTime::currentDateTime();
        out_.title = O_.title;
        out_.width = L_.page.width;
        out_.height = L_.page.height;
    }
    ~Rendering() {
        // The script values and the objects behind them go before the engine is given back (or
        // dropped), and the watchdog stops watching it first.
        watchdog_.reset();
        comps_.clear();
        bands_.clear();
        objects_.clear();
        if (engine_)
            returnEngine(std::move(engine_), finished_);
    }
    Rendering(const Rendering&) = delete;
    Rendering& operator=(const Rendering&) = delete;

    PageList run() {
        // First, because setting up the scripts walks the pipelines, bands and components
        // collected here. A missing pipeline or field also fails at this point, before a page is
        // made.
        prepareReport(L_.report, nullptr, true);
        if (hasScripts(L_.report) || !L_.script.isEmpty())
            setUpScripts();
        // Tells the context about the pass after the handlers are compiled and before the report
        // script, which may already call registered functions.
        if (O_.context)
            O_.context->startPass(pass_);
        // Runs once per pass, before the first page, as the page header's scripts may use the
        // variables and functions it defines.
        if (!L_.script.isEmpty())
            evaluate(L_.script, QStringLiteral("report script"));
        newPage();
        runReport(L_.report, 0, true);
        // Only now is it known that this page is the last, which decides whether its footer
        // prints.
        finishPage(true);
        if (sink_) {
            handOver();
            std::vector<PageText> texts;
            texts.reserve(pageCountTexts_.size());
            // Pages already handed over are still counted, since handOver leaves an empty page in
            // the place of each.
            const int total = int(out_.pages.size());
            for (const auto& [page, item, ref] : pageCountTexts_)
                texts.push_back({page, item, systemText(*pageRefs_.at(size_t(ref)), page + 1, total)});
            sink_->pageTexts(std::move(texts));
            // The sink has everything, so the caller gets a list with title and paper size but no
            // pages.
            out_.pages.clear();
            out_.images.clear();
        } else {
            fillPageCounts();
        }
        // Set as the last step: an exception on the way leaves it false, and the destructor then
        // gives up the engine.
        finished_ = true;
        return std::move(out_);
    }

    int pages() const { return int(out_.pages.size()); }

    // Whether scripts may read the page count: only they need a first pass that counts the pages
    // (texts that print it are written once every page is, in any pass).
    static bool scriptsMayReadPageCount(const Layout& layout) {
        return !layout.script.isEmpty() || hasScripts(layout.report);
    }

private:
    // ---- preparation ----

    PipeState* pipe(const QString& name, const QString& where) {
        // Names are compared without case, and a known pipeline gives back the same PipeState.
        // Reports that name the same pipeline therefore share its current row.
        for (auto& [k, p] : pipes_)
            if (k.compare(name, Qt::CaseInsensitive) == 0)
                return p.get();
        for (const auto& [k, t] : D_.tables)
            if (k.compare(name, Qt::CaseInsensitive) == 0) {
                // Made on first mention, so only pipelines that the layout or its links refer to
                // become globals for the scripts.
                auto p = std::make_unique<PipeState>();
                p->name = k;
                p->table = t.get();
                PipeState* raw = p.get();
                pipes_.emplace(k, std::move(p));
                return raw;
            }
        QStringList known;
        for (const auto& kv : D_.tables)
            known << kv.first;
        throw RenderError(
            QStringLiteral("%1 reads the pipeline \"%2\", which the data does not hold (it holds: %3)")
                .arg(where, name, known.isEmpty() ? QStringLiteral("nothing") : known.join(", "))
                .toStdString());
    }

    int column(PipeState* p, const QString& field, const QString& where) {
        // Resolving each name once here spares a lookup per row, and turns a wrong field into an
        // error that says who reads it.
        const int c = p->table->columnIndex(field);
        if (c < 0)
            throw RenderError(QStringLiteral("%1 reads the field \"%2\", which the pipeline %3 does not have")
                                  .arg(where, field, p->name)
                                  .toStdString());
        return c;
    }

    void prepareBand(const Band& b, const QString& where, ReportInfo& ri) {
        // The reference stays valid while nested bands and sub-reports add more entries below.
        BandInfo& bi = bands_[&b];
        bi.visible = b.visible;
        bi.where = b.name.isEmpty() ? where : b.name;
        for (size_t i = 0; i < b.components.size(); ++i) {
            const Component& c = b.components[i];
            CompInfo& ci = comps_[&c];
            ci.where = c.name.isEmpty() ? QStringLiteral("%1.components[%2]").arg(bi.where).arg(i) : c.name;
            ci.state.def = &c;
            ci.state.visible = c.visible;
            // The text property of an image component is the name of a file, so it goes to
            // imageFile and is not printed.
            ci.state.text = c.type == ComponentType::Image ? QString() : c.text;
            ci.state.imageFile = c.type == ComponentType::Image ? c.text : QString();
            ci.state.font = c.font;
            ci.state.backColor = c.backColor;
            ci.state.penColor = c.penColor;
            ci.state.brushColor = c.brushColor;
            ci.state.brushStyle = c.brushStyle;
            ci.state.shape = c.shape;
            const bool data = c.type == ComponentType::DataText || c.type == ComponentType::DataMemo ||
                              c.type == ComponentType::Calc ||
                              (c.type == ComponentType::Image && !c.field.isEmpty());
            if (data) {
                // A component's own pipeline wins over the one of its report. It reads that
                // pipeline's current row, which the rows of this report do not move.
                ci.pipe = c.pipeline.isEmpty() ? ri.pipe : pipe(c.pipeline, ci.where);
                if (!ci.pipe)
                    throw RenderError(QStringLiteral("%1 reads data, but its report has no pipeline")
                                          .arg(ci.where)
                                          .toStdString());
                // A calculated value may do without a field, for instance to count rows; its
                // column stays -1 and accumulate skips the number.
                if (!c.field.isEmpty())
                    ci.column = column(ci.pipe, c.field, ci.where);
            }
            // The value belongs to the report that holds the band, so it grows with that report's
            // rows.
            if (c.type == ComponentType::Calc)
                ri.calcs.push_back(&ci);
            // Passes this report as the parent, which is what lets the sub-report find the link
            // between the two pipelines.
            if (c.type == ComponentType::SubReport && c.subReport)
                prepareReport(*c.subReport, &ri, false);
        }
        // Children belong to the same report and share its rows and calculated values.
        for (size_t i = 0; i < b.children.size(); ++i)
            prepareBand(b.children[i], QStringLiteral("%1.children[%2]").arg(bi.where).arg(i), ri);
    }

    // Resolves a report and, through its bands, the reports nested in it. parent is null for the
    // main report, which therefore never becomes the detail of a link.
    void prepareReport(const ReportDef& r, ReportInfo* parent, bool main) {
        ReportInfo& ri = reports_[&r];
        const QString where = main ? QStringLiteral("the report") : QStringLiteral("a sub-report");
        if (!r.pipeline.isEmpty())
            ri.pipe = pipe(r.pipeline, where);
        if (ri.pipe) {
            // One walk finds two kinds of links: the one that ties this report to its parent,
            // where the last match wins, and those whose detail rows must exist for a row of this
            // report to print.
            for (const Link& l : D_.links) {
                if (l.detail.compare(ri.pipe->name, Qt::CaseInsensitive) == 0 && parent && parent->pipe &&
                    l.master.compare(parent->pipe->name, Qt::CaseInsensitive) == 0)
                    ri.link = &l;
                if (l.master.compare(ri.pipe->name, Qt::CaseInsensitive) == 0 && l.skipWhenEmpty)
                    ri.skipLinks.push_back(&l);
            }
            if (ri.link) {
                PipeState* master = parent->pipe;
                // Kept as master column first, detail column second; runReport unpacks the pair in
                // that order. The parent has a pipeline here, as the link was only chosen if it
                // has one.
                linkColumns_[ri.link] = {
                    column(master, ri.link->masterField, QStringLiteral("the link ") + ri.link->master),
                    column(ri.pipe, ri.link->detailField, QStringLiteral("the link ") + ri.link->detail)};
            }
            for (const Link* l : ri.skipLinks) {
                // A detail used only for skipping gets its PipeState here even if no sub-report
                // reads it.
                PipeState* det = pipe(l->detail, QStringLiteral("the link ") + l->master);
                linkColumns_[l] = {column(ri.pipe, l->masterField, QStringLiteral("the link ") + l->master),
                                   column(det, l->detailField, QStringLiteral("the link ") + l->detail)};
            }
            // A sort field from the options replaces the sort order of the main report entirely,
            // ascending. Sub-reports keep their own.
            const bool mainSort = main && !O_.sortField.isEmpty();
            if (mainSort)
                ri.sortColumns.push_back(
                    {column(ri.pipe, O_.sortField, QStringLiteral("the sort order")), true});
            else
                for (const SortField& s : r.sort)
                    ri.sortColumns.push_back(
                        {column(ri.pipe, s.field, QStringLiteral("the sort order")), s.ascending});
            // Groups break where the value changes from one row to the next and do not sort by
            // themselves, so the sort order should bring equal values together.
            for (const Group& g : r.groups)
                ri.groupColumns.push_back(column(ri.pipe, g.field, QStringLiteral("the group ") + g.name));
        }
        for (const std::optional<Band>* b : {&r.pageHeader, &r.title, &r.detail, &r.summary, &r.pageFooter})
            if (b->has_value())
                prepareBand(**b, bandTypeName((*b)->type), ri);
        for (const Group& g : r.groups) {
            if (g.header)
                prepareBand(*g.header, g.name + QStringLiteral(".header"), ri);
            if (g.footer)
                prepareBand(*g.footer, g.name + QStringLiteral(".footer"), ri);
        }
    }

    // ---- scripts ----

    static bool hasScripts(const Band& b) {
        // Together with the overload for reports this searches the whole tree, children and
        // sub-reports included. A report without scripts is rendered without an engine.
        if (!b.beforePrint.isEmpty())
            return true;
        for (const Component& c : b.components)
            if (!c.beforePrint.isEmpty() || !c.onPrint.isEmpty() || (c.subReport && hasScripts(*c.subReport)))
                return true;
        for (const Band& k : b.children)
            if (hasScripts(k))
                return true;
        return false;
    }
    static bool hasScripts(const ReportDef& r) {
        for (const std::optional<Band>* b : {&r.pageHeader, &r.title, &r.detail, &r.summary, &r.pageFooter})
            if (b->has_value() && hasScripts(**b))
                return true;
        for (const Group& g : r.groups)
            if ((g.header && hasScripts(*g.header)) || (g.footer && hasScripts(*g.footer)))
                return true;
        return false;
    }

    // A script object of this rendering: the rendering owns it, the engine only refers to it.
    QJSValue scriptObject(QObject* object) {
        // Ownership is taken first. The explicit C++ ownership is needed because the engine would
        // otherwise collect an object that has no parent, while comps_ and bands_ still point to
        // it.
        objects_.emplace_back(object);
        QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
        return engine_->js.newQObject(object);
    }

    void setUpScripts() {
        // Takes the engine, then creates the watchdog, since compiling already runs under it. The
        // globals set below are what reset() deletes when the run is over.
        engine_ = takeEngine();
        if (!engine_->ready())
            throw RenderError("the script engine could not be set up (a registered function's name is not "
                              "a script name)");
        QJSEngine& js = engine_->js;
        watchdog_ = std::make_unique<Watchdog>(&js, std::max(1, O_.scriptTimeoutMs));
        // Taken from the engine and not from the registry: the numbers in the closures are
        // positions in this very list, and the registry may have changed since.
        functions_ = engine_->functions();
        engine_->setDispatch([this](int id, const QVariantList& args) { return callFunction(id, args); });
        QJSValue global = js.globalObject();
        // Gets the addresses of the counters, so a script that keeps report still reads the page
        // of the moment.
        reportObject_ = new detail::ReportObject(&pageNumber_, &pageCount_, &pass_, O_.parameters, O_.title);
        global.setProperty(QStringLiteral("report"), scriptObject(reportObject_));
        thread_local const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        for (auto& [name, p] : pipes_) {
            QJSValue v = engine_->wrapPipeline(
                scriptObject(new detail::PipelineObject(p->name, p->table, &p->current)));
            // A pipeline whose name is not an identifier, such as one with a space, gets no
            // global.
            if (identifier.match(p->name).hasMatch())
                global.setProperty(p->name, v);
        }
        // Bands come after the pipelines and components after the bands, so on equal names the
        // later one is what scripts see. A name that hides a registered function makes reset()
        // fail at the end, and the engine is then not used again.
        for (auto& [def, bi] : bands_) {
            if (def->name.isEmpty() && def->beforePrint.isEmpty())
                continue;
            bi.object = new detail::BandObject(bi.where, &bi.visible);
            bi.jsThis = scriptObject(bi.object);
            if (!def->name.isEmpty())
                global.setProperty(def->name, bi.jsThis);
            // Compiling here finds syntax errors before the first page, whether or not the band
            // would ever print.
            if (!def->beforePrint.isEmpty())
                bi.before = compile(def->beforePrint, bi.where + QStringLiteral(".beforePrint"));
        }
        for (auto& [def, ci] : comps_) {
            if (def->name.isEmpty() && def->beforePrint.isEmpty() && def->onPrint.isEmpty())
                continue;
            // Holds the address of the state in comps_, so what a script sets is what layoutBand
            // reads.
            ci.object = new detail::ComponentObject(&ci.state);
            ci.jsThis = scriptObject(ci.object);
            if (!def->name.isEmpty())
                global.setProperty(def->name, ci.jsThis);
            if (!def->beforePrint.isEmpty())
                ci.before = compile(def->beforePrint, ci.where + QStringLiteral(".beforePrint"));
            if (!def->onPrint.isEmpty())
                ci.onPrint = compile(def->onPrint, ci.where + QStringLiteral(".onPrint"));
        }
    }

    QVariant callFunction(int id, const QVariantList& args) {
        const ScriptFunction& f = functions_.at(size_t(id));
        // A C++ exception must not travel through the script engine. It becomes a script error,
        // which the script may catch; uncaught, it ends the rendering through scriptFailed.
        try {
            return f.call(args, O_.context.get());
        } catch (const std::exception& e) {
            engine_->js.throwError(QStringLiteral("%1: %2").arg(f.name, QString::fromUtf8(e.what())));
        } catch (...) {
            engine_->js.throwError(QStringLiteral("%1 failed").arg(f.name));
        }
        return {};
    }

    // Turns a script's failure into the RenderError that ends the rendering. After a time-out the
    // error value says little, so the limit is named in its place.
    [[noreturn]] void scriptFailed(const QJSValue& error, const QString& where, bool stopped) {
        if (stopped)
            throw RenderError(QStringLiteral("the script of %1 was stopped: it ran longer than %2 ms")
                                  .arg(where)
                                  .arg(O_.scriptTimeoutMs)
                                  .toStdString());
        const int line = error.property(QStringLiteral("lineNumber")).toInt();
        // "ReferenceError: x is not defined"
        QString msg = error.toString();
        if (msg.isEmpty())
            msg = error.property(QStringLiteral("message")).toString();
        throw RenderError(QStringLiteral("script error in %1%2: %3")
                              .arg(where, line > 0 ? QStringLiteral(" (line %1)").arg(line) : QString(), msg)
                              .toStdString());
    }

    QJSValue evaluate(const QString& code, const QString& where) {
        // disarm() comes before the result is looked at, because it also clears the interruption.
        // A script that finished without an error just as the limit passed keeps its result.
        watchdog_->arm();
        const QJSValue v = engine_->js.evaluate(code, where);
        const bool stopped = watchdog_->disarm();
        if (v.isError() || (stopped && engine_->js.hasError()))
            scriptFailed(v, where, stopped);
        return v;
    }

    // Makes a function of a handler's text without running it. The line break before the closing
    // brace keeps a "//" comment at the end of the text from swallowing it.
    QJSValue compile(const QString& body, const QString& where) {
        return evaluate(QStringLiteral("(function () {\n") + body + QStringLiteral("\n})"), where);
    }

    // self becomes this in the handler, so a script can write this.visible for its own band or
    // component. The returned value is only checked for an error.
    void call(QJSValue& fn, const QJSValue& self, const QString& where) {
        watchdog_->arm();
        const QJSValue v = fn.callWithInstance(self);
        const bool stopped = watchdog_->disarm();
        if (v.isError())
            scriptFailed(v, where, stopped);
    }

    // ---- pages ----

    double bodyTop() const { return L_.page.marginTop; }
    // Keeps the footer's design height free on each page, even on those where the footer is not
    // printed, so the room for the body is the same throughout.
    double bodyBottom() const {
        const std::optional<Band>& f = L_.report.pageFooter;
        return L_.page.height - L_.page.marginBottom - (f ? f->height : 0);
    }

    void newPage() {
        // The old page is completed before the page number moves on, so its footer still shows its
        // own number and totals.
        if (!out_.pages.empty()) {
            finishPage(false);
            if (sink_)
                handOver();
        }
        // Ends a report that would go on without limit, before the page over the limit is added.
        if (int(out_.pages.size()) >= O_.maxPages)
            throw RenderError(QStringLiteral("the report passed %1 pages").arg(O_.maxPages).toStdString());
        out_.pages.emplace_back();
        ++pageNumber_;
        cursor_ = bodyTop();
        // Follows the old page's footer, which has printed the page totals by now, and comes
        // before the new header.
        for (auto& [def, ci] : comps_)
            if (def->type == ComponentType::Calc && def->reset == QLatin1String("page"))
                ci.resetCalc();
        const std::optional<Band>& h = L_.report.pageHeader;
        if (h && (pageNumber_ > 1 || h->printOnFirstPage)) {
            Instance in = layoutBand(*h);
            if (in.height >= 0) {
                // Goes straight to put: place could ask for a new page, which would print the
                // header again without end.
                put(in, 0, cursor_);
                cursor_ += in.height;
            }
        }
        // place compares the cursor with this to know whether the page still has an empty body.
        pageStart_ = cursor_;
    }

    // last is true only for the call at the end of the run. On a report of one page both the
    // first-page and the last-page setting apply.
    void finishPage(bool last) {
        const std::optional<Band>& f = L_.report.pageFooter;
        if (!f || (pageNumber_ == 1 && !f->printOnFirstPage) || (last && !f->printOnLastPage))
            return;
        Instance in = layoutBand(*f);
        // Measured up from the bottom margin with the design height, the same height that
        // bodyBottom keeps free.
        if (in.height >= 0)
            put(in, 0, L_.page.height - L_.page.marginBottom - f->height);
    }

    void put(Instance& in, double x, double y) {
        std::vector<Item>& items = out_.pages.back().items;
        for (Item& it : in.items) {
            // Only the left margin is added, as y already contains the top margin: the cursor
            // starts there.
            it.rect.translate(x + L_.page.marginLeft, y);
            items.push_back(std::move(it));
        }
        // The items were moved out; clearing keeps a second call from adding the empty remains.
        in.items.clear();
    }

    // Puts a laid-out band at the cursor, moving it to the next page or splitting it between lines.
    void place(Instance& in, double x) {
        // Each round ends with the band placed, or with a new page and the rest of it. The bound
        // stops a band that could never be placed.
        for (int guard = 0; guard < 100000; ++guard) {
            const double avail = bodyBottom() - cursor_;
            if (in.height <= avail + kEps) {
                put(in, x, cursor_);
                cursor_ += in.height;
                return;
            }
            const bool atTop = cursor_ <= pageStart_ + kEps;
            // A band that must stay together moves whole. At the top of a page that would not
            // help, as the next page has no more room, so it is cut below like a splittable one.
            if (!in.splittable && !atTop) {
                newPage();
                continue;
            }
            // The lowest cut at or above the page's end that no item crosses.
            double cut = 0;
            // Possible cuts are the end of the page and the edges of the items. With 12 mm left
            // and lines at 0-5, 5-10 and 10-15, the cut at 12 crosses the third line and 15 lies
            // too low, so 10 wins: two lines stay and the third goes on.
            std::vector<double> candidates{avail};
            // The larger of top and bottom guards against a rectangle with a negative height,
            // whose bottom lies above its top.
            for (const Item& it : in.items)
                candidates.push_back(it.rect.top()),
                    candidates.push_back(std::max(it.rect.top(), it.rect.bottom()));
            for (double c : candidates) {
                if (c > avail + kEps || c <= cut)
                    continue;
                bool crosses = false;
                for (const Item& it : in.items)
                    crosses = crosses || (it.rect.top() < c - kEps &&
                                          std::max(it.rect.top(), it.rect.bottom()) > c + kEps);
                if (!crosses)
                    cut = c;
            }
            // No cut leaves anything on this page. With something already on it the next page
            // gives more room, so try there first.
            if (cut <= kEps) {
                if (!atTop) {
                    newPage();
                    continue;
                }
                cut = std::max(avail, kEps); // taller than a page: cut where the page ends
            }
            Instance rest;
            Instance here;
            // An item goes by its top edge, so with a forced cut an item that crosses it stays
            // here whole.
            for (Item& it : in.items)
                (it.rect.top() < cut - kEps ? here : rest).items.push_back(std::move(it));
            here.height = cut;
            put(here, x, cursor_);
            // The rest starts at 0 again, as if it were a band of its own, and the next round
            // treats it as one.
            for (Item& it : rest.items)
                it.rect.translate(0, -cut);
            rest.height = in.height - cut;
            rest.splittable = in.splittable;
            in = std::move(rest);
            newPage();
        }
        throw RenderError("a band could not be placed on the pages");
    }

    // Gives the last page to the sink (with the images it may show that the sink has not had): its
    // page numbers are written now, its page counts once every page is.
    void handOver() {
        // Images go first, so the sink has each picture before the page that shows it. The counter
        // makes sure that none is sent twice.
        for (; imagesHanded_ < out_.images.size(); ++imagesHanded_)
            sink_->image(int(imagesHanded_), out_.images[imagesHanded_]);
        // Counted from 0. It is right although earlier pages are gone, because their empty places
        // remain in the list.
        const int page = int(out_.pages.size()) - 1;
        std::vector<Item>& items = out_.pages.back().items;
        for (size_t i = 0; i < items.size(); ++i) {
            Item& it = items[i];
            if (it.kind != ItemKind::Text || !it.text.startsWith(QChar(1)))
                continue;
            // The text after the mark is the position in pageRefs_ of the component that wrote it,
            // set in layoutBand.
            const int ref = it.text.mid(1).toInt();
            if (pageRefs_.at(size_t(ref))->variable == SystemVariableKind::PageNumber) {
                it.text = systemText(*pageRefs_[size_t(ref)], page + 1, 0);
            } else {
                it.text.clear();
                // Page counts are not known yet. The text leaves empty, and its page and position
                // are noted so that the sink can be told the final text at the end.
                pageCountTexts_.push_back({page, int(i), ref});
            }
        }
        sink_->page(std::move(out_.pages.back()));
        // Keeps the place, so the number of pages still counts for maxPages, for the page index
        // and for the total.
        out_.pages.back() = PageContent();
    }

    // The way without a sink: all pages are still here, so the marked texts are replaced in one
    // walk at the end.
    void fillPageCounts() {
        const int total = int(out_.pages.size());
        for (size_t p = 0; p < out_.pages.size(); ++p)
            for (Item& it : out_.pages[p].items)
                if (it.kind == ItemKind::Text && it.text.startsWith(QChar(1)))
                    it.text = systemText(*pageRefs_.at(size_t(it.text.mid(1).toInt())), int(p) + 1, total);
    }

    // ---- bands ----

    QString systemText(const Component& c, int page, int total) const {
        const QLocale& loc = O_.locale;
        // In a format, %1 is the page, except for a page count, where it is the total; the
        // combined form has %2 for the total, so page 3 of 7 reads "Page 3 of 7" by default.
        switch (c.variable) {
        case SystemVariableKind::PageNumber:
            return c.format.isEmpty() ? QString::number(page)
                                      : QString(c.format).replace(QLatin1String("%1"), QString::number(page));
        case SystemVariableKind::PageCount:
            return c.format.isEmpty()
                       ? QString::number(total)
                       : QString(c.format).replace(QLatin1String("%1"), QString::number(total));
        case SystemVariableKind::PageNofM: {
            QString f = c.format.isEmpty() ? QStringLiteral("Page %1 of %2") : c.format;
            return f.replace(QLatin1String("%1"), QString::number(page))
                .replace(QLatin1String("%2"), QString::number(total));
        }
        case SystemVariableKind::Date:
            return c.format.isEmpty() ? loc.toString(now_.date(), QLocale::ShortFormat)
                                      : formatValue(now_, c.format, loc);
        case SystemVariableKind::Time:
            return c.format.isEmpty() ? loc.toString(now_.time(), QLocale::ShortFormat)
                                      : formatValue(now_, c.format, loc);
        case SystemVariableKind::DateTime:
            return c.format.isEmpty() ? loc.toString(now_, QLocale::ShortFormat)
                                      : formatValue(now_, c.format, loc);
        }
        return {};
    }

    QVariant calcValue(const CompInfo& ci) const {
        // Without any number, the smallest, largest and average values are empty and print as
        // nothing, while sum and count print 0.
        switch (ci.state.def->function) {
        case CalcFunction::Sum:
            return ci.sum;
        case CalcFunction::Count:
            return ci.count;
        case CalcFunction::Min:
            return ci.numbers ? QVariant(ci.min) : QVariant();
        case CalcFunction::Max:
            return ci.numbers ? QVariant(ci.max) : QVariant();
        case CalcFunction::Average:
            return ci.numbers ? QVariant(ci.sum / double(ci.numbers)) : QVariant();
        }
        return {};
    }

    // Called once per row, before the detail band prints, so a calculated value in the detail is a
    // running total that includes its own row.
    void accumulate(ReportInfo& ri) {
        for (CompInfo* ci : ri.calcs) {
            // Counted before the value is looked at, so a row with an empty or unreadable field
            // still counts.
            ++ci->count;
            if (ci->column < 0 || ci->pipe->current < 0)
                continue;
            // Reads the current row of the component's own pipeline, which may be another than the
            // report's.
            const QVariant v = ci->pipe->table->value(ci->pipe->current, ci->column);
            bool ok = false;
            const double d = isNumeric(v) ? v.toDouble(&ok) : O_.locale.toDouble(v.toString(), &ok);
            if (!ok)
                continue;
            ci->sum += d;
            // The first number sets both limits. Comparing with the 0 left by resetCalc would give
            // 0 as the smallest of 5 and 8.
            ci->min = ci->numbers ? std::min(ci->min, d) : d;
            ci->max = ci->numbers ? std::max(ci->max, d) : d;
            ++ci->numbers;
        }
    }

    // Font and background come from the state, so they show what scripts set; alignment is always
    // the design's.
    Item textItem(const CompInfo& ci, const QRectF& r, const QString& text) const {
        Item it;
        it.kind = ItemKind::Text;
        it.rect = r;
        it.component = ci.state.def->name;
        it.text = text;
        it.font = ci.state.font;
        it.align = ci.state.def->align;
        it.backColor = ci.state.backColor;
        return it;
    }

    int addImage(const QByteArray& bytes) {
        // The same bytes are stored once: a logo in the header of a hundred pages is one image
        // that all the items refer to by number.
        const QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
        auto it = imageIndex_.constFind(key);
        if (it != imageIndex_.constEnd())
            return *it;
        QBuffer buf;
        buf.setData(bytes);
        QImageReader reader(&buf);
        // Bytes that Qt knows no format for give -1, and the component then draws nothing. The
        // check looks at the format without decoding the picture.
        if (!reader.canRead())
            return -1;
        out_.images.push_back(bytes);
        // The number is the position in out_.images, the same number under which handOver sends
        // the image.
        const int i = int(out_.images.size()) - 1;
        imageIndex_.insert(key, i);
        return i;
    }

    // Lays out one band (scripts run here); height < 0 when it does not print.
    Instance layoutBand(const Band& b) {
        // The order for each component is beforePrint, value, onPrint, visibility, position.
        // beforePrint can thus change what is about to be read or shown, and onPrint sees and may
        // replace the finished text.
        Instance in;
        BandInfo& bi = bands_.at(&b);
        if (!bi.before.isUndefined())
            call(bi.before, bi.jsThis, bi.where + QStringLiteral(".beforePrint"));
        // Tested after the band's script, which may have just changed it. The scripts of the
        // components do not run for a hidden band.
        if (!bi.visible) {
            in.height = -1;
            return in;
        }
        in.height = b.height;
        // Growth of stretched components; those below them move down by as much.
        std::vector<std::pair<double, double>> growth; // (design bottom, extra)
        // The largest growth above counts, not the sum, as each entry already contains its own
        // shift. A text from 0 to 5 that needs 15 adds 10, so a component with its top at 6 moves
        // to 16, while one beside it at 3 stays.
        auto shiftFor = [&growth](double top) {
            double s = 0;
            for (const auto& [bottom, extra] : growth)
                if (top >= bottom - kEps)
                    s = std::max(s, extra);
            return s;
        };
        // Sorted by top so that growth above is known before the components below are placed.
        // Pointers leave the layout's own order alone, and the stable sort keeps that order for
        // equal tops.
        std::vector<const Component*> order;
        for (const Component& c : b.components)
            order.push_back(&c);
        std::stable_sort(order.begin(), order.end(),
                         [](const Component* a, const Component* c) { return a->top < c->top; });
        double bottom = b.height;
        for (const Component* c : order) {
            CompInfo& ci = comps_.at(c);
            // Sub-reports print later, in printBand, as they fill pages themselves and cannot be
            // part of one band's items.
            if (c->type == ComponentType::SubReport)
                continue;
            if (!ci.before.isUndefined())
                call(ci.before, ci.jsThis, ci.where + QStringLiteral(".beforePrint"));
            // Current value.
            switch (c->type) {
            case ComponentType::DataText:
            case ComponentType::DataMemo: {
                // Before the first row, or in a report without rows, the value is empty and so is
                // the text.
                ci.state.value =
                    ci.pipe->current >= 0 ? ci.pipe->table->value(ci.pipe->current, ci.column) : QVariant();
                ci.state.text = formatValue(ci.state.value, c->format, O_.locale);
                break;
            }
            case ComponentType::Calc:
                ci.state.value = calcValue(ci);
                ci.state.text = formatValue(ci.state.value, c->format, O_.locale);
                break;
            case ComponentType::SystemVariable:
                // Page numbers are written once the band's page is known (and the page count once
                // every page is); a script that reads the text gets it at once.
                if (c->variable <= SystemVariableKind::PageNofM && ci.onPrint.isUndefined()) {
                    // The number is the place of the entry added on the next line, so the two
                    // lines belong together. Character 1 marks the text, as it does not occur in
                    // ordinary text.
                    ci.state.text = QChar(1) + QString::number(pageRefs_.size());
                    pageRefs_.push_back(c);
                } else {
                    // Dates and times are final here. A page text that a script reads gets the
                    // number of the page being filled now, and the count from the first pass,
                    // which is 0 when there was none.
                    ci.state.text = systemText(*c, pageNumber_, pageCount_);
                }
                break;
            default:
                break;
            }
            if (!ci.onPrint.isUndefined())
                call(ci.onPrint, ci.jsThis, ci.where + QStringLiteral(".onPrint"));
            // Only here, so that both scripts of a hidden component run and can make it visible.
            if (!ci.state.visible)
                continue;
            const double shift = shiftFor(c->top);
            QRectF r(c->left, c->top + shift, c->width, c->height);
            switch (c->type) {
            case ComponentType::Label:
            case ComponentType::DataText:
            case ComponentType::Memo:
            case ComponentType::DataMemo:
            case ComponentType::Calc:
            case ComponentType::SystemVariable: {
                // Text that does not wrap stays one item with the full design rectangle, and
                // carries the raw number along, so an output such as a spreadsheet can store the
                // value and not its formatted text.
                if (!c->wordWrap) {
                    Item it = textItem(ci, r, ci.state.text);
                    if (isNumeric(ci.state.value) && c->type != ComponentType::Label &&
                        c->type != ComponentType::Memo)
                        it.number = ci.state.value.toDouble();
                    in.items.push_back(std::move(it));
                    break;
                }
                const QStringList lines = measure_.wrap(ci.state.font, ci.state.text, c->width);
                const double lh = measure_.lineHeight(ci.state.font);
                const double needed = lh * double(lines.size());
                int shown = int(lines.size());
                if (c->stretch && needed > c->height) {
                    // With a design height of 5 and three lines of 4 the text needs 12 and grows
                    // by 7; its own shift is added, so what stands below moves by both. The band
                    // grows by the same amount.
                    growth.push_back({c->top + c->height, needed - c->height + shift});
                    bottom = std::max(bottom, b.height + needed - c->height + shift);
                    in.splittable = true;
                } else if (!c->stretch) {
                    // A text that may not stretch shows only the lines that fit whole: a height of
                    // 10 with lines of 4 shows two. One line is shown even when it is too tall, so
                    // a tight design does not lose its text.
                    shown = std::min(shown, std::max(1, int(std::floor((c->height + kEps) / lh))));
                }
                // One item per line, which gives place() edges to cut at between lines.
                for (int i = 0; i < shown; ++i)
                    in.items.push_back(
                        textItem(ci, QRectF(r.left(), r.top() + lh * i, r.width(), lh), lines[i]));
                break;
            }
            case ComponentType::Line: {
                Item it;
                it.kind = ItemKind::Line;
                it.component = c->name;
                // A line is one edge of the component's rectangle, stored as a rectangle without
                // height or without width from which its two ends can be read.
                switch (c->linePosition) {
                case LinePosition::Top:
                    it.rect = QRectF(r.topLeft(), r.topRight());
                    break;
                case LinePosition::Bottom:
                    it.rect = QRectF(r.bottomLeft(), r.bottomRight());
                    break;
                case LinePosition::Left:
                    it.rect = QRectF(r.topLeft(), r.bottomLeft());
                    break;
                case LinePosition::Right:
                    it.rect = QRectF(r.topRight(), r.bottomRight());
                    break;
                }
                it.penColor = ci.state.penColor;
                it.penWidth = c->penWidth;
                it.penStyle = c->penStyle;
                in.items.push_back(it);
                break;
            }
            case ComponentType::Shape: {
                Item it;
                it.kind = ItemKind::Shape;
                it.component = c->name;
                it.rect = r;
                it.penColor = ci.state.penColor;
                it.penWidth = c->penWidth;
                it.penStyle = c->penStyle;
                it.shape = ci.state.shape;
                it.brushColor = ci.state.brushColor;
                it.brushStyle = ci.state.brushStyle;
                in.items.push_back(it);
                break;
            }
            case ComponentType::Image: {
                QByteArray bytes = c->imageData;
                // A field with a current row wins, then the file, then the picture stored in the
                // layout. Bytes in the field are taken as they are, other values as Base64 text.
                // An empty field does not fall back to the file.
                if (ci.column >= 0 && ci.pipe->current >= 0) {
                    const QVariant v = ci.pipe->table->value(ci.pipe->current, ci.column);
                    bytes = v.typeId() == QMetaType::QByteArray
                                ? v.toByteArray()
                                : QByteArray::fromBase64(v.toString().toLatin1());
                } else if (!ci.state.imageFile.isEmpty()) {
                    QFile f(ci.state.imageFile);
                    // A file that cannot be opened counts as no picture; the rendering goes on.
                    bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                }
                const int idx = bytes.isEmpty() ? -1 : addImage(bytes);
                if (idx < 0)
                    break;
                Item it;
                it.kind = ItemKind::Image;
                it.component = c->name;
                it.rect = r;
                it.image = idx;
                it.keepAspect = c->keepAspect;
                in.items.push_back(it);
                break;
            }
            case ComponentType::SubReport:
                break;
            }
        }
        // At least the design height: a band grows with its stretched texts and does not shrink.
        in.height = bottom;
        return in;
    }

    // Prints a band with its children and sub-reports at the cursor.
    void printBand(const Band& b, double x) {
        Instance in = layoutBand(b);
        // A hidden band takes its children and sub-reports with it, as they print only after this
        // point.
        if (in.height < 0)
            return;
        // A band with sub-reports ends where the first of them begins; they print below.
        std::vector<const Component*> subs;
        // A sub-report hidden at this moment is left out, and its beforePrint does not run, so
        // that script can hide it but not show it.
        for (const Component& c : b.components)
            if (c.type == ComponentType::SubReport && comps_.at(&c).state.visible && c.subReport)
                subs.push_back(&c);
        std::stable_sort(subs.begin(), subs.end(),
                         [](const Component* a, const Component* c) { return a->top < c->top; });
        if (!subs.empty()) {
            // A band of 30 with a sub-report at 10 and a label that ends at 8 is placed with a
            // height of 10, and the sub-report starts right there. If the label ends at 14, the
            // height is 14, so nothing overlaps.
            double contentBottom = subs.front()->top;
            for (const Item& it : in.items)
                contentBottom = std::max(contentBottom, std::max(it.rect.bottom(), it.rect.top()));
            in.height = std::min(in.height, contentBottom);
        }
        place(in, x);
        // Children come before the sub-reports, each as a band of its own that may move to another
        // page.
        for (const Band& k : b.children)
            printBand(k, x);
        for (const Component* c : subs) {
            CompInfo& ci = comps_.at(c);
            if (!ci.before.isUndefined())
                call(ci.before, ci.jsThis, ci.where + QStringLiteral(".beforePrint"));
            // Asked again, since the script just called may have hidden it. Its left edge is added
            // to x, so nested sub-reports move further right.
            if (ci.state.visible)
                runReport(*c->subReport, x + c->left, false);
        }
    }

    // Walks a report's rows: title, groups, details and summary.
    void runReport(const ReportDef& r, double x, bool main) {
        // The steps are: choose the rows, filter them, sort them, then print title, groups,
        // details and summary. Bands read the row through p->current, so each change of it below
        // stands where the next band needs it.
        ReportInfo& ri = reports_.at(&r);
        // At each start, so a sub-report begins its totals anew for every master row.
        for (CompInfo* ci : ri.calcs)
            if (ci->state.def->reset == QLatin1String("report"))
                ci->resetCalc();
        std::vector<int> rows;
        PipeState* p = ri.pipe;
        if (p) {
            if (ri.link) {
                const auto [mc, dc] = linkColumns_.at(ri.link);
                PipeState* master = pipe(ri.link->master, QString());
                // Copies the list, as the filter and the sort below change it and the index must
                // stay as it is. Without a current master row there are no details.
                if (master->current >= 0)
                    rows = p->rowsWhere(dc, rowKey(master->table->value(master->current, mc)));
            } else {
                rows.resize(size_t(p->table->rowCount()));
                for (int i = 0; i < int(rows.size()); ++i)
                    rows[size_t(i)] = i;
            }
            if (!ri.skipLinks.empty())
                std::erase_if(rows, [&](int row) {
                    for (const Link* l : ri.skipLinks) {
                        const auto [mc, dc] = linkColumns_.at(l);
                        PipeState* det = pipe(l->detail, QString());
                        if (det->rowsWhere(dc, rowKey(p->table->value(row, mc))).empty())
                            return true;
                    }
                    return false;
                });
            if (!ri.sortColumns.empty())
                std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
                    for (const auto& [col, asc] : ri.sortColumns) {
                        const int c = compareCells(p->table->value(a, col), p->table->value(b, col));
                        if (c != 0)
                            return asc ? c < 0 : c > 0;
                    }
                    return false;
                });
        } else {
            // A report without a pipeline prints its detail once; the row -1 is never read.
            rows.push_back(-1);
        }
        // A detail sub-report without rows prints nothing (not even its title or summary).
        if (p && rows.empty() && !main)
            return;
        // A sub-report may use the same pipeline as a report around it, so the outer row is kept
        // and put back at the end.
        const int saved = p ? p->current : -1;
        if (p)
            p->current = rows.empty() ? -1 : rows.front();
        if (r.title)
            printBand(*r.title, x);
        std::vector<QString> keys(r.groups.size());
        const size_t groups = r.groups.size();
        for (size_t i = 0; i < rows.size(); ++i) {
            const int row = rows[i];
            // With level equal to the number of groups, no header or footer prints; that is how it
            // stays for reports without groups.
            size_t level = groups;
            if (p && groups) {
                std::vector<QString> now(groups);
                for (size_t g = 0; g < groups; ++g)
                    now[g] = rowKey(p->table->value(row, ri.groupColumns[g]));
                // level is the outermost group whose value changed; the groups inside it end with
                // it. With groups country and city, going from France, Paris to France, Lyon gives
                // 1 and only city breaks; going to Germany gives 0 and both break. The first row
                // opens all groups and closes none.
                level = 0;
                if (i > 0)
                    while (level < groups && now[level] == keys[level])
                        ++level;
                if (i > 0 && level < groups) {
                    // From the innermost group outwards. These footers print before p->current
                    // moves on, so their fields still show the last row of the group that ends.
                    for (size_t g = groups; g-- > level;)
                        if (r.groups[g].footer)
                            printBand(*r.groups[g].footer, x);
                }
                keys = now;
            }
            if (p)
                p->current = row;
            for (size_t g = level; g < groups; ++g) {
                const Group& grp = r.groups[g];
                // Done before the header and before accumulate, so the row that opens the group is
                // the first in its total. The footer above has already printed the old total.
                for (CompInfo* ci : ri.calcs)
                    if (ci->state.def->reset == QStringLiteral("group:") + grp.name)
                        ci->resetCalc();
                // Not for the first row, which would leave an empty page behind the title, and not
                // in sub-reports.
                if (grp.newPage && i > 0 && main)
                    newPage();
                if (grp.header)
                    printBand(*grp.header, x);
            }
            // After the headers and before the detail: a header shows the totals without this row,
            // the detail with it.
            accumulate(ri);
            if (r.detail)
                printBand(*r.detail, x);
        }
        // The groups still open at the end are closed from the inside out, with the last row
        // current. Without rows no header was printed, so no footer is either.
        if (!rows.empty())
            for (size_t g = groups; g-- > 0;)
                if (r.groups[g].footer)
                    printBand(*r.groups[g].footer, x);
        if (r.summary)
            printBand(*r.summary, x);
        // The main report keeps its last row, because the footer of the last page prints after
        // this and may show its fields.
        if (p)
            p->current = main ? p->current : saved;
    }

    const Layout& L_;
    const DataSet& D_;
    const RenderOptions& O_;
    int pass_;
    int pageCount_;
    int pageNumber_ = 0;
    // Where the next band goes, in millimetres from the top of the paper.
    double cursor_ = 0;
    double pageStart_ = 0; // the cursor below the page header
    QDateTime now_;
    PageList out_;
    Measurer measure_;
    // The engine is taken from the thread for the run and given back by the destructor, after
    // the script values below it, the objects they wrap and the watchdog that watches it are gone.
    std::unique_ptr<ScriptEngine> engine_;
    bool finished_ = false; // the run reached its end
    std::unique_ptr<Watchdog> watchdog_;
    std::vector<ScriptFunction> functions_;
    // The objects point into pipes_, bands_ and comps_, and the engine's values point to the
    // objects, which is why the destructor takes them down in a set order.
    std::vector<std::unique_ptr<QObject>> objects_;
    detail::ReportObject* reportObject_ = nullptr; // in objects_
    // Held by pointer, because components, reports and script objects keep the address of a
    // PipeState or of its current row.
    std::map<QString, std::unique_ptr<PipeState>> pipes_;
    std::unordered_map<const Component*, CompInfo> comps_;
    std::unordered_map<const Band*, BandInfo> bands_;
    std::unordered_map<const ReportDef*, ReportInfo> reports_;
    std::unordered_map<const Link*, std::pair<int, int>> linkColumns_;
    // Only ever added to, as the marked texts hold positions in it.
    std::vector<const Component*> pageRefs_; // page-number texts waiting for their page
    PageSink* sink_;                         // the pass that is printed, when the caller gave one
    // How many of out_.images the sink has had; the images after it are new.
    size_t imagesHanded_ = 0;
    struct PageCountText {
        int page, item, ref;
    };
    std::vector<PageCountText> pageCountTexts_; // in pages handed over
    QHash<QByteArray, int> imageIndex_;
};

} // namespace

// Counts for the whole process. Taking a warm engine again does not raise it, so the number shows
// how well engines are reused.
quint64 scriptEnginesMade() {
    return enginesMade.load();
}

PageList render(const Layout& layout, const DataSet& data, const RenderOptions& options) {
    // A two-pass layout without scripts gives the same pages from its second pass alone.
    const bool twoPasses = layout.twoPass && Rendering::scriptsMayReadPageCount(layout);
    // Stays 0 with a single pass, and a script that reads the page count then gets 0.
    int known = 0;
    if (twoPasses) {
        // Runs in full, scripts included, but without the sink, and only its number of pages is
        // kept. It is destroyed at the end of this block, which gives its engine back to the
        // thread in time for the second pass to take it.
        Rendering first(layout, data, options, 1, 0, false);
        known = first.run().pageCount();
    }
    // Numbered 2 after a counting pass and 1 otherwise, so scripts and the context can tell the
    // two apart. With a sink the returned list holds no pages.
    Rendering final(layout, data, options, twoPasses ? 2 : 1, known, true);
    return final.run();
}

} // namespace report
