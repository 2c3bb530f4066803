#pragma once
// Work memory of the render stages, owned by the engine and handed to each stage, so that a
// steady-state frame allocates nothing and the memory lives and dies with its engine instead of
// staying with whichever thread last rendered. Arrays are resized, never shrunk: their contents
// are rewritten by every call, so a record may go from frame to frame and from size to size.

#include <cstddef>
#include <vector>

#include "render/segment_kernel.h"
#include "render/segment_raster.h"
#include "render/tile_bins.h"

namespace curlweave {

// A repulsion ring of the debug view (its centre) and the part of its box to draw now.
struct ClippedRing {
    float x, y;
    raster::PixelBox clip;
};

// Crossings of every row of the loop fill, as one flat array with per-row offsets (counted
// first, then placed), so a frame costs the crossings plus the rows.
struct CrossingTable {
    std::vector<size_t> rowStart;  // height + 1 offsets into xs
    std::vector<size_t> jobRows;   // per job of links and row: its count, then its next slot
    std::vector<float> xs;
};

// Compositing: the composited row before packing, one per thread, and a transparent row that
// stands in for an input image too small for the frame.
struct CompositeRows {
    std::vector<float> argb;
    std::vector<float> transparent;
};

struct RenderScratch {
    TileBins<raster::ClippedPath> pathTiles;
    TileBins<raster::ClippedSegment> segmentTiles;
    TileBins<ClippedRing> ringTiles;
    std::vector<StrokePath> strokePaths;  // the stroke's links by node, gathered to be drawn tile by tile
    std::vector<SegmentStroke> segments;  // the debug view's links and dots, the trail's links, by node
    CrossingTable crossings;
    CompositeRows compositeRows;
};

}  // namespace curlweave
