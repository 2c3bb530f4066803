/*
 * Converts one row of float channels into the host's pixel format, chosen once per row so that
 * each inner loop handles a single format. Channels keep their order.
 */
#include "render/output_pack.h"

#include <cstddef>
#include <cstring>

#include "base/buffer_views.h"

namespace curlweave {
namespace {

// v · scale + 0.5 clamped to 0..scale (NaN to 0) and truncated: rounds half up. Written as
// compare-and-select so the row loops vectorise.
inline float roundedLevel(float v, float scale) {
    const float f = v * scale + 0.5f;
    // With scale 255, 0.5 gives 128.0 and so 128, while 1.0 gives 255.5 and is held at 255. A NaN
    // fails both comparisons: this line yields scale, the next turns it into 0.
    const float upper = f < scale ? f : scale;
    return f > 0.0f ? upper : 0.0f;
}

void packRow8(const float* argb, size_t channels, uint8_t* dst) {
    for (size_t i = 0; i < channels; ++i) {
        dst[i] = static_cast<uint8_t>(static_cast<int32_t>(roundedLevel(argb[i], 255.0f)));
    }
}

void packRow16(const float* argb, size_t channels, uint8_t* dst) {
    for (size_t i = 0; i < channels; ++i) {
        // Full scale is 32768, which fits uint16_t but would overflow a signed 16-bit value.
        const uint16_t level = static_cast<uint16_t>(static_cast<int32_t>(roundedLevel(argb[i], 32768.0f)));
        std::memcpy(dst + i * 2, &level, sizeof level);  // host rows need not be aligned
    }
}

void packRowFloat(const float* argb, size_t channels, uint8_t* dst) {
    for (size_t i = 0; i < channels; ++i) {
        const float v = argb[i];
        const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        std::memcpy(dst + i * 4, &clamped, sizeof clamped);
    }
}

}  // namespace

bool packRowARGB(const float* argb, int count, int32_t pixelFormat, uint8_t* dst) {
    // An empty row touches neither pointer but still reports whether the format is known.
    if (count < 1) return pixelBytesForFormat(pixelFormat) > 0;
    const size_t channels = static_cast<size_t>(count) * 4;
    switch (pixelFormat) {
        case kPixelFormat8: packRow8(argb, channels, dst); return true;
        case kPixelFormat16: packRow16(argb, channels, dst); return true;
        case kPixelFormatFloat: packRowFloat(argb, channels, dst); return true;
        default: return false;
    }
}

}  // namespace curlweave
