// The first lines of a fresh simulation, and a loop for every island of the domain that appears
// later. Seeding draws no random numbers: the same frame and parameters seed the same lines.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "engine/curlweave_engine.h"
#include "engine/sub_step_quantities.h"
#include "log/curlweave_logger.h"

namespace curlweave {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

using Points = std::vector<std::pair<float, float>>;

// trunc(v) capped at hi, then raised to lo; capped before the conversion so that no
// out-of-range value is converted, and NaN counts as 0.
int boundedCount(float v, int hi, int lo) {
    int count = 0;
    if (v > 0.0f) count = v < static_cast<float>(hi) ? static_cast<int>(v) : hi;
    return std::max(count, lo);
}

Points circlePoints(float cx, float cy, float radius, int count) {
    Points points;
    points.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float angle = kTwoPi * static_cast<float>(i) / static_cast<float>(count);
        points.emplace_back(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
    }
    return points;
}

// The island search's depth is the radius of the island's largest inscribed disc; an island
// shallower than this holds no loop that stays clear of its walls (the dynamic seeding's rule).
bool tooThinToHoldLoop(const IslandInfo& island, const EngineParams& params) {
    const float c = atLeast(params.nearl, 1.5f);
    return island.maxDepth < std::max(0.5f * c + params.wallMargin, 3.5f);
}

bool fieldCoversFrame(std::span<const float> field, int width, int height) {
    return width >= 1 && height >= 1 && field.size() >= static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

}  // namespace

// The entry points as called outside a frame: a context over the engine's images as they are.
// The domain decision only matters to the initial seeding; seeding keeps no counters.
void CurlweaveEngine::seedInitialTopology(const EngineParams& params, int width, int height, bool useAlphaDomain) {
    EngineDiagnostics unused;
    seedInitialTopology(frameContext(width, height, useAlphaDomain, unused), params);
}

void CurlweaveEngine::spawnLoopForIsland(const IslandInfo& island, const EngineParams& params, int width, int height) {
    EngineDiagnostics unused;
    spawnLoopForIsland(frameContext(width, height, false, unused), island, params);
}

int CurlweaveEngine::seedDynamicUnpopulatedIslands(const EngineParams& params, int width, int height) {
    EngineDiagnostics unused;
    return seedDynamicUnpopulatedIslands(frameContext(width, height, false, unused), params);
}

void CurlweaveEngine::seedInitialTopology(const FrameContext& frame, const EngineParams& params) {
    const int width = frame.width;
    const int height = frame.height;
    nodes.clear();
    nextLoopId = 1;
    if (frame.useAlphaDomain && !frame.islands.empty() &&
        (params.seedTopology == SeedTopology::AlphaContour || params.seedTopology == SeedTopology::SdfCores)) {
        bool leftEmpty = false;
        for (const IslandInfo& island : frame.islands) leftEmpty |= !spawnLoopForIsland(frame, island, params);
        // Islands without room for a loop are left empty on purpose: the frame-centre circle
        // would lie wherever the frame's middle is, most likely outside the domain.
        if (!nodes.empty() || leftEmpty) return;
    }

    const float c = atLeast(params.nearl, 1.5f);
    const float cx = 0.5f * static_cast<float>(width);
    const float cy = 0.5f * static_cast<float>(height);
    const float m = static_cast<float>(std::min(width, height));

    if (params.seedTopology == SeedTopology::Line) {
        // One full sine period across 0.45 of the smaller side, amplitude 0.75 c, pinned ends.
        const float length = 0.45f * m;
        const int count = boundedCount(length / c, 120, 12);
        Points points;
        points.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(count - 1);
            points.emplace_back(cx - length * 0.5f + length * t, cy + 0.75f * c * std::sin(kTwoPi * t));
        }
        spawnLoopFromPoints(frame, points, false, params);
        return;
    }

    // Custom circle, and the fallback of the island seeds. 3 c wins over the 80-pixel limit.
    const float radius = std::max(std::min(0.08f * m, 80.0f), 3.0f * c);
    const int count = boundedCount(kTwoPi * radius / c, 120, 20);
    spawnLoopFromPoints(frame, circlePoints(cx, cy, radius, count), true, params);
}

bool CurlweaveEngine::spawnLoopForIsland(const FrameContext& frame, const IslandInfo& island,
                                         const EngineParams& params) {
    const int width = frame.width;
    const int height = frame.height;
    if (params.seedTopology == SeedTopology::AlphaContour && island.contour.size() > 5) {
        Points points = island.contour;
        if (params.domainMode == DomainMode::Outside) {
            // Outside, the inward direction points away from the island, where lines may grow.
            const float offset = std::max(params.wallMargin + 1.0f, 2.5f);
            if (fieldCoversFrame(frame.field, width, height)) {
                for (auto& [x, y] : points) {
                    const float* px = fieldAt(frame.field, width, height, x, y);
                    x = clampToBand(x + offset * px[1], width);
                    y = clampToBand(y + offset * px[2], height);
                }
                // Where the shape meets the edge of the layer (or of the frame) the push ends in
                // a wall, not in the halo: no line is seeded along that stretch.
                std::erase_if(points, [&](const std::pair<float, float>& p) {
                    return !(fieldAt(frame.field, width, height, p.first, p.second)[0] > 0.0f);
                });
                if (points.size() <= 5) return false;
            }
        }
        spawnLoopFromPoints(frame, points, true, params);
        return true;
    }

    const float c = atLeast(params.nearl, 1.5f);
    float centreX = 0.0f;
    float centreY = 0.0f;
    float radius = 0.0f;
    if (params.domainMode == DomainMode::Inside) {
        // A loop larger than its island could only start outside it: an island too thin for
        // any gets none, and the radius never exceeds the island's depth.
        if (tooThinToHoldLoop(island, params)) return false;
        // Around the deepest point; the lower bound wins over the quarter-frame limit.
        centreX = island.deepestX;
        centreY = island.deepestY;
        const float quarter = 0.25f * static_cast<float>(std::min(width, height));
        radius = std::min(std::max(std::min(0.45f * island.maxDepth, quarter), 2.2f * c), island.maxDepth);
    } else {
        // Enclosing the island with a margin.
        centreX = island.centroidX;
        centreY = island.centroidY;
        radius = 0.5f * std::max(island.maxX - island.minX, island.maxY - island.minY) +
                 std::max(params.wallMargin + 2.0f, 4.0f);
    }
    const int count = boundedCount(kTwoPi * radius / c, 180, 14);
    const Points points = circlePoints(centreX, centreY, radius, count);
    if (params.domainMode != DomainMode::Inside && fieldCoversFrame(frame.field, width, height)) {
        // A circle around an island that fills the layer lies in the walls beyond it (clamped to
        // the frame's edge): it would only ever be a line along the border.
        const auto inDomain = std::count_if(points.begin(), points.end(), [&](const std::pair<float, float>& p) {
            return fieldAt(frame.field, width, height, clampToBand(p.first, width), clampToBand(p.second, height))[0] >
                   0.0f;
        });
        if (inDomain <= 5) return false;
    }
    spawnLoopFromPoints(frame, points, true, params);
    return true;
}

int CurlweaveEngine::seedDynamicUnpopulatedIslands(const FrameContext& frame, const EngineParams& params) {
    if (!params.dynamicIslandSeeding || frame.islands.empty()) return 0;
    int count = 0;
    for (const IslandInfo& island : frame.islands) {
        float e = 6.0f;
        if (params.domainMode == DomainMode::Outside) {
            e = std::max(params.wallMargin + 1.5f * params.farl, 25.0f);
        } else if (params.domainMode == DomainMode::Inside && tooThinToHoldLoop(island, params)) {
            continue;
        }
        const bool populated = std::any_of(nodes.begin(), nodes.end(), [&](const NodeRecord& node) {
            return isActive(node) && node.x >= island.minX - e && node.x <= island.maxX + e &&
                   node.y >= island.minY - e && node.y <= island.maxY + e;
        });
        if (populated || !spawnLoopForIsland(frame, island, params)) continue;
        CURLWEAVE_LOG(INFO, "DynamicIslandSeeding: spawned new loop for newly appeared island id=%d at (%.1f, %.1f)",
                      island.id, static_cast<double>(island.centroidX), static_cast<double>(island.centroidY));
        ++count;  // counted even when the spawn was refused for lack of capacity
    }
    return count;
}

}  // namespace curlweave
