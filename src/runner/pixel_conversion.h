#pragma once
// Conversions between file pixels and host pixels: channel order RGBA ↔ ARGB, 16-bit full
// scale 65535 ↔ 32768, premultiplied ↔ straight colour. Integer results are rounded to the
// nearest step, never truncated, so an 8-bit PNG passes through an 8-bit host unchanged and a
// 16-bit host value survives the trip through a 16-bit file. A colour conversion, when one is
// given and is not the identity, takes the colour through float on the way (alpha unchanged).

#include "runner/colour_conversion.h"
#include "runner/file_image.h"
#include "runner/host_pixels.h"
#include "inprocess_host/worker_threads.h"

namespace curlweave::runner {

// threads: the host's worker threads, to convert bands of rows on (null: on this thread).
// colour: from the file's colour space to the working space (null: none).
HostImage fileToHost(const FileImage& file, PF_PixelFormat hostFormat, inprocess::WorkerThreads* threads = nullptr,
                     const ColourConversion* colour = nullptr);

// premultiplied: multiply colour by alpha on the way out (EXR files; DPX, JPEG and video, which
// keep no alpha, show the frame over black that way). colour: from the working space to the
// file's (null: none).
FileImage hostToFile(const HostImage& host, SampleType sampleType, bool premultiplied,
                     inprocess::WorkerThreads* threads = nullptr, const ColourConversion* colour = nullptr);

// Single-sample conversions, exposed for tests.
uint16_t file16ToHost16(uint16_t v);
uint8_t file16ToHost8(uint16_t v);
uint16_t file8ToHost16(uint8_t v);
uint16_t host16ToFile16(uint16_t v);
uint8_t host16ToFile8(uint16_t v);
uint16_t fractionToFile16(float v);

}  // namespace curlweave::runner
