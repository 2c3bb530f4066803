#pragma once
// Bounds on image files we accept, so that a corrupt or hostile header cannot make the renderer
// allocate without limit (an 8K frame is 7680 × 4320).

#include <cstdint>

namespace curlweave::runner {

constexpr uint32_t kMaxImageSide = 32768;
constexpr uint64_t kMaxImagePixels = uint64_t{1} << 28;

inline bool imageSizeAcceptable(uint64_t width, uint64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

}  // namespace curlweave::runner
