#include "render/ridge_shading.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "render/render_math.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Four pixels from column x on, all of whose neighbours lie inside the row: the scalar law lane
// by lane in the same order (min/max are exact stand-ins for the NaN-safe clamps), so the bits
// are the same. Groups with nothing above the threshold, most of an image, are only cleared.
inline __m128 clampUnit4(__m128 v) { return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f)); }

inline __m128 alphas(const float* row, size_t firstPixel) {
    const float* p = row + firstPixel * 4 + 3;
    return _mm_set_ps(p[12], p[8], p[4], p[0]);
}

void shadeFour(const float* row, const float* above, const float* below, size_t x, __m128 strength, float* out) {
    const float* p = row + x * 4;
    __m128 red = _mm_loadu_ps(p);
    __m128 green = _mm_loadu_ps(p + 4);
    __m128 blue = _mm_loadu_ps(p + 8);
    __m128 a = _mm_loadu_ps(p + 12);
    _MM_TRANSPOSE4_PS(red, green, blue, a);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 counts = _mm_cmpgt_ps(a, _mm_set1_ps(kThreshold));
    float* o = out + x * 4;
    if (_mm_movemask_ps(counts) == 0) {
        const __m128 zero = _mm_setzero_ps();
        _mm_storeu_ps(o, zero);
        _mm_storeu_ps(o + 4, zero);
        _mm_storeu_ps(o + 8, zero);
        _mm_storeu_ps(o + 12, zero);
        return;
    }
    const __m128 keep = _mm_and_ps(counts, one);
    const __m128 slope = _mm_set1_ps(kSlopeScale);
    const __m128 gx = _mm_mul_ps(_mm_sub_ps(alphas(row, x - 1), alphas(row, x + 1)), slope);
    const __m128 gy = _mm_mul_ps(_mm_sub_ps(alphas(above, x), alphas(below, x)), slope);
    const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(gx, gx), _mm_mul_ps(gy, gy)), one));
    const __m128 nx = _mm_div_ps(gx, len);
    const __m128 ny = _mm_div_ps(gy, len);
    const __m128 nz = _mm_div_ps(one, len);
    const __m128 light = clampUnit4(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(kLight[0]), nx),
                                                          _mm_mul_ps(_mm_set1_ps(kLight[1]), ny)),
                                               _mm_mul_ps(_mm_set1_ps(kLight[2]), nz)));
    const __m128 l2 = _mm_mul_ps(light, light);
    const __m128 l6 = _mm_mul_ps(_mm_mul_ps(l2, l2), l2);
    const __m128 shade = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.95f), light), _mm_set1_ps(0.22f)),
                                    _mm_mul_ps(_mm_set1_ps(0.38f), l6));
    const __m128 f = _mm_add_ps(_mm_mul_ps(strength, shade), _mm_sub_ps(one, strength));
    red = _mm_mul_ps(clampUnit4(_mm_mul_ps(red, f)), keep);
    green = _mm_mul_ps(clampUnit4(_mm_mul_ps(green, f)), keep);
    blue = _mm_mul_ps(clampUnit4(_mm_mul_ps(blue, f)), keep);
    a = _mm_mul_ps(clampUnit4(_mm_mul_ps(_mm_set1_ps(kCoverageGain), a)), keep);
    _MM_TRANSPOSE4_PS(red, green, blue, a);
    _mm_storeu_ps(o, red);
    _mm_storeu_ps(o + 4, green);
    _mm_storeu_ps(o + 8, blue);
    _mm_storeu_ps(o + 12, a);
}
#endif

void shadeRow(const float* row, const float* above, const float* below, size_t width, float strength, float* out,
              bool allowVector) {
    const size_t lastX = (width - 1) * 4;
    shadePixel(row, above, below, 0, 0, std::min<size_t>(4, lastX), strength, out);
    size_t x = 1;
#if defined(__SSE2__)
    if (allowVector) {
        const __m128 strength4 = _mm_set1_ps(strength);
        for (; x + 4 < width; x += 4) shadeFour(row, above, below, x, strength4, out);
    }
#else
    (void)allowVector;
#endif
    for (; x + 1 < width; ++x) shadePixel(row, above, below, x * 4, x * 4 - 4, x * 4 + 4, strength, out);
    if (lastX > 0) shadePixel(row, above, below, lastX, lastX - 4, lastX, strength, out);
}

bool shade(const EngineParams& params, const std::vector<float>& trail, int width, int height,
           std::vector<float>& effectRGBA, bool allowVector) {
    const size_t pixels = render::pixelCount(width, height);
    if (pixels == 0 || trail.size() < pixels * 4 || effectRGBA.size() < pixels * 4) return false;
    const float strength = clampUnit(params.ridgeShading);
    const size_t rowFloats = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        // Rows and columns beyond the border repeat the border.
        const float* above = trail.data() + static_cast<size_t>(std::max(y - 1, 0)) * rowFloats;
        const float* row = trail.data() + static_cast<size_t>(y) * rowFloats;
        const float* below = trail.data() + static_cast<size_t>(std::min(y + 1, height - 1)) * rowFloats;
        shadeRow(row, above, below, static_cast<size_t>(width), strength,
                 effectRGBA.data() + static_cast<size_t>(y) * rowFloats, allowVector);
    }
    return true;
}

}  // namespace

bool shadeTrailRidgesScalar(const EngineParams& params, const std::vector<float>& trail, int width, int height,
                            std::vector<float>& effectRGBA) {
    return shade(params, trail, width, height, effectRGBA, false);
}

bool shadeTrailRidges(const EngineParams& params, const std::vector<float>& trail, int width, int height,
                      std::vector<float>& effectRGBA) {
    return shade(params, trail, width, height, effectRGBA, true);
}

}  // namespace curlweave
