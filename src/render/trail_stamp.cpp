#include "render/trail_stamp.h"

#include <algorithm>
#include <cstddef>

#include "base/parallel_for.h"
#include "render/render_scratch.h"
#include "render/segment_kernel.h"
#include "render/tile_bins.h"

namespace curlweave {

namespace {

constexpr float kDecayPerStamp = 0.975f;

void fadeTile(float* image, int width, const raster::PixelBox& tile) {
    const size_t rowFloats = static_cast<size_t>(width) * 4;
    for (int y = tile.y0; y <= tile.y1; ++y) {
        float* p = image + static_cast<size_t>(y) * rowFloats;
        for (int x = tile.x0; x <= tile.x1; ++x) p[static_cast<size_t>(x) * 4 + 3] *= kDecayPerStamp;
    }
}

}  // namespace

void stampSubStepIntoTrail(const EngineParams& params, const std::vector<NodeRecord>& nodes, int width, int height,
                           float stampWeight, int& trailWidth, int& trailHeight, std::vector<float>& trail,
                           RenderScratch& scratch, ParallelRunner& parallel) {
    const int w = std::max(width, 0);
    const int h = std::max(height, 0);
    const size_t expected = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    // A trail of the frame's size fades before the new ink lands (tile by tile, below); any
    // other starts over, clear.
    const bool fade = trailWidth == w && trailHeight == h && trail.size() == expected;
    if (!fade) {
        trailWidth = w;
        trailHeight = h;
        trail.assign(expected, 0.0f);
    }
    if (expected == 0 || (nodes.empty() && !fade)) return;

    const float radius = std::max(0.48f * params.lineWidth, 0.65f);
    const size_t n = nodes.size();
    // Gathered and drawn as one batch: the same ink, visited tile by tile. One slot per node,
    // made by the binning job that bins it; a node without a link leaves its slot unused.
    std::vector<SegmentStroke>& links = scratch.segments;
    links.resize(n);
    const TileGrid grid(w, h);
    const auto gatherAndMeasure = [&](size_t i, raster::PixelBox& box) {
        const NodeRecord& node = nodes[i];
        if (!isActive(node) || node.nextNode < 0 || static_cast<size_t>(node.nextNode) >= n) return false;
        const NodeRecord& next = nodes[static_cast<size_t>(node.nextNode)];
        if (!isActive(next)) return false;
        float r = node.r;
        float g = node.g;
        float b = node.b;
        if (params.colorMode == ColorMode::TwoTone) {
            const float t = std::clamp(node.age, 0.0f, 1.0f);
            r = params.primaryColor[0] * (1.0f - t) + params.secondaryColor[0] * t;
            g = params.primaryColor[1] * (1.0f - t) + params.secondaryColor[1] * t;
            b = params.primaryColor[2] * (1.0f - t) + params.secondaryColor[2] * t;
        }
        links[i] = {node.x, node.y, next.x, next.y, radius, r, g, b, stampWeight};
        return raster::segmentBox(links[i], w, h, box);
    };
    tiles::binByTile(parallel, scratch.segmentTiles, n, grid, gatherAndMeasure,
                     [&](size_t i, const raster::PixelBox& clip) {
                         return raster::ClippedSegment{links[i], clip};
                     });
    float* image = trail.data();
    tiles::forEachTile(parallel, grid, [&](size_t tile, const raster::PixelBox& box) {
        if (fade) fadeTile(image, w, box);
        raster::drawClippedSegments(image, w, scratch.segmentTiles.tileEntries(tile), true);
    });
}

void stampSubStepIntoTrail(const EngineParams& params, const std::vector<NodeRecord>& nodes, int width, int height,
                           float stampWeight, int& trailWidth, int& trailHeight, std::vector<float>& trail) {
    RenderScratch scratch;
    ParallelRunner inlineRunner;
    stampSubStepIntoTrail(params, nodes, width, height, stampWeight, trailWidth, trailHeight, trail, scratch,
                          inlineRunner);
}

}  // namespace curlweave
