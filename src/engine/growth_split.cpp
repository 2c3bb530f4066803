// Growth by splitting: a new node at the midpoint of a segment that is too long (always) or,
// by chance, of one that has room around it; curvature steers the chance. The random numbers
// come from an MT19937 re-seeded every sub-step, drawn only in node order, so the same inputs
// grow the same lines. What the splits cannot change about a segment is surveyed before the
// first (growth_survey.cpp); the pass itself reads it in node order, and the records only
// where it splits.

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/domain_projection.h"
#include "engine/growth_survey.h"
#include "engine/sub_step_phases.h"
#include "fields/layer_unpack.h"

namespace curlweave {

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

// Which links of a record a split of the pass has written (SimulationScratch::relinked).
enum Relinked : uint8_t { kPrevRelinked = 1, kNextRelinked = 2 };

// ---- crowding ------------------------------------------------------------------------------

// No room for a new node when any node but the segment's near neighbours is closer than the
// clearance: those lie on the line itself, as close as its spacing keeps them.
struct CrowdingTest {
    const std::vector<NodeRecord>& nodes;
    const SimulationScratch& scratch;
    const SubStepQuantities& q;
    bool indexed;  // read the survey instead of scanning the force grid

    bool crowded(size_t l, const SurveyedSegment& seg) const {
        int32_t near[4];
        if (indexed) {
            nearAsSurveyed(l, seg, near);
            return crowdedBySurvey(l, near);
        }
        nearNow(l, seg, near);
        return crowdedByScan(l, seg, near);
    }

    // The near neighbours as the records name them now: splits earlier in the pass may have
    // put a new node between. Second-order neighbours only through first-order ones among the
    // first n records.
    void nearNow(size_t l, const SurveyedSegment& seg, int32_t (&near)[4]) const {
        const size_t n = q.nodeCount;
        const int32_t prevA = validLink(nodes[l].prevNode, n) ? nodes[l].prevNode : -1;
        const int32_t after = nodes[static_cast<size_t>(seg.next)].nextNode;
        const int32_t nextB = validLink(after, n) ? after : -1;
        near[0] = prevA;
        near[1] = prevA >= 0 ? nodes[static_cast<size_t>(prevA)].prevNode : -1;
        near[2] = nextB;
        near[3] = nextB >= 0 ? nodes[static_cast<size_t>(nextB)].nextNode : -1;
    }

    // The same from the survey's links: a link a split has written since names a new node, one
    // past the first n records, which no crowding entry is (-1 stands for it).
    void nearAsSurveyed(size_t l, const SurveyedSegment& seg, int32_t (&near)[4]) const {
        const uint8_t* relinked = scratch.relinked.data();
        const auto kept = [&](int32_t record, uint8_t link) {
            return record >= 0 && (relinked[static_cast<size_t>(record)] & link) == 0;
        };
        near[0] = kept(static_cast<int32_t>(l), kPrevRelinked) ? seg.near[0] : -1;
        near[1] = kept(near[0], kPrevRelinked) ? seg.near[1] : -1;
        near[2] = kept(seg.next, kNextRelinked) ? seg.near[2] : -1;
        near[3] = kept(near[2], kNextRelinked) ? seg.near[3] : -1;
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

    bool crowdedByScan(size_t l, const SurveyedSegment& seg, const int32_t (&near)[4]) const {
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
    float of(size_t l, const SurveyedSegment& seg) const {
        const float cb = curvatureBias;
        float p = rate * (cb * 2.5f * curvature[l] / maxCurvature + (1.0f - cb));
        if (lumaActive) p *= lumaFactor(seg);
        // Interference holds growth back where it presses.
        if (q.interferenceActive) p *= std::clamp(1.0f - 0.9f * seg.w, 0.01f, 2.5f);
        return p;
    }

    // Bright source areas grow faster for positive modulation, dark ones for negative.
    float lumaFactor(const SurveyedSegment& seg) const {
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

// The chance of every chance segment, before the pass: it depends on nothing a split changes,
// and this is the first moment the largest curvature is known. A run of records per job.
void surveyChances(const SplitChance& chance, SimulationScratch& scratch, size_t n, ParallelRunner& parallel) {
    constexpr size_t kRecordsPerJob = 4096;
    parallel.forEach(jobCountFor(n, kRecordsPerJob), [&](int job, int /*thread*/) {
        const JobRange run = jobRange(n, kRecordsPerJob, job);
        for (size_t l = run.begin; l < run.end; ++l) {
            if (scratch.segmentKind[l] != kChanceSplit) continue;
            SurveyedSegment& seg = scratch.surveyed[l];
            seg.chance = chance.of(l, seg);
        }
    });
}

// The field pixel the wall test of a chance segment a little ahead reads, should its draw
// succeed: scattered over a field far larger than any cache. Always inlined, as the other
// prefetches.
[[gnu::always_inline]] inline void prefetchWallTestAhead(const SimulationScratch& scratch, const SubStepQuantities& q,
                                                         std::span<const float> field, size_t l, size_t n) {
    constexpr size_t kAhead = 8;
    if (l + kAhead >= n || scratch.segmentKind[l + kAhead] != kChanceSplit) return;
    const SurveyedSegment& seg = scratch.surveyed[l + kAhead];
    __builtin_prefetch(fieldAt(field, q.width, q.height, seg.mx, seg.my));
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
    bool tooCloseToWall(const SurveyedSegment& seg) const {
        return q.useAlphaDomain && q.hasField && fieldAt(field, q.width, q.height, seg.mx, seg.my)[0] < 0.5f;
    }

    // The node between a and b: at the midpoint brought into the domain, with the parents'
    // colour, drawn towards the source where there is some, and (while settling) their age, so
    // that a split does not bring a young node into a line that is coming to rest.
    NodeRecord between(const NodeRecord& a, const NodeRecord& b, size_t l, const SurveyedSegment& seg) const {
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
inline void insertAfter(std::vector<NodeRecord>& nodes, size_t l, const NodeRecord& born,
                        std::vector<uint8_t>& relinked) {
    const int32_t m = static_cast<int32_t>(nodes.size());
    const size_t next = static_cast<size_t>(born.nextNode);
    nodes.push_back(born);
    nodes[l].nextNode = m;
    nodes[next].prevNode = m;
    relinked[l] |= kNextRelinked;
    relinked[next] |= kPrevRelinked;
}

}  // namespace

void growBySplitting(const SubStepContext& step, const EngineParams& params, CrowdingSearch search) {
    const SubStepQuantities& q = step.q;
    const size_t n = q.nodeCount;
    if (params.maxNodes <= 0 || n >= static_cast<size_t>(params.maxNodes) || !(params.splitRate > 1e-5f)) return;
    const size_t maxNodes = static_cast<size_t>(params.maxNodes);
    std::vector<NodeRecord>& nodes = step.nodes;
    SimulationScratch& scratch = step.scratch;

    const bool indexed = search == CrowdingSearch::Indexed;
    const float maxCurv = surveySegments(step, indexed);
    const CrowdingTest crowding{nodes, scratch, q, indexed};
    const SplitChance chance = splitChanceFor(step, params, maxCurv);
    const NodeBirth birth{q, step.frame.field, step.frame.source, clampParam(params.birthColorPersistence, 0.0f, 1.0f)};
    surveyChances(chance, scratch, n, step.frame.parallel);
    fillFor(scratch.relinked, n, uint8_t{0});
    const bool wallTest = q.useAlphaDomain && q.hasField;

    std::mt19937 generator(splitGeneratorSeed(n, q.stepIndex, params.randomSeed));
    for (size_t l = 0; l < n && nodes.size() < maxNodes; ++l) {
        if (wallTest) prefetchWallTestAhead(scratch, q, step.frame.field, l, n);
        const uint8_t kind = scratch.segmentKind[l];
        if (kind == kNotEligible) continue;
        const SurveyedSegment& seg = scratch.surveyed[l];
        // A segment too long splits whatever its surroundings, and takes no draw.
        if (kind == kChanceSplit) {
            if (crowding.crowded(l, seg)) continue;
            if (!(uniformDraw(generator) < seg.chance)) continue;
            // The draw is spent even when the midpoint lies too close to the wall.
            if (birth.tooCloseToWall(seg)) continue;
        }
        insertAfter(nodes, l, birth.between(nodes[l], nodes[static_cast<size_t>(seg.next)], l, seg), scratch.relinked);
        ++step.frame.diagnostics.splits;
    }
}

}  // namespace curlweave
