/*
 * Copies the part of a host layer that overlaps the engine frame into a float RGBA image, and
 * reads such an image back with bilinear weights. The unpacking first settles the size of the
 * target, then works out once which columns the layer covers, and then converts bands of rows as
 * separate jobs, each writing only its own rows. Per row it picks one of three converters by pixel
 * format; all of them move alpha from first to last place. Pixels the layer does not cover end up
 * as zeros, whether the target is new or reused.
 */
#include "fields/layer_unpack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace curlweave {
namespace {

// NaN-safe clamp to 0..1: NaN compares false and lands on 0.
inline float clampUnit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// One row of the layer into float RGBA. Host pixels are stored A, R, G, B.
void convertRow8(const uint8_t* src, float* dst, int count) {
    for (int i = 0; i < count; ++i) {
        const uint8_t* p = src + static_cast<ptrdiff_t>(i) * 4;
        float* d = dst + static_cast<ptrdiff_t>(i) * 4;
        // Alpha comes first in the source and last in the target, so source bytes 1, 2, 3, 0 fill
        // target floats 0 to 3. A byte of 51 becomes 0.2.
        d[0] = static_cast<float>(p[1]) / 255.0f;
        d[1] = static_cast<float>(p[2]) / 255.0f;
        d[2] = static_cast<float>(p[3]) / 255.0f;
        d[3] = static_cast<float>(p[0]) / 255.0f;
    }
}

void convertRow16(const uint8_t* src, float* dst, int count) {
    constexpr float kScale = 1.0f / 32768.0f;  // exact: a power of two
    for (int i = 0; i < count; ++i) {
        uint16_t p[4];
        std::memcpy(p, src + static_cast<ptrdiff_t>(i) * 8, sizeof p);  // rows need not be aligned
        float* d = dst + static_cast<ptrdiff_t>(i) * 4;
        // Full scale is 32768, so 16384 gives 0.5. A 16-bit value can go up to 65535, almost 2.0
        // after scaling, hence the cap at 1.
        d[0] = std::min(static_cast<float>(p[1]) * kScale, 1.0f);
        d[1] = std::min(static_cast<float>(p[2]) * kScale, 1.0f);
        d[2] = std::min(static_cast<float>(p[3]) * kScale, 1.0f);
        d[3] = std::min(static_cast<float>(p[0]) * kScale, 1.0f);
    }
}

void convertRowFloat(const uint8_t* src, float* dst, int count) {
    for (int i = 0; i < count; ++i) {
        float p[4];
        std::memcpy(p, src + static_cast<ptrdiff_t>(i) * 16, sizeof p);
        float* d = dst + static_cast<ptrdiff_t>(i) * 4;
        // Float layers may hold values outside 0..1 or NaN, so each channel is clamped, alpha
        // included.
        d[0] = clampUnit(p[1]);
        d[1] = clampUnit(p[2]);
        d[2] = clampUnit(p[3]);
        d[3] = clampUnit(p[0]);
    }
}

}  // namespace

constexpr size_t kUnpackRowsPerJob = 32;  // about 50 µs of conversion at 1920 pixels a row

void unpackLayerToRGBA(const LayerBufferView& view, int width, int height, std::vector<float>& target,
                       ParallelRunner& parallel) {
    // Negative sizes count as 0, and the products are formed in 64 bits so that large frames do
    // not overflow an int.
    const int64_t w = std::max(width, 0);
    const int64_t h = std::max(height, 0);
    const size_t total = static_cast<size_t>(w * h * 4);
    // Zeroing only on a size change keeps the steady state at one write per float.
    const bool freshlyZeroed = target.size() != total;
    // From here on freshlyZeroed means that the whole target is already zero, so the later fills
    // of uncovered pixels can be skipped. A target of the right size still holds the previous
    // image and needs them.
    if (freshlyZeroed) target.assign(total, 0.0f);
    if (total == 0) return;

    const int pixelBytes = pixelBytesForFormat(view.pixelFormat);
    const bool hasPixels = view.data != nullptr && view.width >= 1 && view.height >= 1 && pixelBytes > 0;
    if (!hasPixels) {
        // A reused target would otherwise keep showing the last layer.
        if (!freshlyZeroed) std::fill(target.begin(), target.end(), 0.0f);
        return;
    }

    // Columns of the target covered by the layer: [colBegin, colEnd).
    const int64_t colBegin = std::clamp<int64_t>(view.originX, 0, w);
    // For a frame 8 wide and a layer 10 wide at originX -3, the covered columns are [0, 7) and the
    // first layer column read is 3. A layer wholly to one side gives colBegin equal to colEnd,
    // which the row loop treats as uncovered.
    const int64_t colEnd = std::clamp<int64_t>(static_cast<int64_t>(view.originX) + view.width, 0, w);
    const int64_t firstLayerCol = colBegin - view.originX;

    auto convertRows = [&](int64_t firstRow, int64_t endRow) {
        for (int64_t row = firstRow; row < endRow; ++row) {
            float* dstRow = target.data() + row * w * 4;
            const int64_t layerRow = row - view.originY;
            // This test comes before any source address is formed, so rows above or below the
            // layer never touch its data.
            if (layerRow < 0 || layerRow >= view.height || colBegin >= colEnd) {
                if (!freshlyZeroed) std::fill(dstRow, dstRow + w * 4, 0.0f);
                continue;
            }
            if (!freshlyZeroed) {
                // Only the margins left and right of the layer are cleared, since the converter
                // overwrites everything between them.
                std::fill(dstRow, dstRow + colBegin * 4, 0.0f);
                std::fill(dstRow + colEnd * 4, dstRow + w * 4, 0.0f);
            }
            // Rows are stepped by rowBytes and not by width times pixelBytes, because host rows
            // may carry padding.
            const uint8_t* srcRow =
                view.data + layerRow * static_cast<int64_t>(view.rowBytes) + firstLayerCol * pixelBytes;
            float* dst = dstRow + colBegin * 4;
            const int count = static_cast<int>(colEnd - colBegin);
            switch (view.pixelFormat) {
                case kPixelFormat16: convertRow16(srcRow, dst, count); break;
                case kPixelFormatFloat: convertRowFloat(srcRow, dst, count); break;
                default: convertRow8(srcRow, dst, count); break;
            }
        }
    };
    const size_t rows = static_cast<size_t>(h);
    // The bands do not overlap and the lambda only reads the shared values, so the jobs need no
    // locking and may finish in any order.
    parallel.forEach(jobCountFor(rows, kUnpackRowsPerJob), [&](int job, int) {
        const JobRange range = jobRange(rows, kUnpackRowsPerJob, job);
        convertRows(static_cast<int64_t>(range.begin), static_cast<int64_t>(range.end));
    });
}

void unpackLayerToRGBA(const LayerBufferView& view, int width, int height, std::vector<float>& target) {
    ParallelRunner inlineRunner;
    unpackLayerToRGBA(view, width, height, target, inlineRunner);
}

void sampleRGBABilinear(std::span<const float> image, int width, int height, float x, float y, float* out) {
    if (width < 1 || height < 1 ||
        image.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    const float maxX = static_cast<float>(width - 1);
    const float maxY = static_cast<float>(height - 1);
    // NaN compares false and clamps to 0, like a negative position.
    const float fx = x > 0.0f ? std::min(x, maxX) : 0.0f;
    const float fy = y > 0.0f ? std::min(y, maxY) : 0.0f;
    // The position is already within the image here, so x0 and y0 are valid indices. For x = 2.25
    // the columns are 2 and 3 with weights 0.75 and 0.25.
    const int x0 = static_cast<int>(std::floor(fx));
    const int y0 = static_cast<int>(std::floor(fy));
    // On the last column x0 + 1 would lie outside the image. The neighbour then falls back to x0
    // itself, so a one-pixel-wide image works too.
    const int x1 = std::min(x0 + 1, width - 1);
    const int y1 = std::min(y0 + 1, height - 1);
    const float tx = fx - static_cast<float>(x0);
    const float ty = fy - static_cast<float>(y0);
    const size_t stride = static_cast<size_t>(width);
    const float* p00 = image.data() + (static_cast<size_t>(y0) * stride + static_cast<size_t>(x0)) * 4;
    const float* p10 = image.data() + (static_cast<size_t>(y0) * stride + static_cast<size_t>(x1)) * 4;
    const float* p01 = image.data() + (static_cast<size_t>(y1) * stride + static_cast<size_t>(x0)) * 4;
    const float* p11 = image.data() + (static_cast<size_t>(y1) * stride + static_cast<size_t>(x1)) * 4;
    for (int c = 0; c < 4; ++c) {
        out[c] = (1.0f - ty) * ((1.0f - tx) * p00[c] + tx * p10[c]) + ty * ((1.0f - tx) * p01[c] + tx * p11[c]);
    }
}

}  // namespace curlweave
