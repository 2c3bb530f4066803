#pragma once
// Bounds on image sizes, so that a corrupt or hostile header cannot make the renderer allocate
// without limit, and so that nothing is decoded that could not be rendered: the pixel bound is
// the in-process host's bound on a frame's output (8192 × 8192, an 8K frame is 7680 × 4320).

#include <cstdint>
#include <string>

#include "inprocess_host/hosted_instance.h"

namespace curlweave::runner {

constexpr uint32_t kMaxImageSide = 32768;
constexpr uint64_t kMaxImagePixels = static_cast<uint64_t>(inprocess::kMaxOutputPixels);

inline bool imageSizeAcceptable(uint64_t width, uint64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

// Empty for an acceptable size, else why not: "9000x9000 pixels, over the limit of 67108864
// pixels (8192 x 8192)".
inline std::string imageSizeProblem(int64_t width, int64_t height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height) + " pixels";
    if (width < 1 || height < 1) return size + ", which is no picture";
    if (width > kMaxImageSide || height > kMaxImageSide)
        return size + ", wider or taller than the limit of " + std::to_string(kMaxImageSide) + " pixels";
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxImagePixels)
        return size + ", over the limit of " + std::to_string(kMaxImagePixels) + " pixels (8192 x 8192)";
    return "";
}

}  // namespace curlweave::runner
