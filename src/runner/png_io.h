#pragma once
// PNG files through libspng: any colour type and bit depth in, RGBA out (8-bit for depths up to
// 8, 16-bit for 16-bit files); RGBA at 8 or 16 bits written.

#include <cstdint>
#include <string>
#include <vector>

#include "runner/file_image.h"

namespace curlweave::runner {

// Throws RunnerError (InputFile) naming `name` when the bytes are not a PNG we can decode.
FileImage decodePng(const std::vector<uint8_t>& bytes, const std::string& name);

// U8 or U16 images only; throws RunnerError (OutputWrite) naming `name` on an encoder error.
std::vector<uint8_t> encodePng(const FileImage& image, const std::string& name);

}  // namespace curlweave::runner
