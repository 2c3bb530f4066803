#include "fields/collider_sdf.h"

#include <algorithm>

namespace curlweave {

// Placeholder until the distance field lands: no walls anywhere.
void computeColliderSDFAndIslands(const EngineParams&, const std::vector<float>&, int width, int height, bool,
                                  std::vector<float>& sdfField, std::vector<IslandInfo>& islands) {
    islands.clear();
    sdfField.assign(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) * 4, 0.0f);
}

}  // namespace curlweave
