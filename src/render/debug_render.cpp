#include "render/debug_render.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstddef>

#include "render/render_math.h"
#include "render/render_scratch.h"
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

// `take ? a : b` by bit masks, so the ring loop has no branch on pixel values (a coin toss at
// the band's soft edges).
inline float pick(bool take, float a, float b) {
    const uint32_t mask = 0u - static_cast<uint32_t>(take);
    return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & mask) | (std::bit_cast<uint32_t>(b) & ~mask));
}

// One ring pixel: coverage clamp(1.2 − |distance − R|, 0, 1) · 0.35, kept where above 0 and
// above what the pixel holds (otherwise the pixel is rewritten with its own values).
inline void ringPixel(float* p, float rx, float ry, float ringRadius, const float color[3]) {
    const float dist = std::sqrt(rx * rx + ry * ry);
    const float coverage = render::clampUnit(kRingWidth - std::fabs(dist - ringRadius)) * kRingOpacity;
    const bool take = (coverage > 0.0f) & (coverage > p[3]);
    p[0] = pick(take, color[0], p[0]);
    p[1] = pick(take, color[1], p[1]);
    p[2] = pick(take, color[2], p[2]);
    p[3] = pick(take, coverage, p[3]);
}

// Within this reach of the origin each row visits just the columns of the band
// |distance − R| < 1.2, the only ones with coverage (the margin dwarfs the rounding); rings
// further out are drawn over their whole box.
constexpr float kBandCoordinateLimit = 65536.0f;
constexpr float kBandMargin = 0.01f;

void drawRing(const NodeRecord& node, float ringRadius, const float color[3], int width, int height, float* image) {
    const float reach = ringRadius + 2.0f;
    const Range rows = clippedRange(node.y - reach, node.y + reach, height);
    const Range cols = clippedRange(node.x - reach, node.x + reach, width);
    const bool banded = std::fabs(node.x) < kBandCoordinateLimit && std::fabs(node.y) < kBandCoordinateLimit &&
                        ringRadius < kBandCoordinateLimit;
    const float outer = ringRadius + kRingWidth + kBandMargin;
    const float inner = ringRadius - kRingWidth - kBandMargin;
    for (int py = rows.first; py <= rows.last; ++py) {
        const float ry = static_cast<float>(py) - node.y;
        float* row = image + static_cast<size_t>(py) * static_cast<size_t>(width) * 4;
        // Columns from lo to hi (conservatively widened by one), inside the ring's box.
        const auto visit = [&](float lo, float hi) {
            const int first = std::max(cols.first, static_cast<int>(std::floor(lo)) - 1);
            const int last = std::min(cols.last, static_cast<int>(std::ceil(hi)) + 1);
            for (int px = first; px <= last; ++px) {
                ringPixel(row + static_cast<size_t>(px) * 4, static_cast<float>(px) - node.x, ry, ringRadius, color);
            }
        };
        if (!banded) {
            visit(static_cast<float>(cols.first), static_cast<float>(cols.last));
            continue;
        }
        const float outer2 = outer * outer - ry * ry;
        if (!(outer2 > 0.0f)) continue;
        const float outerHalf = std::sqrt(outer2) + kBandMargin;
        const float inner2 = inner > 0.0f ? inner * inner - ry * ry : 0.0f;
        if (!(inner2 > 0.0f)) {
            visit(node.x - outerHalf, node.x + outerHalf);
            continue;
        }
        const float innerHalf = std::sqrt(inner2) - kBandMargin;
        visit(node.x - outerHalf, node.x - innerHalf);
        visit(node.x + innerHalf, node.x + outerHalf);
    }
}

constexpr size_t kRingsAhead = 4;

}  // namespace

void drawNodeDebugView(const EngineParams& params, const std::vector<NodeRecord>& nodes, int width, int height,
                       std::vector<float>& effectRGBA, RenderScratch& scratch) {
    const size_t pixels = render::pixelCount(width, height);
    if (pixels == 0 || effectRGBA.size() < pixels * 4) return;
    const float ringRadius = render::maxOr(0.5f * params.farl, 4.0f);
    const float dotRadius = render::maxOr(0.55f * params.nearl, 1.8f);
    const float* primary = params.primaryColor;

    for (size_t i = 0; i < nodes.size(); i += 3) {
#if defined(__GNUC__) || defined(__clang__)
        // Rings land all over the frame: ask for the rows of one a few rings ahead (written out
        // here, as GCC drops a helper whose only effect is a prefetch).
        if (i + 3 * kRingsAhead < nodes.size()) {
            const NodeRecord& ahead = nodes[i + 3 * kRingsAhead];
            if (std::isfinite(ahead.x) && std::isfinite(ahead.y) && std::isfinite(ringRadius)) {
                const float reach = ringRadius + 2.0f;
                const Range rows = clippedRange(ahead.y - reach, ahead.y + reach, height);
                const Range cols = clippedRange(ahead.x - reach, ahead.x + reach, width);
                for (int py = rows.first; py <= rows.last && cols.first <= cols.last; ++py) {
                    const float* row = effectRGBA.data() + static_cast<size_t>(py) * static_cast<size_t>(width) * 4;
                    for (int px = cols.first; px <= cols.last; px += 4) __builtin_prefetch(row + static_cast<size_t>(px) * 4, 1);
                }
            }
        }
#endif
        const NodeRecord& node = nodes[i];
        if (!isActive(node) || !std::isfinite(node.x) || !std::isfinite(node.y) || !std::isfinite(ringRadius)) continue;
        drawRing(node, ringRadius, params.secondaryColor, width, height, effectRGBA.data());
    }
    std::vector<SegmentStroke>& segments = scratch.segments;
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
    drawAntiAliasedSegmentsToRGBA(effectRGBA, width, height, segments, false, scratch.tiles);
}

void drawNodeDebugView(const EngineParams& params, const std::vector<NodeRecord>& nodes, int width, int height,
                       std::vector<float>& effectRGBA) {
    RenderScratch scratch;
    drawNodeDebugView(params, nodes, width, height, effectRGBA, scratch);
}

}  // namespace curlweave
