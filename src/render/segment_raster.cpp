/*
 * Draws strokes into a float RGBA image, one directly or many by tile. A single segment is clipped
 * to its pixel box and goes straight to the kernel. A batch is first binned over a tile grid, then
 * each tile draws its own entries, so binning has to finish before drawing starts. The bins carry
 * the entries between the two phases, so overlapping calls need separate ones.
 */
#include "render/segment_raster.h"

#include <cstddef>

#include "base/parallel_for.h"
#include "render/segment_kernel.h"
#include "render/tile_bins.h"

namespace curlweave {
namespace {

using raster::ClippedPath;
using raster::ClippedSegment;

// The sign tests come first because a negative size cast to size_t would turn huge. A 2 × 3 image
// needs 2 · 3 · 4 = 24 floats; a larger buffer passes too.
bool imageFits(std::span<float> image, int width, int height) {
    return width >= 1 && height >= 1 && image.size() >= static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

}  // namespace

void drawAntiAliasedSegmentToRGBA(std::span<float> image, int width, int height, float x0, float y0, float x1,
                                  float y1, float radius, float r, float g, float b, float alpha, bool accumulate) {
    if (!imageFits(image, width, height)) return;
    ClippedSegment item{{x0, y0, x1, y1, radius, r, g, b, alpha}, {}};
    // Fills item.clip; going on after false would draw with the zeroed clip, which, being
    // inclusive, still names pixel (0, 0).
    if (!raster::segmentBox(item.seg, width, height, item.clip)) return;
    raster::drawClippedSegments(image.data(), width, {&item, 1}, accumulate, {0, width - 1});
}

void drawAntiAliasedSegmentsToRGBA(std::span<float> image, int width, int height,
                                   std::span<const SegmentStroke> segments, bool accumulate,
                                   TileBins<ClippedSegment>& bins, ParallelRunner& parallel) {
    if (!imageFits(image, width, height) || segments.empty()) return;
    const TileGrid grid(width, height);
    tiles::binSegments(parallel, bins, segments, grid);
    tiles::forEachTile(parallel, grid, [&](size_t tile, const raster::PixelBox& box) {
        // The vector loops rewrite neighbouring pixels with their own values, so they are held to
        // this tile's columns; with the full width, threads could overwrite each other's pixels.
        raster::drawClippedSegments(image.data(), width, bins.tileEntries(tile), accumulate, {box.x0, box.x1});
    });
}

void drawAntiAliasedSegmentsToRGBA(std::span<float> image, int width, int height,
                                   std::span<const SegmentStroke> segments, bool accumulate) {
    TileBins<ClippedSegment> bins;
    ParallelRunner inlineRunner;
    drawAntiAliasedSegmentsToRGBA(image, width, height, segments, accumulate, bins, inlineRunner);
}

void drawStrokePathsToRGBA(std::span<float> image, int width, int height, std::span<const StrokePath> paths,
                           TileBins<ClippedPath>& bins, ParallelRunner& parallel) {
    if (!imageFits(image, width, height) || paths.empty()) return;
    const TileGrid grid(width, height);
    tiles::binPaths(parallel, bins, paths, grid);
    // Capturing by reference is sound only because the tiles are done before this call returns.
    tiles::forEachTile(parallel, grid, [&](size_t tile, const raster::PixelBox& box) {
        raster::drawClippedPaths(image.data(), width, bins.tileEntries(tile), {box.x0, box.x1});
    });
}

void drawStrokePathsToRGBA(std::span<float> image, int width, int height, std::span<const StrokePath> paths) {
    TileBins<ClippedPath> bins;
    ParallelRunner inlineRunner;
    drawStrokePathsToRGBA(image, width, height, paths, bins, inlineRunner);
}

}  // namespace curlweave
