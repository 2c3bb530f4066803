#pragma once
// Batches of items binned by the 64-pixel tiles of the image they touch, and drawn tile by tile:
// a tile's items are read in one sequential sweep while its pixels stay in cache, and as tiles
// share no pixel they are jobs for the lent threads. Every pixel sees the items that cover it in
// their given order whichever order the tiles are taken in, so the image is the same as drawing
// item by item, on any number of threads.

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "base/parallel_for.h"
#include "render/job_slots.h"
#include "render/segment_kernel.h"

namespace curlweave {

struct TileGrid {
    static constexpr int kSize = 64;  // small enough that a tile stays in cache while it is drawn
    // Tiles per job: a run along one tile row, big enough to be worth a dispatch.
    static constexpr int kTilesPerJob = 4;

    int width = 0;
    int height = 0;
    int tilesX = 0;
    int tilesY = 0;

    TileGrid(int w, int h)
        : width(std::max(w, 0)),
          height(std::max(h, 0)),
          tilesX((width + kSize - 1) / kSize),
          tilesY((height + kSize - 1) / kSize) {}

    size_t tileCount() const { return static_cast<size_t>(tilesX) * static_cast<size_t>(tilesY); }
    size_t tileIndex(int tx, int ty) const {
        return static_cast<size_t>(ty) * static_cast<size_t>(tilesX) + static_cast<size_t>(tx);
    }
    // The pixels of tile (tx, ty), inside the image.
    raster::PixelBox tile(int tx, int ty) const {
        return {tx * kSize, ty * kSize, std::min(width, (tx + 1) * kSize) - 1, std::min(height, (ty + 1) * kSize) - 1};
    }
    int jobsPerRow() const { return (tilesX + kTilesPerJob - 1) / kTilesPerJob; }
    int jobCount() const { return jobsPerRow() * tilesY; }
};

// A batch's items as flat arrays of copies with per-tile offsets: each copy (Entry, built from
// the item and a clip) carries the part of the item's box inside its tile. Kept from call to
// call by the caller: resized, never shrunk, rewritten by every binning.
template <typename Entry>
struct TileBins {
    std::vector<raster::PixelBox> boxes;  // per item; empty (x0 > x1) when not drawn
    std::vector<size_t> jobTiles;         // per binning job and tile: its count, then its next entry
    std::vector<size_t> tileStart;        // tiles + 1 offsets into the entries
    std::vector<Entry> entries;

    std::span<const Entry> tileEntries(size_t tile) const {
        return {entries.data() + tileStart[tile], tileStart[tile + 1] - tileStart[tile]};
    }
};

namespace tiles {

// Items per binning job: thousands, so that a job outweighs its dispatch.
constexpr size_t kBinGrain = 2048;

// Bins items 0 .. count − 1: box(i, PixelBox&) gives item i's pixels inside the image (false when
// it draws none; it runs once per item, first, and may make the item), entry(i, clip) the copy
// to keep for one tile. Jobs of kBinGrain items each count their items per tile, the counts
// become offsets tile by tile in job order, and each job places its items: within a tile the
// items keep their order on any number of threads.
template <typename Entry, typename BoxOf, typename EntryOf>
void binByTile(ParallelRunner& parallel, TileBins<Entry>& bins, size_t count, const TileGrid& grid, BoxOf box,
               EntryOf entry) {
    const size_t tileCount = grid.tileCount();
    const int jobs = jobCountFor(count, kBinGrain);
    constexpr int kSize = TileGrid::kSize;
    bins.boxes.resize(count);
    bins.jobTiles.assign(static_cast<size_t>(jobs) * tileCount, 0);
    parallel.forEach(jobs, [&](int job, int) {
        const JobRange items = jobRange(count, kBinGrain, job);
        size_t* counts = bins.jobTiles.data() + static_cast<size_t>(job) * tileCount;
        for (size_t i = items.begin; i < items.end; ++i) {
            raster::PixelBox& b = bins.boxes[i];
            if (!box(i, b)) {
                b = raster::PixelBox{0, 0, -1, -1};
                continue;
            }
            for (int ty = b.y0 / kSize; ty <= b.y1 / kSize; ++ty)
                for (int tx = b.x0 / kSize; tx <= b.x1 / kSize; ++tx) ++counts[grid.tileIndex(tx, ty)];
        }
    });
    bins.entries.resize(render::countsToSlots(bins.jobTiles, jobs, tileCount, bins.tileStart));
    parallel.forEach(jobs, [&](int job, int) {
        const JobRange items = jobRange(count, kBinGrain, job);
        size_t* fill = bins.jobTiles.data() + static_cast<size_t>(job) * tileCount;
        for (size_t i = items.begin; i < items.end; ++i) {
            const raster::PixelBox& b = bins.boxes[i];
            if (b.x0 > b.x1) continue;
            for (int ty = b.y0 / kSize; ty <= b.y1 / kSize; ++ty) {
                for (int tx = b.x0 / kSize; tx <= b.x1 / kSize; ++tx) {
                    const raster::PixelBox clip{std::max(b.x0, tx * kSize), std::max(b.y0, ty * kSize),
                                                std::min(b.x1, (tx + 1) * kSize - 1),
                                                std::min(b.y1, (ty + 1) * kSize - 1)};
                    bins.entries[fill[grid.tileIndex(tx, ty)]++] = entry(i, clip);
                }
            }
        }
    });
}

// body(tile index, tile pixels) for every tile of the grid, in jobs of a run of tiles each;
// prepare(run pixels) first for the whole run, where a pass over all its pixels (clearing,
// fading) sweeps rows several tiles long, which memory serves faster than a tile's.
template <typename Prepare, typename Body>
void forEachTile(ParallelRunner& parallel, const TileGrid& grid, Prepare&& prepare, Body&& body) {
    const int perRow = grid.jobsPerRow();
    parallel.forEach(grid.jobCount(), [&](int job, int) {
        const int ty = job / perRow;
        const int first = (job % perRow) * TileGrid::kTilesPerJob;
        const int end = std::min(grid.tilesX, first + TileGrid::kTilesPerJob);
        const raster::PixelBox firstTile = grid.tile(first, ty);
        prepare(raster::PixelBox{firstTile.x0, firstTile.y0, grid.tile(end - 1, ty).x1, firstTile.y1});
        for (int tx = first; tx < end; ++tx) body(grid.tileIndex(tx, ty), grid.tile(tx, ty));
    });
}
template <typename Body>
void forEachTile(ParallelRunner& parallel, const TileGrid& grid, Body&& body) {
    forEachTile(
        parallel, grid, [](const raster::PixelBox&) {}, body);
}

// Every float of the box's pixels set to zero (an image of `width` pixels a row, 4 floats each).
inline void clearBox(float* image, int width, const raster::PixelBox& box) {
    const size_t rowFloats = static_cast<size_t>(width) * 4;
    const size_t floats = static_cast<size_t>(box.x1 - box.x0 + 1) * 4;
    for (int y = box.y0; y <= box.y1; ++y) {
        std::fill_n(image + static_cast<size_t>(y) * rowFloats + static_cast<size_t>(box.x0) * 4, floats, 0.0f);
    }
}

// The rasteriser's batches binned over `grid` (segments by segmentBox, paths by pathBox).
void binSegments(ParallelRunner& parallel, TileBins<raster::ClippedSegment>& bins,
                 std::span<const SegmentStroke> segments, const TileGrid& grid);
void binPaths(ParallelRunner& parallel, TileBins<raster::ClippedPath>& bins, std::span<const StrokePath> paths,
              const TileGrid& grid);

}  // namespace tiles
}  // namespace curlweave
