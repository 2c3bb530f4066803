#include "render/stroke_render.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/parallel_for.h"
#include "render/render_math.h"
#include "render/render_scratch.h"
#include "render/segment_kernel.h"
#include "render/tile_bins.h"

namespace curlweave {
namespace {

using render::clampUnit;
using render::Rgb;

// The node a link end leans on for its tangent: the named neighbour when it exists and is
// active, otherwise the end itself (which makes that tangent vanish).
const NodeRecord& neighbourOrSelf(const std::vector<NodeRecord>& nodes, int32_t index, const NodeRecord& self) {
    if (index < 0 || static_cast<size_t>(index) >= nodes.size()) return self;
    const NodeRecord& n = nodes[static_cast<size_t>(index)];
    return isActive(n) ? n : self;
}

// Sine of the turning angle at P1 between the incoming and the outgoing link, 0 when either is
// too short to have a direction.
float bendAt(const NodeRecord& p0, const NodeRecord& p1, const NodeRecord& p2) {
    const float ax = p1.x - p0.x;
    const float ay = p1.y - p0.y;
    const float bx = p2.x - p1.x;
    const float by = p2.y - p1.y;
    const float la = std::sqrt(ax * ax + ay * ay);
    const float lb = std::sqrt(bx * bx + by * by);
    if (!(la > 1e-4f) || !(lb > 1e-4f)) return 0.0f;
    return clampUnit(std::fabs(ax * by - ay * bx) / (la * lb));
}

Rgb linkColor(const EngineParams& params, const NodeRecord& p1, float kappa) {
    switch (params.colorMode) {
        case ColorMode::AgeCurvatureRamp: return render::mixColors(params.primaryColor, params.secondaryColor, clampUnit(0.55f * kappa + 0.45f * p1.age));
        case ColorMode::SourceRgb: return {p1.r, p1.g, p1.b};
        default: return render::mixColors(params.primaryColor, params.secondaryColor, clampUnit(0.6f * kappa));
    }
}

// One coordinate of the smoothed curve: the Catmull-Rom point blended with the straight one.
inline float curvePoint(float p0, float p1, float p2, float p3, float t, float s) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float c = 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                            (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t3);
    const float straight = p1 + (p2 - p1) * t;
    return s * c + (1.0f - s) * straight;
}

constexpr size_t kLookAhead = 8;

// The node an index names, or null when it names none.
const NodeRecord* nodeAt(const std::vector<NodeRecord>& nodes, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < nodes.size() ? &nodes[static_cast<size_t>(index)] : nullptr;
}

// The path of the link from node i, or an empty one (no pieces) when it has none.
StrokePath linkPath(const EngineParams& params, const std::vector<NodeRecord>& nodes, size_t i, float baseRadius,
                    float s, bool smooth) {
    StrokePath path{};
    const NodeRecord* next = render::linkTarget(nodes, i);
    if (next == nullptr) return path;
    const NodeRecord& p1 = nodes[i];
    const NodeRecord& p2 = *next;
    const NodeRecord& p0 = neighbourOrSelf(nodes, p1.prevNode, p1);
    const NodeRecord& p3 = neighbourOrSelf(nodes, p2.nextNode, p2);

    const float kappa = bendAt(p0, p1, p2);
    const float factor = std::clamp(1.0f + params.widthByCurvature * (kappa - 0.3f), 0.25f, 2.5f);
    const float radius = baseRadius * factor;
    const Rgb color = linkColor(params, p1, kappa);

    const float bx = p2.x - p1.x;
    const float by = p2.y - p1.y;
    const int pieceCount = (std::sqrt(bx * bx + by * by) > 2.5f && smooth) ? 4 : 1;
    path.pieces = pieceCount;
    path.radius = radius;
    path.r = color.r;
    path.g = color.g;
    path.b = color.b;
    path.x[0] = p1.x;
    path.y[0] = p1.y;
    for (int k = 1; k <= pieceCount; ++k) {
        // The curve ends at P2 by construction; taking it exactly keeps consecutive links
        // joined to the bit.
        float toX = p2.x;
        float toY = p2.y;
        if (k < pieceCount) {
            const float t = static_cast<float>(k) / static_cast<float>(pieceCount);
            toX = curvePoint(p0.x, p1.x, p2.x, p3.x, t, s);
            toY = curvePoint(p0.y, p1.y, p2.y, p3.y, t, s);
        }
        path.x[k] = toX;
        path.y[k] = toY;
    }
    return path;
}

}  // namespace

void drawStroke(const EngineParams& params, const std::vector<NodeRecord>& nodes, float baseRadius, int width,
                int height, std::vector<float>& effectRGBA, RenderScratch& scratch, ParallelRunner& parallel,
                bool clearFirst) {
    const size_t pixels = render::pixelCount(width, height);
    if (pixels == 0 || effectRGBA.size() < pixels * 4) return;
    const float s = clampUnit(params.curveSmoothness);
    const bool smooth = s > 0.1f;
    const size_t n = nodes.size();
    // Gathered to be drawn tile by tile: one slot per node, in node order, each made by the
    // binning job that bins it; a node without a link leaves an empty path.
    std::vector<StrokePath>& paths = scratch.strokePaths;
    paths.resize(n);
    const TileGrid grid(width, height);
    const auto gatherAndMeasure = [&](size_t i, raster::PixelBox& box) {
#if defined(__GNUC__) || defined(__clang__)
        // Growth scatters a line's nodes over the array, so the neighbours of a link are far
        // from it in memory: ask for those of the links a little ahead.
        // (Written out here: GCC dropped a helper function whose only effect was a prefetch.)
        if (i + 2 * kLookAhead < n) {
            const NodeRecord& ahead = nodes[i + 2 * kLookAhead];
            if (const NodeRecord* next = nodeAt(nodes, ahead.nextNode)) __builtin_prefetch(next);
            if (const NodeRecord* prev = nodeAt(nodes, ahead.prevNode)) __builtin_prefetch(prev);
        }
        if (i + kLookAhead < n) {
            // The node after the next one, asked for once the next node has had time to arrive.
            const NodeRecord* next = nodeAt(nodes, nodes[i + kLookAhead].nextNode);
            if (const NodeRecord* second = next != nullptr ? nodeAt(nodes, next->nextNode) : nullptr) {
                __builtin_prefetch(second);
            }
        }
#endif
        paths[i] = linkPath(params, nodes, i, baseRadius, s, smooth);
        return raster::pathBox(paths[i], width, height, box);
    };
    tiles::binByTile(parallel, scratch.pathTiles, n, grid, gatherAndMeasure,
                     [&](size_t i, const raster::PixelBox& clip) {
                         return raster::ClippedPath{paths[i], clip};
                     });
    float* image = effectRGBA.data();
    tiles::forEachTile(
        parallel, grid,
        [&](const raster::PixelBox& run) {
            if (clearFirst) tiles::clearBox(image, width, run);
        },
        [&](size_t tile, const raster::PixelBox& box) {
            raster::drawClippedPaths(image, width, scratch.pathTiles.tileEntries(tile), {box.x0, box.x1});
        });
}

}  // namespace curlweave
