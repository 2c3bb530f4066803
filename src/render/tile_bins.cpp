/*
 * Adapts batches of segments or paths that already exist to the shared two-pass binning: one
 * callback measures an item against the image, the other builds the copy kept for a tile.
 */
#include "render/tile_bins.h"

namespace curlweave::tiles {

void binSegments(ParallelRunner& parallel, TileBins<raster::ClippedSegment>& bins,
                 std::span<const SegmentStroke> segments, const TileGrid& grid) {
    // Measuring against the grid's own size keeps tile indices derived from a box inside the count
    // arrays.
    binByTile(
        parallel, bins, segments.size(), grid,
        [&](size_t i, raster::PixelBox& box) { return raster::segmentBox(segments[i], grid.width, grid.height, box); },
        [&](size_t i, const raster::PixelBox& clip) {
            return raster::ClippedSegment{segments[i], clip};
        });
}

void binPaths(ParallelRunner& parallel, TileBins<raster::ClippedPath>& bins, std::span<const StrokePath> paths,
              const TileGrid& grid) {
    binByTile(
        parallel, bins, paths.size(), grid,
        [&](size_t i, raster::PixelBox& box) { return raster::pathBox(paths[i], grid.width, grid.height, box); },
        [&](size_t i, const raster::PixelBox& clip) {
            return raster::ClippedPath{paths[i], clip};
        });
}

}  // namespace curlweave::tiles
