#pragma once
// An 8-bit RGBA PNG without a compression library: the rows go into stored (uncompressed)
// deflate blocks. Used for the tests' pictures where libspng is not linked (a cross build).

#include <cstdint>
#include <vector>

namespace curlweave::test {

// The whole file for width × height pixels of rgba (row by row, 4 bytes a pixel).
std::vector<uint8_t> encodeStoredPng(int width, int height, const std::vector<uint8_t>& rgba);

}  // namespace curlweave::test
