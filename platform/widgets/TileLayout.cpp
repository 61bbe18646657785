/*
 * Turns tile sizes, groups and visibility into pixel rectangles in two stages. A cursor pass gives
 * the visible tiles of one group their cells, then layoutTiles() converts the cells to pixels and
 * sets the groups side by side. fitCellSize() reruns that whole layout with falling cell sizes
 * until the result fits. Nothing is kept between calls.
 */
#include "platform/widgets/TileLayout.h"

#include <algorithm>
#include <map>

namespace widgets {

QSize cellSpan(TileSize size) {
    switch (size) {
    case TileSize::Small:
        return {1, 1};
    case TileSize::Large:
        return {2, 1};
    case TileSize::ExtraLarge:
        return {2, 2};
    }
    return {1, 1};
}

namespace {

// Cell position of a tile inside its group: block column, row, and half (0 left, 1 right).
struct Cell {
    int column = 0;
    int row = 0;
    int half = 0;
};

// Places the visible tiles of one group, in order; answers their cells and the number of block
// columns used.
std::vector<Cell> placeGroup(const std::vector<TileSize>& sizes, int maxRows, int& columns) {
    std::vector<Cell> cells;
    cells.reserve(sizes.size());
    // The cursor (column, row, half) is the next free cell. With maxRows 3, Small, Small, Small,
    // Large land on (0,0,0), (0,0,1), (0,1,0) and (0,2,0): the Large one skips the empty right
    // half of row 1.
    int column = 0;
    int row = 0;
    int half = 0;
    auto nextColumn = [&] {
        ++column;
        row = 0;
        half = 0;
    };
    for (TileSize size : sizes) {
        const int rows = cellSpan(size).height();
        if (size == TileSize::Small) {
            // The wrap waits for the next tile, so a group that exactly fills its last column does
            // not count an empty one.
            if (row >= maxRows)
                nextColumn();
            cells.push_back({column, row, half});
            if (half == 0) {
                half = 1;
            } else {
                half = 0;
                ++row;
            }
            continue;
        }
        if (half == 1) { // a wide tile never shares its row
            half = 0;
            ++row;
        }
        if (row + rows > maxRows && row > 0)
            nextColumn();
        cells.push_back({column, row, 0});
        row += rows;
    }
    columns = sizes.empty() ? 0 : column + 1;
    return cells;
}

} // namespace

TileLayout layoutTiles(const std::vector<TileSpec>& specs, const TileMetrics& metrics) {
    TileLayout out;
    out.tiles.assign(specs.size(), QRect());
    // At least two rows, so that an extra large tile fits in one block column.
    const int maxRows = std::max(2, metrics.maxRows);
    const int cell = std::max(1, metrics.cellSize);
    const int gap = std::max(0, metrics.spacing);
    const int pitch = cell + gap;     // from one cell to the next
    // With cell 120 and gap 8 the pitch is 128 and the block 256, while a Large tile is 2 * 120 +
    // 8 = 248 wide.
    const int blockWidth = 2 * pitch; // a block column with the gap after it

    std::map<int, std::vector<size_t>> groups; // group number -> visible tiles in order
    for (size_t i = 0; i < specs.size(); ++i)
        if (specs[i].visible)
            groups[specs[i].group].push_back(i);

    int x = 0;
    int height = 0;
    for (const auto& [number, members] : groups) {
        std::vector<TileSize> sizes;
        for (size_t i : members)
            sizes.push_back(specs[i].size);
        int columns = 0;
        const std::vector<Cell> cells = placeGroup(sizes, maxRows, columns);
        QRect bounds;
        for (size_t k = 0; k < members.size(); ++k) {
            const QSize span = cellSpan(sizes[k]);
            const Cell& c = cells[k];
            const QRect r(x + c.column * blockWidth + c.half * pitch, c.row * pitch,
                          span.width() * cell + (span.width() - 1) * gap,
                          span.height() * cell + (span.height() - 1) * gap);
            out.tiles[members[k]] = r;
            bounds = bounds.united(r);
        }
        out.groups.push_back({number, bounds});
        // QRect::bottom() and right() name the last pixel inside, hence the + 1 here and below.
        height = std::max(height, bounds.bottom() + 1);
        x = bounds.right() + 1 + std::max(0, metrics.groupSpacing);
    }
    if (!out.groups.empty())
        out.size = QSize(out.groups.back().rect.right() + 1, height);
    return out;
}

int fitCellSize(const std::vector<TileSpec>& specs, const TileMetrics& metrics, QSize available) {
    // Swapped bounds collapse to the smaller one: a minimum of 200 and a maximum of 150 give 150
    // for both.
    const int low = std::max(1, std::min(metrics.minCellSize, metrics.maxCellSize));
    const int high = std::max(low, metrics.maxCellSize);
    TileMetrics m = metrics;
    // Going down, the first size that fits is the largest. The low bound is not tried, as it is
    // the answer either way.
    for (int size = high; size > low; --size) {
        m.cellSize = size;
        const QSize needed = layoutTiles(specs, m).size;
        if (needed.width() <= available.width() && needed.height() <= available.height())
            return size;
    }
    return low;
}

} // namespace widgets
