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
// chain, so eight rows are run side by side: blocks of the rows are transposed so that each
// step adds and subtracts two four-row vectors. Per row the sums are the same as one row at a
// time.
void boxFilterRows(const float* src, float* dst, int width, int height, BoxFilterScratch& scratch);

// dst = vertical mean of src; vectorised across the columns.
void boxFilterColumns(const float* src, float* dst, int width, int height, BoxFilterScratch& scratch);

// The vertical mean handed out row by row: emit(y, means) is called for y = 0 .. height − 1 in
// order with the width means of row y (valid only during the call).
template <typename Emit>
void boxFilterColumns(const float* src, int width, int height, BoxFilterScratch& scratch, Emit&& emit);

// ---- implementation -------------------------------------------------------------------------

namespace boxfilter {

// sum = the window at row 0 (offsets −18..18 in order, rows clamped).
void startColumnSums(const float* src, size_t width, int height, float* sum);
// sum moves from row y − 1 to row y; means = sum / 37.
void stepColumnSums(const float* src, size_t width, int height, int y, float* sum, float* means);

}  // namespace boxfilter

template <typename Emit>
void boxFilterColumns(const float* src, int width, int height, BoxFilterScratch& scratch, Emit&& emit) {
    if (width < 1 || height < 1) return;
    const size_t w = static_cast<size_t>(width);
    scratch.sums.resize(2 * w);
    float* sum = scratch.sums.data();
    float* means = sum + w;
    boxfilter::startColumnSums(src, w, height, sum);
    for (int y = 0; y < height; ++y) {
        boxfilter::stepColumnSums(src, w, height, y, sum, means);
        emit(y, static_cast<const float*>(means));
    }
}

}  // namespace curlweave
