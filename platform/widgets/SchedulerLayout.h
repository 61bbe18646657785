// Geometry of the scheduler as pure functions: which column, row or lane each event takes in each
// view. Nothing here paints or needs a QApplication, so it is tested on its own.
//
// - Day view: one column per (day, resource). An event is cut at midnight into one piece per day
//   it touches (an event from 22:00 to 02:00 shows in two days). Pieces that overlap in time share
//   their column side by side: each overlap cluster is split into as many sub-columns as it needs
//   at its busiest moment, and each piece takes the leftmost sub-column free at its start.
// - Week view (several weeks on one page): one row per week, seven day cells; an event is a bar from
//   its first to its last day, cut at the week's edges; bars of a week stack in lanes.
// - Time line: one row per resource, time across; events of a row that overlap stack in lanes.
// - Year view: one row per month, one cell per day of the month; bars stack in lanes per month.
#pragma once

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <vector>

namespace widgets {

struct SchedulerEvent {
    qint64 id = 0;
    QDateTime start;
    QDateTime finish;
    QString caption;
    QString location;
    QColor color; // invalid: the scheduler's default event colour
    int state = 0;
    qint64 resource = 0; // only read when the scheduler has resources
    bool done = false;   // drawn as finished: a check mark, struck-out text and a faded colour
};

struct SchedulerResource {
    qint64 id = 0;
    QString name;
};

// An event's effective end: a finish before (or at) its start gives a zero-length event at start.
QDateTime effectiveFinish(const SchedulerEvent& e);

// --- Day view ----------------------------------------------------------------------------------

struct DayPiece {
    int event = 0;          // index into the event list
    int day = 0;            // 0 .. dayCount-1
    int resource = 0;       // index into the resource list (0 without resources)
    double startMinute = 0; // minutes from the day's midnight, 0 .. 1440
    double endMinute = 0;
    int column = 0; // sub-column within the overlap cluster
    int columns = 1;
    bool continuesBefore = false; // started on an earlier day
    bool continuesAfter = false;  // ends on a later day
};

// Pieces of the events in [firstDay, firstDay + dayCount). With resources, an event whose resource
// is not in the list is left out; without resources (empty list) every event is shown in one column
// per day. A zero-length event takes a minimum height of minMinutes for the overlap test.
std::vector<DayPiece> layoutDayView(const std::vector<SchedulerEvent>& events, const QDate& firstDay,
                                    int dayCount, const std::vector<SchedulerResource>& resources,
                                    double minMinutes = 15);

// --- Bars in rows of day cells (week and year views) -------------------------------------------

struct DayBar {
    int event = 0;
    int row = 0;       // week (week view) or month (year view)
    int firstCell = 0; // day cell in the row
    int lastCell = 0;
    int lane = 0;
    bool continuesBefore = false;
    bool continuesAfter = false;
};

// Week view: `weekCount` rows of seven days starting on firstDay (the caller picks the first day of
// the week). Within a row, bars are sorted by first day, then longer first, then start time, then
// event order, and each takes the lowest lane free on all its days.
std::vector<DayBar> layoutWeekView(const std::vector<SchedulerEvent>& events, const QDate& firstDay,
                                   int weekCount);

// Year view: twelve rows (January .. December of `year`), cell = day of month - 1.
std::vector<DayBar> layoutYearView(const std::vector<SchedulerEvent>& events, int year);

// Lanes used in each row (rowCount entries).
std::vector<int> lanesPerRow(const std::vector<DayBar>& bars, int rowCount);

// --- Time line ---------------------------------------------------------------------------------

struct TimelineBar {
    int event = 0;
    int row = 0;            // resource index (0 without resources)
    double startMinute = 0; // minutes from the range's start, clipped to the range
    double endMinute = 0;
    int lane = 0;
    bool continuesBefore = false;
    bool continuesAfter = false;
};

// Events that touch [rangeStart, rangeStart + minutes); rows as in the day view. Overlapping
// events of a row take the lowest free lane. A zero-length event takes minMinutes.
std::vector<TimelineBar> layoutTimeline(const std::vector<SchedulerEvent>& events,
                                        const QDateTime& rangeStart, double minutes,
                                        const std::vector<SchedulerResource>& resources,
                                        double minMinutes = 15);
std::vector<int> lanesPerRow(const std::vector<TimelineBar>& bars, int rowCount);

} // namespace widgets
