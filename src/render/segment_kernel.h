#pragma once
// The inner loops of the rasteriser: segments drawn, each inside a clip rectangle of its pixel
// box, in order. Internal to the rasteriser (segment_raster.cpp; render_scratch.h holds its
// tile bins); the tests compare the vector and scalar variants with each other and with a
// pixel-by-pixel reference.

#include <span>

#include "render/segment_raster.h"

namespace curlweave::raster {

// Inclusive pixel rectangle.
struct PixelBox {
    int x0, y0, x1, y1;
};

// Most four-pixel groups a clip can give the vector loops: its rows times its groups per row.
inline int maxGroups(const PixelBox& clip) { return (clip.y1 - clip.y0 + 1) * ((clip.x1 - clip.x0 + 1 + 3) / 4 + 1); }

// Columns the vector loops may touch beside the pixels they draw (rewriting them with their own
// values): they hold every clip of a batch. The image's when one thread draws it; a tile's when
// tiles of one image are drawn at once on several threads, so that no thread rewrites a pixel
// another one draws.
struct Columns {
    int first, last;
};

// A segment and the part of its pixel box to draw now.
struct ClippedSegment {
    SegmentStroke seg;
    PixelBox clip;
};

// The pixels a segment can cover, clipped to the image: inside its bounding box padded by
// radius + 1.5 (tighter where float rounding allows). False when there are none, or when an end
// point or the radius is not finite (the segment is not drawn at all).
bool segmentBox(const SegmentStroke& seg, int width, int height, PixelBox& box);

// Draws the segments one after the other, each into the pixels of its clip (a part of its
// segmentBox), exactly as evaluating every pixel of the box would: coverage
// clamp(radius + 0.5 − distance, 0, 1) · alpha, written when above 1e-4, by replacing (the
// strongest coverage wins, the earlier one a tie) or by inking over. Columns as above.
void drawClippedSegments(float* image, int width, std::span<const ClippedSegment> segments, bool accumulate,
                         Columns columns);

// The same with the portable scalar loops only, which the vector loops must match bit for bit.
void drawClippedSegmentsScalar(float* image, int width, std::span<const ClippedSegment> segments, bool accumulate);

// A stroke path and the part of its box to draw now.
struct ClippedPath {
    StrokePath path;
    PixelBox clip;
};

// The pieces of a path as segments (opacity 1).
SegmentStroke pathPiece(const StrokePath& path, int k);

// The union of the boxes of a path's pieces; false when no piece can be drawn.
bool pathBox(const StrokePath& path, int width, int height, PixelBox& box);

// Draws the paths one after the other, each into the pixels of its clip, exactly as drawing
// every piece of every path in order, each inside the clip, would. Columns as above.
void drawClippedPaths(float* image, int width, std::span<const ClippedPath> paths, Columns columns);

}  // namespace curlweave::raster
