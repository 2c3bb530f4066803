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
constexpr int kBoxRowBlock = 8;  // rows the row pass runs side by side; feed it blocks this tall

// Reused between calls.
struct BoxFilterScratch {
    std::vector<float> lanes;  // rows interleaved for the row pass
    std::vector<float> sums;   // running sums of the column pass, one per column
};

// dst = horizontal mean of src; `height` rows of width floats, consecutive in both. The running
// sum of one row is a serial chain, so eight rows are run side by side: blocks of the rows are
// transposed so that each step adds and subtracts two four-row vectors. Per row the sums are the
// same as one row at a time.
void boxFilterRows(const float* src, float* dst, int width, int height, BoxFilterScratch& scratch);

// dst = vertical mean of src, both width × height.
void boxFilterColumns(const float* src, float* dst, int width, int height, BoxFilterScratch& scratch);

// The column pass one output row at a time, for callers that keep only a window of rows. The
// loops run across the columns, so they vectorise.
namespace boxcolumns {
inline void add(float* __restrict sum, const float* __restrict row, size_t width) {
    for (size_t x = 0; x < width; ++x) sum[x] += row[x];
}
// sum moves on one row (adding `ahead`, then subtracting `behind`); means = sum / 37.
inline void step(float* __restrict sum, const float* __restrict ahead, const float* __restrict behind,
                 float* __restrict means, size_t width) {
    for (size_t x = 0; x < width; ++x) {
        sum[x] = (sum[x] + ahead[x]) - behind[x];
        means[x] = sum[x] / static_cast<float>(kBoxTaps);
    }
}
inline void means(const float* __restrict sum, float* __restrict out, size_t width) {
    for (size_t x = 0; x < width; ++x) out[x] = sum[x] / static_cast<float>(kBoxTaps);
}
}  // namespace boxcolumns

}  // namespace curlweave
