#pragma once
// Whether the collider's alpha defines a growth domain for this frame.

#include <vector>

#include "base/buffer_views.h"
#include "base/engine_params.h"

namespace curlweave {

// True when the alpha (inverted with invertAlpha) has pixels on both sides of the threshold
// (clamped to 0.01..0.99); a layer entirely at or above it is a domain only in Inside mode, and
// one entirely below it never is. The scan stops at the first pixel that completes the pair.
bool decideAlphaDomain(const EngineParams& params, const std::vector<float>& colliderRGBA, int width, int height);

// True when the collider layer's own pixels on the frame (the rectangle its view covers) are
// all at or above the threshold: the layer has no transparent pixel to shape a domain. False
// for a layer with no pixel on the frame. The scan stops at the first pixel below.
bool colliderLayerIsOpaque(const EngineParams& params, const std::vector<float>& colliderRGBA, int width, int height,
                           const LayerBufferView& collider);

}  // namespace curlweave
