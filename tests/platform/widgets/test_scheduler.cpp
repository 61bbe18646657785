// The scheduler: its layout (overlap columns, events past midnight, several days, week and year
// lanes, time-line lanes) as pure functions, and each view drawn offscreen mapping a click on a
// drawn block to its event.
#include "platform/widgets/Scheduler.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace widgets;

namespace {

const QDate kDay(2026, 3, 10); // a Tuesday

SchedulerEvent ev(qint64 id, const QDateTime& s, const QDateTime& f, qint64 resource = 0) {
    SchedulerEvent e;
    e.id = id;
    e.start = s;
    e.finish = f;
    e.caption = QStringLiteral("Tarefa %1").arg(id);
    e.resource = resource;
    return e;
}

QDateTime at(int dayOffset, int h, int m = 0) {
    return QDateTime(kDay.addDays(dayOffset), QTime(h, m));
}

// Pieces of one event, in day order.
std::vector<DayPiece> piecesOf(const std::vector<DayPiece>& all, int event) {
    std::vector<DayPiece> out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out),
                 [&](const DayPiece& p) { return p.event == event; });
    std::sort(out.begin(), out.end(), [](const DayPiece& a, const DayPiece& b) { return a.day < b.day; });
    return out;
}

struct CasoColunas {
    const char* nome;
    std::vector<std::pair<int, int>> horas;    // start and end hour of each event, on kDay
    std::vector<std::pair<int, int>> esperado; // column and column count of each event
};

void PrintTo(const CasoColunas& c, std::ostream* os) {
    *os << c.nome;
}

class OverlapColumns : public ::testing::TestWithParam<CasoColunas> {};

TEST_P(OverlapColumns, SideBySideOnlyWhileOverlapping) {
    std::vector<SchedulerEvent> events;
    for (size_t i = 0; i < GetParam().horas.size(); ++i)
        events.push_back(
            ev(qint64(i + 1), at(0, GetParam().horas[i].first), at(0, GetParam().horas[i].second)));
    const auto pieces = layoutDayView(events, kDay, 1, {});
    ASSERT_EQ(pieces.size(), events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const auto p = piecesOf(pieces, int(i));
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(std::make_pair(p[0].column, p[0].columns), GetParam().esperado[i]) << "event " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scheduler, OverlapColumns,
    ::testing::Values(CasoColunas{"Apart", {{8, 9}, {10, 11}}, {{0, 1}, {0, 1}}},
                      CasoColunas{"Touching", {{8, 9}, {9, 10}}, {{0, 1}, {0, 1}}},
                      CasoColunas{"TwoOverlapping", {{8, 10}, {9, 11}}, {{0, 2}, {1, 2}}},
                      CasoColunas{"ThreeAtOnce", {{8, 12}, {9, 10}, {9, 11}}, {{0, 3}, {2, 3}, {1, 3}}},
                      // The third starts after the second ended: it takes the freed column.
                      CasoColunas{"ColumnReused", {{8, 12}, {8, 9}, {10, 11}}, {{0, 2}, {1, 2}, {1, 2}}},
                      // A chain: the cluster stays one while any event overlaps the next.
                      CasoColunas{
                          "Chain", {{8, 10}, {9, 11}, {10, 12}, {13, 14}}, {{0, 2}, {1, 2}, {0, 2}, {0, 1}}}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(SchedulerLayout, EventPastMidnightSplitsIntoTwoDays) {
    const std::vector<SchedulerEvent> events{ev(1, at(0, 22), at(1, 2)), ev(2, at(1, 1), at(1, 3))};
    const auto pieces = layoutDayView(events, kDay, 3, {});
    const auto first = piecesOf(pieces, 0);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].day, 0);
    EXPECT_DOUBLE_EQ(first[0].startMinute, 22 * 60);
    EXPECT_DOUBLE_EQ(first[0].endMinute, 1440);
    EXPECT_TRUE(first[0].continuesAfter);
    EXPECT_EQ(first[1].day, 1);
    EXPECT_DOUBLE_EQ(first[1].startMinute, 0);
    EXPECT_DOUBLE_EQ(first[1].endMinute, 120);
    EXPECT_TRUE(first[1].continuesBefore);
    // On the second day the tail overlaps the other event.
    EXPECT_EQ(first[1].columns, 2);
    EXPECT_EQ(piecesOf(pieces, 1)[0].columns, 2);
    EXPECT_EQ(first[0].columns, 1);
}

TEST(SchedulerLayout, SeveralDaysAndMidnightEndsAndRange) {
    const std::vector<SchedulerEvent> events{
        ev(1, at(0, 9), at(3, 9)),   // four days, shown on the three in range
        ev(2, at(0, 20), at(1, 0)),  // ends at midnight: not on the next day
        ev(3, at(-2, 8), at(-2, 9)), // before the range
        ev(4, at(2, 10), at(2, 9)),  // finish before start: a zero-length event at its start
    };
    const auto pieces = layoutDayView(events, kDay, 3, {});
    const auto longOne = piecesOf(pieces, 0);
    ASSERT_EQ(longOne.size(), 3u);
    EXPECT_TRUE(longOne[2].continuesAfter);
    EXPECT_DOUBLE_EQ(longOne[1].startMinute, 0);
    EXPECT_DOUBLE_EQ(longOne[1].endMinute, 1440);
    const auto evening = piecesOf(pieces, 1);
    ASSERT_EQ(evening.size(), 1u);
    EXPECT_FALSE(evening[0].continuesAfter);
    EXPECT_TRUE(piecesOf(pieces, 2).empty());
    const auto zero = piecesOf(pieces, 3);
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_DOUBLE_EQ(zero[0].startMinute, zero[0].endMinute);
}

TEST(SchedulerLayout, ResourcesGiveColumnsAndRowsAndHideOthers) {
    const std::vector<SchedulerResource> res{{7, QStringLiteral("Ana")}, {9, QStringLiteral("Bia")}};
    const std::vector<SchedulerEvent> events{ev(1, at(0, 8), at(0, 10), 9), ev(2, at(0, 9), at(0, 11), 7),
                                             ev(3, at(0, 9), at(0, 11), 5)};
    const auto pieces = layoutDayView(events, kDay, 1, res);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(piecesOf(pieces, 0)[0].resource, 1);
    EXPECT_EQ(piecesOf(pieces, 0)[0].columns, 1); // different resources never share columns
    EXPECT_EQ(piecesOf(pieces, 1)[0].resource, 0);
    const auto bars = layoutTimeline(events, at(0, 0), 1440, res);
    ASSERT_EQ(bars.size(), 2u);
    for (const auto& b : bars)
        EXPECT_EQ(b.lane, 0);
}

TEST(SchedulerLayout, WeekBarsAreCutAtWeekEdgesAndStackInLanes) {
    const QDate sunday(2026, 3, 8);
    const std::vector<SchedulerEvent> events{
        ev(1, QDateTime(sunday.addDays(5), QTime(9, 0)),
           QDateTime(sunday.addDays(9), QTime(10, 0))), // Fri..Tue
        ev(2, QDateTime(sunday.addDays(6), QTime(8, 0)), QDateTime(sunday.addDays(6), QTime(9, 0))), // Sat
        ev(3, QDateTime(sunday.addDays(1), QTime(8, 0)), QDateTime(sunday.addDays(1), QTime(9, 0))), // Mon
    };
    const auto bars = layoutWeekView(events, sunday, 2);
    ASSERT_EQ(bars.size(), 4u);
    auto find = [&](int event, int row) {
        return *std::find_if(bars.begin(), bars.end(),
                             [&](const DayBar& b) { return b.event == event && b.row == row; });
    };
    const DayBar a0 = find(0, 0), a1 = find(0, 1), b = find(1, 0), c = find(2, 0);
    EXPECT_EQ(std::make_pair(a0.firstCell, a0.lastCell), std::make_pair(5, 6));
    EXPECT_TRUE(a0.continuesAfter);
    EXPECT_EQ(std::make_pair(a1.firstCell, a1.lastCell), std::make_pair(0, 2));
    EXPECT_TRUE(a1.continuesBefore);
    EXPECT_EQ(a0.lane, 0);
    EXPECT_EQ(b.lane, 1); // Saturday is taken by the long bar
    EXPECT_EQ(c.lane, 0);
    EXPECT_EQ(lanesPerRow(bars, 2), (std::vector<int>{2, 1}));

    // The year view: a bar across the month end is cut into two months.
    const auto year = layoutYearView(
        {ev(1, QDateTime(QDate(2026, 1, 30), QTime(8, 0)), QDateTime(QDate(2026, 2, 2), QTime(8, 0)))}, 2026);
    ASSERT_EQ(year.size(), 2u);
    EXPECT_EQ(year[0].row, 0);
    EXPECT_EQ(std::make_pair(year[0].firstCell, year[0].lastCell), std::make_pair(29, 30));
    EXPECT_EQ(year[1].row, 1);
    EXPECT_EQ(std::make_pair(year[1].firstCell, year[1].lastCell), std::make_pair(0, 1));
}

TEST(SchedulerLayout, TimelineLanesAndClipping) {
    const std::vector<SchedulerEvent> events{ev(1, at(-1, 20), at(0, 3)), ev(2, at(0, 1), at(0, 2)),
                                             ev(3, at(0, 5), at(0, 6)), ev(4, at(1, 1), at(1, 2))};
    const auto bars = layoutTimeline(events, at(0, 0), 1440, {});
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_TRUE(bars[0].continuesBefore);
    EXPECT_DOUBLE_EQ(bars[0].startMinute, 0);
    EXPECT_EQ(bars[0].lane, 0);
    EXPECT_EQ(bars[1].lane, 1);
    EXPECT_EQ(bars[2].lane, 0);
}

// --- Drawn views ---------------------------------------------------------------------------------

struct CasoVisao {
    const char* nome;
    Scheduler::View view;
};

void PrintTo(const CasoVisao& c, std::ostream* os) {
    *os << c.nome;
}

class DrawnView : public ::testing::TestWithParam<CasoVisao> {};

TEST_P(DrawnView, AClickOnADrawnBlockSelectsItsEvent) {
    Scheduler s;
    s.resize(900, 700);
    s.setDate(kDay);
    s.setView(GetParam().view);
    s.setResources({{7, QStringLiteral("Ana")}, {9, QStringLiteral("Bia")}});
    std::vector<SchedulerEvent> events{ev(11, at(0, 9), at(0, 11), 7), ev(12, at(0, 10), at(0, 12), 7),
                                       ev(13, at(0, 9), at(0, 10), 9), ev(14, at(1, 8), at(1, 9), 9)};
    events[0].color = QColor(0xFF, 0, 0);
    events[1].color = QColor(0, 0xC0, 0);
    events[2].color = QColor(0, 0, 0xFF);
    events[3].color = QColor(0xFF, 0xFF, 0);
    s.setEvents(events);
    s.scrollToHour(7);
    s.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
    QImage image(s.size(), QImage::Format_ARGB32);
    s.render(&image);

    const auto rects = s.eventRects();
    QSignalSpy selected(&s, &Scheduler::selectionChanged);
    QSignalSpy doubled(&s, &Scheduler::eventDoubleClicked);
    int checked = 0;
    for (const auto& r : rects) {
        const SchedulerEvent& e = s.events()[size_t(r.event)];
        // A point inside the block, clear of its border and text.
        const QPoint p(int(r.rect.right()) - 2, int(r.rect.bottom()) - 2);
        ASSERT_TRUE(r.rect.contains(p)) << e.id;
        EXPECT_EQ(QColor(image.pixel(p)), e.color) << "block of " << e.id << " painted elsewhere";
        QTest::mouseClick(&s, Qt::LeftButton, {}, p);
        EXPECT_EQ(s.selectedId(), e.id);
        ++checked;
    }
    // Every view shows at least the three events of the first day (the week of the time line
    // and the year show all four).
    EXPECT_GE(checked, GetParam().view == Scheduler::View::Day ? 3 : 4);
    EXPECT_GE(selected.count(), checked);

    // Blank space clears the selection; a double click reports the event.
    QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(s.width() - 30, s.height() - 5));
    EXPECT_EQ(s.selectedId(), 0);
    const auto& first = rects.front();
    QTest::mouseDClick(&s, Qt::LeftButton, {}, first.rect.center().toPoint());
    ASSERT_EQ(doubled.count(), 1);
    EXPECT_EQ(doubled.at(0).at(0).toLongLong(), s.events()[size_t(first.event)].id);
}

INSTANTIATE_TEST_SUITE_P(Scheduler, DrawnView,
                         ::testing::Values(CasoVisao{"Day", Scheduler::View::Day},
                                           CasoVisao{"Week", Scheduler::View::Week},
                                           CasoVisao{"Timeline", Scheduler::View::Timeline},
                                           CasoVisao{"Year", Scheduler::View::Year}),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST(SchedulerWidget, OverlappingBlocksInTheDayViewDoNotCoverEachOther) {
    Scheduler s;
    s.resize(600, 900);
    s.setDate(kDay);
    s.setEvents({ev(1, at(0, 9), at(0, 11)), ev(2, at(0, 10), at(0, 12))});
    s.scrollToHour(8);
    const auto r = s.eventRects();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_FALSE(r[0].rect.intersects(r[1].rect));
    // The day view pages by its day count; the week view by its weeks.
    s.setDayCount(3);
    s.next();
    EXPECT_EQ(s.date(), kDay.addDays(3));
    s.setView(Scheduler::View::Week);
    EXPECT_EQ(s.firstDayOfWeekPage().dayOfWeek(), 7); // Sunday
    EXPECT_EQ(s.periodText(), QStringLiteral("08/03/2026 - 04/04/2026"));
}

} // namespace
