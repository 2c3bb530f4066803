/*
 * Classifies the collider's alpha, over the whole frame to choose a growth domain and over the
 * layer's own rectangle to test opacity. Both functions optionally invert alpha and compare it
 * with the same clamped threshold. They keep no state and stop scanning once the answer is
 * settled.
 */
#include "engine/alpha_domain.h"

#include <algorithm>
#include <cstdint>

namespace curlweave {

bool decideAlphaDomain(const EngineParams& params, const std::vector<float>& colliderRGBA, int width, int height) {
    const float thr = std::clamp(params.alphaThreshold, 0.01f, 0.99f);
    // Negative sizes become zero before the cast could wrap them to a huge count, and a short
    // buffer limits the scan to its complete pixels.
    const size_t pixels = std::min(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)),
                                   colliderRGBA.size() / 4);
    bool above = false;
    bool below = false;
    for (size_t i = 0; i < pixels; ++i) {
        const float a = colliderRGBA[i * 4 + 3];
        const float v = params.invertAlpha ? 1.0f - a : a;
        if (v >= thr) {
            above = true;
        } else if (v < thr) {
            below = true;
        }
        if (above && below) break;
    }
    // An empty scan leaves both flags false, so the mode alone decides.
    return below ? above : params.domainMode == DomainMode::Inside;
}

bool colliderLayerIsOpaque(const EngineParams& params, const std::vector<float>& colliderRGBA, int width, int height,
                           const LayerBufferView& collider) {
    if (collider.data == nullptr || width < 1 || height < 1 ||
        colliderRGBA.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        return false;
    }
    const int64_t x0 = std::clamp<int64_t>(collider.originX, 0, width);
    // Summed in 64 bits so origin plus width cannot overflow: origin -10 and width 30 on a
    // 100-wide frame give columns 0 to 20.
    const int64_t x1 = std::clamp<int64_t>(int64_t{collider.originX} + std::max(collider.width, 0), 0, width);
    const int64_t y0 = std::clamp<int64_t>(collider.originY, 0, height);
    const int64_t y1 = std::clamp<int64_t>(int64_t{collider.originY} + std::max(collider.height, 0), 0, height);
    if (x0 >= x1 || y0 >= y1) return false;
    const float thr = std::clamp(params.alphaThreshold, 0.01f, 0.99f);
    for (int64_t y = y0; y < y1; ++y) {
        const float* row = colliderRGBA.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int64_t x = x0; x < x1; ++x) {
            const float a = row[static_cast<size_t>(x) * 4 + 3];
            const float v = params.invertAlpha ? 1.0f - a : a;
            // Negated so that a NaN alpha counts as not opaque.
            if (!(v >= thr)) return false;
        }
    }
    return true;
}

}  // namespace curlweave
