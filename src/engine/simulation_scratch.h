#pragma once
// Work arrays of one sub-step, owned by the engine and reused so that a sub-step allocates
// nothing once the node count has settled: every array is resized, never shrunk to fit.

#include <cstdint>
#include <vector>

namespace curlweave {

// Neighbour lists of the force pass: the spatial grid twice over. cellHeads/nodeNextInCell are
// the linked lists the GPU kernel binds; the cell-sorted copy holds the same lists as
// contiguous runs (cell by cell in row-major order, each cell from its highest node index to
// its lowest, exactly the linked-list order) so the CPU walks them without chasing pointers.
struct SpatialGrid {
    std::vector<int32_t> cellHeads;       // gridCols × gridRows; first node of the cell or -1
    std::vector<int32_t> nodeNextInCell;  // one per node record; next node of the cell or -1
    std::vector<int32_t> nodeCell;        // one per node record; its cell, -1 when not filed
    std::vector<int32_t> cellStart;       // gridCols × gridRows + 1; run of cell c in sorted*
    std::vector<int32_t> cellCursor;      // fill position per cell while sorting
    std::vector<int32_t> sortedIndex;     // node index per run entry
    std::vector<float> sortedX;           // node position per run entry: start of the sub-step
    std::vector<float> sortedY;           // for the force pass, refreshed after integration
};

// Candidates of one node in the force pass, in visiting order.
struct NeighbourBuffer {
    std::vector<float> dx;
    std::vector<float> dy;
    std::vector<float> d2;
    std::vector<int32_t> index;
    std::vector<float> weight;
};

// Wall-hugging nodes that can end a pinch, filed by cell over their current positions.
struct PinchIndex {
    std::vector<float> signedDistance;    // per node record, at its current position
    std::vector<int32_t> cellStart;       // gridCols × gridRows + 1
    std::vector<int32_t> cellCursor;
    std::vector<int32_t> sortedIndex;     // candidates cell by cell, ascending index
};

struct SimulationScratch {
    SpatialGrid grid;
    NeighbourBuffer neighbours;
    std::vector<float> curvature;         // per segment start, growth phase
    PinchIndex pinch;
    std::vector<int32_t> renumber;        // compaction: new index per old record
};

}  // namespace curlweave
