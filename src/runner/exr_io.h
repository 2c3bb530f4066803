#pragma once
// OpenEXR files: R, G, B, A (or Y for grey, A optional) read as float, premultiplied colour as
// the format's convention has it; RGBA written as 32-bit float, ZIP compressed.

#include <string>

#include "runner/file_image.h"

namespace curlweave::runner {

// Throws RunnerError (InputFile) naming the file when it cannot be read.
FileImage readExr(const std::string& path);
// Writes a F32 image to exactly this path (callers pass a temporary name); errors name
// displayName, the file the user asked for. Throws RunnerError (OutputWrite) on failure.
void writeExr(const std::string& path, const FileImage& image, const std::string& displayName);

}  // namespace curlweave::runner
