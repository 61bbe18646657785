// Tile placement as pure functions: sizes, groups, hidden tiles, fitting.
#include "platform/widgets/TileLayout.h"

#include <gtest/gtest.h>

using widgets::TileLayout;
using widgets::TileMetrics;
using widgets::TileSize;
using widgets::TileSpec;

namespace {

TileMetrics metrics(int cell = 100, int gap = 10, int groupGap = 40) {
    TileMetrics m;
    m.cellSize = cell;
    m.spacing = gap;
    m.groupSpacing = groupGap;
    return m;
}

} // namespace

TEST(TileLayout, SizesTakeTheirCells) {
    const TileLayout l = widgets::layoutTiles(
        {{0, TileSize::ExtraLarge}, {0, TileSize::Large}, {0, TileSize::Small}}, metrics());
    EXPECT_EQ(l.tiles[0], QRect(0, 0, 210, 210));
    EXPECT_EQ(l.tiles[1], QRect(0, 220, 210, 100));
    EXPECT_EQ(l.tiles[2], QRect(220, 0, 100, 100)); // the first column is full: a new one starts
}
