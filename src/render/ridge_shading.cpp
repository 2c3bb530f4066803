#include "render/ridge_shading.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/parallel_for.h"
#include "base/simd.h"
#include "render/render_math.h"

namespace curlweave {
namespace {

using render::clampUnit;

constexpr float kSlopeScale = 6.5f;         // coverage difference to height-field slope
constexpr float kLight[3] = {0.62f, 0.62f, 0.48f};
constexpr float kCoverageGain = 2.2f;
constexpr float kThreshold = 1e-4f;

// Brightness of a surface point with slope (gx, gy): diffuse light plus ambient plus a tight
// highlight.
inline float ridgeShade(float gx, float gy) {
    const float len = std::sqrt(gx * gx + gy * gy + 1.0f);
    const float nx = gx / len;
    const float ny = gy / len;
    const float nz = 1.0f / len;
    const float light = clampUnit(kLight[0] * nx + kLight[1] * ny + kLight[2] * nz);
    const float l2 = light * light;
    const float l6 = l2 * l2 * l2;
    return 0.95f * light + 0.22f + 0.38f * l6;
}

// One pixel, without branches on its values so that the row loop vectorises: pixels at or below
// the threshold come out transparent black.
inline void shadePixel(const float* row, const float* above, const float* below, size_t i, size_t left,
                       size_t right, float strength, float* out) {
    const float a = row[i + 3];
    const float keep = a > kThreshold ? 1.0f : 0.0f;  // the clamps below are finite: 0 or 1 selects
    const float gx = (row[left + 3] - row[right + 3]) * kSlopeScale;
    const float gy = (above[i + 3] - below[i + 3]) * kSlopeScale;
    const float f = strength * ridgeShade(gx, gy) + (1.0f - strength);
    out[i + 0] = clampUnit(row[i + 0] * f) * keep;
    out[i + 1] = clampUnit(row[i + 1] * f) * keep;
    out[i + 2] = clampUnit(row[i + 2] * f) * keep;
    out[i + 3] = clampUnit(kCoverageGain * a) * keep;
}

// Four pixels from column x on, all of whose neighbours lie inside the row: the scalar law lane
// by lane in the same order (min/max are exact stand-ins for the NaN-safe clamps), so the bits
// are the same. Groups with nothing above the threshold, most of an image, are only cleared.
using simd::Float4;

inline Float4 alphas(const float* row, size_t firstPixel) {
    const float* p = row + firstPixel * 4 + 3;
    return Float4(p[0], p[4], p[8], p[12]);
}

inline Float4 ridgeShade(Float4 gx, Float4 gy) {
    const Float4 len = simd::sqrt(gx * gx + gy * gy + 1.0f);
    const Float4 nx = gx / len;
    const Float4 ny = gy / len;
    const Float4 nz = 1.0f / len;
    const Float4 light = simd::clampUnit(kLight[0] * nx + kLight[1] * ny + kLight[2] * nz);
    const Float4 l2 = light * light;
    const Float4 l6 = l2 * l2 * l2;
    return 0.95f * light + 0.22f + 0.38f * l6;
}

void shadeFour(const float* row, const float* above, const float* below, size_t x, float strength, float* out) {
    const auto [red, green, blue, a] = simd::loadDeinterleaved(row + x * 4);
    const simd::Mask4 counts = a > kThreshold;
    float* o = out + x * 4;
    if (!simd::any(counts)) {
        for (int k = 0; k < 16; k += 4) simd::store(o + k, 0.0f);
        return;
    }
    const Float4 keep = simd::onlyWhere(counts, 1.0f);
    const Float4 gx = (alphas(row, x - 1) - alphas(row, x + 1)) * kSlopeScale;
    const Float4 gy = (alphas(above, x) - alphas(below, x)) * kSlopeScale;
    const Float4 f = strength * ridgeShade(gx, gy) + (1.0f - strength);
    simd::storeInterleaved(o, simd::clampUnit(red * f) * keep, simd::clampUnit(green * f) * keep,
                           simd::clampUnit(blue * f) * keep, simd::clampUnit(kCoverageGain * a) * keep);
}

void shadeRow(const float* row, const float* above, const float* below, size_t width, float strength, float* out,
              bool allowVector) {
    const size_t lastX = (width - 1) * 4;
    shadePixel(row, above, below, 0, 0, std::min<size_t>(4, lastX), strength, out);
    size_t x = 1;
    if (allowVector) {
        for (; x + 4 < width; x += 4) shadeFour(row, above, below, x, strength, out);
    }
    for (; x + 1 < width; ++x) shadePixel(row, above, below, x * 4, x * 4 - 4, x * 4 + 4, strength, out);
    if (lastX > 0) shadePixel(row, above, below, lastX, lastX - 4, lastX, strength, out);
}

// Rows per job.
constexpr size_t kRowGrain = 8;

bool shade(const EngineParams& params, const std::vector<float>& trail, int width, int height,
           std::vector<float>& effectRGBA, bool allowVector, ParallelRunner& parallel) {
    const size_t pixels = render::pixelCount(width, height);
    if (pixels == 0 || trail.size() < pixels * 4 || effectRGBA.size() < pixels * 4) return false;
    const float strength = clampUnit(params.ridgeShading);
    const size_t rowFloats = static_cast<size_t>(width) * 4;
    const size_t rows = static_cast<size_t>(height);
    parallel.forEach(jobCountFor(rows, kRowGrain), [&](int job, int) {
        const JobRange band = jobRange(rows, kRowGrain, job);
        for (size_t y = band.begin; y < band.end; ++y) {
            // Rows and columns beyond the border repeat the border.
            const float* above = trail.data() + (y > 0 ? y - 1 : 0) * rowFloats;
            const float* row = trail.data() + y * rowFloats;
            const float* below = trail.data() + std::min(y + 1, rows - 1) * rowFloats;
            shadeRow(row, above, below, static_cast<size_t>(width), strength, effectRGBA.data() + y * rowFloats,
                     allowVector);
        }
    });
    return true;
}

}  // namespace

bool shadeTrailRidgesScalar(const EngineParams& params, const std::vector<float>& trail, int width, int height,
                            std::vector<float>& effectRGBA) {
    ParallelRunner inlineRunner;
    return shade(params, trail, width, height, effectRGBA, false, inlineRunner);
}

bool shadeTrailRidges(const EngineParams& params, const std::vector<float>& trail, int width, int height,
                      std::vector<float>& effectRGBA, ParallelRunner& parallel) {
    return shade(params, trail, width, height, effectRGBA, true, parallel);
}

bool shadeTrailRidges(const EngineParams& params, const std::vector<float>& trail, int width, int height,
                      std::vector<float>& effectRGBA) {
    ParallelRunner inlineRunner;
    return shadeTrailRidges(params, trail, width, height, effectRGBA, inlineRunner);
}

}  // namespace curlweave
