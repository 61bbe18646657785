/*
 * Turns a list of events into rectangles expressed in days, minutes, lanes and columns, without
 * keeping state between calls. Each layout function skips events with no valid start, cuts the
 * rest to the range it shows, sorts the pieces of a row or bucket, and then places them greedily
 * in the first free slot. The week and year views differ only in the rows they pass to one shared
 * bar routine; the day view and the time line work in minutes instead of day cells. Results refer
 * to events by index, so they hold only while the caller's event list is unchanged.
 */
#include "platform/widgets/SchedulerLayout.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace widgets {

namespace {

// Start and effective finish of an event in milliseconds since the epoch: local date-times are
// converted once per event, the rest is integer arithmetic.
struct Span {
    qint64 start = 0;
    qint64 finish = 0;
};

// Callers check that the start is valid first. A missing finish, or one before the start,
// collapses to the start, so finish is never less than start.
Span spanOf(const SchedulerEvent& e) {
    Span s;
    s.start = e.start.toMSecsSinceEpoch();
    s.finish = e.finish.isValid() ? std::max(s.start, e.finish.toMSecsSinceEpoch()) : s.start;
    return s;
}

// Row of each event: its resource's index, -1 when resources exist and its resource is not shown.
int rowOf(const SchedulerEvent& e, const std::map<qint64, int>& resourceIndex) {
    if (resourceIndex.empty())
        return 0;
    auto it = resourceIndex.find(e.resource);
    return it == resourceIndex.end() ? -1 : it->second;
}

std::map<qint64, int> indexResources(const std::vector<SchedulerResource>& resources) {
    std::map<qint64, int> m;
    // emplace keeps the existing entry, so when two resources share an id the events go to the
    // first of them.
    for (int i = 0; i < int(resources.size()); ++i)
        m.emplace(resources[size_t(i)].id, i);
    return m;
}

// The last calendar day an event covers: an event that ends exactly at midnight does not cover
// the day that midnight starts.
QDate lastDayOf(const SchedulerEvent& e) {
    // An event from the 3rd at 22:00 to the 5th at 00:00 covers the 3rd and 4th. The date
    // comparison in the midnight test keeps an event that starts and ends at the same midnight on
    // its own day; without it the last day would fall before the first.
    if (!e.finish.isValid() || e.finish.date() < e.start.date())
        return e.start.date();
    if (e.finish.time() == QTime(0, 0) && e.finish.date() > e.start.date())
        return e.finish.date().addDays(-1);
    return e.finish.date();
}

// Bars of the events in rows of consecutive days (row r starts on rows[r].first and has
// rows[r].second cells), with lanes.
std::vector<DayBar> layoutBars(const std::vector<SchedulerEvent>& events,
                               const std::vector<std::pair<QDate, int>>& rows) {
    std::vector<DayBar> bars;
    // Converted up front because the sort comparator below reads these values repeatedly. Entries
    // of events without a valid start stay 0 and are not read, as those events get no bar.
    std::vector<qint64> startMs(events.size(), 0);
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].start.isValid())
            startMs[i] = events[i].start.toMSecsSinceEpoch();
    for (int r = 0; r < int(rows.size()); ++r) {
        const QDate rowFirst = rows[size_t(r)].first;
        const QDate rowLast = rowFirst.addDays(rows[size_t(r)].second - 1);
        std::vector<DayBar> row;
        for (int i = 0; i < int(events.size()); ++i) {
            const SchedulerEvent& e = events[size_t(i)];
            if (!e.start.isValid())
                continue;
            const QDate first = e.start.date();
            const QDate last = lastDayOf(e);
            if (last < rowFirst || first > rowLast)
                continue;
            DayBar b;
            b.event = i;
            b.row = r;
            // Clipping keeps both cells within the row, which the lane grid below relies on for
            // its indexes. In a week starting on the 6th, an event from the 4th to the 8th gets
            // cells 0 to 2 and continuesBefore.
            b.firstCell = int(rowFirst.daysTo(std::max(first, rowFirst)));
            b.lastCell = int(rowFirst.daysTo(std::min(last, rowLast)));
            b.continuesBefore = first < rowFirst;
            b.continuesAfter = last > rowLast;
            row.push_back(b);
        }
        std::stable_sort(row.begin(), row.end(), [&](const DayBar& a, const DayBar& b) {
            const int la = a.lastCell - a.firstCell, lb = b.lastCell - b.firstCell;
            // Lengths are negated so that longer bars come first among those starting in the same
            // cell. Both are clipped lengths, and the event index settles the remaining ties.
            return std::tuple(a.firstCell, -la, startMs[size_t(a.event)], a.event) <
                   std::tuple(b.firstCell, -lb, startMs[size_t(b.event)], b.event);
        });
        // The grid starts empty for each row, so an event that spans two weeks can sit in a
        // different lane in each.
        std::vector<std::vector<bool>> used; // lane x cell
        const int cells = rows[size_t(r)].second;
        for (DayBar& b : row) {
            int lane = 0;
            // The search always ends: when every existing lane is blocked, a new empty one is
            // added and accepted.
            for (;; ++lane) {
                if (lane == int(used.size()))
                    used.emplace_back(size_t(cells), false);
                bool free = true;
                for (int c = b.firstCell; c <= b.lastCell && free; ++c)
                    free = !used[size_t(lane)][size_t(c)];
                if (free)
                    break;
            }
            for (int c = b.firstCell; c <= b.lastCell; ++c)
                used[size_t(lane)][size_t(c)] = true;
            b.lane = lane;
            bars.push_back(b);
        }
    }
    return bars;
}

// A row's count is its highest lane plus one, so a row without bars gets 0. Bars outside the
// requested rows are ignored.
template <class Bar> std::vector<int> countLanes(const std::vector<Bar>& bars, int rowCount) {
    std::vector<int> lanes(size_t(std::max(rowCount, 0)), 0);
    for (const Bar& b : bars)
        if (b.row >= 0 && b.row < rowCount)
            lanes[size_t(b.row)] = std::max(lanes[size_t(b.row)], b.lane + 1);
    return lanes;
}

} // namespace

QDateTime effectiveFinish(const SchedulerEvent& e) {
    if (!e.finish.isValid() || e.finish < e.start)
        return e.start;
    return e.finish;
}

std::vector<DayPiece> layoutDayView(const std::vector<SchedulerEvent>& events, const QDate& firstDay,
                                    int dayCount, const std::vector<SchedulerResource>& resources,
                                    double minMinutes) {
    const std::map<qint64, int> resourceIndex = indexResources(resources);
    // Pieces by (day, resource) bucket, then overlap columns inside each bucket.
    std::map<std::pair<int, int>, std::vector<DayPiece>> buckets;
    std::vector<qint64> dayStarts; // midnight of each day of the range and of the day after it
    // Each midnight is converted on its own rather than by adding 24 hours, since a local day can
    // be shorter or longer when the clocks change. The extra entry gives the last day its end.
    for (int d = 0; d <= std::max(dayCount, 0); ++d)
        dayStarts.push_back(QDateTime(firstDay.addDays(d), QTime(0, 0)).toMSecsSinceEpoch());
    for (int i = 0; i < int(events.size()); ++i) {
        const SchedulerEvent& e = events[size_t(i)];
        if (!e.start.isValid())
            continue;
        const int res = rowOf(e, resourceIndex);
        if (res < 0)
            continue;
        const QDate first = std::max(e.start.date(), firstDay);
        // With a dayCount of zero or less, last falls before firstDay and the event is skipped, so
        // the dayStarts lookups below stay in bounds.
        const QDate last = std::min(lastDayOf(e), firstDay.addDays(dayCount - 1));
        if (first > last)
            continue;
        const Span span = spanOf(e);
        for (QDate d = first; d <= last; d = d.addDays(1)) {
            const qint64 dayStart = dayStarts[size_t(firstDay.daysTo(d))];
            const qint64 dayEnd = dayStarts[size_t(firstDay.daysTo(d)) + 1];
            DayPiece p;
            p.event = i;
            p.day = int(firstDay.daysTo(d));
            p.resource = res;
            // An event from 22:00 to 02:00 gives 1320 to 1440 with continuesAfter on the first
            // day, then 0 to 120 with continuesBefore on the next.
            p.startMinute = span.start > dayStart ? double(span.start - dayStart) / 60000.0 : 0.0;
            p.endMinute = double(std::min(span.finish, dayEnd) - dayStart) / 60000.0;
            p.continuesBefore = span.start < dayStart;
            p.continuesAfter = span.finish > dayEnd;
            buckets[{p.day, p.resource}].push_back(p);
        }
    }
    std::vector<DayPiece> out;
    for (auto& [key, pieces] : buckets) {
        std::stable_sort(pieces.begin(), pieces.end(), [](const DayPiece& a, const DayPiece& b) {
            return std::tuple(a.startMinute, -(a.endMinute - a.startMinute), a.event) <
                   std::tuple(b.startMinute, -(b.endMinute - b.startMinute), b.event);
        });
        // Holds the end of the latest piece in each sub-column of the current cluster; its size is
        // the number of sub-columns used so far.
        std::vector<double> columnEnds;
        size_t clusterBegin = 0;
        double clusterEnd = -1;
        // The final sub-column count is known only once the cluster is complete, so it is written
        // back to all its pieces here.
        auto closeCluster = [&](size_t end) {
            for (size_t k = clusterBegin; k < end; ++k)
                pieces[k].columns = int(columnEnds.size());
            columnEnds.clear();
            clusterBegin = end;
        };
        for (size_t k = 0; k < pieces.size(); ++k) {
            DayPiece& p = pieces[k];
            // The minimum length affects only the overlap test; the piece keeps its real
            // endMinute.
            const double end = std::max(p.endMinute, p.startMinute + minMinutes);
            // Pieces that merely touch do not overlap. With 540-600, 570-630 and 600-660, the
            // third starts before the cluster's end of 630 and so stays in it, but reuses
            // sub-column 0, free from 600; all three get columns = 2.
            if (k > 0 && p.startMinute >= clusterEnd)
                closeCluster(k);
            int column = 0;
            while (column < int(columnEnds.size()) && columnEnds[size_t(column)] > p.startMinute)
                ++column;
            if (column == int(columnEnds.size()))
                columnEnds.push_back(end);
            else
                columnEnds[size_t(column)] = end;
            p.column = column;
            clusterEnd = (k == clusterBegin) ? end : std::max(clusterEnd, end);
        }
        // The loop closes a cluster only when a later one begins, so the last one is closed here.
        closeCluster(pieces.size());
        out.insert(out.end(), pieces.begin(), pieces.end());
    }
    return out;
}

std::vector<DayBar> layoutWeekView(const std::vector<SchedulerEvent>& events, const QDate& firstDay,
                                   int weekCount) {
    std::vector<std::pair<QDate, int>> rows;
    for (int w = 0; w < weekCount; ++w)
        rows.emplace_back(firstDay.addDays(7 * w), 7);
    return layoutBars(events, rows);
}

std::vector<DayBar> layoutYearView(const std::vector<SchedulerEvent>& events, int year) {
    std::vector<std::pair<QDate, int>> rows;
    for (int m = 1; m <= 12; ++m) {
        // Rows have 28 to 31 cells, following the month's real length.
        const QDate first(year, m, 1);
        rows.emplace_back(first, first.daysInMonth());
    }
    return layoutBars(events, rows);
}

std::vector<int> lanesPerRow(const std::vector<DayBar>& bars, int rowCount) {
    return countLanes(bars, rowCount);
}

std::vector<TimelineBar> layoutTimeline(const std::vector<SchedulerEvent>& events,
                                        const QDateTime& rangeStart, double minutes,
                                        const std::vector<SchedulerResource>& resources, double minMinutes) {
    const std::map<qint64, int> resourceIndex = indexResources(resources);
    std::map<int, std::vector<TimelineBar>> rows;
    const qint64 origin = rangeStart.toMSecsSinceEpoch();
    for (int i = 0; i < int(events.size()); ++i) {
        const SchedulerEvent& e = events[size_t(i)];
        if (!e.start.isValid())
            continue;
        const int row = rowOf(e, resourceIndex);
        if (row < 0)
            continue;
        const Span span = spanOf(e);
        const double s = double(span.start - origin) / 60000.0;
        const double f = double(span.finish - origin) / 60000.0;
        // An event that began earlier and ends exactly at the range start is left out, while a
        // zero-length event at that instant is kept. One starting exactly at the range end is left
        // out.
        if (s >= minutes || f < 0 || (f == 0 && s < 0))
            continue;
        TimelineBar b;
        b.event = i;
        b.row = row;
        b.startMinute = std::max(s, 0.0);
        b.endMinute = std::min(f, minutes);
        b.continuesBefore = s < 0;
        b.continuesAfter = f > minutes;
        rows[row].push_back(b);
    }
    std::vector<TimelineBar> out;
    for (auto& [row, bars] : rows) {
        std::stable_sort(bars.begin(), bars.end(), [](const TimelineBar& a, const TimelineBar& b) {
            return std::tuple(a.startMinute, -(a.endMinute - a.startMinute), a.event) <
                   std::tuple(b.startMinute, -(b.endMinute - b.startMinute), b.event);
        });
        std::vector<double> laneEnds;
        for (TimelineBar& b : bars) {
            // As in the day view, the minimum length only reserves space. Zero-length events at
            // minutes 60, 70 and 75 with minMinutes 15 take lanes 0, 1 and 0, because the first
            // holds its lane until 75.
            const double end = std::max(b.endMinute, b.startMinute + minMinutes);
            int lane = 0;
            while (lane < int(laneEnds.size()) && laneEnds[size_t(lane)] > b.startMinute)
                ++lane;
            if (lane == int(laneEnds.size()))
                laneEnds.push_back(end);
            else
                laneEnds[size_t(lane)] = end;
            b.lane = lane;
        }
        out.insert(out.end(), bars.begin(), bars.end());
    }
    return out;
}

std::vector<int> lanesPerRow(const std::vector<TimelineBar>& bars, int rowCount) {
    return countLanes(bars, rowCount);
}

} // namespace widgets
