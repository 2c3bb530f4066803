// Growth by splitting: a new node at the midpoint of a segment that is too long (always) or,
// by chance, of one that has room around it; curvature steers the chance. The random numbers
// come from an MT19937 re-seeded every sub-step, drawn only in node order, so the same inputs
// grow the same lines.

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/curlweave_engine.h"
#include "engine/sub_step_phases.h"
#include "fields/layer_unpack.h"

namespace curlweave {

namespace {

// Segment curvature: the mean of the sines of the turning angles at both ends of the segment
// from k to its next node, at the positions after integration. Returns the largest value.
float computeSegmentCurvature(const std::vector<NodeRecord>& nodes, size_t n, std::vector<float>& curv) {
    fillFor(curv, n, 0.0f);
    float maxCurv = 0.0001f;
    for (size_t k = 0; k < n; ++k) {
        const NodeRecord& node = nodes[k];
        if (!isActive(node) || !validLink(node.nextNode, n)) continue;
        const NodeRecord& next = nodes[static_cast<size_t>(node.nextNode)];
        const float ex = next.x - node.x;
        const float ey = next.y - node.y;
        const float len1 = std::sqrt(ex * ex + ey * ey);
        if (len1 < 0.0001f) continue;
        const float ux = ex / len1;
        const float uy = ey / len1;
        float c = 0.0f;
        if (validLink(node.prevNode, n)) {
            const NodeRecord& prev = nodes[static_cast<size_t>(node.prevNode)];
            const float ax = node.x - prev.x;
            const float ay = node.y - prev.y;
            const float len0 = std::sqrt(ax * ax + ay * ay);
            if (len0 > 0.0001f) c += 0.5f * std::fabs(ax * uy - ay * ux) / len0;
        }
        if (validLink(next.nextNode, n)) {
            const NodeRecord& nn = nodes[static_cast<size_t>(next.nextNode)];
            const float bx = nn.x - next.x;
            const float by = nn.y - next.y;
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
        case 2: return 0.0f;   // uniform: every eligible segment has the same chance
        case 3: return bias;   // hybrid
        default: return std::max(bias, 0.5f);  // curvature weighted (and unknown modes)
    }
}

void growBySplitting(CurlweaveEngine& engine, SimulationScratch& scratch, const SubStepQuantities& q,
                     const EngineParams& params, EngineDiagnostics& diagnostics, CrowdingSearch search) {
    const size_t n = q.nodeCount;
    std::vector<NodeRecord>& nodes = engine.nodes;
    if (params.maxNodes <= 0 || n >= static_cast<size_t>(params.maxNodes) || !(params.splitRate > 1e-5f)) return;
    const size_t maxNodes = static_cast<size_t>(params.maxNodes);

    const float maxCurv = computeSegmentCurvature(nodes, n, scratch.curvature);
    const float* const curv = scratch.curvature.data();
    const float cb = curvatureBiasFor(params);

    const float nearEff = q.nearEff;
    const float minLen = q.settling ? 1.15f * nearEff : nearEff;
    const float lenMult = q.settling ? 1.35f : 1.0f;
    const float clearance = q.settling ? std::max(1.95f * nearEff, 0.5f * q.cellSize) : 1.85f * nearEff;
    const float baseMaxLen = 0.45f * q.cellSize;
    const float p0 = clampParam(params.birthColorPersistence, 0.0f, 1.0f);
    const bool lumaActive = std::fabs(params.lumaGrowthModulation) > 0.001f && !engine.sourceRGBA.empty();
    const std::span<const float> field(engine.sdfField);
    const bool domainTest = q.useAlphaDomain && q.hasField;

    // The crowding test reads the grid filed at the start positions, at the current positions.
    refreshGridPositions(nodes, scratch.grid);
    // Without interference every clearance is the same; with it, at most three times as large.
    if (search == CrowdingSearch::Indexed) {
        buildCrowdingIndex(scratch.grid, q, clearance * (q.interferenceActive ? 3.0f : 1.0f), scratch.crowding);
    }

    std::mt19937 generator(splitGeneratorSeed(n, q.stepIndex, params.randomSeed));

    for (size_t l = 0; l < n; ++l) {
        if (nodes.size() >= maxNodes) break;
        const NodeRecord& a = nodes[l];
        if (!isActive(a) || !validLink(a.nextNode, nodes.size())) continue;
        const int32_t bIndex = a.nextNode;
        const NodeRecord& b = nodes[static_cast<size_t>(bIndex)];
        if (!isActive(b)) continue;
        if (q.settling && a.age > 0.88f && b.age > 0.88f) continue;  // old segments no longer grow

        const float ex = b.x - a.x;
        const float ey = b.y - a.y;
        const float len = std::sqrt(ex * ex + ey * ey);
        if (len < minLen) continue;
        const float mx = (a.x + b.x) * 0.5f;
        const float my = (a.y + b.y) * 0.5f;

        float w = 0.0f;
        if (q.interferenceActive) w = fieldAt(field, q.width, q.height, mx, my)[3];
        const float clearScale = std::clamp(1.0f + 1.35f * w, 0.5f, 3.0f);
        const float lenScale = std::clamp(1.0f + 0.35f * w, 0.7f, 1.5f);
        const float maxLen = baseMaxLen * lenScale * lenMult;
        const bool forced = len > maxLen;

        if (!forced) {
            // No room for a new node when any node but the segment's near neighbours is closer
            // than the clearance. Second-order neighbours only through first-order ones among
            // the first n records.
            CrowdingQuery query;
            query.mx = mx;
            query.my = my;
            query.r = clearance * clearScale;
            const int32_t prevA = linkWithin(a.prevNode, n);
            const int32_t nextB = linkWithin(b.nextNode, n);
            query.excluded[0] = static_cast<int32_t>(l);
            query.excluded[1] = bIndex;
            query.excluded[2] = prevA;
            query.excluded[3] = prevA >= 0 ? nodes[static_cast<size_t>(prevA)].prevNode : -1;
            query.excluded[4] = nextB;
            query.excluded[5] = nextB >= 0 ? nodes[static_cast<size_t>(nextB)].nextNode : -1;
            const bool crowded = search == CrowdingSearch::Plain ? isCrowdedPlain(scratch.grid, q, query)
                                                                 : isCrowded(scratch.crowding, scratch.grid, q, query);
            if (crowded) continue;
        }

        float p = params.splitRate * (cb * 2.5f * curv[l] / maxCurv + (1.0f - cb));
        if (lumaActive) {
            float sample[4];
            sampleRGBABilinear(engine.sourceRGBA, q.width, q.height, mx, my, sample);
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
        if (q.useAlphaDomain) engine.projectNodeIntoDomain(born, params, q.width, q.height, q.projectTarget, 6);
        // a and b may move with the append below; read what is needed first.
        const float avgR = (a.r + b.r) * 0.5f;
        const float avgG = (a.g + b.g) * 0.5f;
        const float avgB = (a.b + b.b) * 0.5f;
        float sample[4];
        sampleRGBABilinear(engine.sourceRGBA, q.width, q.height, born.x, born.y, sample);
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
