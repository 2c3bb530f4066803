// The force pass walked exactly as the law is written: the 3 × 3 (or 5 × 5) cells around
// each node, each cell's linked list from its head, at most 256 entries per cell. Kept to prove
// the fast pass equal to it.

#include <cmath>

#include "engine/force_terms.h"
#include "engine/sub_step_phases.h"

namespace curlweave {

namespace {

// A wall between the two nodes: the pixel halfway is outside the domain.
inline bool separatedByWall(const NodeForce& f, float qx, float qy, std::span<const float> field,
                            const SubStepQuantities& q) {
    const size_t mx = static_cast<size_t>(pixelCoord(0.5f * (f.px + qx), q.width));
    const size_t my = static_cast<size_t>(pixelCoord(0.5f * (f.py + qy), q.height));
    return field[(my * static_cast<size_t>(q.width) + mx) * 4] < -0.5f;
}

}  // namespace

void computeRelaxForcesPlain(std::vector<NodeRecord>& nodes, std::span<const int32_t> cellHeads,
                             std::span<const int32_t> nodeNextInCell, std::span<const float> field,
                             const SubStepQuantities& q, const EngineParams& params) {
    const bool wallTest = q.useAlphaDomain && q.hasField;
    const float wallD2 = (1.5f * q.nearEff) * (1.5f * q.nearEff);
    for (size_t j = 0; j < q.nodeCount; ++j) {
        if (clearOfForces(nodes[j])) {
            nodes[j].dx = 0.0f;
            nodes[j].dy = 0.0f;
            continue;
        }
        NodeForce f = beginNode(nodes, j, field, q);
        const float lf2 = f.localFarl * f.localFarl;
        const CellWindow win = windowAround(f, q);
        for (int row = win.row0; row <= win.row1; ++row) {
            for (int col = win.col0; col <= win.col1; ++col) {
                int32_t k = cellHeads[static_cast<size_t>(row) * static_cast<size_t>(q.gridCols) + static_cast<size_t>(col)];
                for (int visited = 0; k >= 0 && visited < kCellVisitCap;
                     ++visited, k = nodeNextInCell[static_cast<size_t>(k)]) {
                    if (static_cast<size_t>(k) == j || k == f.prev || k == f.next) continue;
                    const NodeRecord& other = nodes[static_cast<size_t>(k)];
                    const float dx = f.px - other.x;
                    const float dy = f.py - other.y;
                    const float d2 = dx * dx + dy * dy;
                    if (!(d2 < lf2 && d2 > 1e-6f)) continue;
                    if (wallTest && d2 > wallD2 && separatedByWall(f, other.x, other.y, field, q)) continue;
                    const float weight = RepulsionLaw{f.localFarl, q}.weight(std::sqrt(d2));
                    f.fx += dx * weight;
                    f.fy += dy * weight;
                }
            }
        }
        finishNode(nodes, j, f, field, q, params);
    }
}

}  // namespace curlweave
