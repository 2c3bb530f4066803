#include "render/effect_render.h"

#include <algorithm>

namespace curlweave {

// Placeholder until rendering lands: a transparent effect.
void renderEffectBuffer(const EngineParams&, const std::vector<NodeRecord>&, const std::vector<float>&, int width,
                        int height, int&, int&, std::vector<float>&, std::vector<float>& effectRGBA) {
    effectRGBA.assign(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) * 4, 0.0f);
}

}  // namespace curlweave
