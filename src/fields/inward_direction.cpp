#include "fields/inward_direction.h"

#include <cmath>

#include "base/simd.h"

namespace curlweave {
namespace {

constexpr float kNearTap = 0.35f;    // weight of the ±1 differences
constexpr float kFarTap = 0.15f;     // weight of the ±2 differences
constexpr float kMinLength = 1e-5f;  // shorter gradients are stored as they are

inline void normalise(float& gx, float& gy) {
    const float length = std::sqrt(gx * gx + gy * gy);
    // Divide only by a usable length; the select keeps the loop free of branches.
    const float divisor = length > kMinLength ? length : 1.0f;
    gx = gx / divisor;
    gy = gy / divisor;
}

inline int clampIndex(int x, int width) { return x < 0 ? 0 : (x >= width ? width - 1 : x); }

// Columns whose ±2 neighbours need clamping.
void edgeColumn(const float* const rows[5], int width, int x, float* gxRow, float* gyRow) {
    const float* s = rows[2];
    float gx = kNearTap * (s[clampIndex(x + 1, width)] - s[clampIndex(x - 1, width)]) +
               kFarTap * (s[clampIndex(x + 2, width)] - s[clampIndex(x - 2, width)]);
    float gy = kNearTap * (rows[3][x] - rows[1][x]) + kFarTap * (rows[4][x] - rows[0][x]);
    normalise(gx, gy);
    gxRow[x] = gx;
    gyRow[x] = gy;
}

// (s, gx, gy, 0) per pixel. The compiler stores an interleaving loop one float at a time, so
// blocks of four pixels are transposed in registers instead, and written past the caches: the
// field is far larger than they are and is read again only by later stages.
void interleave(const float* __restrict s, const float* __restrict gx, const float* __restrict gy,
                float* __restrict out, int width) {
    int x = 0;
    const simd::Float4 zero(0.0f);
    if (simd::isStreamAligned(out)) {
        for (; x + 4 <= width; x += 4) {
            simd::Float4 a = simd::load(s + x), b = simd::load(gx + x), c = simd::load(gy + x), d = zero;
            simd::transpose(a, b, c, d);
            simd::streamStore(out + 4 * x, a);
            simd::streamStore(out + 4 * x + 4, b);
            simd::streamStore(out + 4 * x + 8, c);
            simd::streamStore(out + 4 * x + 12, d);
        }
    }
    for (; x < width; ++x) {
        out[4 * x] = s[x];
        out[4 * x + 1] = gx[x];
        out[4 * x + 2] = gy[x];
        out[4 * x + 3] = 0.0f;
    }
}

// The interior columns; restrict-qualified parameters (not locals) let the compiler vectorise.
void interiorColumns(const float* __restrict up2, const float* __restrict up1, const float* __restrict s,
                     const float* __restrict down1, const float* __restrict down2, int begin, int end,
                     float* __restrict gxRow, float* __restrict gyRow) {
    for (int x = begin; x < end; ++x) {
        float gx = kNearTap * (s[x + 1] - s[x - 1]) + kFarTap * (s[x + 2] - s[x - 2]);
        float gy = kNearTap * (down1[x] - up1[x]) + kFarTap * (down2[x] - up2[x]);
        normalise(gx, gy);
        gxRow[x] = gx;
        gyRow[x] = gy;
    }
}

}  // namespace

void writeDistanceAndDirectionRow(const float* const rows[5], int width, float* fieldRow, float* work) {
    float* gxRow = work;
    float* gyRow = work + width;
    const int interiorEnd = width - 2;
    for (int x = 0; x < width && x < 2; ++x) edgeColumn(rows, width, x, gxRow, gyRow);
    interiorColumns(rows[0], rows[1], rows[2], rows[3], rows[4], 2, interiorEnd, gxRow, gyRow);
    for (int x = interiorEnd > 2 ? interiorEnd : 2; x < width; ++x) edgeColumn(rows, width, x, gxRow, gyRow);
    interleave(rows[2], gxRow, gyRow, fieldRow, width);
}

}  // namespace curlweave
