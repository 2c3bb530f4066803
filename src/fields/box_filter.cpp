/*
 * Smooths a float image with running sums, along rows in one pass and along columns in the other.
 * The row pass interleaves eight rows into a padded buffer, slides the window over all eight at
 * once and transposes the means back. The column pass keeps one sum per column and moves all of
 * them down a row at a time through the boxcolumns helpers. Both take their working memory from
 * the caller's scratch, so one scratch must not serve two calls running at the same time.
 */
#include "fields/box_filter.h"

#include <algorithm>

#include "base/simd.h"

namespace curlweave {
namespace {

using simd::Float4;

constexpr int kLanes = kBoxRowBlock;   // rows run side by side: two four-row vectors
static_assert(kLanes == 8, "the lanes are two four-float vectors");
constexpr int kPad = kBoxRadius + 1;   // repeated edge samples in front of each row

// Rows above or below the image become the nearest edge row: with height 5, y = −3 gives row 0 and
// y = 18 gives row 4. Needs height ≥ 1.
inline const float* clampedRow(const float* src, size_t width, int height, int y) {
    return src + static_cast<size_t>(y < 0 ? 0 : (y >= height ? height - 1 : y)) * width;
}

// Lane buffer: position k, lane l holds sample k − kPad of row l (clamped), so the running sum
// reads the sample 19 ahead and the one 18 behind without bounds checks.
void fillLanes(const float* const rows[kLanes], int width, float* lanes) {
    const size_t w = static_cast<size_t>(width);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        for (int half = 0; half < 2; ++half) {
            const float* const* r = rows + 4 * half;
            Float4 a = simd::load(r[0] + x), b = simd::load(r[1] + x), c = simd::load(r[2] + x),
                   d = simd::load(r[3] + x);
            // Before this each vector holds four columns of one row; afterwards each holds one
            // column of four rows, which is why the stores step by kLanes.
            simd::transpose(a, b, c, d);
            float* out = lanes + static_cast<size_t>(kPad + x) * kLanes + 4 * half;
            simd::store(out, a);
            simd::store(out + kLanes, b);
            simd::store(out + 2 * kLanes, c);
            simd::store(out + 3 * kLanes, d);
        }
    }
    // The last width % 4 columns, which a four-float load would overrun.
    for (; x < width; ++x) {
        for (int lane = 0; lane < kLanes; ++lane) lanes[static_cast<size_t>(kPad + x) * kLanes + lane] = rows[lane][x];
    }
    // Fills both ends with the row's first and last sample, so windows that reach past the image
    // see the edge repeated.
    for (int lane = 0; lane < kLanes; ++lane) {
        for (int k = 0; k < kPad; ++k) lanes[static_cast<size_t>(k) * kLanes + lane] = rows[lane][0];
        for (size_t k = kPad + w; k < w + 2 * kPad; ++k) lanes[k * kLanes + lane] = rows[lane][w - 1];
    }
}

// Running sums along the lane buffer; means[x] holds the eight rows' means at column x.
void runLanes(const float* lanes, int width, float* means) {
    const Float4 taps(static_cast<float>(kBoxTaps));
    // The first window covers positions 1 to 37, which are samples −18 to 18 around column 0.
    Float4 lo = Float4(0.0f) + simd::load(lanes + (kPad - kBoxRadius) * kLanes);
    Float4 hi = Float4(0.0f) + simd::load(lanes + (kPad - kBoxRadius) * kLanes + 4);
    for (int o = -kBoxRadius + 1; o <= kBoxRadius; ++o) {
        lo = lo + simd::load(lanes + (kPad + o) * kLanes);
        hi = hi + simd::load(lanes + (kPad + o) * kLanes + 4);
    }
    simd::store(means, lo / taps);
    simd::store(means + 4, hi / taps);
    for (size_t x = 1; x < static_cast<size_t>(width); ++x) {
        // At x = 1, ahead is position 38 (sample 19) and behind is position 1 (sample −18),
        // leaving the window −17 to 19.
        const float* ahead = lanes + (x + kPad + kBoxRadius) * kLanes;
        const float* behind = lanes + (x + kPad - kBoxRadius - 1) * kLanes;
        // Float addition is not associative, so add-then-subtract is kept in the same order as
        // boxcolumns::step. The undivided sum is carried on, and a NaN that enters it stays to the
        // end of the row.
        lo = (lo + simd::load(ahead)) - simd::load(behind);
        hi = (hi + simd::load(ahead + 4)) - simd::load(behind + 4);
        simd::store(means + x * kLanes, lo / taps);
        simd::store(means + x * kLanes + 4, hi / taps);
    }
}

// The lanes back into rows (only the `rows` that exist).
void drainLanes(const float* means, int width, float* const out[kLanes], int rows) {
    int x = 0;
    // In a short block the surplus out pointers repeat the last real row, so the scalar loop below
    // does every column for just the lanes that exist.
    if (rows == kLanes) {
        for (; x + 4 <= width; x += 4) {
            for (int half = 0; half < 2; ++half) {
                const float* m = means + static_cast<size_t>(x) * kLanes + 4 * half;
                Float4 a = simd::load(m), b = simd::load(m + kLanes), c = simd::load(m + 2 * kLanes),
                       d = simd::load(m + 3 * kLanes);
                simd::transpose(a, b, c, d);
                float* const* r = out + 4 * half;
                simd::store(r[0] + x, a);
                simd::store(r[1] + x, b);
                simd::store(r[2] + x, c);
                simd::store(r[3] + x, d);
            }
        }
    }
    for (; x < width; ++x) {
        for (int lane = 0; lane < rows; ++lane) out[lane][x] = means[static_cast<size_t>(x) * kLanes + lane];
    }
}

}  // namespace

void boxFilterRows(const float* src, float* dst, int width, int height, BoxFilterScratch& scratch) {
    if (width < 1 || height < 1) return;
    const size_t w = static_cast<size_t>(width);
    // One allocation holds the padded lanes and then the means: for width 100, 138 × 8 = 1104
    // floats and 800 more. The pointers are taken after the resize, which may move the storage.
    scratch.lanes.resize((w + 2 * kPad) * kLanes + w * kLanes);
    float* lanes = scratch.lanes.data();
    float* means = lanes + (w + 2 * kPad) * kLanes;
    for (int y0 = 0; y0 < height; y0 += kLanes) {
        // A height of 20 gives blocks of 8, 8 and 4 rows; in the last, lanes 4 to 7 read row 19
        // again.
        const int rows = std::min(kLanes, height - y0);
        const float* in[kLanes];
        float* out[kLanes];
        for (int lane = 0; lane < kLanes; ++lane) {
            // Missing rows of the last group repeat its last row; their means are not stored.
            const int y = y0 + std::min(lane, rows - 1);
            in[lane] = src + static_cast<size_t>(y) * w;
            out[lane] = dst + static_cast<size_t>(y) * w;
        }
        fillLanes(in, width, lanes);
        runLanes(lanes, width, means);
        drainLanes(means, width, out, rows);
    }
}

// src and dst must not overlap: rows up to 19 above the current one are read again after their
// output has been written.
void boxFilterColumns(const float* src, float* dst, int width, int height, BoxFilterScratch& scratch) {
    if (width < 1 || height < 1) return;
    const size_t w = static_cast<size_t>(width);
    // Zeroed on each call, because the first window is accumulated into whatever the sums hold.
    scratch.sums.assign(w, 0.0f);
    float* sum = scratch.sums.data();
    // The first window: offsets −18..18 in order, rows clamped.
    for (int o = -kBoxRadius; o <= kBoxRadius; ++o) boxcolumns::add(sum, clampedRow(src, w, height, o), w);
    // Row 0 is written here because step moves the window before it writes; its first use, at y =
    // 1, adds row 19 and subtracts row −18, both clamped.
    boxcolumns::means(sum, dst, w);
    for (int y = 1; y < height; ++y) {
        boxcolumns::step(sum, clampedRow(src, w, height, y + kBoxRadius), clampedRow(src, w, height, y - kBoxRadius - 1),
                         dst + static_cast<size_t>(y) * w, w);
    }
}

}  // namespace curlweave
