#pragma once
// One colour conversion between two spaces (a file's and the host's working space), as
// OpenColorIO computes it. The identity (the same space, or raw values) is an empty conversion,
// which the pixel conversions skip, so values pass exactly as they did without colour
// management. Converts straight colour only: alpha is never touched.

#include <cstddef>
#include <memory>
#include <string>

namespace curlweave::runner {

struct ColourProcessor;  // the library's processor, hidden from users of this header

class ColourConversion {
public:
    ColourConversion() = default;  // the identity
    ColourConversion(std::shared_ptr<const ColourProcessor> processor, std::string from, std::string to);

    bool isIdentity() const { return processor_ == nullptr; }
    // Converts the colour of `pixels` straight RGBA float pixels in place; alpha stays as it is.
    // Thread-safe: frames are converted on several threads with one conversion.
    void apply(float* rgba, size_t pixels) const;
    // "sRGB - Texture to Linear Rec.709 (sRGB)", or "unchanged" for the identity.
    std::string describe() const;

private:
    std::shared_ptr<const ColourProcessor> processor_;
    std::string from_, to_;
};

}  // namespace curlweave::runner
