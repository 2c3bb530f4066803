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

// Segments per job of the surveys: a few tens of microseconds of work.
constexpr size_t kSegmentsPerJob = 1024;

// ---- curvature survey ------------------------------------------------------------------------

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

// Segment curvature at the positions after integration, per segment start. Each value stands
// alone, so the segments are taken in grid order, in runs of it, one per job. Returns the
// largest value, kept above zero because the chance divides by it: the maximum of each run and
// then of the runs', which is the maximum of all, whatever the order (a NaN never wins a
// comparison, and the floor is above every zero).
float computeSegmentCurvature(const std::vector<NodeRecord>& nodes, const SpatialGrid& grid, size_t n,
                              ParallelRunner& parallel, SimulationScratch& scratch) {
    std::vector<float>& curv = scratch.curvature;
    fillFor(curv, n, 0.0f);
    const FiledPositions positions{nodes, grid.sortedX.data(), grid.sortedY.data()};
    const size_t filed = grid.sortedIndex.size();
    const int jobs = jobCountFor(filed, kSegmentsPerJob);
    sizeFor(scratch.jobMaxima, static_cast<size_t>(jobs));
    parallel.forEach(jobs, [&](int job, int /*thread*/) {
        const JobRange run = jobRange(filed, kSegmentsPerJob, job);
        float maxCurv = 0.0001f;
        for (size_t s = run.begin; s < run.end; ++s) {
            const size_t k = static_cast<size_t>(grid.sortedIndex[s]);
            if (!segmentCurvature(positions, grid, s, n, curv[k])) continue;
            maxCurv = std::max(maxCurv, curv[k]);
        }
        scratch.jobMaxima[static_cast<size_t>(job)] = maxCurv;
    });
    float maxCurv = 0.0001f;
    for (int job = 0; job < jobs; ++job) maxCurv = std::max(maxCurv, scratch.jobMaxima[static_cast<size_t>(job)]);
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

// ---- which segments may split ------------------------------------------------------------------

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

// ---- crowding ------------------------------------------------------------------------------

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

// Finds, before any split, which entries crowd each segment that may split by chance. Grid
// order, because neighbouring segments then read neighbouring index cells, in runs of it, one
// per job: each segment's entries are its own. The four near neighbours stay among the entries:
// splits earlier in the pass may change who they are, so the pass leaves them out when it reads
// the survey.
void surveyCrowding(const SegmentRules& rules, SimulationScratch& scratch, size_t n, ParallelRunner& parallel) {
    const SubStepQuantities& q = rules.q;
    // Without interference every clearance is the same; with it, at most three times as large.
    buildCrowdingIndex(scratch.grid, q, rules.clearance * (q.interferenceActive ? 3.0f : 1.0f), scratch.crowding);
    fillFor(scratch.closeCount, n, uint8_t{0});
    sizeFor(scratch.closeEntries, 4 * n);
    const std::vector<int32_t>& order = scratch.grid.sortedIndex;
    parallel.forEach(jobCountFor(order.size(), kSegmentsPerJob), [&](int job, int /*thread*/) {
        const JobRange run = jobRange(order.size(), kSegmentsPerJob, job);
        for (size_t at = run.begin; at < run.end; ++at) {
            prefetchSurveyAhead(rules.nodes, order, at);
            const int32_t l = order[at];
            const Segment seg = rules.describe(static_cast<size_t>(l));
            if (!seg.eligible || seg.forced) continue;
            scratch.closeCount[static_cast<size_t>(l)] = static_cast<uint8_t>(
                collectCloseEntries(scratch.crowding, scratch.grid, q, seg.mx, seg.my, seg.r, l, seg.next,
                                    scratch.closeEntries.data() + 4 * static_cast<size_t>(l)));
        }
    });
}

// No room for a new node when any node but the segment's near neighbours is closer than the
// clearance: those lie on the line itself, as close as its spacing keeps them.
struct CrowdingTest {
    const std::vector<NodeRecord>& nodes;
    const SimulationScratch& scratch;
    const SubStepQuantities& q;
    bool indexed;  // read the survey instead of scanning the force grid

    bool crowded(size_t l, const Segment& seg) const {
        const size_t n = q.nodeCount;
        // Second-order neighbours only through first-order ones among the first n records.
        const int32_t prevA = linkWithin(nodes[l].prevNode, n);
        const int32_t nextB = linkWithin(nodes[static_cast<size_t>(seg.next)].nextNode, n);
        const int32_t near[4] = {prevA, prevA >= 0 ? nodes[static_cast<size_t>(prevA)].prevNode : -1, nextB,
                                 nextB >= 0 ? nodes[static_cast<size_t>(nextB)].nextNode : -1};
        return indexed ? crowdedBySurvey(l, near) : crowdedByScan(l, seg, near);
    }

    // Five or more entries leave one that is no near neighbour, whoever the four are.
    bool crowdedBySurvey(size_t l, const int32_t (&near)[4]) const {
        const int count = scratch.closeCount[l];
        const int32_t* close = scratch.closeEntries.data() + 4 * l;
        bool crowded = count > 4;
        for (int i = 0; i < count && !crowded; ++i) {
            crowded = close[i] != near[0] && close[i] != near[1] && close[i] != near[2] && close[i] != near[3];
        }
        return crowded;
    }

    bool crowdedByScan(size_t l, const Segment& seg, const int32_t (&near)[4]) const {
        CrowdingQuery query;
        query.mx = seg.mx;
        query.my = seg.my;
        query.r = seg.r;
        query.excluded[0] = static_cast<int32_t>(l);
        query.excluded[1] = seg.next;
        for (int i = 0; i < 4; ++i) query.excluded[2 + i] = near[i];
        return isCrowdedPlain(scratch.grid, q, query);
    }
};

// ---- the chance of a split -----------------------------------------------------------------

struct SplitChance {
    const SubStepQuantities& q;
    std::span<const float> source;
    float rate;
    float curvatureBias;
    const float* curvature;  // per segment start
    float maxCurvature;
    float lumaModulation;
    bool lumaActive;

    // The rate, shifted towards the most curved segments of the pass by the curvature bias, so
    // that bends grow into folds.
    float of(size_t l, const Segment& seg) const {
        const float cb = curvatureBias;
        float p = rate * (cb * 2.5f * curvature[l] / maxCurvature + (1.0f - cb));
        if (lumaActive) p *= lumaFactor(seg);
        // Interference holds growth back where it presses.
        if (q.interferenceActive) p *= std::clamp(1.0f - 0.9f * seg.w, 0.01f, 2.5f);
        return p;
    }

    // Bright source areas grow faster for positive modulation, dark ones for negative.
    float lumaFactor(const Segment& seg) const {
        float sample[4];
        sampleRGBABilinear(source, q.width, q.height, seg.mx, seg.my, sample);
        const float luma = 0.299f * sample[0] + 0.587f * sample[1] + 0.114f * sample[2];
        return std::clamp(1.0f + lumaModulation * (2.0f * luma - 1.0f), 0.05f, 3.0f);
    }
};

SplitChance splitChanceFor(const SubStepContext& step, const EngineParams& params, float maxCurvature) {
    const std::span<const float> source = step.frame.source;
    return SplitChance{step.q,
                       source,
                       params.splitRate,
                       curvatureBiasFor(params),
                       step.scratch.curvature.data(),
                       maxCurvature,
                       params.lumaGrowthModulation,
                       std::fabs(params.lumaGrowthModulation) > 0.001f && !source.empty()};
}

// One draw of the generator as a uniform number in [0, 1).
inline float uniformDraw(std::mt19937& generator) { return static_cast<float>(generator()) / 4294967296.0f; }

// ---- the new node --------------------------------------------------------------------------

struct NodeBirth {
    const SubStepQuantities& q;
    std::span<const float> field;
    std::span<const float> source;
    float persistence;  // of the parents' colour against the source's

    // Only a chance split asks for room from the wall; a forced one relies on the projection.
    bool tooCloseToWall(const Segment& seg) const {
        return q.useAlphaDomain && q.hasField && fieldAt(field, q.width, q.height, seg.mx, seg.my)[0] < 0.5f;
    }

    // The node between a and b: at the midpoint brought into the domain, with the parents'
    // colour, drawn towards the source where there is some, and (while settling) their age, so
    // that a split does not bring a young node into a line that is coming to rest.
    NodeRecord between(const NodeRecord& a, const NodeRecord& b, size_t l, const Segment& seg) const {
        NodeRecord born{};
        born.x = seg.mx;
        born.y = seg.my;
        if (q.useAlphaDomain) projectIntoDomain(born, field, q.width, q.height, q.projectTarget, 6);
        const float avgR = (a.r + b.r) * 0.5f;
        const float avgG = (a.g + b.g) * 0.5f;
        const float avgB = (a.b + b.b) * 0.5f;
        float sample[4];
        sampleRGBABilinear(source, q.width, q.height, born.x, born.y, sample);
        const float p0 = persistence;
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
        born.nextNode = seg.next;
        born.loopID = a.loopID;
        born.flags = Active;
        return born;
    }
};

// Links a node built between l and its next node into the line. It goes at the end of the
// array, so that no index changes and the pass over the first n records never meets it.
inline void insertAfter(std::vector<NodeRecord>& nodes, size_t l, const NodeRecord& born) {
    const int32_t m = static_cast<int32_t>(nodes.size());
    const size_t next = static_cast<size_t>(born.nextNode);
    nodes.push_back(born);
    nodes[l].nextNode = m;
    nodes[next].prevNode = m;
}

// The scattered neighbours of a segment a little ahead: its next node, its previous one and
// the next node's next. Always inlined, as the survey's prefetch.
[[gnu::always_inline]] inline void prefetchSegmentAhead(const std::vector<NodeRecord>& nodes, size_t l, size_t n) {
    if (l + 8 < n) {
        const NodeRecord& ahead = nodes[l + 8];
        if (validLink(ahead.nextNode, nodes.size())) __builtin_prefetch(nodes.data() + ahead.nextNode);
        if (validLink(ahead.prevNode, nodes.size())) __builtin_prefetch(nodes.data() + ahead.prevNode);
    }
    if (l + 4 < n && validLink(nodes[l + 4].nextNode, nodes.size())) {
        const int32_t after = nodes[static_cast<size_t>(nodes[l + 4].nextNode)].nextNode;
        if (validLink(after, nodes.size())) __builtin_prefetch(nodes.data() + after);
    }
}

}  // namespace

void growBySplitting(const SubStepContext& step, const EngineParams& params, CrowdingSearch search) {
    const SubStepQuantities& q = step.q;
    const size_t n = q.nodeCount;
    if (params.maxNodes <= 0 || n >= static_cast<size_t>(params.maxNodes) || !(params.splitRate > 1e-5f)) return;
    const size_t maxNodes = static_cast<size_t>(params.maxNodes);
    std::vector<NodeRecord>& nodes = step.nodes;
    SimulationScratch& scratch = step.scratch;
    const SegmentRules rules = segmentRulesFor(nodes, step.frame.field, q);

    // The crowding test reads the grid filed at the start positions, at the current positions.
    refreshGridPositions(nodes, scratch.grid);
    const float maxCurv = computeSegmentCurvature(nodes, scratch.grid, n, step.frame.parallel, scratch);
    const CrowdingTest crowding{nodes, scratch, q, search == CrowdingSearch::Indexed};
    if (crowding.indexed) surveyCrowding(rules, scratch, n, step.frame.parallel);
    const SplitChance chance = splitChanceFor(step, params, maxCurv);
    const NodeBirth birth{q, step.frame.field, step.frame.source, clampParam(params.birthColorPersistence, 0.0f, 1.0f)};

    std::mt19937 generator(splitGeneratorSeed(n, q.stepIndex, params.randomSeed));
    for (size_t l = 0; l < n && nodes.size() < maxNodes; ++l) {
        prefetchSegmentAhead(nodes, l, n);
        const Segment seg = rules.describe(l);
        if (!seg.eligible) continue;
        // A segment too long splits whatever its surroundings, and takes no draw.
        if (!seg.forced) {
            if (crowding.crowded(l, seg)) continue;
            const float p = chance.of(l, seg);
            if (!(uniformDraw(generator) < p)) continue;
            // The draw is spent even when the midpoint lies too close to the wall.
            if (birth.tooCloseToWall(seg)) continue;
        }
        insertAfter(nodes, l, birth.between(nodes[l], nodes[static_cast<size_t>(seg.next)], l, seg));
        ++step.frame.diagnostics.splits;
    }
}

}  // namespace curlweave
