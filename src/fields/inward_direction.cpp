#include "fields/inward_direction.h"

#include <cmath>

namespace curlweave {
namespace {

constexpr float kNearTap = 0.35f;    // weight of the ±1 differences
constexpr float kFarTap = 0.15f;     // weight of the ±2 differences
constexpr float kMinLength = 1e-5f;  // shorter gradients are stored as they are

inline void writePixel(float s, float gx, float gy, float* out) {
    const float length = std::sqrt(gx * gx + gy * gy);
    // Divide only by a usable length; the select keeps the loop free of branches.
    const float divisor = length > kMinLength ? length : 1.0f;
    out[0] = s;
    out[1] = gx / divisor;
    out[2] = gy / divisor;
    out[3] = 0.0f;
}

inline int clampIndex(int x, int width) { return x < 0 ? 0 : (x >= width ? width - 1 : x); }

// Columns whose ±2 neighbours need clamping.
void writeEdgeColumn(const float* const rows[5], int width, int x, float* fieldRow) {
    const float* s = rows[2];
    const float gx = kNearTap * (s[clampIndex(x + 1, width)] - s[clampIndex(x - 1, width)]) +
                     kFarTap * (s[clampIndex(x + 2, width)] - s[clampIndex(x - 2, width)]);
    const float gy = kNearTap * (rows[3][x] - rows[1][x]) + kFarTap * (rows[4][x] - rows[0][x]);
    writePixel(s[x], gx, gy, fieldRow + 4 * x);
}

}  // namespace

void writeDistanceAndDirectionRow(const float* const rows[5], int width, float* __restrict fieldRow) {
    const float* __restrict up2 = rows[0];
    const float* __restrict up1 = rows[1];
    const float* __restrict s = rows[2];
    const float* __restrict down1 = rows[3];
    const float* __restrict down2 = rows[4];
    const int interiorEnd = width - 2;
    for (int x = 0; x < width && x < 2; ++x) writeEdgeColumn(rows, width, x, fieldRow);
    for (int x = 2; x < interiorEnd; ++x) {
        const float gx = kNearTap * (s[x + 1] - s[x - 1]) + kFarTap * (s[x + 2] - s[x - 2]);
        const float gy = kNearTap * (down1[x] - up1[x]) + kFarTap * (down2[x] - up2[x]);
        writePixel(s[x], gx, gy, fieldRow + 4 * x);
    }
    for (int x = interiorEnd > 2 ? interiorEnd : 2; x < width; ++x) writeEdgeColumn(rows, width, x, fieldRow);
}

}  // namespace curlweave
