#include "render/trail_stamp.h"

#include <algorithm>
#include <cstddef>

#include "render/render_scratch.h"
#include "render/segment_raster.h"

namespace curlweave {

namespace {
constexpr float kDecayPerStamp = 0.975f;
}

void stampSubStepIntoTrail(const EngineParams& params, const std::vector<NodeRecord>& nodes, int width, int height,
                           float stampWeight, int& trailWidth, int& trailHeight, std::vector<float>& trail,
                           RenderScratch& scratch) {
    const int w = std::max(width, 0);
    const int h = std::max(height, 0);
    const size_t expected = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    if (trailWidth == w && trailHeight == h && trail.size() == expected) {
        for (size_t i = 3; i < expected; i += 4) trail[i] *= kDecayPerStamp;
    } else {
        trailWidth = w;
        trailHeight = h;
        trail.assign(expected, 0.0f);
    }
    if (nodes.empty()) return;

    const float radius = std::max(0.48f * params.lineWidth, 0.65f);
    const size_t n = nodes.size();
    // Gathered first and drawn as one batch: the same ink, visited tile by tile.
    std::vector<SegmentStroke>& links = scratch.segments;
    links.clear();
    for (size_t i = 0; i < n; ++i) {
        const NodeRecord& node = nodes[i];
        if (!isActive(node) || node.nextNode < 0 || static_cast<size_t>(node.nextNode) >= n) continue;
        const NodeRecord& next = nodes[static_cast<size_t>(node.nextNode)];
        if (!isActive(next)) continue;
        float r = node.r;
        float g = node.g;
        float b = node.b;
        if (params.colorMode == ColorMode::TwoTone) {
            const float t = std::clamp(node.age, 0.0f, 1.0f);
            r = params.primaryColor[0] * (1.0f - t) + params.secondaryColor[0] * t;
            g = params.primaryColor[1] * (1.0f - t) + params.secondaryColor[1] * t;
            b = params.primaryColor[2] * (1.0f - t) + params.secondaryColor[2] * t;
        }
        links.push_back({node.x, node.y, next.x, next.y, radius, r, g, b, stampWeight});
    }
    drawAntiAliasedSegmentsToRGBA(trail, w, h, links, true, scratch.tiles);
}

void stampSubStepIntoTrail(const EngineParams& params, const std::vector<NodeRecord>& nodes, int width, int height,
                           float stampWeight, int& trailWidth, int& trailHeight, std::vector<float>& trail) {
    RenderScratch scratch;
    stampSubStepIntoTrail(params, nodes, width, height, stampWeight, trailWidth, trailHeight, trail, scratch);
}

}  // namespace curlweave
