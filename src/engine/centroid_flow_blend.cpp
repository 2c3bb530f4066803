#include "engine/centroid_flow_blend.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace curlweave {
namespace {

struct AlphaMass {
    double mass = 0.0;
    double sumX = 0.0;
    double sumY = 0.0;
};

// Only clearly opaque pixels count, so soft edges and noise do not drag the centroid. Products
// in single precision, sums in double, in row order.
void accumulateAlphaMass(const float* rgba, int width, int height, AlphaMass& m) {
    for (int y = 0; y < height; ++y) {
        const float fy = static_cast<float>(y);
        const float* row = rgba + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x) {
            const float a = row[static_cast<size_t>(x) * 4 + 3];
            if (a > 0.2f) {
                m.mass += a;
                m.sumX += static_cast<float>(x) * a;
                m.sumY += fy * a;
            }
        }
    }
}

}  // namespace

void blendCentroidOpticalFlow(std::span<const float> previous, std::span<const float> current, int width,
                              int height, std::span<float> flow) {
    if (height < 1 || width < 1) return;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (previous.size() < pixels * 4 || current.size() < pixels * 4 || flow.size() < pixels * 2) return;

    AlphaMass prev;
    AlphaMass cur;
    accumulateAlphaMass(previous.data(), width, height, prev);
    accumulateAlphaMass(current.data(), width, height, cur);
    if (!(prev.mass > 16.0 && cur.mass > 16.0)) return;
    const double ratio = cur.mass / prev.mass;
    // A collider that grows or shrinks this much between frames is not moving rigidly.
    if (!(ratio > 0.65 && ratio < 1.5)) return;

    const float shiftX = static_cast<float>(cur.sumX / cur.mass - prev.sumX / prev.mass);
    const float shiftY = static_cast<float>(cur.sumY / cur.mass - prev.sumY / prev.mass);
    float* u = flow.data();
    for (size_t i = 0; i < pixels; ++i) {
        const float ux = u[i * 2];
        const float uy = u[i * 2 + 1];
        const float w = std::clamp(std::sqrt(ux * ux + uy * uy) * 0.25f, 0.0f, 0.7f);
        u[i * 2] = ux * w + shiftX * (1.0f - w);
        u[i * 2 + 1] = uy * w + shiftY * (1.0f - w);
    }
}

}  // namespace curlweave
