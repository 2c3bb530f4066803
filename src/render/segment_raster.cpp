#include "render/segment_raster.h"

#include "render/segment_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace curlweave {
namespace {

using raster::PixelBox;
using raster::segmentBox;

bool imageFits(std::span<float> image, int width, int height) {
    return width >= 1 && height >= 1 && image.size() >= static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

// Tiles of the batch: small enough that one stays in cache while its segments are drawn.
constexpr int kTileSize = 64;

// Segment indices binned by tile, as one flat array with per-tile offsets. Thread-local because
// engines on different render threads draw at the same time; reused from call to call.
struct TileBins {
    std::vector<PixelBox> boxes;
    std::vector<size_t> tileStart;
    std::vector<size_t> tileFill;
    std::vector<raster::ClippedSegment> entries;  // copies in tile order, read in one sweep
};

TileBins& tileBins() {
    thread_local TileBins bins;
    return bins;
}

}  // namespace

void drawAntiAliasedSegmentToRGBA(std::span<float> image, int width, int height, float x0, float y0, float x1,
                                  float y1, float radius, float r, float g, float b, float alpha, bool accumulate) {
    if (!imageFits(image, width, height)) return;
    raster::ClippedSegment item{{x0, y0, x1, y1, radius, r, g, b, alpha}, {}};
    if (!segmentBox(item.seg, width, height, item.clip)) return;
    raster::drawClippedSegments(image.data(), width, {&item, 1}, accumulate);
}

void drawAntiAliasedSegmentsToRGBA(std::span<float> image, int width, int height,
                                   std::span<const SegmentStroke> segments, bool accumulate) {
    if (!imageFits(image, width, height) || segments.empty()) return;
    // Every pixel sees the segments that cover it in their given order whichever tile order is
    // used, so drawing tile by tile gives the same image as drawing segment by segment.
    const int tilesX = (width + kTileSize - 1) / kTileSize;
    const int tilesY = (height + kTileSize - 1) / kTileSize;
    const size_t tileCount = static_cast<size_t>(tilesX) * static_cast<size_t>(tilesY);
    const auto tileIndex = [tilesX](int tx, int ty) {
        return static_cast<size_t>(ty) * static_cast<size_t>(tilesX) + static_cast<size_t>(tx);
    };
    TileBins& bins = tileBins();
    bins.boxes.resize(segments.size());
    bins.tileStart.assign(tileCount + 1, 0);
    for (size_t i = 0; i < segments.size(); ++i) {
        PixelBox& box = bins.boxes[i];
        if (!segmentBox(segments[i], width, height, box)) {
            box = PixelBox{0, 0, -1, -1};
            continue;
        }
        for (int ty = box.y0 / kTileSize; ty <= box.y1 / kTileSize; ++ty)
            for (int tx = box.x0 / kTileSize; tx <= box.x1 / kTileSize; ++tx) ++bins.tileStart[tileIndex(tx, ty) + 1];
    }
    for (size_t t = 0; t < tileCount; ++t) bins.tileStart[t + 1] += bins.tileStart[t];
    bins.entries.resize(bins.tileStart[tileCount]);
    bins.tileFill.assign(bins.tileStart.begin(), bins.tileStart.end() - 1);
    for (size_t i = 0; i < segments.size(); ++i) {
        const PixelBox& box = bins.boxes[i];
        if (box.x0 > box.x1) continue;
        for (int ty = box.y0 / kTileSize; ty <= box.y1 / kTileSize; ++ty) {
            for (int tx = box.x0 / kTileSize; tx <= box.x1 / kTileSize; ++tx) {
                const PixelBox clip{std::max(box.x0, tx * kTileSize), std::max(box.y0, ty * kTileSize),
                                    std::min(box.x1, (tx + 1) * kTileSize - 1), std::min(box.y1, (ty + 1) * kTileSize - 1)};
                bins.entries[bins.tileFill[tileIndex(tx, ty)]++] = {segments[i], clip};
            }
        }
    }
    raster::drawClippedSegments(image.data(), width, bins.entries, accumulate);
}

}  // namespace curlweave
