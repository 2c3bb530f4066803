// The survey of growth by splitting: what the splits of a pass cannot change about a segment
// (its curvature, whether and how it may split, its midpoint and clearance, the entries that
// crowd it, its near neighbours before any split), found for every segment before the first
// split. Segments stand alone here, so they are taken in grid order, where neighbouring
// segments read neighbouring grid entries and index cells, in runs of it, one per job.

#include "engine/growth_survey.h"

#include <algorithm>
#include <cmath>

#include "engine/sub_step_phases.h"

namespace curlweave {

namespace {

// Segments per job: a few tens of microseconds of work.
constexpr size_t kSegmentsPerJob = 1024;

// ---- curvature -----------------------------------------------------------------------------

struct Point {
    float x;
    float y;
};

// The survey reads positions from the grid's contiguous runs, where neighbouring segments read
// neighbouring entries, and falls back to the record for a neighbour that is not filed.
struct FiledPositions {
    const std::vector<NodeRecord>& nodes;
    const float* x;
    const float* y;

    Point of(int32_t slot, int32_t index) const {
        if (slot >= 0) return {x[slot], y[slot]};
        const NodeRecord& node = nodes[static_cast<size_t>(index)];
        return {node.x, node.y};
    }
};

// Half the sine of the turn between an edge and the segment's unit direction, from their cross
// product; an edge too short to have a direction does not turn.
inline float halfTurnSine(float cross, float edgeLength) {
    return edgeLength > 0.0001f ? 0.5f * std::fabs(cross) / edgeLength : 0.0f;
}

// The curvature of the segment from the node filed at slot s to its next node: the mean of the
// sines of the turning angles at both ends, at most 1. False when the segment has no next node
// among the first n records or no length to turn from.
inline bool segmentCurvature(const FiledPositions& at, const SpatialGrid& grid, size_t s, size_t n, float& curvature) {
    const NodeRecord& node = at.nodes[static_cast<size_t>(grid.sortedIndex[s])];
    if (!validLink(node.nextNode, n)) return false;
    const int32_t next = node.nextNode;
    const int32_t nextSlot = grid.slotNext[s];
    const Point p = {at.x[s], at.y[s]};
    const Point np = at.of(nextSlot, next);
    const float ex = np.x - p.x;
    const float ey = np.y - p.y;
    const float len1 = std::sqrt(ex * ex + ey * ey);
    if (len1 < 0.0001f) return false;
    const float ux = ex / len1;
    const float uy = ey / len1;
    float c = 0.0f;
    if (validLink(node.prevNode, n)) {
        const Point pp = at.of(grid.slotPrev[s], node.prevNode);
        const float ax = p.x - pp.x;
        const float ay = p.y - pp.y;
        c += halfTurnSine(ax * uy - ay * ux, std::sqrt(ax * ax + ay * ay));
    }
    const int32_t nn = at.nodes[static_cast<size_t>(next)].nextNode;
    if (validLink(nn, n)) {
        const Point nnp = at.of(nextSlot >= 0 ? grid.slotNext[static_cast<size_t>(nextSlot)] : -1, nn);
        const float bx = nnp.x - np.x;
        const float by = nnp.y - np.y;
        c += halfTurnSine(ux * by - uy * bx, std::sqrt(bx * bx + by * by));
    }
    curvature = std::min(c, 1.0f);
    return true;
}

// ---- which segments may split ----------------------------------------------------------------

// What decides about one segment before any draw; the same before the pass and in it, because
// splits change no position and no link a later segment's description reads (a segment's next
// node changes only at its own split).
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

// Settling lines grow more reluctantly (longer segments, more room, a later forced split), so
// that the pattern can come to rest.
SegmentRules segmentRulesFor(const std::vector<NodeRecord>& nodes, std::span<const float> field,
                             const SubStepQuantities& q) {
    const float nearEff = q.nearEff;
    return SegmentRules{nodes,
                        field,
                        q,
                        q.settling ? 1.15f * nearEff : nearEff,
                        q.settling ? 1.35f : 1.0f,
                        q.settling ? std::max(1.95f * nearEff, 0.5f * q.cellSize) : 1.85f * nearEff,
                        0.45f * q.cellSize};
}

// ---- one segment -----------------------------------------------------------------------------

// The link of a node of the first n records, or -1 when it names none of them.
inline int32_t linkWithin(int32_t link, size_t n) { return validLink(link, n) ? link : -1; }

// The records of the segment a little ahead in grid order are scattered over the array.
// Always inlined: GCC takes a function that only prefetches for one without effects and drops
// its calls before it would inline them.
[[gnu::always_inline]] inline void prefetchSurveyAhead(const std::vector<NodeRecord>& nodes,
                                                       const std::vector<int32_t>& order, size_t at) {
    if (at + 8 < order.size()) __builtin_prefetch(nodes.data() + order[at + 8]);
    if (at + 4 < order.size()) {
        const int32_t ahead = nodes[static_cast<size_t>(order[at + 4])].nextNode;
        if (validLink(ahead, nodes.size())) __builtin_prefetch(nodes.data() + ahead);
    }
}

// Everything the pass reads about segment start l, filed at slot s.
struct SegmentSurvey {
    const SegmentRules& rules;
    SimulationScratch& scratch;
    const FiledPositions positions;
    size_t n;
    bool collectCrowding;

    // Returns the segment's curvature.
    float survey(size_t s, size_t l) const {
        float curvature = 0.0f;  // where there is none
        segmentCurvature(positions, scratch.grid, s, n, curvature);
        scratch.curvature[l] = curvature;
        const Segment seg = rules.describe(l);
        if (!seg.eligible) return curvature;
        scratch.segmentKind[l] = seg.forced ? kForcedSplit : kChanceSplit;
        SurveyedSegment& out = scratch.surveyed[l];
        out.mx = seg.mx;
        out.my = seg.my;
        out.w = seg.w;
        out.r = seg.r;
        out.next = seg.next;
        if (seg.forced) return curvature;
        // Second-order neighbours only through first-order ones among the first n records.
        const std::vector<NodeRecord>& nodes = rules.nodes;
        const int32_t prevA = linkWithin(nodes[l].prevNode, n);
        const int32_t nextB = linkWithin(nodes[static_cast<size_t>(seg.next)].nextNode, n);
        out.near[0] = prevA;
        out.near[1] = prevA >= 0 ? nodes[static_cast<size_t>(prevA)].prevNode : -1;
        out.near[2] = nextB;
        out.near[3] = nextB >= 0 ? nodes[static_cast<size_t>(nextB)].nextNode : -1;
        if (collectCrowding) {
            const int32_t self = static_cast<int32_t>(l);
            scratch.closeCount[l] = static_cast<uint8_t>(
                collectCloseEntries(scratch.crowding, scratch.grid, rules.q, seg.mx, seg.my, seg.r, self, seg.next,
                                    scratch.closeEntries.data() + 4 * l));
        }
        return curvature;
    }
};

}  // namespace

float surveySegments(const SubStepContext& step, bool collectCrowding) {
    const SubStepQuantities& q = step.q;
    const size_t n = q.nodeCount;
    SimulationScratch& scratch = step.scratch;
    SpatialGrid& grid = scratch.grid;
    // The grid filed at the start positions, read at the current ones.
    refreshGridPositions(step.nodes, grid);
    const SegmentRules rules = segmentRulesFor(step.nodes, step.frame.field, q);
    if (collectCrowding) {
        // Without interference every clearance is the same; with it, at most three times as large.
        buildCrowdingIndex(grid, q, rules.clearance * (q.interferenceActive ? 3.0f : 1.0f), scratch.crowding,
                           step.frame.parallel);
        fillFor(scratch.closeCount, n, uint8_t{0});
        sizeFor(scratch.closeEntries, 4 * n);
    }
    fillFor(scratch.curvature, n, 0.0f);
    fillFor(scratch.segmentKind, n, uint8_t{kNotEligible});
    sizeFor(scratch.surveyed, n);

    // Each segment writes only its own entries. The largest curvature is the maximum of each
    // run's and then of the runs', which is the maximum of all whatever the order (a NaN never
    // wins a comparison, and the floor is above every zero); kept above zero because the chance
    // divides by it.
    const SegmentSurvey survey{rules, scratch, FiledPositions{step.nodes, grid.sortedX.data(), grid.sortedY.data()},
                               n, collectCrowding};
    const std::vector<int32_t>& order = grid.sortedIndex;
    const int jobs = jobCountFor(order.size(), kSegmentsPerJob);
    sizeFor(scratch.jobMaxima, static_cast<size_t>(jobs));
    step.frame.parallel.forEach(jobs, [&](int job, int /*thread*/) {
        const JobRange run = jobRange(order.size(), kSegmentsPerJob, job);
        float maxCurv = 0.0001f;
        for (size_t s = run.begin; s < run.end; ++s) {
            prefetchSurveyAhead(step.nodes, order, s);
            maxCurv = std::max(maxCurv, survey.survey(s, static_cast<size_t>(order[s])));
        }
        scratch.jobMaxima[static_cast<size_t>(job)] = maxCurv;
    });
    float maxCurv = 0.0001f;
    for (int job = 0; job < jobs; ++job) maxCurv = std::max(maxCurv, scratch.jobMaxima[static_cast<size_t>(job)]);
    return maxCurv;
}

}  // namespace curlweave
