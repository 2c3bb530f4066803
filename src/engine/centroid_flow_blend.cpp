/*
 * Estimates how far the collider moved as a whole between two images and pulls a dense flow field
 * toward that motion. Each image is reduced to an alpha mass with its first moments, the two
 * masses are compared for plausibility, and the difference of their centroids becomes one shift
 * for the frame. The blend then weighs that shift against each flow vector by the vector's length.
 */
#include "engine/centroid_flow_blend.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace curlweave {

AlphaMass alphaMassOf(std::span<const float> rgba, int width, int height) {
    AlphaMass m;
    if (height < 1 || width < 1) return m;
    // The empty mass returned here is later refused by centroidShiftBetween, so a short image
    // yields no shift.
    if (rgba.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) return m;
    for (int y = 0; y < height; ++y) {
        const float fy = static_cast<float>(y);
        const float* p = rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x) m.add(p[static_cast<size_t>(x) * 4 + 3], static_cast<float>(x), fy);
    }
    return m;
}

bool centroidShiftBetween(const AlphaMass& from, const AlphaMass& to, float& shiftX, float& shiftY) {
    // Checked before the divisions below, which need nonzero masses; on refusal the output shifts
    // stay unwritten.
    if (!(from.mass > 16.0 && to.mass > 16.0)) return false;
    const double ratio = to.mass / from.mass;
    // A collider that grows or shrinks this much between frames is not moving rigidly.
    if (!(ratio > 0.65 && ratio < 1.5)) return false;
    // With sumX 400 and mass 20 before, then 460 and 20, the centroid goes from 20 to 23 and
    // shiftX is 3.
    shiftX = static_cast<float>(to.sumX / to.mass - from.sumX / from.mass);
    shiftY = static_cast<float>(to.sumY / to.mass - from.sumY / from.mass);
    return true;
}

bool computeCentroidShift(std::span<const float> previous, std::span<const float> current, int width, int height,
                          float& shiftX, float& shiftY) {
    if (height < 1 || width < 1) return false;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (previous.size() < pixels * 4 || current.size() < pixels * 4) return false;

    // Both images in one pass, in row order; each sum sees its pixels in the same order as it
    // would alone, and the six independent sums keep the adder busy.
    AlphaMass prev;
    AlphaMass cur;
    for (int y = 0; y < height; ++y) {
        const float fy = static_cast<float>(y);
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        const float* p = previous.data() + row;
        const float* c = current.data() + row;
        for (int x = 0; x < width; ++x) {
            const float fx = static_cast<float>(x);
            prev.add(p[static_cast<size_t>(x) * 4 + 3], fx, fy);
            cur.add(c[static_cast<size_t>(x) * 4 + 3], fx, fy);
        }
    }
    return centroidShiftBetween(prev, cur, shiftX, shiftY);
}

void blendCentroidOpticalFlow(std::span<const float> previous, std::span<const float> current, int width,
                              int height, std::span<float> flow) {
    if (height < 1 || width < 1) return;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (flow.size() < pixels * 2) return;
    float shiftX = 0.0f;
    float shiftY = 0.0f;
    // All refusals happen before the first write, so flow is never left partly blended.
    if (!computeCentroidShift(previous, current, width, height, shiftX, shiftY)) return;
    float* u = flow.data();
    for (size_t i = 0; i < pixels; ++i) {
        const float ux = u[i * 2];
        const float uy = u[i * 2 + 1];
        // The vector's own share grows with its length: (2, 0) gets weight 0.5, so with a shift of
        // (4, 0) it becomes (3, 0).
        const float w = std::clamp(std::sqrt(ux * ux + uy * uy) * 0.25f, 0.0f, 0.7f);
        u[i * 2] = ux * w + shiftX * (1.0f - w);
        u[i * 2 + 1] = uy * w + shiftY * (1.0f - w);
    }
}

}  // namespace curlweave
