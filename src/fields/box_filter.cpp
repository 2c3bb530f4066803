#include "fields/box_filter.h"

#include <algorithm>
#include <cstring>

namespace curlweave {
namespace {

constexpr int kLanes = 8;                  // rows run side by side
constexpr int kPad = kBoxRadius + 1;       // repeated edge samples in front of each row

}  // namespace

void boxFilterRows(const float* src, float* dst, int width, int height, BoxFilterScratch& scratch) {
    if (width < 1 || height < 1) return;
    const size_t w = static_cast<size_t>(width);
    // Lane buffer: position k holds sample k − kPad of each of the eight rows (clamped), so
    // the loop reads the sample 19 ahead and 18 behind without bounds checks.
    const size_t positions = w + 2 * kPad;
    scratch.lanes.resize(positions * kLanes + w * kLanes);
    float* __restrict lanes = scratch.lanes.data();
    float* __restrict sums = lanes + positions * kLanes;  // running sum per position and lane

    for (int y0 = 0; y0 < height; y0 += kLanes) {
        const int rows = std::min(kLanes, height - y0);
        for (int lane = 0; lane < kLanes; ++lane) {
            // Missing rows of the last group repeat its last row; their sums are not stored.
            const float* r = src + static_cast<size_t>(y0 + std::min(lane, rows - 1)) * w;
            for (size_t k = 0; k < positions; ++k) {
                const ptrdiff_t x = static_cast<ptrdiff_t>(k) - kPad;
                lanes[k * kLanes + lane] = r[x < 0 ? 0 : (x >= width ? width - 1 : x)];
            }
        }
        float sum[kLanes];
        for (int lane = 0; lane < kLanes; ++lane) {
            // The first window sums offsets −18..18 in order, like the one-row loop.
            float s = 0.0f + lanes[(kPad - kBoxRadius) * kLanes + lane];
            for (int o = -kBoxRadius + 1; o <= kBoxRadius; ++o) s += lanes[static_cast<size_t>(kPad + o) * kLanes + lane];
            sum[lane] = s;
            sums[lane] = s;
        }
        for (size_t x = 1; x < w; ++x) {
            const float* ahead = lanes + (x + kPad + kBoxRadius) * kLanes;
            const float* behind = lanes + (x + kPad - kBoxRadius - 1) * kLanes;
            float* out = sums + x * kLanes;
            for (int lane = 0; lane < kLanes; ++lane) {
                sum[lane] = (sum[lane] + ahead[lane]) - behind[lane];
                out[lane] = sum[lane];
            }
        }
        for (int lane = 0; lane < rows; ++lane) {
            float* out = dst + static_cast<size_t>(y0 + lane) * w;
            for (size_t x = 0; x < w; ++x) out[x] = sums[x * kLanes + lane] / static_cast<float>(kBoxTaps);
        }
    }
}

void boxFilterColumns(const float* src, float* dst, int width, int height, BoxFilterScratch& scratch) {
    const size_t w = static_cast<size_t>(width);
    boxFilterColumns(src, width, height, scratch,
                     [&](int y, const float* means) { std::memcpy(dst + static_cast<size_t>(y) * w, means, w * sizeof(float)); });
}

}  // namespace curlweave
