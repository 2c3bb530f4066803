#pragma once
// Small helpers shared by the field tests.

#include <vector>

#include "base/engine_params.h"
#include "fields/collider_sdf.h"
#include "base/island_info.h"

namespace curlweave::test {

struct FieldResult {
    int width = 0;
    int height = 0;
    std::vector<float> sdf;
    std::vector<IslandInfo> islands;

    float distance(int x, int y) const { return sdf[(static_cast<size_t>(y) * width + x) * 4]; }
    float gx(int x, int y) const { return sdf[(static_cast<size_t>(y) * width + x) * 4 + 1]; }
    float gy(int x, int y) const { return sdf[(static_cast<size_t>(y) * width + x) * 4 + 2]; }
};

// Whether the frame driver lets this collider's alpha define the domain: both kinds of pixel,
// or no pixel below the threshold in the inside mode.
inline bool driverUsesAlphaDomain(const EngineParams& p, const std::vector<float>& rgba) {
    const float t = p.alphaThreshold < 0.01f ? 0.01f : (p.alphaThreshold > 0.99f ? 0.99f : p.alphaThreshold);
    bool above = false, below = false;
    for (size_t i = 3; i < rgba.size(); i += 4) {
        const float v = p.invertAlpha ? 1.0f - rgba[i] : rgba[i];
        (v >= t ? above : below) = true;
    }
    return below ? above : p.domainMode == 1;
}

inline FieldResult computeField(const EngineParams& p, const std::vector<float>& rgba, int width, int height) {
    FieldResult r;
    r.width = width;
    r.height = height;
    computeColliderSDFAndIslands(p, rgba, width, height, driverUsesAlphaDomain(p, rgba), r.sdf, r.islands);
    return r;
}

// Twice the signed area of a closed polyline; positive when it runs clockwise on screen
// (y grows downwards).
inline double shoelace(const std::vector<std::pair<float, float>>& c) {
    double sum = 0.0;
    for (size_t i = 0; i < c.size(); ++i) {
        const auto& a = c[i];
        const auto& b = c[(i + 1) % c.size()];
        sum += static_cast<double>(a.first) * b.second - static_cast<double>(b.first) * a.second;
    }
    return sum;
}

inline EngineParams unconfinedParams(int domainMode = 1) {
    EngineParams p;
    p.domainMode = domainMode;
    p.confineToComp = false;
    return p;
}

}  // namespace curlweave::test
