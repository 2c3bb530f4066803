#pragma once
// The terms of the force law that do not depend on how the neighbours are found, shared by the
// fast force pass and the plain one kept beside it: proving their neighbour walks equal then
// proves the passes equal. Internal to the simulation code.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/engine_params.h"
#include "base/node_record.h"
#include "engine/sub_step_quantities.h"

namespace curlweave {

inline constexpr int kCellVisitCap = 256;  // list entries visited per cell, skipped ones included

// Everything about node j that does not depend on its neighbours.
struct NodeForce {
    float px = 0.0f;
    float py = 0.0f;
    int ix = 0;         // field pixel
    int iy = 0;
    int32_t prev = -1;  // raw links, compared against neighbour indices
    int32_t next = -1;
    bool prevValid = false;
    bool nextValid = false;
    float localFarl = 0.0f;
    float fx = 0.0f;
    float fy = 0.0f;
};

// The node's position, field pixel, local far length and link attraction.
NodeForce beginNode(const std::vector<NodeRecord>& nodes, size_t j, std::span<const float> field,
                    const SubStepQuantities& q);
// Smoothing, interference push, boil, clamp and wall push, after the repulsion; writes dx, dy.
void finishNode(std::vector<NodeRecord>& nodes, size_t j, NodeForce& f, std::span<const float> field,
                const SubStepQuantities& q, const EngineParams& params);

inline bool clearOfForces(const NodeRecord& node) { return !isActive(node) || isPinned(node); }

// The constants of one node's repulsion; its step is the repulsion rate (the full-resolution
// step, equal to stepEff at full resolution).
struct RepulsionLaw {
    float localFarl, cellSize, stepEff, substDist, doubleDist;
    bool substitute;
    RepulsionLaw(float farl, const SubStepQuantities& q)
        : localFarl(farl), cellSize(q.cellSize), stepEff(q.repulsionRate), substDist(2.2f * q.nearEff),
          doubleDist(1.6f * q.nearEff), substitute(farl < q.cellSize) {}
    // The push of one neighbour at distance dist, per unit of the offset towards the node.
    float weight(float dist) const {
        const float reach = (substitute && dist < substDist) ? cellSize : localFarl;
        const float w = stepEff * (reach / dist - 1.0f);
        return dist < doubleDist ? w * 2.0f : w;
    }
};

// The grid cells a node's repulsion visits: 3 × 3 around its own, 5 × 5 when its local far
// length is beyond 1.05 cells.
struct CellWindow {
    int row0, row1, col0, col1;
};

inline CellWindow windowAround(const NodeForce& f, const SubStepQuantities& q) {
    const int cx = gridCoord(f.px, q.cellSize, q.gridCols);
    const int cy = gridCoord(f.py, q.cellSize, q.gridRows);
    const int rad = f.localFarl > 1.05f * q.cellSize ? 2 : 1;
    return {std::max(cy - rad, 0), std::min(cy + rad, q.gridRows - 1), std::max(cx - rad, 0),
            std::min(cx + rad, q.gridCols - 1)};
}

}  // namespace curlweave
