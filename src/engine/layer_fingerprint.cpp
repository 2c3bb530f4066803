/*
 * Hashes a layer's placement and then, row by row, just the bytes that overlap the frame, so row
 * padding does not affect the result. Both go through one Lanes object whose state carries over
 * between calls, so their order counts. At the end the lanes are folded into one word.
 */
#include "engine/layer_fingerprint.h"

#include <bit>
#include <cstring>

#include "engine/layer_overlap.h"

namespace curlweave {
namespace {

// Both keys are odd, so multiplying by them modulo 2^64 loses nothing.
constexpr uint64_t kWordKey = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kMixKey = 0xC2B2AE3D27D4EB4Full;

inline uint64_t mixWord(uint64_t h, uint64_t word) { return (std::rotl(h, 23) ^ (word * kWordKey)) * kMixKey; }

// The final avalanche, so that nearby inputs give unrelated fingerprints.
inline uint64_t finish(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

// Four independent lanes over 32-byte blocks keep the multiplier busy on a full frame; the
// tail goes word by word, then byte by byte, into the first lane.
struct Lanes {
    uint64_t h[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};

    void add(const uint8_t* bytes, size_t count) {
        size_t i = 0;
        for (; i + 32 <= count; i += 32) {
            uint64_t w[4];
            // Copied because a row may start at an address not aligned for uint64_t.
            std::memcpy(w, bytes + i, sizeof w);
            h[0] = mixWord(h[0], w[0]);
            h[1] = mixWord(h[1], w[1]);
            h[2] = mixWord(h[2], w[2]);
            h[3] = mixWord(h[3], w[3]);
        }
        for (; i + 8 <= count; i += 8) {
            uint64_t w;
            std::memcpy(&w, bytes + i, sizeof w);
            h[0] = mixWord(h[0], w);
        }
        // A count of 45 makes one block, one word and five single bytes.
        for (; i < count; ++i) h[0] = mixWord(h[0], bytes[i]);
    }
    uint64_t result() const {
        uint64_t r = h[0];
        for (int lane = 1; lane < 4; ++lane) r = mixWord(r, h[lane]);
        return finish(r);
    }
};

}  // namespace

uint64_t layerFingerprint(const LayerBufferView& view, int width, int height) {
    const LayerOverlap o = layerOverlapOf(view, width, height);
    // Eight 32-bit values fill exactly one block, one word per lane. Without an overlap no rows
    // follow, and this is all that is hashed.
    const int32_t placement[8] = {width,        height,       view.width,       view.height,
                                  view.originX, view.originY, view.pixelFormat, view.data != nullptr ? 1 : 0};
    Lanes lanes;
    lanes.add(reinterpret_cast<const uint8_t*>(placement), sizeof placement);
    for (int64_t row = o.firstRow; row < o.endRow; ++row) lanes.add(layerOverlapRow(view, o, row), o.rowBytes);
    return lanes.result();
}

uint64_t combineFingerprints(uint64_t first, uint64_t second) { return finish(mixWord(mixWord(0, first), second)); }

}  // namespace curlweave
