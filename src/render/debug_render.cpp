#include "render/debug_render.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "render/render_math.h"
#include "render/segment_raster.h"

namespace curlweave {
namespace {

constexpr float kRingWidth = 1.2f;
constexpr float kRingOpacity = 0.35f;
constexpr float kLinkRadius = 0.75f;
constexpr float kLinkOpacity = 0.75f;

// [lo, hi] truncated toward zero and clipped to 0..limit − 1; empty (first > last) when it
// misses. In double so that far-away nodes clamp instead of overflowing the conversion.
struct Range {
    int first;
    int last;
};
Range clippedRange(float lo, float hi, int limit) {
    const double first = std::max(0.0, std::trunc(static_cast<double>(lo)));
    const double last = std::min(static_cast<double>(limit - 1), std::trunc(static_cast<double>(hi)));
    if (first > last) return {0, -1};
    return {static_cast<int>(first), static_cast<int>(last)};
}

void drawRing(const NodeRecord& node, float ringRadius, const float color[3], int width, int height, float* image) {
    const float reach = ringRadius + 2.0f;
    const Range rows = clippedRange(node.y - reach, node.y + reach, height);
    const Range cols = clippedRange(node.x - reach, node.x + reach, width);
    for (int py = rows.first; py <= rows.last; ++py) {
        const float ry = static_cast<float>(py) - node.y;
        float* row = image + static_cast<size_t>(py) * static_cast<size_t>(width) * 4;
        for (int px = cols.first; px <= cols.last; ++px) {
            const float rx = static_cast<float>(px) - node.x;
            const float dist = std::sqrt(rx * rx + ry * ry);
            const float coverage = render::clampUnit(kRingWidth - std::fabs(dist - ringRadius)) * kRingOpacity;
            float* p = row + static_cast<size_t>(px) * 4;
            if (coverage > 0.0f && coverage > p[3]) {
                p[0] = color[0];
                p[1] = color[1];
                p[2] = color[2];
                p[3] = coverage;
            }
        }
    }
}

std::vector<SegmentStroke>& segmentScratch() {
    thread_local std::vector<SegmentStroke> segments;  // per render thread, reused
    return segments;
}

}  // namespace

void drawNodeDebugView(const EngineParams& params, const std::vector<NodeRecord>& nodes, int width, int height,
                       std::vector<float>& effectRGBA) {
    const size_t pixels = render::pixelCount(width, height);
    if (pixels == 0 || effectRGBA.size() < pixels * 4) return;
    const float ringRadius = render::maxOr(0.5f * params.farl, 4.0f);
    const float dotRadius = render::maxOr(0.55f * params.nearl, 1.8f);
    const float* primary = params.primaryColor;

    for (size_t i = 0; i < nodes.size(); i += 3) {
        const NodeRecord& node = nodes[i];
        if (!isActive(node) || !std::isfinite(node.x) || !std::isfinite(node.y) || !std::isfinite(ringRadius)) continue;
        drawRing(node, ringRadius, params.secondaryColor, width, height, effectRGBA.data());
    }
    std::vector<SegmentStroke>& segments = segmentScratch();
    segments.clear();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const NodeRecord& node = nodes[i];
        if (!isActive(node)) continue;
        if (const NodeRecord* next = render::linkTarget(nodes, i)) {
            segments.push_back({node.x, node.y, next->x, next->y, kLinkRadius, primary[0], primary[1], primary[2],
                                kLinkOpacity});
        }
        segments.push_back({node.x, node.y, node.x, node.y, dotRadius, primary[0], primary[1], primary[2], 1.0f});
    }
    drawAntiAliasedSegmentsToRGBA(effectRGBA, width, height, segments, false);
}

}  // namespace curlweave
