#include "runner/colour_conversion.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "runner/colour_processor.h"

namespace curlweave::runner {

ColourConversion::ColourConversion(std::shared_ptr<const ColourProcessor> processor, std::string from, std::string to)
    : processor_(std::move(processor)), from_(std::move(from)), to_(std::move(to)) {}

void ColourConversion::apply(float* rgba, size_t pixels) const {
    if (!processor_ || pixels == 0) return;
    // Alpha is kept aside and put back: whatever the studio config's transforms do, the
    // collider's alpha (which shapes the lines) never changes with the colour space.
    std::vector<float> alpha(pixels);
    for (size_t i = 0; i < pixels; ++i) alpha[i] = rgba[i * 4 + 3];
    // As one long row: the library takes widths as long, so very large bands go in pieces.
    constexpr size_t kChunk = size_t{1} << 20;
    for (size_t first = 0; first < pixels; first += kChunk) {
        const size_t count = std::min(kChunk, pixels - first);
        OCIO::PackedImageDesc image(rgba + first * 4, static_cast<long>(count), 1, 4);
        processor_->cpu->apply(image);
    }
    for (size_t i = 0; i < pixels; ++i) rgba[i * 4 + 3] = alpha[i];
}

std::string ColourConversion::describe() const { return processor_ ? from_ + " to " + to_ : "unchanged"; }

}  // namespace curlweave::runner
