// Geometry of a tile board as pure functions: where each tile goes for given sizes, groups and
// visibility. Nothing here paints or needs a QApplication, so it is tested on its own.
//
// A group is laid out in block columns two cells wide and at most `maxRows` cells high. Tiles fill a
// block column in their order: a small tile takes one cell (two small tiles share a row), a large
// tile a whole row, an extra large tile two rows. When the next tile does not fit, a new block column
// starts to the right. Hidden tiles take no room (the board re-flows), a group whose tiles are all
// hidden takes no room either. Groups are placed left to right by ascending group number.
#pragma once

#include <QRect>
#include <QSize>

#include <vector>

namespace widgets {

enum class TileSize {
    Small,     // 1 x 1 cell
    Large,     // 2 x 1 cells (wide)
    ExtraLarge // 2 x 2 cells
};

// Width and height of a size in cells.
QSize cellSpan(TileSize size);

struct TileMetrics {
    int cellSize = 120;    // side of a small tile, in pixels
    int spacing = 8;       // gap between neighbouring tiles
    int groupSpacing = 48; // gap between two groups
    int maxRows = 3;       // rows of a block column
    int minCellSize = 88;  // bounds for fitCellSize()
    int maxCellSize = 152;
};

struct TileSpec {
    int group = 0;
    TileSize size = TileSize::Small;
    bool visible = true;
};

struct TileGroupRect {
    int group = 0; // the group number
    QRect rect;    // bounding rectangle of its tiles
};

struct TileLayout {
    std::vector<QRect> tiles;          // one per spec, in the same order; a null QRect for hidden tiles
    std::vector<TileGroupRect> groups; // groups with at least one visible tile, left to right
    QSize size{0, 0};                  // bounding size of everything (0 x 0 when nothing is visible)
};

// Positions relative to (0, 0), the top-left corner of the first group.
TileLayout layoutTiles(const std::vector<TileSpec>& specs, const TileMetrics& metrics);

// The largest cell size within [minCellSize, maxCellSize] whose layout fits `available`; the
// minimum when none fits (the board then scrolls).
int fitCellSize(const std::vector<TileSpec>& specs, const TileMetrics& metrics, QSize available);

} // namespace widgets
