/*
 * Shrinks and crops the in-process host's images, reaching the pixels through row() and the
 * image's own format. Shrinking can be split into bands of output rows: each call of the template
 * fills only its own rows and reads the input, which no band changes. Cropping copies whole row
 * spans on the calling thread.
 */
#include "runner/host_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/row_bands.h"

namespace curlweave::runner {

namespace {

// Samples are read and written with memcpy: the buffer holds bytes, not T objects.
template <typename T>
T load(const HostImage& image, int32_t x, int32_t y, int c) {
    T v;
    std::memcpy(&v, image.row(y) + (static_cast<size_t>(x) * 4 + c) * sizeof(T), sizeof(T));
    return v;
}

template <typename T>
void store(HostImage& image, int32_t x, int32_t y, int c, T v) {
    std::memcpy(image.row(y) + (static_cast<size_t>(x) * 4 + c) * sizeof(T), &v, sizeof(T));
}

// Integer block sums are exact in 64 bits; the mean is rounded half up. Float means are
// summed in double.
template <typename T>
void downsample(const HostImage& in, HostImage& out, int factor, int32_t firstRow, int32_t endRow) {
    // firstRow and endRow count output rows; the input rows follow from them, so a band needs
    // nothing from its neighbours.
    for (int32_t oy = firstRow; oy < endRow; ++oy) {
        const int32_t y0 = oy * factor, y1 = std::min(y0 + factor, in.height);
        for (int32_t ox = 0; ox < out.width; ++ox) {
            const int32_t x0 = ox * factor, x1 = std::min(x0 + factor, in.width);
            double floatSum[4] = {0, 0, 0, 0};
            uint64_t intSum[4] = {0, 0, 0, 0};
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x)
                    for (int c = 0; c < 4; ++c) {
                        // The branch is chosen at compile time, so each sample type uses just one
                        // of the two sums.
                        if constexpr (std::is_floating_point_v<T>) floatSum[c] += load<T>(in, x, y, c);
                        else intSum[c] += load<T>(in, x, y, c);
                    }
            // The pixels really in the block: at factor 4 a corner block holding 3 columns and 2
            // rows divides by 6, not 16.
            const uint64_t n = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
            for (int c = 0; c < 4; ++c) {
                // The mean is stored as it comes out, so a NaN sample in the block gives NaN here.
                if constexpr (std::is_floating_point_v<T>) store<T>(out, ox, oy, c, static_cast<T>(floatSum[c] / static_cast<double>(n)));
                else store<T>(out, ox, oy, c, static_cast<T>((intSum[c] * 2 + n) / (2 * n)));
            }
        }
    }
}

}  // namespace

HostImage downsampleBox(const HostImage& image, int factor, inprocess::WorkerThreads* threads) {
    // Returns a plain copy when there is nothing to shrink, which also keeps a factor of 0 away
    // from the division below.
    if (factor <= 1 || image.width < 1 || image.height < 1) return image;
    HostImage out = HostImage::make((image.width + factor - 1) / factor, (image.height + factor - 1) / factor, image.format);
    // The lambda captures out by reference, so out must stay in place until the bands are done.
    forEachRowBand(threads, out.height, [&](int32_t y0, int32_t y1) {
        switch (image.format) {
            case PF_PixelFormat_ARGB64: downsample<uint16_t>(image, out, factor, y0, y1); break;
            case PF_PixelFormat_ARGB128: downsample<float>(image, out, factor, y0, y1); break;
            default: downsample<uint8_t>(image, out, factor, y0, y1); break;
        }
    });
    return out;
}

HostImage cropImage(const HostImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    HostImage out = HostImage::make(right - left, bottom - top, image.format);
    const size_t px = static_cast<size_t>(inprocess::bytesPerPixel(image.format));
    for (int32_t y = 0; y < out.height; ++y) {
        // Added in 64 bits, so a large top cannot wrap round into a valid row.
        const int64_t sy = int64_t{y} + top;
        // Rows and columns without a source keep what HostImage::make put there; nothing is
        // written to them later.
        if (sy < 0 || sy >= image.height) continue;
        const int32_t x0 = std::max(0, -left), x1 = static_cast<int32_t>(std::min<int64_t>(out.width, int64_t{image.width} - left));
        if (x0 >= x1) continue;
        // x0 is at least -left, so x0 + left is never negative and converts to size_t unchanged.
        std::memcpy(out.row(y) + static_cast<size_t>(x0) * px, image.row(static_cast<int32_t>(sy)) + static_cast<size_t>(x0 + left) * px,
                    static_cast<size_t>(x1 - x0) * px);
    }
    return out;
}

}  // namespace curlweave::runner
