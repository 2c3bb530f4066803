#include "fields/shape_mask.h"

#include <cstddef>

namespace curlweave {

void buildSolidMask(const float* rgba, int width, int height, float threshold, bool invertAlpha,
                    std::vector<uint8_t>& mask) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    mask.resize(count);
    uint8_t* out = mask.data();
    // Two loops so that each is a straight compare the compiler vectorises.
    if (invertAlpha) {
        for (size_t i = 0; i < count; ++i) out[i] = (1.0f - rgba[4 * i + 3]) >= threshold ? kShapeSolid : 0;
    } else {
        for (size_t i = 0; i < count; ++i) out[i] = rgba[4 * i + 3] >= threshold ? kShapeSolid : 0;
    }
}

}  // namespace curlweave
