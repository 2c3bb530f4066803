// Integration of one sub-step: age, move by the force pass's displacement (slowed for old nodes
// while settling), confine to the domain or the frame band, drift the colour towards the source.

#include <algorithm>
#include <cmath>

#include "base/check.h"
#include "engine/domain_projection.h"
#include "engine/sub_step_phases.h"
#include "fields/layer_unpack.h"

namespace curlweave {

namespace {

constexpr size_t kAhead = 4;
// Nodes per job: a few tens of microseconds of work.
constexpr size_t kNodesPerJob = 1024;

// Fetches early what a node a little ahead in grid order will read: the field pixels where it
// starts, halfway and where its displacement takes it (the projection and the undo test read
// them; the midpoint of a small move is often in another cache line than both ends), and
// further ahead its record. Only nodes of the same job (below end): another job may be moving
// the others. Always inlined: GCC takes a function that only prefetches for one without effects
// and drops its calls before it would inline them.
[[gnu::always_inline]] inline void prefetchAhead(const std::vector<NodeRecord>& nodes, const SpatialGrid& grid,
                                                 std::span<const float> field, const SubStepQuantities& q,
                                                 size_t order, size_t end) {
    if (q.hasField && order + kAhead < end) {
        const NodeRecord& ahead = nodes[static_cast<size_t>(grid.sortedIndex[order + kAhead])];
        for (const float t : {0.0f, 0.5f, 1.0f}) {
            const size_t pixel = static_cast<size_t>(pixelCoord(ahead.y + t * ahead.dy, q.height)) *
                                     static_cast<size_t>(q.width) +
                                 static_cast<size_t>(pixelCoord(ahead.x + t * ahead.dx, q.width));
            __builtin_prefetch(field.data() + pixel * 4);
        }
    }
    if (order + 2 * kAhead < end) __builtin_prefetch(nodes.data() + grid.sortedIndex[order + 2 * kAhead]);
}

// Ages the node and returns the share of its displacement it follows. While settling, nodes
// older than 0.6 slow down and those at 0.95 stop, so that the oldest parts freeze first.
inline float ageAndMobility(NodeRecord& node, bool settling) {
    if (!settling) {
        node.age = std::min(node.age + 0.015f, 1.0f);
        return 1.0f;
    }
    node.age = std::min(node.age + 0.008f, 1.0f);
    const float t = (node.age - 0.6f) / 0.35f;
    const float mobility = t < 0.0f ? 1.0f : 1.0f - std::min(t, 1.0f);
    return mobility * mobility;
}

// Brings a moved node back into the domain. A move whose path leaves the domain, or that jumps
// too far, is undone instead: a node must not cross a thin wall or tunnel through a neck.
inline void confineToDomain(NodeRecord& node, float oldX, float oldY, std::span<const float> field,
                            const SubStepQuantities& q, float maxJump) {
    projectIntoDomain(node, field, q.width, q.height, q.projectTarget, 4);
    if (!q.hasField) return;
    const float* mid = fieldAt(field, q.width, q.height, (oldX + node.x) * 0.5f, (oldY + node.y) * 0.5f);
    const float mx = node.x - oldX;
    const float my = node.y - oldY;
    if (mid[0] < -0.1f || std::sqrt(mx * mx + my * my) > maxJump) {
        node.x = oldX;
        node.y = oldY;
    }
}

// The node's colour drifts towards the source under it, where the source has some.
inline void driftColour(NodeRecord& node, std::span<const float> source, const SubStepQuantities& q,
                        float persistence) {
    float sample[4];
    sampleRGBABilinear(source, q.width, q.height, node.x, node.y, sample);
    if (!(sample[3] > 0.05f)) return;
    node.r = node.r * persistence + sample[0] * (1.0f - persistence);
    node.g = node.g * persistence + sample[1] * (1.0f - persistence);
    node.b = node.b * persistence + sample[2] * (1.0f - persistence);
}

}  // namespace

void integrateNodes(const SubStepContext& step, const EngineParams& params) {
    std::vector<NodeRecord>& nodes = step.nodes;
    const SpatialGrid& grid = step.scratch.grid;
    const SubStepQuantities& q = step.q;
    const std::span<const float> field = step.frame.field;
    const float persistence = clampParam(params.birthColorPersistence, 0.0f, 1.0f);
    const bool colourDrift = params.colorMode == ColorMode::SourceRgb && persistence < 0.999f;
    const float maxJump = 1.1f * q.nearEff;

    // Each node moves alone, so the active nodes (all of them in the grid) are taken in grid
    // order, where neighbouring nodes read neighbouring field pixels, in runs of that order, one
    // run per job.
    const size_t filed = grid.sortedIndex.size();
    step.frame.parallel.forEach(jobCountFor(filed, kNodesPerJob), [&](int job, int /*thread*/) {
        const JobRange run = jobRange(filed, kNodesPerJob, job);
        for (size_t order = run.begin; order < run.end; ++order) {
            prefetchAhead(nodes, grid, field, q, order, run.end);
            NodeRecord& node = nodes[static_cast<size_t>(grid.sortedIndex[order])];
            // The grid files the active nodes only, and nothing since has ended one.
            CURLWEAVE_DCHECK(isActive(node));
            if (!isActive(node)) continue;
            const float oldX = node.x;
            const float oldY = node.y;
            const float mobility = ageAndMobility(node, q.settling);
            if (!isPinned(node)) {
                node.x += node.dx * mobility;
                node.y += node.dy * mobility;
            }
            if (q.useAlphaDomain) {
                confineToDomain(node, oldX, oldY, field, q, maxJump);
            } else {
                node.x = clampToBand(node.x, q.width);
                node.y = clampToBand(node.y, q.height);
            }
            if (colourDrift) driftColour(node, step.frame.source, q, persistence);
        }
    });
}

}  // namespace curlweave
