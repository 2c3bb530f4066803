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
constexpr size_t kBlurRowsPerJob = 4 * kBoxRowBlock;  // about 60 µs of the row pass
constexpr size_t kBlurColumnsPerJob = 64;             // a strip of 1080 rows: about 70 µs
constexpr size_t kClearPixelsPerJob = size_t{64} * 1024;
constexpr int kPrefetchRows = 6;

// Writes only where the channel is not already +0: the distance field leaves it 0, and a line
// that is only read is never written back to memory, which halves the cost of the common case.
void clearPotential(std::vector<float>& sdfField, size_t count, ParallelRunner& parallel) {
    float* field = sdfField.data();
    parallel.forEach(jobCountFor(count, kClearPixelsPerJob), [&](int job, int) {
        const JobRange range = jobRange(count, kClearPixelsPerJob, job);
        for (size_t i = range.begin; i < range.end; ++i) {
            if (std::bit_cast<uint32_t>(field[4 * i + 3]) != 0u) field[4 * i + 3] = 0.0f;
        }
    });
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
void sourceRow(const LayerBufferView& view, int width, int y, std::vector<float>& rowRGBA, float* out) {
    // Shifting the origin makes target row 0 show what target row y would.
    const int64_t shiftedOrigin = static_cast<int64_t>(view.originY) - y;
    LayerBufferView rowView = view;
    rowView.originY = static_cast<int32_t>(std::max<int64_t>(shiftedOrigin, INT32_MIN));
    if (shiftedOrigin < INT32_MIN) rowView.data = nullptr;  // that row lies far outside the layer
    unpackLayerToRGBA(rowView, width, 1, rowRGBA);
    brightnessRow(rowRGBA.data(), out, static_cast<size_t>(width));
}

// Columns [x0, x1) of the column pass of `src` (width × height), handing each output row to
// out(y, means) (x1 − x0 floats). The same sums, in the same order, as boxFilterColumns.
template <typename Out>
void columnStrip(const float* src, int width, int height, size_t x0, size_t x1, float* sum, float* means, Out&& out) {
    const size_t w = static_cast<size_t>(width);
    const size_t n = x1 - x0;
    const int last = height - 1;
    auto row = [&](int y) { return src + static_cast<size_t>(std::clamp(y, 0, last)) * w + x0; };
    std::fill_n(sum, n, 0.0f);
    for (int o = -kBoxRadius; o <= kBoxRadius; ++o) boxcolumns::add(sum, row(o), n);
    boxcolumns::means(sum, means, n);
    out(0, means);
    for (int y = 1; y < height; ++y) {
        // A strip's rows are short runs a whole row apart: ask for the rows a few steps ahead.
        for (size_t k = 0; k < n; k += 16) __builtin_prefetch(row(y + kBoxRadius + kPrefetchRows) + k);
        boxcolumns::step(sum, row(y + kBoxRadius), row(y - kBoxRadius - 1), means, n);
        out(y, means);
    }
}

}  // namespace

void packInterferenceFieldIntoSDF(const LayerBufferView* interference, float strength, int width, int height,
                                  std::vector<float>& sdfField, InterferenceScratch& scratch,
                                  ParallelRunner& parallel) {
    if (width < 1 || height < 1) return;
    const size_t w = static_cast<size_t>(width);
    const size_t rows = static_cast<size_t>(height);
    const size_t count = w * rows;
    if (sdfField.size() < count * 4) sdfField.assign(count * 4, 0.0f);
    // A NaN or infinite strength would spread NaN through the relaxation forces; it counts as off.
    const bool on = std::isfinite(strength) && std::fabs(strength) >= kOffStrength;
    if (!isViewPresent(interference) || !on) {
        clearPotential(sdfField, count, parallel);
        return;
    }

    InterferenceScratch& s = scratch;
    if (s.threads.size() < static_cast<size_t>(parallel.threadCount())) {
        s.threads.resize(static_cast<size_t>(parallel.threadCount()));
    }
    s.rowPass.resize(count);
    s.columnPass.resize(count);
    float* rowPass = s.rowPass.data();
    float* columnPass = s.columnPass.data();
    float* field = sdfField.data();
    const int rowJobs = jobCountFor(rows, kBlurRowsPerJob);
    const int columnJobs = jobCountFor(w, kBlurColumnsPerJob);
    for (int round = 0; round < kBlurRounds; ++round) {
        parallel.forEach(rowJobs, [&](int job, int thread) {
            const JobRange range = jobRange(rows, kBlurRowsPerJob, job);
            InterferenceScratch::PerThread& mine = s.threads[static_cast<size_t>(thread)];
            const int first = static_cast<int>(range.begin);
            const int bandRows = static_cast<int>(range.end - range.begin);
            const float* input = columnPass + range.begin * w;
            if (round == 0) {
                // The layer's brightness goes where the previous round's output would be.
                for (int y = first; y < first + bandRows; ++y) {
                    sourceRow(*interference, width, y, mine.rowRGBA, columnPass + static_cast<size_t>(y) * w);
                }
            }
            boxFilterRows(input, rowPass + range.begin * w, width, bandRows, mine.box);
        });
        const bool lastRound = round + 1 == kBlurRounds;
        parallel.forEach(columnJobs, [&](int job, int thread) {
            const JobRange range = jobRange(w, kBlurColumnsPerJob, job);
            BoxFilterScratch& box = s.threads[static_cast<size_t>(thread)].box;
            box.sums.resize(2 * kBlurColumnsPerJob);
            float* sum = box.sums.data();
            float* means = sum + kBlurColumnsPerJob;
            const size_t n = range.end - range.begin;
            if (lastRound) {
                columnStrip(rowPass, width, height, range.begin, range.end, sum, means, [&](int y, const float* m) {
                    float* out = field + (static_cast<size_t>(y) * w + range.begin) * 4;
                    if (y + kPrefetchRows < height) {
                        for (size_t k = 0; k < 4 * n; k += 16) __builtin_prefetch(out + kPrefetchRows * 4 * w + k, 1);
                    }
                    for (size_t x = 0; x < n; ++x) out[4 * x + 3] = m[x] * strength;
                });
            } else {
                columnStrip(rowPass, width, height, range.begin, range.end, sum, means, [&](int y, const float* m) {
                    float* out = columnPass + static_cast<size_t>(y) * w + range.begin;
                    if (y + kPrefetchRows < height) {
                        for (size_t k = 0; k < n; k += 16) __builtin_prefetch(out + kPrefetchRows * w + k, 1);
                    }
                    std::copy_n(m, n, out);
                });
            }
        });
    }
}

void packInterferenceFieldIntoSDF(const LayerBufferView* interference, float strength, int width, int height,
                                  std::vector<float>& sdfField) {
    InterferenceScratch scratch;
    ParallelRunner inlineRunner;
    packInterferenceFieldIntoSDF(interference, strength, width, height, sdfField, scratch, inlineRunner);
}

}  // namespace curlweave
