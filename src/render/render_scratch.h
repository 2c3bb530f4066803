#pragma once
// Work memory of the render stages, owned by the engine and handed to each stage, so that a
// steady-state frame allocates nothing and the memory lives and dies with its engine instead of
// staying with whichever thread last rendered. Arrays are resized, never shrunk: their contents
// are rewritten by every call, so a record may go from frame to frame and from size to size.

#include <cstddef>
#include <vector>

#include "render/segment_kernel.h"
#include "render/segment_raster.h"

namespace curlweave {

// The rasteriser's items binned by tile, as flat arrays of copies with per-tile offsets: each
// copy carries the part of the item's box inside its tile, and a tile's items are read in one
// sequential sweep.
struct TileBins {
    std::vector<raster::PixelBox> boxes;  // per item; empty (x0 > x1) when not drawn
    std::vector<size_t> tileStart;        // tiles + 1 offsets into the entries
    std::vector<size_t> tileFill;         // next free entry of each tile while placing
    std::vector<raster::ClippedSegment> segments;
    std::vector<raster::ClippedPath> paths;
};

// Crossings of every row of the loop fill, as one flat array with per-row offsets (counted
// first, then placed), so a frame costs the crossings plus the rows.
struct CrossingTable {
    std::vector<size_t> rowStart;  // height + 1 offsets into xs
    std::vector<size_t> rowFill;   // next free slot of each row while placing
    std::vector<float> xs;
};

// Compositing: the composited row before packing, and a transparent row that stands in for an
// input image too small for the frame.
struct CompositeRows {
    std::vector<float> argb;
    std::vector<float> transparent;
};

struct RenderScratch {
    TileBins tiles;
    std::vector<StrokePath> strokePaths;  // the stroke's links, gathered to be drawn tile by tile
    std::vector<SegmentStroke> segments;  // the debug view's links and dots, the trail's links
    CrossingTable crossings;
    CompositeRows compositeRows;
};

}  // namespace curlweave
