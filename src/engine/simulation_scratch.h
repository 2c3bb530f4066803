#pragma once
// Work arrays of one sub-step, owned by the engine and reused so that a sub-step allocates
// nothing once the node count has settled: every array is resized, never shrunk to fit.

#include <cstdint>
#include <span>
#include <vector>

#include "base/parallel_for.h"

namespace curlweave {

// Sizes a per-node work array for count entries. When it has to grow it grows with headroom,
// so that a node count that wanders up and down once it has settled does not reallocate.
template <typename T>
void sizeFor(std::vector<T>& array, size_t count) {
    if (array.capacity() < count) array.reserve(count + count / 2 + 64);
    array.resize(count);
}
template <typename T>
void fillFor(std::vector<T>& array, size_t count, T value) {
    if (array.capacity() < count) array.reserve(count + count / 2 + 64);
    array.assign(count, value);
}

// Neighbour lists of the force pass: the spatial grid twice over. cellHeads/nodeNextInCell are
// the linked lists the GPU kernel binds; the cell-sorted copy holds the same lists as
// contiguous runs (cell by cell in row-major order, each cell from its highest node index to
// its lowest, exactly the linked-list order) so the CPU walks them without chasing pointers.
struct SpatialGrid {
    std::vector<int32_t> cellHeads;       // gridCols × gridRows; first node of the cell or -1
    std::vector<int32_t> nodeNextInCell;  // one per node record; next node of the cell or -1
    std::vector<int32_t> nodeCell;        // one per node record; its cell, -1 when not filed
    std::vector<int32_t> nodeSlot;        // one per node record; its run slot, -1 when not filed
    std::vector<int32_t> cellStart;       // gridCols × gridRows + 1; run of cell c in sorted*
    std::vector<int32_t> cellCursor;      // fill position per cell while sorting
    std::vector<int32_t> sortedIndex;     // node index per run entry
    std::vector<float> sortedX;           // node position per run entry: start of the sub-step
    std::vector<float> sortedY;           // for the force pass, refreshed after integration
    std::vector<int32_t> slotPrev;        // per run entry: the slot of its node's previous node,
    std::vector<int32_t> slotNext;        // and of its next one; -1 when that is not filed
};

// The smallest signed distance of each 16 × 16-pixel tile of the field, over the tiles some
// node needs in this pass. A node whose neighbourhood has no pixel outside the domain needs no
// wall test for any of its neighbours, which spares a field read per neighbour. The needed
// tiles are read row band by row band, pixel rows in memory order, and kept while the field
// stays the same, so the sub-steps of a frame read each tile once.
class WallTileMap {
public:
    static constexpr int kTile = 16;
    // Starts a pass over a field of this frame size: no tile is needed yet. A nonzero generation
    // names the field as it stays until the number changes: the tiles read for the same number
    // (and the same buffer) in earlier passes are kept; 0 keeps nothing.
    void begin(int width, int height, uint64_t generation = 0);
    // Asks for the tiles over the pixels [x0, x1] × [y0, y1] (inside the frame).
    void require(int x0, int x1, int y0, int y1);
    // Reads the minima of every tile asked for and not kept, a band of tile rows per job.
    void read(std::span<const float> field, int width, int height, ParallelRunner& parallel);
    void read(std::span<const float> field, int width, int height);  // inline
    // Smallest signed distance over tiles covering [x0, x1] × [y0, y1], all asked for before
    // read: a bound that may cover more pixels than asked, never fewer.
    float minOver(int x0, int x1, int y0, int y1) const;
    // Whether the signed distance at pixel (x, y) of a tile asked for is below -0.5: one bit
    // per pixel, so that the lookups of a pass stay in cache where the field would not.
    bool outside(int x, int y) const {
        const size_t bit = static_cast<size_t>(y) * static_cast<size_t>(stride_) + static_cast<size_t>(x);
        return ((outside_[bit >> 3] >> (bit & 7)) & 1u) != 0;
    }

private:
    void readBand(std::span<const float> field, int width, int height, int ty);  // tile row ty

    int tilesX_ = 0;
    int tilesY_ = 0;
    std::vector<uint8_t> needed_;  // per tile: asked for in this pass
    std::vector<uint8_t> ready_;   // per tile: read from the field kept
    uint64_t generation_ = 0;      // the field kept: its number, size and buffer
    int keptWidth_ = 0;
    int keptHeight_ = 0;
    const float* keptData_ = nullptr;
    size_t keptSize_ = 0;
    std::vector<float> minimum_;
    int stride_ = 0;                // bits per row of outside_, a multiple of the tile width
    std::vector<uint8_t> outside_;
};

// Neighbours of the node a thread is at in the force pass, in visiting order.
struct NeighbourLists {
    std::vector<int32_t> slot;   // run slots of the neighbours within reach
    std::vector<float> pushX;    // their pushes on the node
    std::vector<float> pushY;
};

struct NeighbourBuffer {
    std::vector<NeighbourLists> lists;  // per thread index, grown to the runner's thread count
    bool wideLanes = true;  // eight-lane loops where the machine has them (tests hold both to the plain pass)
    WallTileMap wallTiles;
    std::vector<uint8_t> wallNear;  // per grid cell: its nodes need the wall test
    std::vector<int32_t> cellBox;   // per grid cell: pixel box its pairs' midpoints can reach
};

// The force grid's entries filed again under a finer grid over their current positions, for
// the crowding test of splitting, whose radius is a fraction of the force grid's cell.
struct CrowdingIndex {
    float cellSize = 1.0f;
    int cols = 1;
    int rows = 1;
    std::vector<int32_t> cellStart;   // cols × rows + 1
    std::vector<int32_t> cellCursor;
    std::vector<int32_t> entryCell;   // per force-grid entry (run slot): its fine cell
    std::vector<int32_t> node;        // node index of each entry
    std::vector<int32_t> coarseCol;   // its force-grid cell, far outside the grid when it lies
    std::vector<int32_t> coarseRow;   // past that cell's visiting cap
    std::vector<float> x;             // its current position
    std::vector<float> y;
};

// Wall-hugging nodes that can end a pinch, filed by cell over their current positions.
struct PinchIndex {
    std::vector<float> signedDistance;    // per node record, at its current position
    std::vector<int32_t> cellStart;       // gridCols × gridRows + 1
    std::vector<int32_t> cellCursor;
    std::vector<int32_t> sortedIndex;     // candidates cell by cell, ascending index
};

// What the growth survey finds about an eligible segment before any split, for the pass to read
// in index order.
struct SurveyedSegment {
    float mx = 0.0f;  // midpoint
    float my = 0.0f;
    float w = 0.0f;   // interference there
    float r = 0.0f;   // clearance
    float chance = 0.0f;  // of a split by chance (chance segments)
    int32_t next = -1;
    // Chance segments: the links to the near neighbours before any split (previous node, its
    // previous, next node's next, its next; the first of each pair only among the first n
    // records, the second raw).
    int32_t near[4] = {-1, -1, -1, -1};
};

struct SimulationScratch {
    SpatialGrid grid;
    NeighbourBuffer neighbours;
    std::vector<float> curvature;         // per segment start, growth phase
    std::vector<float> jobMaxima;         // per job of the growth survey: its largest curvature
    std::vector<uint8_t> segmentKind;     // per segment start: SegmentKind
    std::vector<SurveyedSegment> surveyed;  // per segment start, where eligible
    std::vector<uint8_t> relinked;        // per record: which of its links a split of the pass wrote
    std::vector<uint8_t> closeCount;      // per segment start: crowding entries found, 0..5
    std::vector<int32_t> closeEntries;    // per segment start: the first four of them
    CrowdingIndex crowding;
    PinchIndex pinch;
    std::vector<int32_t> renumber;        // compaction: new index per old record
};

}  // namespace curlweave
