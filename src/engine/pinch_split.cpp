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

    bool hugsWall(float signedDistance) const { return signedDistance <= wallBand; }
    // Both ends of a pinch give their next link to the cut; K also has a line behind it.
    bool canEnd(const NodeRecord& node, float signedDistance) const {
        return isActive(node) && validLink(node.nextNode, count) && hugsWall(signedDistance);
    }
    bool linkedBothWays(const NodeRecord& node) const {
        return isActive(node) && validLink(node.nextNode, count) && validLink(node.prevNode, count);
    }
    // K hugs a wall and sits inside a line on both sides; the field is read last, only for
    // nodes inside a line.
    bool canStart(size_t k) const { return linkedBothWays(nodes[k]) && hugsWall(sd(nodes[k])); }

    size_t cellOf(const NodeRecord& node) const {
        return static_cast<size_t>(gridCoord(node.y, q.cellSize, q.gridRows)) * static_cast<size_t>(q.gridCols) +
               static_cast<size_t>(gridCoord(node.x, q.cellSize, q.gridCols));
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

// Every node's signed distance (the K test reads it again), and the number of nodes that could
// be an L in each cell, one entry ahead of the cell for the running sum.
void countWallHuggers(const PinchRules& rules, PinchIndex& index, size_t cells) {
    const std::vector<NodeRecord>& nodes = rules.nodes;
    const size_t count = rules.count;
    sizeFor(index.signedDistance, count);
    index.cellStart.assign(cells + 1, 0);
    for (size_t i = 0; i < count; ++i) {
        if (i + 8 < count) __builtin_prefetch(rules.fieldOf(nodes[i + 8].x, nodes[i + 8].y));
        const NodeRecord& node = nodes[i];
        const float d = rules.sd(node);
        index.signedDistance[i] = d;
        if (rules.canEnd(node, d)) ++index.cellStart[rules.cellOf(node) + 1];
    }
}

// Files every node that could be an L under its cell, the cells' runs in ascending index order,
// so that a search can stop at the first partner it accepts in a run.
void fileWallHuggers(const PinchRules& rules, PinchIndex& index) {
    const size_t cells = static_cast<size_t>(rules.q.gridCols) * static_cast<size_t>(rules.q.gridRows);
    countWallHuggers(rules, index, cells);
    for (size_t c = 0; c < cells; ++c) index.cellStart[c + 1] += index.cellStart[c];
    index.cellCursor.assign(index.cellStart.begin(), index.cellStart.end() - 1);
    sizeFor(index.sortedIndex, static_cast<size_t>(index.cellStart[cells]));
    for (size_t i = 0; i < rules.count; ++i) {
        const NodeRecord& node = rules.nodes[i];
        if (!rules.canEnd(node, index.signedDistance[i])) continue;
        index.sortedIndex[static_cast<size_t>(index.cellCursor[rules.cellOf(node)]++)] = static_cast<int32_t>(i);
    }
}

// The neighbourhood set of k, collected only once a candidate needs it: most wall-hugging
// nodes have no candidate near them.
struct LazyNeighbourhood {
    int32_t set[1 + 2 * kWalkSteps];
    int size = -1;

    const int32_t* of(const PinchRules& rules, size_t k) {
        if (size < 0) size = rules.collectNeighbourhood(k, set);
        return set;
    }
};

// The first l of one cell's run above k and below best that pinches with k, or best.
inline size_t firstPartnerInRun(const PinchRules& rules, const PinchIndex& index, size_t cell, size_t k, size_t best,
                                LazyNeighbourhood& near) {
    for (int32_t s = index.cellStart[cell]; s < index.cellStart[cell + 1]; ++s) {
        const size_t l = static_cast<size_t>(index.sortedIndex[static_cast<size_t>(s)]);
        // Runs are in ascending index order: nothing from here on beats the best pair so far.
        if (l >= best) break;
        if (l <= k) continue;
        const int32_t* set = near.of(rules, k);
        if (rules.accepts(k, l, set, near.size)) return l;
    }
    return best;
}

// The smallest l that pinches with k among the nodes filed in the 3 × 3 cells around it, or
// rules.count when there is none.
inline size_t firstPartnerNear(const PinchRules& rules, const PinchIndex& index, size_t k) {
    const SubStepQuantities& q = rules.q;
    const NodeRecord& kNode = rules.nodes[k];
    const int cx = gridCoord(kNode.x, q.cellSize, q.gridCols);
    const int cy = gridCoord(kNode.y, q.cellSize, q.gridRows);
    LazyNeighbourhood near;
    size_t best = rules.count;
    for (int row = std::max(cy - 1, 0); row <= std::min(cy + 1, q.gridRows - 1); ++row) {
        for (int col = std::max(cx - 1, 0); col <= std::min(cx + 1, q.gridCols - 1); ++col) {
            const size_t cell = static_cast<size_t>(row) * static_cast<size_t>(q.gridCols) + static_cast<size_t>(col);
            best = firstPartnerInRun(rules, index, cell, k, best, near);
        }
    }
    return best;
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
    fileWallHuggers(rules, index);
    for (size_t k = 0; k < rules.count; ++k) {
        if (!rules.linkedBothWays(nodes[k]) || !rules.hugsWall(index.signedDistance[k])) continue;
        const size_t l = firstPartnerNear(rules, index, k);
        if (l < rules.count) return {static_cast<int32_t>(k), static_cast<int32_t>(l)};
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
