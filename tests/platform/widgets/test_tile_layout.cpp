// Tile placement as pure functions: sizes, groups, hidden tiles, fitting.
#include "platform/widgets/TileLayout.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Readable rectangles and sizes in failure messages.
void PrintTo(const QRect& r, std::ostream* os) {
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
// gtest looks for PrintTo in the namespace of the argument's type. QRect and QSize are global, so
// both overloads have to stay outside the anonymous namespace below.
void PrintTo(const QSize& s, std::ostream* os) {
    *os << "QSize(" << s.width() << ", " << s.height() << ")";
}

using widgets::TileLayout;
using widgets::TileMetrics;
using widgets::TileSize;
using widgets::TileSpec;

namespace {

// In the expected cells below, S covers 1 x 1, L covers 2 x 1 and XL covers 2 x 2.
constexpr auto S = TileSize::Small;
constexpr auto L = TileSize::Large;
constexpr auto XL = TileSize::ExtraLarge;

// Sets only the three sizes. The other fields keep their defaults, and the placement cases rely on
// the default of three rows to a column.
TileMetrics metrics(int cell = 100, int gap = 10, int groupGap = 40) {
    TileMetrics m;
    m.cellSize = cell;
    m.spacing = gap;
    m.groupSpacing = groupGap;
    return m;
}

// Rectangles in cells for cell 100 / gap 10: column c, row r, w x h cells.
QRect cells(int c, int r, int w, int h) {
    // One step is 110, a cell and its gap. A tile of several cells also covers the gaps inside it,
    // so cells(2, 0, 2, 2) is QRect(220, 0, 210, 210).
    return QRect(c * 110, r * 110, w * 100 + (w - 1) * 10, h * 100 + (h - 1) * 10);
}

// Specs and expected rectangles match by index. A hidden tile keeps its place in the list and
// expects a null QRect().
struct PlacementCase {
    std::string name;
    std::vector<TileSpec> specs;
    std::vector<QRect> expected;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, PutsEachTileInItsCells) {
    const PlacementCase& c = GetParam();
    const TileLayout l = widgets::layoutTiles(c.specs, metrics());
    // The sizes must match before the loop, which indexes both lists.
    ASSERT_EQ(l.tiles.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i)
        EXPECT_EQ(l.tiles[i], c.expected[i]) << "tile " << i;
}

// In the first case XL fills rows 0 and 1 and L fills row 2, so S finds no row left and starts at
// column 2. With groups, a first group 210 wide plus the gap of 40 puts the next at 250. When the
// middle group is hidden, its neighbour starts at 100 + 40 = 140, with one gap and not two.
INSTANTIATE_TEST_SUITE_P(
    TileLayout, Placement,
    testing::Values(PlacementCase{"ExtraLargeThenLargeThenSmallStartsAColumn",
                                  {{0, XL}, {0, L}, {0, S}},
                                  {cells(0, 0, 2, 2), cells(0, 2, 2, 1), cells(2, 0, 1, 1)}},
                    PlacementCase{"SmallTilesPairUpInARow",
                                  {{0, S}, {0, S}, {0, S}},
                                  {cells(0, 0, 1, 1), cells(1, 0, 1, 1), cells(0, 1, 1, 1)}},
                    PlacementCase{"AWideTileAfterAnOddSmallOneTakesTheNextRow",
                                  {{0, S}, {0, L}},
                                  {cells(0, 0, 1, 1), cells(0, 1, 2, 1)}},
                    PlacementCase{"AnExtraLargeTileThatDoesNotFitTheRowsLeftStartsAColumn",
                                  {{0, L}, {0, L}, {0, XL}},
                                  {cells(0, 0, 2, 1), cells(0, 1, 2, 1), cells(2, 0, 2, 2)}},
                    PlacementCase{"HiddenTilesTakeNoRoom",
                                  {{0, L, false}, {0, S}, {0, S, false}, {0, S}},
                                  {QRect(), cells(0, 0, 1, 1), QRect(), cells(1, 0, 1, 1)}},
                    PlacementCase{"GroupsGoLeftToRightByNumberWithTheirGap",
                                  {{2, S}, {0, L}},
                                  {QRect(250, 0, 100, 100), cells(0, 0, 2, 1)}},
                    PlacementCase{"AGroupWithAllTilesHiddenLeavesNoGap",
                                  {{0, S}, {1, L, false}, {2, S}},
                                  {cells(0, 0, 1, 1), QRect(), QRect(140, 0, 100, 100)}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

// The client's board: three groups, 17 tiles.
std::vector<TileSpec> clientBoard() {
    // Seven tiles in group 0, six in group 1 and four in group 2.
    return {{0, XL}, {0, L},  {0, L}, {0, S}, {0, S}, {0, S}, {0, S}, {1, L}, {1, L},
            {1, L},  {1, XL}, {1, S}, {1, S}, {2, L}, {2, S}, {2, S}, {2, L}};
}

} // namespace

TEST(TileLayout, TheClientBoardIsTenCellsWideAndThreeHigh) {
    const TileLayout l = widgets::layoutTiles(clientBoard(), metrics());
    ASSERT_EQ(l.groups.size(), 3u);
    // Four cells and three gaps give 430, three rows and two gaps give 320. The next group starts
    // at 430 + 40 = 470 and the last at 470 + 430 + 40 = 940, and its two cells (210) end at the
    // total width of 1150.
    EXPECT_EQ(l.groups[0].rect, QRect(0, 0, 430, 320));
    EXPECT_EQ(l.groups[1].rect, QRect(470, 0, 430, 320));
    EXPECT_EQ(l.groups[2].rect, QRect(940, 0, 210, 320));
    EXPECT_EQ(l.size, QSize(1150, 320));
    // No two visible tiles overlap.
    for (size_t i = 0; i < l.tiles.size(); ++i)
        for (size_t j = i + 1; j < l.tiles.size(); ++j)
            EXPECT_FALSE(l.tiles[i].intersects(l.tiles[j])) << i << " and " << j;
}

TEST(TileLayout, NothingVisibleGivesAnEmptyLayout) {
    // The result still has an entry for each tile, with a null rectangle, so callers can index it
    // as usual.
    const TileLayout l = widgets::layoutTiles({{0, S, false}, {1, XL, false}}, metrics());
    EXPECT_TRUE(l.groups.empty());
    // An empty layout measures QSize(0, 0). A default QSize() would be (-1, -1) and would not
    // match.
    EXPECT_EQ(l.size, QSize(0, 0));
    EXPECT_TRUE(l.tiles[0].isNull());
    EXPECT_TRUE(widgets::layoutTiles({}, metrics()).tiles.empty());
}

TEST(TileLayout, MoreRowsMakeTallerColumns) {
    TileMetrics m = metrics();
    // With four rows the fourth wide tile still fits at row 3, and the fifth starts a new column
    // at x = 220.
    m.maxRows = 4;
    const TileLayout l = widgets::layoutTiles({{0, L}, {0, L}, {0, L}, {0, L}, {0, L}}, m);
    EXPECT_EQ(l.tiles[3], cells(0, 3, 2, 1));
    EXPECT_EQ(l.tiles[4], cells(2, 0, 2, 1));
}

TEST(TileLayout, FitCellSizePicksTheLargestCellThatFits) {
    TileMetrics m = metrics();
    m.minCellSize = 80;
    m.maxCellSize = 150;
    const auto board = clientBoard();
    // Plenty of room: the maximum.
    EXPECT_EQ(widgets::fitCellSize(board, m, QSize(4000, 3000)), 150);
    // Too little room even for the minimum: the minimum (the board scrolls).
    EXPECT_EQ(widgets::fitCellSize(board, m, QSize(300, 200)), 80);
    // In between: the largest that fits, and one pixel more would not.
    const QSize room(1270, 700);
    // The board's width is ten cells plus 150 for the gaps, so 112 gives exactly 1270 and 113
    // gives 1280. The width decides here, since three rows of 112 need only 356 of the 700.
    const int cell = widgets::fitCellSize(board, m, room);
    m.cellSize = cell;
    EXPECT_LE(widgets::layoutTiles(board, m).size.width(), room.width());
    // layoutTiles() works with the cell size in the metrics, so the neighbouring size is tried by
    // setting it there.
    m.cellSize = cell + 1;
    EXPECT_GT(widgets::layoutTiles(board, m).size.width(), room.width());
}
