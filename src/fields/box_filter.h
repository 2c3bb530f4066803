#pragma once
// The 37-tap running-sum box mean (offsets −18..18, edges repeated) along rows and along
// columns of a one-channel float image. A running sum costs the same for any radius: the
// window's sum moves one sample on by adding the sample 19 ahead and subtracting the one 18
// behind (both clamped to the image), and each mean is that sum divided by 37.

#include <cstddef>
#include <vector>

namespace curlweave {

constexpr int kBoxRadius = 18;
constexpr int kBoxTaps = 2 * kBoxRadius + 1;

// Reused between calls.
struct BoxFilterScratch {
    std::vector<float> lanes;  // rows interleaved for the horizontal pass
    std::vector<float> sums;   // running sums of the vertical pass, one per column
};

// dst = horizontal mean of src, both width × height. The running sum of one row is a serial
// chain, so eight rows are run side by side (interleaved), which the compiler turns into
// vector arithmetic; per row the sums are the same as one row at a time.
void boxFilterRows(const float* src, float* dst, int width, int height, BoxFilterScratch& scratch);

// Vertical mean of src: emit(y, means) is called for y = 0 .. height − 1 in order with the
// width means of row y (valid only during the call). Vectorised across the columns.
template <typename Emit>
void boxFilterColumns(const float* src, int width, int height, BoxFilterScratch& scratch, Emit&& emit);

// dst = vertical mean of src.
void boxFilterColumns(const float* src, float* dst, int width, int height, BoxFilterScratch& scratch);

// ---- implementation -------------------------------------------------------------------------

template <typename Emit>
void boxFilterColumns(const float* src, int width, int height, BoxFilterScratch& scratch, Emit&& emit) {
    if (width < 1 || height < 1) return;
    const size_t w = static_cast<size_t>(width);
    scratch.sums.resize(2 * w);
    float* __restrict sum = scratch.sums.data();
    float* __restrict mean = sum + w;
    auto row = [&](int y) { return src + static_cast<size_t>(y < 0 ? 0 : (y >= height ? height - 1 : y)) * w; };
    {
        const float* first = row(-kBoxRadius);
        for (size_t x = 0; x < w; ++x) sum[x] = 0.0f + first[x];
        for (int o = -kBoxRadius + 1; o <= kBoxRadius; ++o) {
            const float* r = row(o);
            for (size_t x = 0; x < w; ++x) sum[x] += r[x];
        }
    }
    for (int y = 0; y < height; ++y) {
        if (y > 0) {
            const float* __restrict ahead = row(y + kBoxRadius);
            const float* __restrict behind = row(y - kBoxRadius - 1);
            for (size_t x = 0; x < w; ++x) sum[x] = (sum[x] + ahead[x]) - behind[x];
        }
        for (size_t x = 0; x < w; ++x) mean[x] = sum[x] / static_cast<float>(kBoxTaps);
        emit(y, static_cast<const float*>(mean));
    }
}

}  // namespace curlweave
