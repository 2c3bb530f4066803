#include "fields/interference_field.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/simd.h"
#include "fields/layer_unpack.h"

namespace curlweave {
namespace {

constexpr float kOffStrength = 1e-4f;
constexpr float kBrightnessFloor = 0.65f;  // dark areas still interfere
constexpr int kBlurRounds = 3;

// Writes only where the channel is not already +0: the distance field leaves it 0, and a line
// that is only read is never written back to memory, which halves the cost of the common case.
void clearPotential(std::vector<float>& sdfField, size_t count) {
    float* field = sdfField.data();
    for (size_t i = 0; i < count; ++i) {
        if (std::bit_cast<uint32_t>(field[4 * i + 3]) != 0u) field[4 * i + 3] = 0.0f;
    }
}

// alpha · max(luma, floor) per pixel. Blocks of four pixels are transposed into channel vectors,
// which the compiler does not do by itself for interleaved channels; the arithmetic per pixel is
// the same as in the plain tail loop.
void brightnessRow(const float* __restrict rgba, float* __restrict out, size_t count) {
    using simd::Float4;
    size_t x = 0;
    for (; x + 4 <= count; x += 4) {
        Float4 r = simd::load(rgba + 4 * x), g = simd::load(rgba + 4 * x + 4), b = simd::load(rgba + 4 * x + 8),
               a = simd::load(rgba + 4 * x + 12);
        simd::transpose(r, g, b, a);
        const Float4 luma = 0.299f * r + 0.587f * g + 0.114f * b;
        simd::store(out + x, a * simd::max(luma, kBrightnessFloor));  // luma > floor ? luma : floor
    }
    for (; x < count; ++x) {
        const float luma = 0.299f * rgba[4 * x] + 0.587f * rgba[4 * x + 1] + 0.114f * rgba[4 * x + 2];
        out[x] = rgba[4 * x + 3] * (luma > kBrightnessFloor ? luma : kBrightnessFloor);
    }
}

// Source value alpha · max(luma, floor) of row y, unpacked one row at a time: the same
// conversion as a whole-image unpack, without a full-size RGBA temporary.
void sourceRow(const LayerBufferView& view, int width, int y, InterferenceScratch& s, float* out) {
    // Shifting the origin makes target row 0 show what target row y would.
    const int64_t shiftedOrigin = static_cast<int64_t>(view.originY) - y;
    LayerBufferView rowView = view;
    rowView.originY = static_cast<int32_t>(std::max<int64_t>(shiftedOrigin, INT32_MIN));
    if (shiftedOrigin < INT32_MIN) rowView.data = nullptr;  // that row lies far outside the layer
    unpackLayerToRGBA(rowView, width, 1, s.rowRGBA);
    brightnessRow(s.rowRGBA.data(), out, static_cast<size_t>(width));
}

}  // namespace

void packInterferenceFieldIntoSDF(const LayerBufferView* interference, float strength, int width, int height,
                                  std::vector<float>& sdfField, InterferenceScratch& scratch) {
    if (width < 1 || height < 1) return;
    const size_t w = static_cast<size_t>(width);
    const size_t count = w * static_cast<size_t>(height);
    if (sdfField.size() < count * 4) sdfField.assign(count * 4, 0.0f);
    // A NaN or infinite strength would spread NaN through the relaxation forces; it counts as off.
    const bool on = std::isfinite(strength) && std::fabs(strength) >= kOffStrength;
    if (!isViewPresent(interference) || !on) {
        clearPotential(sdfField, count);
        return;
    }

    float* field = sdfField.data();
    auto source = [&](int y, float* row) { sourceRow(*interference, width, y, scratch, row); };
    auto sink = [&](int y, const float* row) {
        float* out = field + static_cast<size_t>(y) * w * 4;
        for (size_t x = 0; x < w; ++x) out[4 * x + 3] = row[x] * strength;
    };
    scratch.blur.run(width, height, kBlurRounds, source, sink);
}

void packInterferenceFieldIntoSDF(const LayerBufferView* interference, float strength, int width, int height,
                                  std::vector<float>& sdfField) {
    InterferenceScratch scratch;
    packInterferenceFieldIntoSDF(interference, strength, width, height, sdfField, scratch);
}

}  // namespace curlweave
