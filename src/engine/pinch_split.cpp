// Pinch splitting: where a loop touches itself across a narrow neck of the domain (two of its
// wall-hugging nodes, far apart along the loop, close in space, on opposite walls), it is cut
// into two loops. At most one cut per sub-step: the first pair (k, l) in index order.
//
// The plain search compares every wall-hugging node with every later node (about 3 × 10^8
// comparisons at 25 000 nodes). The fast search files the nodes that can end a pinch under
// their cells and looks only at the 3 × 3 cells around each k; since a cell is at least
// 2 nearEff wide and a pinch is at most 1.15 nearEff long, every pair the plain search could
// accept lies in that window, and taking the smallest accepted l for the smallest k that has
// one gives the same first pair.

#include <algorithm>
#include <cmath>

#include "base/check.h"
#include "engine/sub_step_phases.h"

namespace curlweave {

namespace {

constexpr int kWalkSteps = 12;

struct PinchRules {
    const std::vector<NodeRecord>& nodes;
    std::span<const float> field;
    const SubStepQuantities& q;
    size_t count;      // N, the array size now
    float pinchR2;
    float linkMax;
    float wallBand;

    const float* fieldOf(float x, float y) const { return fieldAt(field, q.width, q.height, x, y); }
    float sd(const NodeRecord& node) const { return fieldOf(node.x, node.y)[0]; }

    // K hugs a wall and sits inside a line on both sides.
    bool canStart(size_t k) const {
        const NodeRecord& node = nodes[k];
        return isActive(node) && validLink(node.nextNode, count) && validLink(node.prevNode, count) &&
               sd(node) <= wallBand;
    }

    // k and up to 12 nodes along the line on each side: never a pinch partner.
    int collectNeighbourhood(size_t k, int32_t* set) const {
        int size = 0;
        set[size++] = static_cast<int32_t>(k);
        int32_t at = nodes[k].nextNode;
        for (int step = 0; step < kWalkSteps && validLink(at, count); ++step) {
            set[size++] = at;
            at = nodes[static_cast<size_t>(at)].nextNode;
        }
        at = nodes[k].prevNode;
        for (int step = 0; step < kWalkSteps && validLink(at, count); ++step) {
            set[size++] = at;
            at = nodes[static_cast<size_t>(at)].prevNode;
        }
        return size;
    }

    // Every condition on L once K can start a pinch.
    bool accepts(size_t k, size_t l, const int32_t* set, int setSize) const {
        const NodeRecord& kNode = nodes[k];
        const NodeRecord& lNode = nodes[l];
        if (!isActive(lNode) || lNode.loopID != kNode.loopID) return false;
        for (int i = 0; i < setSize; ++i) {
            if (set[i] == static_cast<int32_t>(l)) return false;
        }
        const float ddx = lNode.x - kNode.x;
        const float ddy = lNode.y - kNode.y;
        if (!(ddx * ddx + ddy * ddy <= pinchR2)) return false;
        const float* lField = fieldOf(lNode.x, lNode.y);
        if (!(lField[0] <= wallBand)) return false;
        const float* kField = fieldOf(kNode.x, kNode.y);
        // Opposite walls of a neck.
        if (!(kField[1] * lField[1] + kField[2] * lField[2] <= -0.5f)) return false;
        const int32_t kn = kNode.nextNode;
        const int32_t ln = lNode.nextNode;
        if (kn == static_cast<int32_t>(l) || !validLink(ln, count) || ln == static_cast<int32_t>(k)) return false;
        const NodeRecord& lnNode = nodes[static_cast<size_t>(ln)];
        const NodeRecord& knNode = nodes[static_cast<size_t>(kn)];
        // Both new links short...
        const float ax = lnNode.x - kNode.x;
        const float ay = lnNode.y - kNode.y;
        if (!(std::sqrt(ax * ax + ay * ay) <= linkMax)) return false;
        const float bx = knNode.x - lNode.x;
        const float by = knNode.y - lNode.y;
        if (!(std::sqrt(bx * bx + by * by) <= linkMax)) return false;
        // ...and inside the domain.
        if (!(fieldOf((kNode.x + lnNode.x) * 0.5f, (kNode.y + lnNode.y) * 0.5f)[0] >= 0.5f)) return false;
        if (!(fieldOf((lNode.x + knNode.x) * 0.5f, (lNode.y + knNode.y) * 0.5f)[0] >= 0.5f)) return false;
        return true;
    }
};

PinchRules makeRules(const std::vector<NodeRecord>& nodes, std::span<const float> field, const SubStepQuantities& q,
                     const EngineParams& params) {
    const float pinchR = 1.15f * q.nearEff;
    return PinchRules{nodes, field, q, nodes.size(), pinchR * pinchR, 2.4f * q.nearEff, 0.4f * params.wallMargin};
}

}  // namespace

PinchPair findFirstPinchPlain(const std::vector<NodeRecord>& nodes, std::span<const float> field,
                              const SubStepQuantities& q, const EngineParams& params) {
    if (!q.hasField) return {};
    const PinchRules rules = makeRules(nodes, field, q, params);
    int32_t set[1 + 2 * kWalkSteps];
    for (size_t k = 0; k < rules.count; ++k) {
        if (!rules.canStart(k)) continue;
        const int setSize = rules.collectNeighbourhood(k, set);
        for (size_t l = k + 1; l < rules.count; ++l) {
            if (rules.accepts(k, l, set, setSize)) return {static_cast<int32_t>(k), static_cast<int32_t>(l)};
        }
    }
    return {};
}

PinchPair findFirstPinch(const std::vector<NodeRecord>& nodes, std::span<const float> field,
                         const SubStepQuantities& q, const EngineParams& params, PinchIndex& index) {
    if (!q.hasField) return {};
    const PinchRules rules = makeRules(nodes, field, q, params);
    const size_t count = rules.count;
    const size_t cols = static_cast<size_t>(q.gridCols);
    const size_t cells = cols * static_cast<size_t>(q.gridRows);

    // File every node that could be an L (active, with a next node, hugging a wall).
    sizeFor(index.signedDistance, count);
    index.cellStart.assign(cells + 1, 0);
    for (size_t i = 0; i < count; ++i) {
        if (i + 8 < count) __builtin_prefetch(rules.fieldOf(nodes[i + 8].x, nodes[i + 8].y));
        const NodeRecord& node = nodes[i];
        const float d = rules.sd(node);
        index.signedDistance[i] = d;
        if (!isActive(node) || !validLink(node.nextNode, count) || !(d <= rules.wallBand)) continue;
        const size_t cell = static_cast<size_t>(gridCoord(node.y, q.cellSize, q.gridRows)) * cols +
                            static_cast<size_t>(gridCoord(node.x, q.cellSize, q.gridCols));
        ++index.cellStart[cell + 1];
    }
    for (size_t c = 0; c < cells; ++c) index.cellStart[c + 1] += index.cellStart[c];
    index.cellCursor.assign(index.cellStart.begin(), index.cellStart.end() - 1);
    sizeFor(index.sortedIndex, static_cast<size_t>(index.cellStart[cells]));
    for (size_t i = 0; i < count; ++i) {
        const NodeRecord& node = nodes[i];
        if (!isActive(node) || !validLink(node.nextNode, count) || !(index.signedDistance[i] <= rules.wallBand)) continue;
        const size_t cell = static_cast<size_t>(gridCoord(node.y, q.cellSize, q.gridRows)) * cols +
                            static_cast<size_t>(gridCoord(node.x, q.cellSize, q.gridCols));
        index.sortedIndex[static_cast<size_t>(index.cellCursor[cell]++)] = static_cast<int32_t>(i);
    }

    int32_t set[1 + 2 * kWalkSteps];
    for (size_t k = 0; k < count; ++k) {
        const NodeRecord& kNode = nodes[k];
        if (!isActive(kNode) || !validLink(kNode.nextNode, count) || !validLink(kNode.prevNode, count) ||
            !(index.signedDistance[k] <= rules.wallBand)) {
            continue;
        }
        const int cx = gridCoord(kNode.x, q.cellSize, q.gridCols);
        const int cy = gridCoord(kNode.y, q.cellSize, q.gridRows);
        int setSize = -1;  // collected on the first candidate that needs it
        size_t best = count;
        for (int row = std::max(cy - 1, 0); row <= std::min(cy + 1, q.gridRows - 1); ++row) {
            for (int col = std::max(cx - 1, 0); col <= std::min(cx + 1, q.gridCols - 1); ++col) {
                const size_t cell = static_cast<size_t>(row) * cols + static_cast<size_t>(col);
                // Runs are in ascending index order: stop at the best pair found so far.
                for (int32_t s = index.cellStart[cell]; s < index.cellStart[cell + 1]; ++s) {
                    const size_t l = static_cast<size_t>(index.sortedIndex[static_cast<size_t>(s)]);
                    if (l >= best) break;
                    if (l <= k) continue;
                    if (setSize < 0) setSize = rules.collectNeighbourhood(k, set);
                    if (rules.accepts(k, l, set, setSize)) best = l;
                }
            }
        }
        if (best < count) return {static_cast<int32_t>(k), static_cast<int32_t>(best)};
    }
    return {};
}

void cutPinch(std::vector<NodeRecord>& nodes, PinchPair pair, int32_t newLoopId) {
    const size_t count = nodes.size();
    const size_t k = static_cast<size_t>(pair.k);
    const size_t l = static_cast<size_t>(pair.l);
    const int32_t kn = nodes[k].nextNode;
    const int32_t ln = nodes[l].nextNode;
    CURLWEAVE_DCHECK(validLink(kn, count) && validLink(ln, count));  // the search accepts no other pair
    // The ring k → kn → … → l → ln → … → k becomes k → ln → … → k and l → kn → … → l.
    nodes[k].nextNode = ln;
    nodes[static_cast<size_t>(ln)].prevNode = pair.k;
    nodes[l].nextNode = kn;
    nodes[static_cast<size_t>(kn)].prevNode = pair.l;

    int32_t at = kn;
    for (size_t steps = 0; steps < count && validLink(at, count); ++steps) {
        nodes[static_cast<size_t>(at)].loopID = newLoopId;
        if (at == pair.l) break;
        at = nodes[static_cast<size_t>(at)].nextNode;
    }
    // The walk ends at l, where the new ring closes, not at a guard.
    CURLWEAVE_DCHECK_EQ(at, pair.l);
}

}  // namespace curlweave
