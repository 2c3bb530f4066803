// Growth by splitting: a new node at the midpoint of a segment that is too long (always) or,
// by chance, of one that has room around it; curvature steers the chance. The random numbers
// come from an MT19937 re-seeded every sub-step, drawn only in node order, so the same inputs
// grow the same lines.

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/domain_projection.h"
#include "engine/sub_step_phases.h"
#include "fields/layer_unpack.h"

namespace curlweave {

namespace {

// Segment curvature: the mean of the sines of the turning angles at both ends of the segment
// from k to its next node, at the positions after integration. Each value stands alone (and the
// maximum does not care about order), so the segments are taken in grid order, reading the
// grid's positions and link slots, where neighbouring segments read neighbouring entries.
// Returns the largest value.
float computeSegmentCurvature(const std::vector<NodeRecord>& nodes, const SpatialGrid& grid, size_t n,
                              std::vector<float>& curv) {
    fillFor(curv, n, 0.0f);
    float maxCurv = 0.0001f;
    const float* const sx = grid.sortedX.data();
    const float* const sy = grid.sortedY.data();
    const size_t filed = grid.sortedIndex.size();
    // The position of a neighbour by its slot, or from its record when it is not filed.
    const auto position = [&](int32_t slot, int32_t index, float& x, float& y) {
        if (slot >= 0) {
            x = sx[slot];
            y = sy[slot];
        } else {
            x = nodes[static_cast<size_t>(index)].x;
            y = nodes[static_cast<size_t>(index)].y;
        }
    };
    for (size_t s = 0; s < filed; ++s) {
        const size_t k = static_cast<size_t>(grid.sortedIndex[s]);
        const NodeRecord& node = nodes[k];
        if (!validLink(node.nextNode, n)) continue;
        const int32_t next = node.nextNode;
        float nx, ny;
        position(grid.slotNext[s], next, nx, ny);
        const float ex = nx - sx[s];
        const float ey = ny - sy[s];
        const float len1 = std::sqrt(ex * ex + ey * ey);
        if (len1 < 0.0001f) continue;
        const float ux = ex / len1;
        const float uy = ey / len1;
        float c = 0.0f;
        if (validLink(node.prevNode, n)) {
            float qx, qy;
            position(grid.slotPrev[s], node.prevNode, qx, qy);
            const float ax = sx[s] - qx;
            const float ay = sy[s] - qy;
            const float len0 = std::sqrt(ax * ax + ay * ay);
            if (len0 > 0.0001f) c += 0.5f * std::fabs(ax * uy - ay * ux) / len0;
        }
        const int32_t nn = nodes[static_cast<size_t>(next)].nextNode;
        if (validLink(nn, n)) {
            float qx, qy;
            const int32_t nextSlot = grid.slotNext[s];
            position(nextSlot >= 0 ? grid.slotNext[static_cast<size_t>(nextSlot)] : -1, nn, qx, qy);
            const float bx = qx - nx;
            const float by = qy - ny;
            const float len2 = std::sqrt(bx * bx + by * by);
            if (len2 > 0.0001f) c += 0.5f * std::fabs(ux * by - uy * bx) / len2;
        }
        curv[k] = std::min(c, 1.0f);
        maxCurv = std::max(maxCurv, curv[k]);
    }
    return maxCurv;
}

// The link of a node of the first n records, or -1 when it names none of them.
inline int32_t linkWithin(int32_t link, size_t n) { return validLink(link, n) ? link : -1; }

}  // namespace

uint32_t splitGeneratorSeed(size_t nodeCount, int stepIndex, int randomSeed) {
    return static_cast<uint32_t>(nodeCount) + static_cast<uint32_t>(stepIndex) * 1013904223u +
           static_cast<uint32_t>(randomSeed) * 1664525u;
}

float curvatureBiasFor(const EngineParams& params) {
    const float bias = clampParam(params.curvatureBias, 0.0f, 1.0f);
    switch (params.growthMode) {
        case GrowthMode::Uniform: return 0.0f;  // every eligible segment has the same chance
        case GrowthMode::Hybrid: return bias;
        default: return std::max(bias, 0.5f);  // curvature weighted (and unknown modes)
    }
}

namespace {

// What decides about one segment before any draw; the same for the survey and the pass,
// because splits change no position and no link a later segment's description reads (a
// segment's next node changes only at its own split).
struct Segment {
    bool eligible = false;
    bool forced = false;
    int32_t next = -1;
    float mx = 0.0f;  // midpoint
    float my = 0.0f;
    float w = 0.0f;   // interference there
    float r = 0.0f;   // clearance
};

struct SegmentRules {
    const std::vector<NodeRecord>& nodes;
    std::span<const float> field;
    const SubStepQuantities& q;
    float minLen, lenMult, clearance, baseMaxLen;

    Segment describe(size_t l) const {
        Segment seg;
        const NodeRecord& a = nodes[l];
        if (!isActive(a) || !validLink(a.nextNode, nodes.size())) return seg;
        const NodeRecord& b = nodes[static_cast<size_t>(a.nextNode)];
        if (!isActive(b)) return seg;
        if (q.settling && a.age > 0.88f && b.age > 0.88f) return seg;  // old segments no longer grow
        const float ex = b.x - a.x;
        const float ey = b.y - a.y;
        const float len = std::sqrt(ex * ex + ey * ey);
        if (len < minLen) return seg;
        seg.eligible = true;
        seg.next = a.nextNode;
        seg.mx = (a.x + b.x) * 0.5f;
        seg.my = (a.y + b.y) * 0.5f;
        if (q.interferenceActive) seg.w = fieldAt(field, q.width, q.height, seg.mx, seg.my)[3];
        const float clearScale = std::clamp(1.0f + 1.35f * seg.w, 0.5f, 3.0f);
        const float lenScale = std::clamp(1.0f + 0.35f * seg.w, 0.7f, 1.5f);
        seg.forced = len > baseMaxLen * lenScale * lenMult;
        seg.r = clearance * clearScale;
        return seg;
    }
};

}  // namespace

void growBySplitting(const SubStepContext& step, const EngineParams& params, CrowdingSearch search) {
    const SubStepQuantities& q = step.q;
    SimulationScratch& scratch = step.scratch;
    EngineDiagnostics& diagnostics = step.frame.diagnostics;
    const std::span<const float> source = step.frame.source;
    const size_t n = q.nodeCount;
    std::vector<NodeRecord>& nodes = step.nodes;
    if (params.maxNodes <= 0 || n >= static_cast<size_t>(params.maxNodes) || !(params.splitRate > 1e-5f)) return;
    const size_t maxNodes = static_cast<size_t>(params.maxNodes);

    
    const float cb = curvatureBiasFor(params);

    const float nearEff = q.nearEff;
    const std::span<const float> field = step.frame.field;
    const SegmentRules rules{nodes,
                             field,
                             q,
                             q.settling ? 1.15f * nearEff : nearEff,
                             q.settling ? 1.35f : 1.0f,
                             q.settling ? std::max(1.95f * nearEff, 0.5f * q.cellSize) : 1.85f * nearEff,
                             0.45f * q.cellSize};
    const float p0 = clampParam(params.birthColorPersistence, 0.0f, 1.0f);
    const bool lumaActive = std::fabs(params.lumaGrowthModulation) > 0.001f && !source.empty();
    const bool domainTest = q.useAlphaDomain && q.hasField;

    // The crowding test reads the grid filed at the start positions, at the current positions.
    refreshGridPositions(nodes, scratch.grid);
    const float maxCurv = computeSegmentCurvature(nodes, scratch.grid, n, scratch.curvature);
    const float* const curv = scratch.curvature.data();
    const bool indexed = search == CrowdingSearch::Indexed;
    if (indexed) {
        // Without interference every clearance is the same; with it, at most three times as large.
        buildCrowdingIndex(scratch.grid, q, rules.clearance * (q.interferenceActive ? 3.0f : 1.0f), scratch.crowding);
        // Survey the segments in grid order, where neighbouring segments read neighbouring
        // index cells: which entries crowd each one, apart from the four near neighbours
        // that splits earlier in the pass may change.
        fillFor(scratch.closeCount, n, uint8_t{0});
        sizeFor(scratch.closeEntries, 4 * n);
        const std::vector<int32_t>& order = scratch.grid.sortedIndex;
        for (size_t at = 0; at < order.size(); ++at) {
            // The records of a segment a little ahead, scattered over the array.
            if (at + 8 < order.size()) __builtin_prefetch(nodes.data() + order[at + 8]);
            if (at + 4 < order.size()) {
                const int32_t ahead = nodes[static_cast<size_t>(order[at + 4])].nextNode;
                if (validLink(ahead, nodes.size())) __builtin_prefetch(nodes.data() + ahead);
            }
            const int32_t l = order[at];
            const Segment seg = rules.describe(static_cast<size_t>(l));
            if (!seg.eligible || seg.forced) continue;
            scratch.closeCount[static_cast<size_t>(l)] = static_cast<uint8_t>(
                collectCloseEntries(scratch.crowding, scratch.grid, q, seg.mx, seg.my, seg.r, l, seg.next,
                                    scratch.closeEntries.data() + 4 * static_cast<size_t>(l)));
        }
    }

    std::mt19937 generator(splitGeneratorSeed(n, q.stepIndex, params.randomSeed));

    for (size_t l = 0; l < n; ++l) {
        if (nodes.size() >= maxNodes) break;
        // The scattered neighbours of a segment a little ahead: its next node, its previous
        // one and the next node's next.
        if (l + 8 < n) {
            const NodeRecord& ahead = nodes[l + 8];
            if (validLink(ahead.nextNode, nodes.size())) __builtin_prefetch(nodes.data() + ahead.nextNode);
            if (validLink(ahead.prevNode, nodes.size())) __builtin_prefetch(nodes.data() + ahead.prevNode);
        }
        if (l + 4 < n && validLink(nodes[l + 4].nextNode, nodes.size())) {
            const int32_t after = nodes[static_cast<size_t>(nodes[l + 4].nextNode)].nextNode;
            if (validLink(after, nodes.size())) __builtin_prefetch(nodes.data() + after);
        }
        const Segment seg = rules.describe(l);
        if (!seg.eligible) continue;
        const int32_t bIndex = seg.next;
        const NodeRecord& a = nodes[l];
        const NodeRecord& b = nodes[static_cast<size_t>(bIndex)];

        if (!seg.forced) {
            // No room for a new node when any node but the segment's near neighbours is closer
            // than the clearance. Second-order neighbours only through first-order ones among
            // the first n records.
            const int32_t prevA = linkWithin(a.prevNode, n);
            const int32_t nextB = linkWithin(b.nextNode, n);
            const int32_t near[4] = {prevA, prevA >= 0 ? nodes[static_cast<size_t>(prevA)].prevNode : -1, nextB,
                                     nextB >= 0 ? nodes[static_cast<size_t>(nextB)].nextNode : -1};
            bool crowded = false;
            if (indexed) {
                const int count = scratch.closeCount[l];
                const int32_t* close = scratch.closeEntries.data() + 4 * l;
                crowded = count > 4;
                for (int i = 0; i < count && !crowded; ++i) {
                    crowded = close[i] != near[0] && close[i] != near[1] && close[i] != near[2] && close[i] != near[3];
                }
            } else {
                CrowdingQuery query;
                query.mx = seg.mx;
                query.my = seg.my;
                query.r = seg.r;
                query.excluded[0] = static_cast<int32_t>(l);
                query.excluded[1] = bIndex;
                for (int i = 0; i < 4; ++i) query.excluded[2 + i] = near[i];
                crowded = isCrowdedPlain(scratch.grid, q, query);
            }
            if (crowded) continue;
        }
        const float mx = seg.mx;
        const float my = seg.my;
        const float w = seg.w;
        const bool forced = seg.forced;

        float p = params.splitRate * (cb * 2.5f * curv[l] / maxCurv + (1.0f - cb));
        if (lumaActive) {
            float sample[4];
            sampleRGBABilinear(source, q.width, q.height, mx, my, sample);
            const float luma = 0.299f * sample[0] + 0.587f * sample[1] + 0.114f * sample[2];
            // Bright source areas grow faster for positive modulation.
            p *= std::clamp(1.0f + params.lumaGrowthModulation * (2.0f * luma - 1.0f), 0.05f, 3.0f);
        }
        if (q.interferenceActive) p *= std::clamp(1.0f - 0.9f * w, 0.01f, 2.5f);

        if (!forced) {
            const float u = static_cast<float>(generator()) / 4294967296.0f;
            if (!(u < p)) continue;
            // The draw is spent even when the midpoint lies too close to the wall.
            if (domainTest && fieldAt(field, q.width, q.height, mx, my)[0] < 0.5f) continue;
        }

        NodeRecord born{};
        born.x = mx;
        born.y = my;
        if (q.useAlphaDomain) projectIntoDomain(born, field, q.width, q.height, q.projectTarget, 6);
        // a and b may move with the append below; read what is needed first.
        const float avgR = (a.r + b.r) * 0.5f;
        const float avgG = (a.g + b.g) * 0.5f;
        const float avgB = (a.b + b.b) * 0.5f;
        float sample[4];
        sampleRGBABilinear(source, q.width, q.height, born.x, born.y, sample);
        if (sample[3] > 0.05f) {
            born.r = avgR * p0 + sample[0] * (1.0f - p0);
            born.g = avgG * p0 + sample[1] * (1.0f - p0);
            born.b = avgB * p0 + sample[2] * (1.0f - p0);
        } else {
            born.r = avgR;
            born.g = avgG;
            born.b = avgB;
        }
        born.age = q.settling ? (a.age + b.age) * 0.5f : 0.0f;
        born.prevNode = static_cast<int32_t>(l);
        born.nextNode = bIndex;
        born.loopID = a.loopID;
        born.flags = Active;

        const int32_t m = static_cast<int32_t>(nodes.size());
        nodes.push_back(born);
        nodes[l].nextNode = m;
        nodes[static_cast<size_t>(bIndex)].prevNode = m;
        ++diagnostics.splits;
    }
}

}  // namespace curlweave
