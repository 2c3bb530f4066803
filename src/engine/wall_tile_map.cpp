#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/simd.h"
#include "engine/simulation_scratch.h"

namespace curlweave {

namespace {

// One tile's part of a pixel row, pixels [x0, x1) with x1 − x0 ≤ 16 and x0 a multiple of 16:
// folds the signed distances into m and writes the two bytes of outside bits. NaN distances
// never mark a wall (they never compare below), so they are skipped, in both forms alike.
float readTileRow(const float* row, int x0, int x1, float m, uint8_t* bits) {
    using simd::Float4;
    uint32_t mask = 0;
    int x = x0;
    Float4 lanesMin(m);
    for (; x + 4 <= x1; x += 4) {
        const float* p = row + static_cast<size_t>(x) * 4;
        const Float4 d(p[0], p[4], p[8], p[12]);  // channel 0 of four pixels
        lanesMin = simd::min(d, lanesMin);       // d < m ? d : m, lane by lane
        mask |= static_cast<uint32_t>(simd::bits(d < -0.5f)) << (x - x0);
    }
    float lanes[4];
    simd::store(lanes, lanesMin);
    for (float v : lanes) m = v < m ? v : m;
    for (; x < x1; ++x) {
        const float d = row[static_cast<size_t>(x) * 4];
        m = d < m ? d : m;
        mask |= static_cast<uint32_t>(d < -0.5f) << (x - x0);
    }
    bits[0] = static_cast<uint8_t>(mask & 0xffu);
    bits[1] = static_cast<uint8_t>(mask >> 8);
    return m;
}

}  // namespace

void WallTileMap::begin(int width, int height, uint64_t generation) {
    tilesX_ = (std::max(width, 1) + kTile - 1) / kTile;
    tilesY_ = (std::max(height, 1) + kTile - 1) / kTile;
    const size_t tiles = static_cast<size_t>(tilesX_) * static_cast<size_t>(tilesY_);
    needed_.assign(tiles, 0);
    if (generation == 0 || generation != generation_ || width != keptWidth_ || height != keptHeight_) {
        ready_.assign(tiles, 0);
        generation_ = generation;
        keptWidth_ = width;
        keptHeight_ = height;
    }
    minimum_.resize(tiles);
    stride_ = tilesX_ * kTile;
    outside_.resize(static_cast<size_t>(stride_) * static_cast<size_t>(tilesY_ * kTile) / 8);
}

void WallTileMap::require(int x0, int x1, int y0, int y1) {
    for (int ty = y0 / kTile; ty <= y1 / kTile; ++ty) {
        uint8_t* row = needed_.data() + static_cast<size_t>(ty) * static_cast<size_t>(tilesX_);
        std::fill(row + x0 / kTile, row + x1 / kTile + 1, uint8_t{1});
    }
}

void WallTileMap::read(std::span<const float> field, int width, int height, ParallelRunner& parallel) {
    if (field.data() != keptData_ || field.size() != keptSize_) {
        std::fill(ready_.begin(), ready_.end(), uint8_t{0});
        keptData_ = field.data();
        keptSize_ = field.size();
    }
    bool pending = false;
    for (size_t t = 0; t < needed_.size() && !pending; ++t) pending = needed_[t] != 0 && ready_[t] == 0;
    if (!pending) return;  // every tile asked for is kept
    // Each job writes only its own tile row's minima, marks and pixel rows of bits.
    parallel.forEach(tilesY_, [&](int ty, int /*thread*/) { readBand(field, width, height, ty); });
}

void WallTileMap::read(std::span<const float> field, int width, int height) {
    ParallelRunner inline_;
    read(field, width, height, inline_);
}

void WallTileMap::readBand(std::span<const float> field, int width, int height, int ty) {
    const size_t rowTiles = static_cast<size_t>(ty) * static_cast<size_t>(tilesX_);
    uint8_t* wanted = needed_.data() + rowTiles;
    uint8_t* ready = ready_.data() + rowTiles;
    float* mins = minimum_.data() + rowTiles;
    const int yEnd = std::min((ty + 1) * kTile, height);
    // Runs of needed tiles not read yet, each read pixel row by pixel row in memory order.
    for (int lo = 0; lo < tilesX_;) {
        if (!wanted[lo] || ready[lo]) {
            ++lo;
            continue;
        }
        int hi = lo;
        while (hi + 1 < tilesX_ && wanted[hi + 1] && !ready[hi + 1]) ++hi;
        std::fill(mins + lo, mins + hi + 1, 1e30f);
        std::fill(ready + lo, ready + hi + 1, uint8_t{1});
        const int xEnd = std::min((hi + 1) * kTile, width);
        for (int y = ty * kTile; y < yEnd; ++y) {
            const float* row = field.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
            uint8_t* bits = outside_.data() + static_cast<size_t>(y) * static_cast<size_t>(stride_) / 8;
            for (int tileStart = lo * kTile; tileStart < xEnd; tileStart += kTile) {
                const int stop = std::min(tileStart + kTile, xEnd);
                mins[tileStart / kTile] =
                    readTileRow(row, tileStart, stop, mins[tileStart / kTile], bits + tileStart / 8);
            }
        }
        lo = hi + 1;
    }
}

float WallTileMap::minOver(int x0, int x1, int y0, int y1) const {
    float result = 1e30f;
    for (int ty = y0 / kTile; ty <= y1 / kTile; ++ty) {
        const float* mins = minimum_.data() + static_cast<size_t>(ty) * static_cast<size_t>(tilesX_);
        for (int tx = x0 / kTile; tx <= x1 / kTile; ++tx) result = std::min(result, mins[tx]);
    }
    return result;
}

}  // namespace curlweave
