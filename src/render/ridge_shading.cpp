#include "render/ridge_shading.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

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

}  // namespace

void shadeTrailRidges(const EngineParams& params, const std::vector<float>& trail, int width, int height,
                      std::vector<float>& effectRGBA) {
    const size_t pixels = render::pixelCount(width, height);
    if (pixels == 0 || trail.size() < pixels * 4 || effectRGBA.size() < pixels * 4) return;
    const float strength = clampUnit(params.ridgeShading);
    const size_t rowFloats = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        // Rows beyond the border repeat the border row.
        const float* above = trail.data() + static_cast<size_t>(std::max(y - 1, 0)) * rowFloats;
        const float* row = trail.data() + static_cast<size_t>(y) * rowFloats;
        const float* below = trail.data() + static_cast<size_t>(std::min(y + 1, height - 1)) * rowFloats;
        float* out = effectRGBA.data() + static_cast<size_t>(y) * rowFloats;
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(x) * 4;
            const float a = row[i + 3];
            if (!(a > kThreshold)) continue;
            const size_t left = static_cast<size_t>(std::max(x - 1, 0)) * 4;
            const size_t right = static_cast<size_t>(std::min(x + 1, width - 1)) * 4;
            const float gx = (row[left + 3] - row[right + 3]) * kSlopeScale;
            const float gy = (above[i + 3] - below[i + 3]) * kSlopeScale;
            const float f = strength * ridgeShade(gx, gy) + (1.0f - strength);
            out[i + 0] = clampUnit(row[i + 0] * f);
            out[i + 1] = clampUnit(row[i + 1] * f);
            out[i + 2] = clampUnit(row[i + 2] * f);
            out[i + 3] = clampUnit(kCoverageGain * a);
        }
    }
}

}  // namespace curlweave
