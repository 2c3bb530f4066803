#include "render/trail_stamp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/parallel_for.h"
#include "render/render_scratch.h"
#include "render/segment_kernel.h"
#include "render/tile_bins.h"

namespace curlweave {

namespace {

constexpr float kDecayPerStamp = 0.975f;
constexpr size_t kLookAhead = 8;

// The coverage of the box's pixels faded. Rows of a box are far apart in memory, so each row
// asks for the next one while it is worked.
void fadeBox(float* image, int width, const raster::PixelBox& box) {
    const size_t rowFloats = static_cast<size_t>(width) * 4;
    const size_t first = static_cast<size_t>(box.x0) * 4;
    const size_t end = static_cast<size_t>(box.x1 + 1) * 4;
    for (int y = box.y0; y <= box.y1; ++y) {
        float* row = image + static_cast<size_t>(y) * rowFloats;
#if defined(__GNUC__) || defined(__clang__)
        if (y < box.y1) {
            for (size_t i = first; i < end; i += 16) __builtin_prefetch(row + rowFloats + i, 1);
        }
#endif
        for (size_t i = first + 3; i < end; i += 4) row[i] *= kDecayPerStamp;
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
#if defined(__GNUC__) || defined(__clang__)
        // Growth scatters a line's nodes over the array: ask for the next node of a link a
        // little ahead (written out here, as GCC drops a helper whose only effect is a prefetch).
        if (i + kLookAhead < n) {
            const int32_t ahead = nodes[i + kLookAhead].nextNode;
            if (ahead >= 0 && static_cast<size_t>(ahead) < n) __builtin_prefetch(&nodes[static_cast<size_t>(ahead)]);
        }
#endif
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
    tiles::forEachTile(
        parallel, grid,
        [&](const raster::PixelBox& run) {
            if (fade) fadeBox(image, w, run);
        },
        [&](size_t tile, const raster::PixelBox& box) {
            raster::drawClippedSegments(image, w, scratch.segmentTiles.tileEntries(tile), true, {box.x0, box.x1});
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
