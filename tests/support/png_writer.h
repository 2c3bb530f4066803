#pragma once
// Writing images for looking at test output: 8-bit RGBA PNG files under the build tree.

#include <cstdint>
#include <string>
#include <vector>

namespace curlweave::test {

// The test output directory (created when missing) joined with name.
std::string testOutputPath(const std::string& name);

// rgba holds width × height × 4 bytes; false (with a message on stderr) when writing fails.
bool writePngRGBA8(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

// A float RGBA image (0..1, straight) as 8-bit RGBA, rounded.
std::vector<uint8_t> toRGBA8(const std::vector<float>& rgba);

}  // namespace curlweave::test
