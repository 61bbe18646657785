/*
 * Draws events on a day, week, timeline or year page and lets the user select and open them.
 * Setters store their value and call invalidate(); computeLayout() then rebuilds rects_, in widget
 * coordinates, the next time painting, hit testing or the arrow keys need it. The layout functions
 * place events in days, lanes and minutes, and computeLayout() turns that into pixels. Each rect
 * refers to its event by index into events_, so the two must not drift apart. The paint methods
 * draw the grid from the same measures, and a change to one side has to be made on the other.
 */
#include "platform/widgets/Scheduler.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace widgets {

namespace {

const QColor kGrid(0xD4, 0xD4, 0xD4);
const QColor kHeader(0xF3, 0xF3, 0xF3);
const QColor kToday(0xFF, 0xF4, 0xD6);
const QColor kDefaultEvent(0xBF, 0xD9, 0xF2);
const QLocale kLocale(QLocale::Portuguese, QLocale::Brazil);

// Weighs the channels by how bright the eye finds them. The default fill (191, 217, 242) gives
// about 212 and gets black text; pure red gives about 76 and gets white.
QColor textOn(const QColor& fill) {
    const double luminance = 0.299 * fill.red() + 0.587 * fill.green() + 0.114 * fill.blue();
    return luminance < 150 ? Qt::white : Qt::black;
}

QString dayTitle(const QDate& d) {
    return kLocale.toString(d, QStringLiteral("ddd dd/MM"));
}

} // namespace

Scheduler::Scheduler(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Scheduler"));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 240);
    date_ = QDate::currentDate();
    vbar_ = new QScrollBar(Qt::Vertical, this);
    vbar_->setObjectName(QStringLiteral("SchedulerScroll"));
    // The scroll offset is part of the computed rects, so scrolling has to drop the layout and not
    // just repaint.
    connect(vbar_, &QScrollBar::valueChanged, this, &Scheduler::invalidate);
    // The range has to be set before scrollToHour(), because the scroll bar clamps a value to its
    // current range.
    updateScrollBar();
    scrollToHour(7);
}

// The selection survives when the new list still has its id; otherwise it falls back to 0, which
// means no selection. An event with id 0 therefore cannot be selected. The cached rects index into
// the old list and must be dropped.
void Scheduler::setEvents(std::vector<SchedulerEvent> events) {
    events_ = std::move(events);
    const bool stillThere = std::any_of(events_.begin(), events_.end(),
                                        [this](const SchedulerEvent& e) { return e.id == selectedId_; });
    if (!stillThere && selectedId_ != 0) {
        selectedId_ = 0;
        Q_EMIT selectionChanged(0);
    }
    invalidate();
}

void Scheduler::setResources(std::vector<SchedulerResource> resources) {
    resources_ = std::move(resources);
    // The day header is taller when there are resources, which moves the top of the scroll bar and
    // changes its range.
    updateScrollBar();
    invalidate();
}

void Scheduler::setView(View view) {
    if (view_ == view)
        return;
    view_ = view;
    updateScrollBar();
    invalidate();
    Q_EMIT periodChanged();
}

// An unchanged date sends no signal, so a listener may set the same date back without starting a
// loop.
void Scheduler::setDate(const QDate& date) {
    if (!date.isValid() || date == date_)
        return;
    date_ = date;
    invalidate();
    Q_EMIT periodChanged();
}

void Scheduler::setDayCount(int days) {
    // The lower bound matters beyond the display: columnWidth() divides by a count made from
    // dayCount_, and the week view divides by weekCount_ in the same way.
    dayCount_ = std::clamp(days, 1, 31);
    invalidate();
    Q_EMIT periodChanged();
}

void Scheduler::setWeekCount(int weeks) {
    weekCount_ = std::clamp(weeks, 1, 12);
    invalidate();
    Q_EMIT periodChanged();
}

void Scheduler::setFirstDayOfWeek(Qt::DayOfWeek day) {
    firstDayOfWeek_ = day;
    invalidate();
}

void Scheduler::scrollToHour(int hour) {
    // The scroll value is in pixels from midnight. The scroll bar caps it, so a late hour ends at
    // the bottom of the day and not at the top of the view.
    vbar_->setValue(std::clamp(hour, 0, 23) * hourHeight);
}

// Turns the page just when the event's start day is not on it, so a visible event causes no jump.
// An unknown id or an event without a valid start does nothing.
void Scheduler::ensureVisible(qint64 id) {
    auto it =
        std::find_if(events_.begin(), events_.end(), [id](const SchedulerEvent& e) { return e.id == id; });
    if (it == events_.end() || !it->start.isValid())
        return;
    const QDate day = it->start.date();
    bool onPage = false;
    switch (view_) {
    case View::Day:
        onPage = day >= date_ && day < date_.addDays(dayCount_);
        break;
    case View::Week:
        onPage = day >= firstDayOfWeekPage() && day < firstDayOfWeekPage().addDays(7 * weekCount_);
        break;
    case View::Timeline:
        onPage = day >= firstDayOfWeekPage() && day < firstDayOfWeekPage().addDays(7);
        break;
    case View::Year:
        onPage = day.year() == date_.year();
        break;
    }
    if (!onPage)
        setDate(day);
    // One hour of context stays above the event: a start at 09:30 scrolls to 08:00, and one at
    // 00:15 stays at 0.
    if (view_ == View::Day)
        scrollToHour(std::max(0, it->start.time().hour() - 1));
}

QDate Scheduler::firstDayOfWeekPage() const {
    // Qt counts Monday as 1 and Sunday as 7. With weeks starting on Sunday a Wednesday gives (3 -
    // 7 + 7) % 7 = 3 days back; with weeks starting on Monday a Sunday gives 6. The added 7 keeps
    // the remainder from going negative.
    const int back = (date_.dayOfWeek() - int(firstDayOfWeek_) + 7) % 7;
    return date_.addDays(-back);
}

// Moves by one whole page, through setDate(), which drops the layout and tells listeners. In the
// year view 29 February lands on the 28th when the next year has no such day.
void Scheduler::next() {
    switch (view_) {
    case View::Day:
        setDate(date_.addDays(dayCount_));
        break;
    case View::Week:
        setDate(date_.addDays(7 * weekCount_));
        break;
    case View::Timeline:
        setDate(date_.addDays(7));
        break;
    case View::Year:
        setDate(date_.addYears(1));
        break;
    }
}

void Scheduler::previous() {
    switch (view_) {
    case View::Day:
        setDate(date_.addDays(-dayCount_));
        break;
    case View::Week:
        setDate(date_.addDays(-7 * weekCount_));
        break;
    case View::Timeline:
        setDate(date_.addDays(-7));
        break;
    case View::Year:
        setDate(date_.addYears(-1));
        break;
    }
}

// Both ends are inclusive, hence the -1: two weeks run from the first day to the first day plus
// 13.
QString Scheduler::periodText() const {
    const QString f = QStringLiteral("dd/MM/yyyy");
    switch (view_) {
    case View::Day:
        return dayCount_ == 1
                   ? date_.toString(f)
                   : date_.toString(f) + QStringLiteral(" - ") + date_.addDays(dayCount_ - 1).toString(f);
    case View::Week: {
        const QDate first = firstDayOfWeekPage();
        return first.toString(f) + QStringLiteral(" - ") + first.addDays(7 * weekCount_ - 1).toString(f);
    }
    case View::Timeline: {
        const QDate first = firstDayOfWeekPage();
        return first.toString(f) + QStringLiteral(" - ") + first.addDays(6).toString(f);
    }
    case View::Year:
        return QString::number(date_.year());
    }
    return {};
}

void Scheduler::setSelectedId(qint64 id) {
    if (id == selectedId_)
        return;
    selectedId_ = id;
    // A repaint is enough here, as the selection changes how a block is drawn and not where it
    // lies.
    update();
    Q_EMIT selectionChanged(id);
}

// --- Geometry ----------------------------------------------------------------------------------

int Scheduler::dayHeaderHeight() const {
    // The taller header leaves room for the resource names, which paintDay() draws from 22 to 42
    // under the day title.
    return resources_.empty() ? 24 : 44;
}

int Scheduler::columnCount() const {
    // One column per day and resource, so 3 days with 2 resources make 6. No resources counts as
    // one, which also keeps columnWidth() from dividing by zero.
    return dayCount_ * std::max<int>(1, int(resources_.size()));
}

// The area that holds the blocks: the widget less the header on top and, depending on the view,
// the ruler, names or months on the left. Layout, grid and clipping all start from this rect.
QRect Scheduler::bodyRect() const {
    QRect r = rect();
    switch (view_) {
    case View::Day:
        r.setTop(dayHeaderHeight());
        r.setLeft(rulerWidth_);
        if (vbar_->isVisible())
            r.setRight(vbar_->geometry().left() - 1);
        break;
    case View::Week:
        r.setTop(22);
        break;
    case View::Timeline:
        r.setTop(40);
        r.setLeft(nameWidth_);
        break;
    case View::Year:
        r.setTop(20);
        r.setLeft(44);
        break;
    }
    return r;
}

double Scheduler::columnWidth() const {
    return double(bodyRect().width()) / columnCount();
}

int Scheduler::timelineRowHeight(int lanes) const {
    // Each lane takes a bar and a gap of 4, with 8 more for the row. computeLayout() and
    // paintTimeline() both stack rows with this height, which keeps bars and row lines together.
    return std::max(44, std::max(lanes, 1) * (barHeight + 4) + 8);
}

// The range is the part of the 24 hours that does not fit, so at the maximum midnight sits on the
// bottom edge. If the range shrinks below the current value, the scroll bar lowers the value and
// its signal drops the layout.
void Scheduler::updateScrollBar() {
    const int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int header = dayHeaderHeight();
    const int visible = height() - header;
    const int content = 24 * hourHeight;
    vbar_->setGeometry(width() - w, header, w, std::max(0, visible));
    vbar_->setRange(0, std::max(0, content - visible));
    vbar_->setPageStep(std::max(1, visible));
    vbar_->setSingleStep(hourHeight / 2);
    vbar_->setVisible(view_ == View::Day && content > visible);
}

std::vector<Scheduler::EventRect> Scheduler::eventRects() const {
    computeLayout();
    // A copy, so the caller's list stays as it is when the layout is rebuilt.
    return rects_;
}

// Rebuilds rects_ and timelineLanes_ for the current view, and returns at once while they are
// still valid. The order of rects_ is the drawing order, which eventAt() and the arrow keys rely
// on.
void Scheduler::computeLayout() const {
    if (layoutValid_)
        return;
    layoutValid_ = true;
    timelineLanes_.clear();
    std::vector<EventRect>& out = rects_;
    out.clear();
    const QRect body = bodyRect();
    switch (view_) {
    case View::Day: {
        const int resCount = std::max<int>(1, int(resources_.size()));
        const double colW = columnWidth();
        const double scroll = vbar_->isVisible() ? vbar_->value() : 0;
        for (const DayPiece& p : layoutDayView(events_, date_, dayCount_, resources_)) {
            // Resources sit side by side within a day: with two of them, day 1 and resource 1
            // (both from 0) is column 3.
            const int col = p.day * resCount + p.resource;
            // Overlapping events share the column. A column 126 wide leaves 120 to divide, so
            // three side by side get 40 each and are drawn 38 wide.
            const double inner = colW - 6;
            const double w = inner / p.columns;
            double top = body.top() + p.startMinute / 60.0 * hourHeight - scroll;
            // Short events are drawn at least a quarter of an hour high, so there is something to
            // see and click.
            double h = std::max((p.endMinute - p.startMinute) / 60.0 * hourHeight, hourHeight / 4.0);
            QRectF r(body.left() + col * colW + 1 + p.column * w, top, w - 2, h);
            // Pieces scrolled out of sight are dropped here, so rects_ holds just what shows on
            // the page.
            r = r.intersected(QRectF(body));
            if (r.isEmpty())
                continue;
            out.push_back({p.event, r, p.continuesBefore, p.continuesAfter});
        }
        break;
    }
    case View::Week: {
        const double rowH = double(body.height()) / weekCount_;
        const double cellW = double(body.width()) / 7;
        for (const DayBar& b : layoutWeekView(events_, firstDayOfWeekPage(), weekCount_)) {
            // The first 18 pixels of a cell belong to the day number. paintWeek() repeats this
            // formula and the test below to count the bars left out, so both places have to change
            // together.
            const double y = body.top() + b.row * rowH + 18 + b.lane * (barHeight + 2);
            if (y + barHeight > body.top() + (b.row + 1) * rowH)
                continue; // no room left in the cell: counted in the "+n" mark
            // lastCell is inclusive: a bar from cell 2 to cell 4 covers 3 cells, less 2 pixels at
            // each side.
            QRectF r(body.left() + b.firstCell * cellW + 2, y, (b.lastCell - b.firstCell + 1) * cellW - 4,
                     barHeight);
            out.push_back({b.event, r, b.continuesBefore, b.continuesAfter});
        }
        break;
    }
    case View::Timeline: {
        const QDateTime start(firstDayOfWeekPage(), QTime(0, 0));
        const double minutes = 7 * 1440;
        const int rows = std::max<int>(1, int(resources_.size()));
        const auto bars = layoutTimeline(events_, start, minutes, resources_);
        const auto lanes = lanesPerRow(bars, rows);
        // Kept for paintTimeline(), which needs the same row heights.
        timelineLanes_ = lanes;
        // Rows differ in height with their number of lanes, so each top is the one before plus
        // that row's height.
        std::vector<int> rowTop(size_t(rows), body.top());
        for (int r = 1; r < rows; ++r)
            rowTop[size_t(r)] = rowTop[size_t(r - 1)] + timelineRowHeight(lanes[size_t(r - 1)]);
        const double mw = body.width() / minutes;
        for (const TimelineBar& b : bars) {
            // Very short events keep a width of 6 pixels before the bar is cut to the body.
            QRectF r(body.left() + b.startMinute * mw, rowTop[size_t(b.row)] + 4 + b.lane * (barHeight + 4),
                     std::max(6.0, (b.endMinute - b.startMinute) * mw), barHeight);
            r = r.intersected(QRectF(body));
            if (!r.isEmpty())
                out.push_back({b.event, r, b.continuesBefore, b.continuesAfter});
        }
        break;
    }
    case View::Year: {
        const double rowH = double(body.height()) / 12;
        const double cellW = double(body.width()) / 31;
        const auto bars = layoutYearView(events_, date_.year());
        const auto lanes = lanesPerRow(bars, 12);
        for (const DayBar& b : bars) {
            // Bars in a month get thinner until its lanes fit. A row 40 high has 36 to share: 4
            // lanes allow 9 each and 12 allow 3, while 13 allow less than 3 and that month's bars
            // are left out.
            const double bh = std::min(double(barHeight), (rowH - 4) / std::max(1, lanes[size_t(b.row)]));
            if (bh < 3)
                continue;
            QRectF r(body.left() + b.firstCell * cellW + 1, body.top() + b.row * rowH + 2 + b.lane * bh,
                     (b.lastCell - b.firstCell + 1) * cellW - 2, bh - 1);
            out.push_back({b.event, r, b.continuesBefore, b.continuesAfter});
        }
        break;
    }
    }
}

// Returns 0 where there is no block, which callers pass on as an empty selection.
qint64 Scheduler::eventAt(const QPoint& pos) const {
    computeLayout();
    const auto& rects = rects_;
    // The block drawn last is on top.
    for (auto it = rects.rbegin(); it != rects.rend(); ++it)
        if (it->rect.contains(pos))
            return events_[size_t(it->event)].id;
    return 0;
}

// --- Painting ----------------------------------------------------------------------------------

void Scheduler::paintEvent(QPaintEvent*) {
    // The view's grid comes first and the blocks go over it. The focus frame is last, so nothing
    // covers it.
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    switch (view_) {
    case View::Day:
        paintDay(p);
        break;
    case View::Week:
        paintWeek(p);
        break;
    case View::Timeline:
        paintTimeline(p);
        break;
    case View::Year:
        paintYear(p);
        break;
    }
    computeLayout();
    // Week and year rects are not cut to the body in computeLayout(), so the clip keeps blocks off
    // the headers. It is lifted again for the focus frame, which runs round the whole widget.
    p.setClipRect(bodyRect());
    for (const EventRect& r : rects_)
        paintBlock(p, r);
    p.setClipping(false);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette().color(QPalette::Highlight), 1));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void Scheduler::paintBlock(QPainter& p, const EventRect& r) const {
    const SchedulerEvent& e = events_[size_t(r.event)];
    QColor fill = e.color.isValid() ? e.color : kDefaultEvent;
    // One part colour to two parts white: the default fill (191, 217, 242) becomes (233, 242,
    // 250).
    if (e.done) // faded towards white: finished work steps back
        fill = QColor((fill.red() + 2 * 255) / 3, (fill.green() + 2 * 255) / 3, (fill.blue() + 2 * 255) / 3);
    const bool selected = e.id == selectedId_ && selectedId_ != 0;
    p.setPen(QPen(selected ? QColor(Qt::black) : fill.darker(150), selected ? 2 : 1));
    p.setBrush(fill);
    p.drawRect(r.rect.adjusted(0.5, 0.5, -0.5, -0.5));
    // Chosen from the fill as drawn, after fading, so a dark event that is done can switch to
    // black text.
    p.setPen(textOn(fill));
    QString text = e.caption;
    // In these two views the position shows the day but not the hour, so the start time goes into
    // the text. A bar that began earlier gets the arrow mark instead. Later prepends land further
    // left, giving "✔ 09:30 caption" or "✔ « caption".
    if ((view_ == View::Week || view_ == View::Year) && !r.continuesBefore && e.start.isValid())
        text.prepend(e.start.toString(QStringLiteral("HH:mm ")));
    if (r.continuesBefore)
        text.prepend(QStringLiteral("« "));
    if (r.continuesAfter)
        text.append(QStringLiteral(" »"));
    if (e.done)
        text.prepend(QStringLiteral("✔ "));
    // The strike-out font is set between save and restore, so the next block does not inherit it.
    p.save();
    if (e.done) {
        QFont f = p.font();
        f.setStrikeOut(true);
        p.setFont(f);
    }
    const QRectF inner = r.rect.adjusted(3, 1, -3, -1);
    // The location goes on a line of its own, and just where the block has more than two lines of
    // height.
    if (view_ == View::Day && !e.location.isEmpty() && inner.height() > 2 * fontMetrics().height())
        text += QLatin1Char('\n') + e.location;
    // Below two lines of height the text is cut to its first line and elided to the width; taller
    // blocks wrap it.
    p.drawText(inner, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               inner.height() < 2 * fontMetrics().height()
                   ? fontMetrics().elidedText(text.section(QLatin1Char('\n'), 0, 0), Qt::ElideRight,
                                              int(inner.width()))
                   : text);
    p.restore();
}

void Scheduler::paintDay(QPainter& p) {
    const QRect body = bodyRect();
    const int resCount = std::max<int>(1, int(resources_.size()));
    const double colW = columnWidth();
    // Has to match the offset in computeLayout(), or blocks and hour lines would slide apart.
    const double scroll = vbar_->isVisible() ? vbar_->value() : 0;
    // Today's columns, hour lines and the ruler.
    for (int d = 0; d < dayCount_; ++d)
        if (date_.addDays(d) == QDate::currentDate())
            p.fillRect(QRectF(body.left() + d * resCount * colW, body.top(), resCount * colW, body.height()),
                       kToday);
    p.save();
    // Scrolled hour lines and labels must not run into the header. The clip starts at x = 0 and
    // not at the body, because the hour labels stand in the ruler to its left.
    p.setClipRect(QRect(0, body.top(), width(), body.height()));
    // Runs to 24 inclusive for the closing line at midnight, which gets no label.
    for (int h = 0; h <= 24; ++h) {
        const double y = body.top() + h * hourHeight - scroll;
        p.setPen(kGrid);
        p.drawLine(QPointF(body.left(), y), QPointF(body.right(), y));
        p.setPen(QPen(kGrid, 1, Qt::DotLine));
        p.drawLine(QPointF(body.left(), y + hourHeight / 2.0), QPointF(body.right(), y + hourHeight / 2.0));
        if (h < 24) {
            p.setPen(Qt::darkGray);
            p.drawText(QRectF(0, y, rulerWidth_ - 6, hourHeight), Qt::AlignRight | Qt::AlignTop,
                       QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0')));
        }
    }
    p.restore();
    // Column lines and headers.
    p.fillRect(QRect(0, 0, width(), body.top()), kHeader);
    for (int c = 0; c <= columnCount(); ++c) {
        const double x = body.left() + c * colW;
        // Darker lines mark where a day starts: with two resources those are columns 0, 2, 4 and
        // so on.
        p.setPen(c % resCount == 0 ? Qt::gray : kGrid);
        p.drawLine(QPointF(x, 0), QPointF(x, body.bottom()));
    }
    p.setPen(Qt::black);
    for (int d = 0; d < dayCount_; ++d) {
        p.drawText(QRectF(body.left() + d * resCount * colW, 0, resCount * colW, 22), Qt::AlignCenter,
                   dayTitle(date_.addDays(d)));
        if (!resources_.empty())
            for (int r = 0; r < resCount; ++r) {
                const QRectF cell(body.left() + (d * resCount + r) * colW + 2, 22, colW - 4, 20);
                p.drawText(
                    cell, Qt::AlignCenter,
                    fontMetrics().elidedText(resources_[size_t(r)].name, Qt::ElideRight, int(cell.width())));
            }
    }
    p.setPen(kGrid);
    p.drawLine(0, body.top() - 1, width(), body.top() - 1);
}

void Scheduler::paintWeek(QPainter& p) {
    const QRect body = bodyRect();
    const double rowH = double(body.height()) / weekCount_;
    const double cellW = double(body.width()) / 7;
    const QDate first = firstDayOfWeekPage();
    p.fillRect(QRect(0, 0, width(), body.top()), kHeader);
    p.setPen(Qt::black);
    // The week body starts at x = 0, so the header can leave out body.left().
    for (int c = 0; c < 7; ++c)
        p.drawText(QRectF(c * cellW, 0, cellW, body.top()), Qt::AlignCenter,
                   kLocale.dayName(first.addDays(c).dayOfWeek(), QLocale::LongFormat));
    // Bars that found no room, per cell.
    std::vector<int> hidden(size_t(7 * weekCount_), 0);
    // The layout is computed again because rects_ has already lost the bars that did not fit. A
    // bar left out counts in each cell it covers, so one over three days adds 1 to three marks.
    for (const DayBar& b : layoutWeekView(events_, first, weekCount_)) {
        const double y = body.top() + b.row * rowH + 18 + b.lane * (barHeight + 2);
        if (y + barHeight > body.top() + (b.row + 1) * rowH)
            for (int c = b.firstCell; c <= b.lastCell; ++c)
                ++hidden[size_t(b.row * 7 + c)];
    }
    for (int w = 0; w < weekCount_; ++w)
        for (int c = 0; c < 7; ++c) {
            const QDate d = first.addDays(w * 7 + c);
            const QRectF cell(body.left() + c * cellW, body.top() + w * rowH, cellW, rowH);
            // Today wins over the grey tint given to days outside the month of date_.
            if (d == QDate::currentDate())
                p.fillRect(cell, kToday);
            else if (d.month() != date_.month())
                p.fillRect(cell, QColor(0xFA, 0xFA, 0xFA));
            p.setPen(kGrid);
            p.drawRect(cell);
            p.setPen(Qt::black);
            // The month is named on the 1st and in the first cell, so a page that starts in
            // mid-month still says which one it is.
            const QString title = d.day() == 1 || (w == 0 && c == 0)
                                      ? kLocale.toString(d, QStringLiteral("d MMM"))
                                      : QString::number(d.day());
            p.drawText(cell.adjusted(4, 1, -4, 0), Qt::AlignLeft | Qt::AlignTop, title);
            if (const int n = hidden[size_t(w * 7 + c)])
                p.drawText(cell.adjusted(4, 1, -4, 0), Qt::AlignRight | Qt::AlignTop,
                           QStringLiteral("+%1").arg(n));
        }
}

void Scheduler::paintTimeline(QPainter& p) {
    const QRect body = bodyRect();
    const QDate first = firstDayOfWeekPage();
    const double dayW = body.width() / 7.0;
    p.fillRect(QRect(0, 0, width(), body.top()), kHeader);
    const int rows = std::max<int>(1, int(resources_.size()));
    // paintEvent() computes the layout after the grid, so it is asked for here: timelineLanes_ may
    // be stale or empty until then.
    computeLayout();
    const std::vector<int>& lanes = timelineLanes_;
    for (int d = 0; d < 7; ++d) {
        const QDate day = first.addDays(d);
        const double x = body.left() + d * dayW;
        if (day == QDate::currentDate())
            p.fillRect(QRectF(x, body.top(), dayW, body.height()), kToday);
        p.setPen(Qt::black);
        p.drawText(QRectF(x, 0, dayW, 20), Qt::AlignCenter, dayTitle(day));
        // A line every six hours: midnight runs up through the header, while 6, 12 and 18 start
        // below the day title.
        for (int h = 0; h < 24; h += 6) {
            const double hx = x + h * dayW / 24;
            p.setPen(h == 0 ? Qt::gray : kGrid);
            p.drawLine(QPointF(hx, h == 0 ? 0 : 20), QPointF(hx, body.bottom()));
            // The four hour labels need room; they are drawn once a quarter of the day is wider
            // than 30 pixels.
            if (dayW > 120) {
                p.setPen(Qt::darkGray);
                p.drawText(QRectF(hx + 2, 20, dayW / 4 - 2, 20), Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral("%1h").arg(h));
            }
        }
    }
    // Adds up the same row heights as rowTop in computeLayout(), so the lines fall between the
    // rows of bars.
    int y = body.top();
    for (int r = 0; r < rows; ++r) {
        const int h = timelineRowHeight(lanes[size_t(r)]);
        p.setPen(kGrid);
        p.drawLine(0, y + h, width(), y + h);
        p.setPen(Qt::black);
        const QString name = resources_.empty() ? QString() : resources_[size_t(r)].name;
        p.drawText(QRect(4, y, nameWidth_ - 8, h), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(name, Qt::ElideRight, nameWidth_ - 8));
        y += h;
    }
    p.setPen(Qt::gray);
    p.drawLine(nameWidth_, 0, nameWidth_, height());
    p.drawLine(0, body.top(), width(), body.top());
}

void Scheduler::paintYear(QPainter& p) {
    const QRect body = bodyRect();
    const double rowH = double(body.height()) / 12;
    const double cellW = double(body.width()) / 31;
    p.fillRect(QRect(0, 0, width(), body.top()), kHeader);
    p.setPen(Qt::black);
    for (int d = 0; d < 31; ++d)
        p.drawText(QRectF(body.left() + d * cellW, 0, cellW, body.top()), Qt::AlignCenter,
                   QString::number(d + 1));
    for (int m = 0; m < 12; ++m) {
        const QDate month(date_.year(), m + 1, 1);
        const double y = body.top() + m * rowH;
        p.setPen(Qt::black);
        p.drawText(QRectF(2, y, body.left() - 4, rowH), Qt::AlignLeft | Qt::AlignVCenter,
                   kLocale.monthName(m + 1, QLocale::ShortFormat));
        for (int d = 0; d < 31; ++d) {
            const QRectF cell(body.left() + d * cellW, y, cellW, rowH);
            // d counts from 0, so in a February of 28 days the cells 28, 29 and 30 are greyed as
            // days that do not exist.
            if (d >= month.daysInMonth())
                p.fillRect(cell, QColor(0xE8, 0xE8, 0xE8));
            else if (month.addDays(d) == QDate::currentDate())
                p.fillRect(cell, kToday);
            else if (month.addDays(d).dayOfWeek() >= 6)
                p.fillRect(cell, QColor(0xF7, 0xF7, 0xF7));
            p.setPen(kGrid);
            p.drawRect(cell);
        }
    }
}

// --- Input -------------------------------------------------------------------------------------

void Scheduler::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    // The right button selects as well, so the selection is already right when a context menu
    // event follows. A press on empty space clears it.
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        setSelectedId(eventAt(event->position().toPoint()));
    QWidget::mousePressEvent(event);
}

// A double click on empty space does nothing. The same signal is sent for the selected event on
// Enter.
void Scheduler::mouseDoubleClickEvent(QMouseEvent* event) {
    const qint64 id = eventAt(event->position().toPoint());
    if (id != 0) {
        setSelectedId(id);
        Q_EMIT eventDoubleClicked(id);
    }
}

void Scheduler::wheelEvent(QWheelEvent* event) {
    if (view_ == View::Day && vbar_->isVisible()) {
        // A wheel notch reports 120 and moves half an hour: -240, two notches towards the user,
        // adds one hourHeight to the value.
        vbar_->setValue(vbar_->value() - event->angleDelta().y() / 120 * hourHeight / 2);
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

void Scheduler::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateScrollBar();
    // Column widths, row heights and the clipping in rects_ all come from the widget's size.
    invalidate();
}

// To be called after a change to whatever computeLayout() reads: events, resources, view, date,
// counts, week start, scroll value or size. A bare update() would repaint the old rects.
void Scheduler::invalidate() {
    layoutValid_ = false;
    update();
}

void Scheduler::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_PageDown:
        next();
        return;
    case Qt::Key_PageUp:
        previous();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selectedId_ != 0)
            Q_EMIT eventDoubleClicked(selectedId_);
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Up: {
        // Moves the selection through the blocks on the page, in drawing order.
        const auto rects = eventRects();
        if (rects.empty())
            return;
        int at = -1;
        for (int i = 0; i < int(rects.size()); ++i)
            if (events_[size_t(rects[size_t(i)].event)].id == selectedId_)
                at = i;
        const bool forward = event->key() == Qt::Key_Right || event->key() == Qt::Key_Down;
        const int n = int(rects.size());
        // With nothing selected, forward starts at the first block and backward at the last.
        // Otherwise the step wraps round: going back adds n - 1 to avoid a negative remainder, so
        // with five blocks 0 becomes (0 + 4) % 5 = 4.
        at = at < 0 ? (forward ? 0 : n - 1) : (at + (forward ? 1 : n - 1)) % n;
        setSelectedId(events_[size_t(rects[size_t(at)].event)].id);
        return;
    }
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

} // namespace widgets
