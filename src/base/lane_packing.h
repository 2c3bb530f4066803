#pragma once
// The set lanes of a four-lane comparison mask (simd::bits) packed to the front, for loops that
// keep the entries of a vector that pass a test without a branch per entry:
//     simd::store(out + count, simd::Int4(first) + simd::load(kLanePacking.lanes[mask]));
//     count += kLanePacking.count[mask];
// stores the positions of the kept entries (and junk behind them, overwritten by the next store).

#include <cstdint>

namespace curlweave {

// One table (one base address to hold in a register): for each mask, its set lanes packed to the
// front and how many there are.
struct LanePacking {
    int32_t lanes[16][4];
    uint8_t count[16];
};

alignas(16) inline constexpr LanePacking kLanePacking = {
    {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}, {1, 2, 0, 0}, {0, 1, 2, 0},
     {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0}, {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}},
    {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4}};

}  // namespace curlweave
