#pragma once
// The interference potential: the blurred brightness of the interference layer, scaled by the
// strength, written into the fourth channel of the distance field.

#include <vector>

#include "base/buffer_views.h"
#include "base/parallel_for.h"
#include "fields/box_filter.h"

namespace curlweave {

// Work arrays kept between calls.
struct InterferenceScratch {
    struct PerThread {
        std::vector<float> rowRGBA;  // one unpacked row of the layer
        BoxFilterScratch box;
    };
    std::vector<PerThread> threads;
    std::vector<float> rowPass;     // the image after a round's row pass
    std::vector<float> columnPass;  // the image after a round's column pass
};

// Channel 3 of sdfField becomes the potential; channels 0 to 2 stay as they are. An absent
// layer, a null data pointer or a strength below 1e-4 in magnitude (or not finite) give 0.
// Each round's row pass runs in bands of rows and its column pass in strips of columns (each
// running sum is one row's or one column's chain, made whole by one job) on the runner's threads.
void packInterferenceFieldIntoSDF(const LayerBufferView* interference, float strength, int width, int height,
                                  std::vector<float>& sdfField, InterferenceScratch& scratch, ParallelRunner& parallel);

// The same inline, with work arrays made for the call.
void packInterferenceFieldIntoSDF(const LayerBufferView* interference, float strength, int width, int height,
                                  std::vector<float>& sdfField);

}  // namespace curlweave
