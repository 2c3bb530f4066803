#pragma once
// The interference potential: the blurred brightness of the interference layer, scaled by the
// strength, written into the fourth channel of the distance field.

#include <vector>

#include "engine/buffer_views.h"

namespace curlweave {

void packInterferenceFieldIntoSDF(const LayerBufferView* interference, float strength, int width, int height,
                                  std::vector<float>& sdfField);

}  // namespace curlweave
