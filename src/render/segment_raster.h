#pragma once
// The one line rasteriser: capsule coverage of a segment, written into a float RGBA image
// either by keeping the strongest coverage (replace) or by inking over what is there
// (accumulate, used by the trail).

#include <span>

namespace curlweave {

class ParallelRunner;
template <typename Entry>
struct TileBins;  // the batches' work arrays (render/tile_bins.h)
namespace raster {
struct ClippedSegment;
struct ClippedPath;
}  // namespace raster

// Touches only the segment's bounding box padded by radius + 1.5. Does nothing when the image
// is smaller than width × height × 4 or any coordinate is not finite.
void drawAntiAliasedSegmentToRGBA(std::span<float> image, int width, int height, float x0, float y0, float x1,
                                  float y1, float radius, float r, float g, float b, float alpha, bool accumulate);

// One segment of a batch: end points, radius, colour and opacity, as the arguments above.
struct SegmentStroke {
    float x0, y0, x1, y1;
    float radius;
    float r, g, b;
    float alpha;
};

// Draws every segment of `segments`, all in one mode, with exactly the result of drawing them
// one after the other with drawAntiAliasedSegmentToRGBA; the image is visited tile by tile, so
// segments in scattered order do not wait on memory at every step, and the tiles are spread over
// the threads `parallel` lends. The bins are the caller's work arrays; the overload without them
// makes its own for the call and runs on the calling thread.
void drawAntiAliasedSegmentsToRGBA(std::span<float> image, int width, int height,
                                   std::span<const SegmentStroke> segments, bool accumulate,
                                   TileBins<raster::ClippedSegment>& bins, ParallelRunner& parallel);
void drawAntiAliasedSegmentsToRGBA(std::span<float> image, int width, int height,
                                   std::span<const SegmentStroke> segments, bool accumulate);

// One link of a stroke: up to four pieces drawn end to end, from point 0 to point `pieces`,
// with one radius and colour, at full opacity in replace mode.
struct StrokePath {
    float x[5];
    float y[5];
    int pieces;  // 1..4; 0 draws nothing
    float radius;
    float r, g, b;
};

// Draws every path with exactly the result of drawing its pieces in order, path after path, with
// drawAntiAliasedSegmentToRGBA (opacity 1, replace mode). One colour per path lets a pixel take
// the strongest of its pieces in a single visit. Bins and threads as above; a path of no pieces
// draws nothing.
void drawStrokePathsToRGBA(std::span<float> image, int width, int height, std::span<const StrokePath> paths,
                           TileBins<raster::ClippedPath>& bins, ParallelRunner& parallel);
void drawStrokePathsToRGBA(std::span<float> image, int width, int height, std::span<const StrokePath> paths);

}  // namespace curlweave
