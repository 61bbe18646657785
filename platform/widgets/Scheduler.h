// A read-only scheduler: events as coloured blocks in four views (days with resource columns,
// several weeks on one page, a time line with resource rows, a year). No dragging and no event
// dialog: the owner reacts to selection and double click.
//
// Painting and the hit test share one list of event rectangles (eventRects()), computed from the
// pure layout of SchedulerLayout.h and the widget's size, so a click always maps to the block drawn
// under it.
#pragma once

#include "platform/widgets/SchedulerLayout.h"

#include <QWidget>

#include <vector>

class QPainter;
class QScrollBar;

namespace widgets {

class Scheduler : public QWidget {
    Q_OBJECT
public:
    enum class View { Day, Week, Timeline, Year };

    explicit Scheduler(QWidget* parent = nullptr);

    void setEvents(std::vector<SchedulerEvent> events);
    const std::vector<SchedulerEvent>& events() const { return events_; }
    // With resources, the day view has a column per resource and the time line a row per resource;
    // events of resources not listed are not shown.
    void setResources(std::vector<SchedulerResource> resources);
    const std::vector<SchedulerResource>& resources() const { return resources_; }

    void setView(View view);
    View view() const { return view_; }
    // The date the views are built around (the first day of the day view).
    void setDate(const QDate& date);
    QDate date() const { return date_; }
    void setDayCount(int days);
    int dayCount() const { return dayCount_; }
    void setWeekCount(int weeks);
    int weekCount() const { return weekCount_; }
    void setFirstDayOfWeek(Qt::DayOfWeek day);
    // Scrolls the day view so that this hour is at the top.
    void scrollToHour(int hour);
    // Brings the event into view: its page (date) and, in the day view, its start hour.
    void ensureVisible(qint64 id);

    // Next / previous page of the current view (days, weeks, week of the time line, year).
    void next();
    void previous();
    // Human-readable period of the current page ("16/12/2026", "13/12/2026 - 09/01/2027", "2026").
    QString periodText() const;

    // First day shown by the week view and the time line (the week of date()).
    QDate firstDayOfWeekPage() const;

    qint64 selectedId() const { return selectedId_; }
    void setSelectedId(qint64 id);

    struct EventRect {
        int event = 0; // index into events()
        QRectF rect;
        bool continuesBefore = false;
        bool continuesAfter = false;
    };
    // Blocks as drawn now (widget coordinates).
    std::vector<EventRect> eventRects() const;
    // The event under the point; 0 when none.
    qint64 eventAt(const QPoint& pos) const;

    int hourHeight = 40;
    int barHeight = 18;

Q_SIGNALS:
    void selectionChanged(qint64 id);
    void eventDoubleClicked(qint64 id);
    void periodChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Areas of each view.
    QRect bodyRect() const;
    int dayHeaderHeight() const;
    int columnCount() const; // day view: days x resources
    double columnWidth() const;
    int timelineRowHeight(int lanes) const;
    void updateScrollBar();
    void paintDay(QPainter& p);
    void paintWeek(QPainter& p);
    void paintTimeline(QPainter& p);
    void paintYear(QPainter& p);
    void paintBlock(QPainter& p, const EventRect& r) const;
    // The rectangles and the time line's lanes are computed once per change of events, view,
    // period, size or scroll position.
    void invalidate();
    void computeLayout() const;

    std::vector<SchedulerEvent> events_;
    std::vector<SchedulerResource> resources_;
    View view_ = View::Day;
    QDate date_;
    int dayCount_ = 1;
    int weekCount_ = 4;
    Qt::DayOfWeek firstDayOfWeek_ = Qt::Sunday;
    qint64 selectedId_ = 0;
    QScrollBar* vbar_ = nullptr;
    mutable bool layoutValid_ = false;
    mutable std::vector<EventRect> rects_;
    mutable std::vector<int> timelineLanes_;
    static constexpr int rulerWidth_ = 52;
    static constexpr int nameWidth_ = 130;
};

} // namespace widgets
