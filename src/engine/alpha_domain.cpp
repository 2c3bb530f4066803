#include "engine/alpha_domain.h"

#include <algorithm>

namespace curlweave {

bool decideAlphaDomain(const EngineParams& params, const std::vector<float>& colliderRGBA, int width, int height) {
    const float thr = std::clamp(params.alphaThreshold, 0.01f, 0.99f);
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
    return below ? above : params.domainMode == DomainMode::Inside;
}

}  // namespace curlweave
