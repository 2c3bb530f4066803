#pragma once
// Conversions between file pixels and host pixels: channel order RGBA ↔ ARGB, 16-bit full
// scale 65535 ↔ 32768, premultiplied ↔ straight colour. Integer results are rounded to the
// nearest step, never truncated, so an 8-bit PNG passes through an 8-bit host unchanged and a
// 16-bit host value survives the trip through a 16-bit file.

#include "runner/file_image.h"
#include "runner/host_pixels.h"

namespace curlweave::runner {

HostImage fileToHost(const FileImage& file, PF_PixelFormat hostFormat);

// premultiplied: multiply colour by alpha on the way out (EXR files).
FileImage hostToFile(const HostImage& host, SampleType sampleType, bool premultiplied);

// Single-sample conversions, exposed for tests.
uint16_t file16ToHost16(uint16_t v);
uint8_t file16ToHost8(uint16_t v);
uint16_t file8ToHost16(uint8_t v);
uint16_t host16ToFile16(uint16_t v);
uint8_t host16ToFile8(uint16_t v);
uint16_t fractionToFile16(float v);

}  // namespace curlweave::runner
