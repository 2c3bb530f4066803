#pragma once
// The interference potential: the blurred brightness of the interference layer, scaled by the
// strength, written into the fourth channel of the distance field.

#include <vector>

#include "base/buffer_views.h"
#include "fields/streaming_blur.h"

namespace curlweave {

// Work arrays kept between calls.
struct InterferenceScratch {
    std::vector<float> rowRGBA;  // one unpacked row of the layer
    StreamingBoxBlur blur;
};

// Channel 3 of sdfField becomes the potential; channels 0 to 2 stay as they are. An absent
// layer, a null data pointer or a strength below 1e-4 in magnitude (or not finite) give 0.
void packInterferenceFieldIntoSDF(const LayerBufferView* interference, float strength, int width, int height,
                                  std::vector<float>& sdfField, InterferenceScratch& scratch);

// The same with work arrays made for the call.
void packInterferenceFieldIntoSDF(const LayerBufferView* interference, float strength, int width, int height,
                                  std::vector<float>& sdfField);

}  // namespace curlweave
