/*
 * Thresholds the alpha channel of a float RGBA image into one flag byte per pixel, in jobs over
 * the flat pixel index.
 */
#include "fields/shape_mask.h"

#include <cstddef>

namespace curlweave {

namespace {

constexpr size_t kMaskPixelsPerJob = size_t{64} * 1024;  // about 40 µs: the pass reads 16 bytes a pixel

}  // namespace

void buildSolidMask(const float* rgba, int width, int height, float threshold, bool invertAlpha,
                    std::vector<uint8_t>& mask, ParallelRunner& parallel) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Every byte is assigned below, not merged, so flags that later stages left in a reused mask
    // are gone afterwards.
    mask.resize(count);
    uint8_t* out = mask.data();
    parallel.forEach(jobCountFor(count, kMaskPixelsPerJob), [&](int job, int) {
        // Jobs are cut by pixel count, so a band may begin or end in the middle of a row. That is
        // harmless because each pixel depends on its own alpha alone.
        const JobRange range = jobRange(count, kMaskPixelsPerJob, job);
        // Two loops so that each is a straight compare the compiler vectorises.
        if (invertAlpha) {
            // An alpha of 0.25 inverts to 0.75 and is solid at threshold 0.5. A NaN alpha fails
            // the comparison in both loops and stays open.
            for (size_t i = range.begin; i < range.end; ++i)
                out[i] = (1.0f - rgba[4 * i + 3]) >= threshold ? kShapeSolid : 0;
        } else {
            for (size_t i = range.begin; i < range.end; ++i) out[i] = rgba[4 * i + 3] >= threshold ? kShapeSolid : 0;
        }
    });
}

void buildSolidMask(const float* rgba, int width, int height, float threshold, bool invertAlpha,
                    std::vector<uint8_t>& mask) {
    ParallelRunner inlineRunner;
    buildSolidMask(rgba, width, height, threshold, invertAlpha, mask, inlineRunner);
}

}  // namespace curlweave
