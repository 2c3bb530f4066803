#include "render/segment_raster.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "render/render_scratch.h"
#include "render/segment_kernel.h"

namespace curlweave {
namespace {

using raster::ClippedPath;
using raster::ClippedSegment;
using raster::PixelBox;

bool imageFits(std::span<float> image, int width, int height) {
    return width >= 1 && height >= 1 && image.size() >= static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

// Tiles of a batch: small enough that one stays in cache while its items are drawn.
constexpr int kTileSize = 64;

// Every pixel sees the items that cover it in their given order whichever order the tiles are
// taken in, so drawing tile by tile gives the same image as drawing item by item; and items in
// scattered order no longer wait on memory at every step.
template <typename Clipped, typename Item, typename BoxOf>
const std::vector<Clipped>& binByTile(TileBins& bins, std::vector<Clipped>& entries, std::span<const Item> items,
                                      int width, int height, BoxOf boxOf) {
    const int tilesX = (width + kTileSize - 1) / kTileSize;
    const int tilesY = (height + kTileSize - 1) / kTileSize;
    const size_t tileCount = static_cast<size_t>(tilesX) * static_cast<size_t>(tilesY);
    const auto tileIndex = [tilesX](int tx, int ty) {
        return static_cast<size_t>(ty) * static_cast<size_t>(tilesX) + static_cast<size_t>(tx);
    };
    bins.boxes.resize(items.size());
    bins.tileStart.assign(tileCount + 1, 0);
    for (size_t i = 0; i < items.size(); ++i) {
        PixelBox& box = bins.boxes[i];
        if (!boxOf(items[i], box)) {
            box = PixelBox{0, 0, -1, -1};
            continue;
        }
        for (int ty = box.y0 / kTileSize; ty <= box.y1 / kTileSize; ++ty)
            for (int tx = box.x0 / kTileSize; tx <= box.x1 / kTileSize; ++tx) ++bins.tileStart[tileIndex(tx, ty) + 1];
    }
    for (size_t t = 0; t < tileCount; ++t) bins.tileStart[t + 1] += bins.tileStart[t];
    entries.resize(bins.tileStart[tileCount]);
    bins.tileFill.assign(bins.tileStart.begin(), bins.tileStart.end() - 1);
    for (size_t i = 0; i < items.size(); ++i) {
        const PixelBox& box = bins.boxes[i];
        if (box.x0 > box.x1) continue;
        for (int ty = box.y0 / kTileSize; ty <= box.y1 / kTileSize; ++ty) {
            for (int tx = box.x0 / kTileSize; tx <= box.x1 / kTileSize; ++tx) {
                const PixelBox clip{std::max(box.x0, tx * kTileSize), std::max(box.y0, ty * kTileSize),
                                    std::min(box.x1, (tx + 1) * kTileSize - 1),
                                    std::min(box.y1, (ty + 1) * kTileSize - 1)};
                entries[bins.tileFill[tileIndex(tx, ty)]++] = {items[i], clip};
            }
        }
    }
    return entries;
}

}  // namespace

void drawAntiAliasedSegmentToRGBA(std::span<float> image, int width, int height, float x0, float y0, float x1,
                                  float y1, float radius, float r, float g, float b, float alpha, bool accumulate) {
    if (!imageFits(image, width, height)) return;
    ClippedSegment item{{x0, y0, x1, y1, radius, r, g, b, alpha}, {}};
    if (!raster::segmentBox(item.seg, width, height, item.clip)) return;
    raster::drawClippedSegments(image.data(), width, {&item, 1}, accumulate);
}

void drawAntiAliasedSegmentsToRGBA(std::span<float> image, int width, int height,
                                   std::span<const SegmentStroke> segments, bool accumulate, TileBins& bins) {
    if (!imageFits(image, width, height) || segments.empty()) return;
    const std::vector<ClippedSegment>& binned = binByTile(
        bins, bins.segments, segments, width, height,
        [&](const SegmentStroke& seg, PixelBox& box) { return raster::segmentBox(seg, width, height, box); });
    raster::drawClippedSegments(image.data(), width, binned, accumulate);
}

void drawAntiAliasedSegmentsToRGBA(std::span<float> image, int width, int height,
                                   std::span<const SegmentStroke> segments, bool accumulate) {
    TileBins bins;
    drawAntiAliasedSegmentsToRGBA(image, width, height, segments, accumulate, bins);
}

void drawStrokePathsToRGBA(std::span<float> image, int width, int height, std::span<const StrokePath> paths,
                           TileBins& bins) {
    if (!imageFits(image, width, height) || paths.empty()) return;
    const std::vector<ClippedPath>& binned = binByTile(
        bins, bins.paths, paths, width, height,
        [&](const StrokePath& path, PixelBox& box) { return raster::pathBox(path, width, height, box); });
    raster::drawClippedPaths(image.data(), width, binned);
}

void drawStrokePathsToRGBA(std::span<float> image, int width, int height, std::span<const StrokePath> paths) {
    TileBins bins;
    drawStrokePathsToRGBA(image, width, height, paths, bins);
}

}  // namespace curlweave
