// The crowding test of splitting: a segment may split only where no node other than its own
// near neighbours lies within the clearance of its midpoint. The entries considered are those
// of the force grid (nodes active at the start of the sub-step, at most 256 per cell, in the
// 3 × 3 cells around the midpoint), at their current positions.
//
// The plain test scans those cells: about 150 entries per segment at 25 000 nodes, for a radius
// of a quarter of a cell. The indexed test files the same entries under a grid of the largest
// radius over their current positions, so only the 3 × 3 fine cells around the midpoint hold
// candidates; each candidate is then held to the plain test's own rules (its force-grid cell in
// the window, its place in that cell's list under the cap), so both answer alike.

#include <algorithm>
#include <limits>

#include "base/lane_packing.h"
#include "base/simd.h"
#include "engine/sub_step_phases.h"

namespace curlweave {

namespace {

constexpr int32_t kCellVisitCap = 256;
constexpr size_t kEntryPadding = 3;

bool excludedEntry(const CrowdingQuery& query, int32_t k) {
    for (int32_t e : query.excluded) {
        if (k == e) return true;
    }
    return false;
}

}  // namespace

bool isCrowdedPlain(const SpatialGrid& grid, const SubStepQuantities& q, const CrowdingQuery& query) {
    const float r2 = query.r * query.r;
    const int cx = gridCoord(query.mx, q.cellSize, q.gridCols);
    const int cy = gridCoord(query.my, q.cellSize, q.gridRows);
    for (int row = std::max(cy - 1, 0); row <= std::min(cy + 1, q.gridRows - 1); ++row) {
        for (int col = std::max(cx - 1, 0); col <= std::min(cx + 1, q.gridCols - 1); ++col) {
            const size_t cell = static_cast<size_t>(row) * static_cast<size_t>(q.gridCols) + static_cast<size_t>(col);
            const int32_t begin = grid.cellStart[cell];
            const int32_t end = std::min(grid.cellStart[cell + 1], begin + kCellVisitCap);
            for (int32_t s = begin; s < end; ++s) {
                const float dx = query.mx - grid.sortedX[static_cast<size_t>(s)];
                const float dy = query.my - grid.sortedY[static_cast<size_t>(s)];
                if (!(dx * dx + dy * dy < r2)) continue;
                if (!excludedEntry(query, grid.sortedIndex[static_cast<size_t>(s)])) return true;
            }
        }
    }
    return false;
}

void buildCrowdingIndex(const SpatialGrid& grid, const SubStepQuantities& q, float maxRadius, CrowdingIndex& index) {
    ParallelRunner inline_;
    buildCrowdingIndex(grid, q, maxRadius, index, inline_);
}

void buildCrowdingIndex(const SpatialGrid& grid, const SubStepQuantities& q, float maxRadius, CrowdingIndex& index,
                        ParallelRunner& parallel) {
    // A little wider than the radius, so that rounding in the cell division cannot put a point
    // within the radius two cells away.
    index.cellSize = std::max(maxRadius * 1.001f + 0.01f, 1.0f);
    const auto count = [&](int extent) {
        const float cells = static_cast<float>(extent) / index.cellSize + 1.0f;
        return cells >= 4096.0f ? 4096 : std::max(static_cast<int>(cells), 1);
    };
    index.cols = count(q.width);
    index.rows = count(q.height);
    const size_t cells = static_cast<size_t>(index.cols) * static_cast<size_t>(index.rows);
    const size_t entries = grid.sortedIndex.size();

    // Each entry's fine cell, once: runs of entries on the lent threads.
    constexpr size_t kEntriesPerJob = 4096;
    sizeFor(index.entryCell, entries);
    parallel.forEach(jobCountFor(entries, kEntriesPerJob), [&](int job, int /*thread*/) {
        const JobRange run = jobRange(entries, kEntriesPerJob, job);
        for (size_t s = run.begin; s < run.end; ++s) {
            index.entryCell[s] = gridCoord(grid.sortedY[s], index.cellSize, index.rows) * index.cols +
                                 gridCoord(grid.sortedX[s], index.cellSize, index.cols);
        }
    });

    // A counting sort by fine cell, in entry order within each.
    index.cellStart.assign(cells + 1, 0);
    for (size_t s = 0; s < entries; ++s) ++index.cellStart[static_cast<size_t>(index.entryCell[s]) + 1];
    for (size_t c = 0; c < cells; ++c) index.cellStart[c + 1] += index.cellStart[c];
    index.cellCursor.assign(index.cellStart.begin(), index.cellStart.end() - 1);
    // Three entries of padding, which no search counts: the vector scans read up to three past
    // the end of a run (and so of the array).
    const size_t padded = entries + kEntryPadding;
    sizeFor(index.node, padded);
    sizeFor(index.coarseCol, padded);
    sizeFor(index.coarseRow, padded);
    sizeFor(index.x, padded);
    sizeFor(index.y, padded);
    // The entries in force-grid order, so that each one's cell (and its place in the cell's run)
    // is known without a division.
    const size_t coarseCells = static_cast<size_t>(q.gridCols) * static_cast<size_t>(q.gridRows);
    for (size_t cell = 0; cell < coarseCells; ++cell) {
        const int32_t col = static_cast<int32_t>(cell % static_cast<size_t>(q.gridCols));
        const int32_t row = static_cast<int32_t>(cell / static_cast<size_t>(q.gridCols));
        const int32_t begin = grid.cellStart[cell];
        const int32_t end = grid.cellStart[cell + 1];
        for (int32_t e = begin; e < end; ++e) {
            const size_t s = static_cast<size_t>(e);
            const size_t at = static_cast<size_t>(index.cellCursor[static_cast<size_t>(index.entryCell[s])]++);
            // Past the cell's visiting cap (where the plain test never reaches an entry) it sits
            // far outside every window.
            const bool visited = e - begin < kCellVisitCap;
            index.node[at] = grid.sortedIndex[s];
            index.coarseCol[at] = visited ? col : -1000000;
            index.coarseRow[at] = visited ? row : -1000000;
            index.x[at] = grid.sortedX[s];
            index.y[at] = grid.sortedY[s];
        }
    }
    for (size_t at = entries; at < padded; ++at) {
        index.node[at] = -1;
        index.coarseCol[at] = -1000000;
        index.coarseRow[at] = -1000000;
        index.x[at] = std::numeric_limits<float>::quiet_NaN();
        index.y[at] = std::numeric_limits<float>::quiet_NaN();
    }
}

namespace {

// Whether an entry of the index counts for a midpoint whose force-grid cell is (cx, cy): filed
// in the 3 × 3 cells around it and within that cell's visiting cap.
inline bool inPlainWindow(const CrowdingIndex& index, size_t e, int cx, int cy) {
    const int32_t col = index.coarseCol[e];
    const int32_t row = index.coarseRow[e];
    return col >= cx - 1 && col <= cx + 1 && row >= cy - 1 && row <= cy + 1;
}

}  // namespace

bool isCrowded(const CrowdingIndex& index, const SpatialGrid& /*grid*/, const SubStepQuantities& q,
               const CrowdingQuery& query) {
    const float r2 = query.r * query.r;
    // The plain test's window of force-grid cells.
    const int cx = gridCoord(query.mx, q.cellSize, q.gridCols);
    const int cy = gridCoord(query.my, q.cellSize, q.gridRows);
    const int fx = gridCoord(query.mx, index.cellSize, index.cols);
    const int fy = gridCoord(query.my, index.cellSize, index.rows);
    for (int row = std::max(fy - 1, 0); row <= std::min(fy + 1, index.rows - 1); ++row) {
        const size_t rowBase = static_cast<size_t>(row) * static_cast<size_t>(index.cols);
        const int32_t begin = index.cellStart[rowBase + static_cast<size_t>(std::max(fx - 1, 0))];
        const int32_t end = index.cellStart[rowBase + static_cast<size_t>(std::min(fx + 1, index.cols - 1)) + 1];
        for (int32_t e = begin; e < end; ++e) {
            const size_t at = static_cast<size_t>(e);
            const float dx = query.mx - index.x[at];
            const float dy = query.my - index.y[at];
            if (!(dx * dx + dy * dy < r2)) continue;
            if (excludedEntry(query, index.node[at]) || !inPlainWindow(index, at, cx, cy)) continue;
            return true;
        }
    }
    return false;
}

int collectCloseEntries(const CrowdingIndex& index, const SpatialGrid& /*grid*/, const SubStepQuantities& q, float mx,
                        float my, float r, int32_t self, int32_t next, int32_t* out) {
    using simd::Float4;
    using simd::Int4;
    using simd::Mask4;
    const float r2 = r * r;
    const int cx = gridCoord(mx, q.cellSize, q.gridCols);
    const int cy = gridCoord(my, q.cellSize, q.gridRows);
    const int fx = gridCoord(mx, index.cellSize, index.cols);
    const int fy = gridCoord(my, index.cellSize, index.rows);
    const float* const ex = index.x.data();
    const float* const ey = index.y.data();
    const int32_t* const node = index.node.data();
    const int32_t* const coarseCol = index.coarseCol.data();
    const int32_t* const coarseRow = index.coarseRow.data();
    // The plain test's window of force-grid cells.
    const Int4 colLow(cx - 1), colHigh(cx + 1), rowLow(cy - 1), rowHigh(cy + 1);
    const Int4 selfLanes(self), nextLanes(next), lane(0, 1, 2, 3);
    // Positions of the entries found, in scan order; a group of four may pass the five that end
    // the search by three.
    int32_t found[8];
    int count = 0;
    for (int row = std::max(fy - 1, 0); row <= std::min(fy + 1, index.rows - 1) && count < 5; ++row) {
        const size_t rowBase = static_cast<size_t>(row) * static_cast<size_t>(index.cols);
        const int32_t begin = index.cellStart[rowBase + static_cast<size_t>(std::max(fx - 1, 0))];
        const int32_t end = index.cellStart[rowBase + static_cast<size_t>(std::min(fx + 1, index.cols - 1)) + 1];
        const Int4 endLanes(end);
        // Four entries at a time, the lanes past the run masked off (the arrays are padded); the
        // tests of the plain search lane by lane, then the passing lanes packed through a table.
        for (int32_t e = begin; e < end && count < 5; e += 4) {
            const Float4 dx = mx - simd::load(ex + e);
            const Float4 dy = my - simd::load(ey + e);
            const Int4 k = simd::load(node + e);
            const Int4 col = simd::load(coarseCol + e);
            const Int4 cellRow = simd::load(coarseRow + e);
            const Mask4 close = (Int4(e) + lane < endLanes) & (dx * dx + dy * dy < r2);
            const Mask4 own = (k == selfLanes) | (k == nextLanes);
            const Mask4 away = (col < colLow) | (colHigh < col) | (cellRow < rowLow) | (rowHigh < cellRow);
            const int passed = simd::bits(close & !(own | away));
            simd::store(found + count, Int4(e) + simd::load(kLanePacking.lanes[passed]));
            count += kLanePacking.count[passed];
        }
    }
    // More than four: more than the four other exclusions can cover.
    const int kept = std::min(count, 4);
    for (int i = 0; i < kept; ++i) out[i] = node[found[i]];
    return std::min(count, 5);
}

}  // namespace curlweave
