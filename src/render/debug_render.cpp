#include "render/debug_render.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstddef>

#include "base/parallel_for.h"
#include "render/render_math.h"
#include "render/render_scratch.h"
#include "render/segment_kernel.h"
#include "render/tile_bins.h"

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

// The pixels of the ring around (x, y) inside `clip`, a part of its box (ringBox).
void drawRing(float x, float y, float ringRadius, const float color[3], const raster::PixelBox& clip, int width,
              float* image) {
    const bool banded =
        std::fabs(x) < kBandCoordinateLimit && std::fabs(y) < kBandCoordinateLimit && ringRadius < kBandCoordinateLimit;
    const float outer = ringRadius + kRingWidth + kBandMargin;
    const float inner = ringRadius - kRingWidth - kBandMargin;
    for (int py = clip.y0; py <= clip.y1; ++py) {
        const float ry = static_cast<float>(py) - y;
        float* row = image + static_cast<size_t>(py) * static_cast<size_t>(width) * 4;
        // Columns from lo to hi (conservatively widened by one), inside the clip.
        const auto visit = [&](float lo, float hi) {
            const int first = std::max(clip.x0, static_cast<int>(std::floor(lo)) - 1);
            const int last = std::min(clip.x1, static_cast<int>(std::ceil(hi)) + 1);
            for (int px = first; px <= last; ++px) {
                ringPixel(row + static_cast<size_t>(px) * 4, static_cast<float>(px) - x, ry, ringRadius, color);
            }
        };
        if (!banded) {
            visit(static_cast<float>(clip.x0), static_cast<float>(clip.x1));
            continue;
        }
        const float outer2 = outer * outer - ry * ry;
        if (!(outer2 > 0.0f)) continue;
        const float outerHalf = std::sqrt(outer2) + kBandMargin;
        const float inner2 = inner > 0.0f ? inner * inner - ry * ry : 0.0f;
        if (!(inner2 > 0.0f)) {
            visit(x - outerHalf, x + outerHalf);
            continue;
        }
        const float innerHalf = std::sqrt(inner2) - kBandMargin;
        visit(x - outerHalf, x - innerHalf);
        visit(x + innerHalf, x + outerHalf);
    }
}

// The pixels a node's ring can reach: its box padded by two, clipped to the image; false when
// there are none or the ring is not drawn at all.
bool ringBox(const NodeRecord& node, float ringRadius, int width, int height, raster::PixelBox& box) {
    if (!isActive(node) || !std::isfinite(node.x) || !std::isfinite(node.y) || !std::isfinite(ringRadius)) {
        return false;
    }
    const float reach = ringRadius + 2.0f;
    const Range rows = clippedRange(node.y - reach, node.y + reach, height);
    const Range cols = clippedRange(node.x - reach, node.x + reach, width);
    box = {cols.first, rows.first, cols.last, rows.last};
    return cols.first <= cols.last && rows.first <= rows.last;
}

}  // namespace

void drawNodeDebugView(const EngineParams& params, const std::vector<NodeRecord>& nodes, int width, int height,
                       std::vector<float>& effectRGBA, RenderScratch& scratch, ParallelRunner& parallel,
                       bool clearFirst) {
    const size_t pixels = render::pixelCount(width, height);
    if (pixels == 0 || effectRGBA.size() < pixels * 4) return;
    const float ringRadius = render::maxOr(0.5f * params.farl, 4.0f);
    const float dotRadius = render::maxOr(0.55f * params.nearl, 1.8f);
    const float* primary = params.primaryColor;
    const size_t n = nodes.size();
    const TileGrid grid(width, height);

    // The rings of every third node, all drawn before the links and dots.
    tiles::binByTile(
        parallel, scratch.ringTiles, (n + 2) / 3, grid,
        [&](size_t k, raster::PixelBox& box) { return ringBox(nodes[3 * k], ringRadius, width, height, box); },
        [&](size_t k, const raster::PixelBox& clip) {
            return ClippedRing{nodes[3 * k].x, nodes[3 * k].y, clip};
        });

    // Each node's link and dot in two slots of its own (link first), made by the binning job
    // that bins them; what a node lacks leaves its slot unused.
    std::vector<SegmentStroke>& segments = scratch.segments;
    segments.resize(2 * n);
    const auto gatherAndMeasure = [&](size_t slot, raster::PixelBox& box) {
        const size_t i = slot / 2;
        const NodeRecord& node = nodes[i];
        if (!isActive(node)) return false;
        if (slot % 2 == 0) {
            const NodeRecord* next = render::linkTarget(nodes, i);
            if (next == nullptr) return false;
            segments[slot] = {node.x,     node.y,     next->x,    next->y,     kLinkRadius,
                              primary[0], primary[1], primary[2], kLinkOpacity};
        } else {
            segments[slot] = {node.x, node.y, node.x, node.y, dotRadius, primary[0], primary[1], primary[2], 1.0f};
        }
        return raster::segmentBox(segments[slot], width, height, box);
    };
    tiles::binByTile(parallel, scratch.segmentTiles, 2 * n, grid, gatherAndMeasure,
                     [&](size_t slot, const raster::PixelBox& clip) {
                         return raster::ClippedSegment{segments[slot], clip};
                     });

    float* image = effectRGBA.data();
    tiles::forEachTile(
        parallel, grid,
        [&](const raster::PixelBox& run) {
            if (clearFirst) tiles::clearBox(image, width, run);
        },
        [&](size_t tile, const raster::PixelBox& box) {
            for (const ClippedRing& ring : scratch.ringTiles.tileEntries(tile)) {
                drawRing(ring.x, ring.y, ringRadius, params.secondaryColor, ring.clip, width, image);
            }
            raster::drawClippedSegments(image, width, scratch.segmentTiles.tileEntries(tile), false, {box.x0, box.x1});
        });
}

void drawNodeDebugView(const EngineParams& params, const std::vector<NodeRecord>& nodes, int width, int height,
                       std::vector<float>& effectRGBA) {
    RenderScratch scratch;
    ParallelRunner inlineRunner;
    drawNodeDebugView(params, nodes, width, height, effectRGBA, scratch, inlineRunner, false);
}

}  // namespace curlweave
