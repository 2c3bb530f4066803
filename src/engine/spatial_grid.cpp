// The uniform grid of one sub-step. Cell size max(2 nearEff, farl) bounds every neighbour search
// to the 3 × 3 (or 5 × 5) cells around a point.

#include <algorithm>
#include <cstddef>

#include "engine/sub_step_phases.h"

namespace curlweave {

void buildSpatialGrid(const std::vector<NodeRecord>& nodes, const SubStepQuantities& q, SpatialGrid& grid) {
    const size_t n = q.nodeCount;
    const size_t cells = static_cast<size_t>(q.gridCols) * static_cast<size_t>(q.gridRows);
    grid.cellHeads.assign(cells, -1);
    fillFor(grid.nodeNextInCell, n, int32_t{-1});
    grid.cellStart.assign(cells + 1, 0);

    // Linked lists: each cell's list runs from its highest node index to its lowest.
    sizeFor(grid.nodeCell, n);
    fillFor(grid.nodeSlot, n, int32_t{-1});
    size_t filed = 0;
    for (size_t i = 0; i < n; ++i) {
        const NodeRecord& node = nodes[i];
        grid.nodeCell[i] = -1;
        if (!isActive(node)) continue;
        const int cx = gridCoord(node.x, q.cellSize, q.gridCols);
        const int cy = gridCoord(node.y, q.cellSize, q.gridRows);
        const int32_t cell = cy * q.gridCols + cx;
        grid.nodeCell[i] = cell;
        grid.nodeNextInCell[i] = grid.cellHeads[static_cast<size_t>(cell)];
        grid.cellHeads[static_cast<size_t>(cell)] = static_cast<int32_t>(i);
        ++grid.cellStart[static_cast<size_t>(cell) + 1];
        ++filed;
    }

    // The same lists as contiguous runs: a counting sort by cell, filled from the highest index
    // down so that each run keeps the list order.
    for (size_t c = 0; c < cells; ++c) grid.cellStart[c + 1] += grid.cellStart[c];
    grid.cellCursor.assign(grid.cellStart.begin(), grid.cellStart.end() - 1);
    sizeFor(grid.sortedIndex, filed);
    sizeFor(grid.sortedX, filed);
    sizeFor(grid.sortedY, filed);
    for (size_t i = n; i-- > 0;) {
        const int32_t cell = grid.nodeCell[i];
        if (cell < 0) continue;
        const size_t slot = static_cast<size_t>(grid.cellCursor[static_cast<size_t>(cell)]++);
        grid.sortedIndex[slot] = static_cast<int32_t>(i);
        grid.nodeSlot[i] = static_cast<int32_t>(slot);
        grid.sortedX[slot] = nodes[i].x;
        grid.sortedY[slot] = nodes[i].y;
    }
    sizeFor(grid.slotPrev, filed);
    sizeFor(grid.slotNext, filed);
    for (size_t slot = 0; slot < filed; ++slot) {
        const NodeRecord& node = nodes[static_cast<size_t>(grid.sortedIndex[slot])];
        grid.slotPrev[slot] = validLink(node.prevNode, n) ? grid.nodeSlot[static_cast<size_t>(node.prevNode)] : -1;
        grid.slotNext[slot] = validLink(node.nextNode, n) ? grid.nodeSlot[static_cast<size_t>(node.nextNode)] : -1;
    }
}

void refreshGridPositions(const std::vector<NodeRecord>& nodes, SpatialGrid& grid) {
    const size_t count = grid.sortedIndex.size();
    for (size_t s = 0; s < count; ++s) {
        const NodeRecord& node = nodes[static_cast<size_t>(grid.sortedIndex[s])];
        grid.sortedX[s] = node.x;
        grid.sortedY[s] = node.y;
    }
}

}  // namespace curlweave
