#pragma once
// A 64-bit fingerprint of a layer as the frame driver sees it: its placement on the frame, its
// pixel format and every byte that unpacking it onto a width × height frame reads. Equal
// layers give equal fingerprints; different ones differ, barring a hash collision.

#include <cstdint>

#include "base/buffer_views.h"

namespace curlweave {

uint64_t layerFingerprint(const LayerBufferView& view, int width, int height);

// Two fingerprints as one, in order.
uint64_t combineFingerprints(uint64_t first, uint64_t second);

}  // namespace curlweave
