#pragma once
// Plain versions of the field stages, written pixel by pixel in the textbook order, kept to
// prove the restructured loops of the library equal to them.

#include <cstdint>
#include <vector>

#include "base/buffer_views.h"
#include "base/engine_params.h"

namespace curlweave::reference {

// 1 for solid pixels, thresholded as the field computation does (threshold clamped).
std::vector<uint8_t> solidMask(const EngineParams& params, const std::vector<float>& rgba, int width, int height);

// Breadth-first flood from the border's non-solid pixels; what it does not reach becomes solid.
void fillHolesByFlood(std::vector<uint8_t>& solid, int width, int height);

// Chamfer 1/√2 of one field seeded 0 where seed[i] != 0, two passes, neighbours in the order
// of the description.
std::vector<float> chamfer(const std::vector<uint8_t>& seed, int width, int height);

// The whole field (channels 0..2, channel 3 zero) from a collider with a boundary, computed
// stage by stage over full images. Also hands back the mask and inside distance.
std::vector<float> colliderField(const EngineParams& params, const std::vector<float>& rgba, int width, int height,
                                 std::vector<uint8_t>* solidOut = nullptr, std::vector<float>* insideOut = nullptr);

// One-row-at-a-time running-sum box means.
void boxRows(const std::vector<float>& src, std::vector<float>& dst, int width, int height);
void boxColumns(const std::vector<float>& src, std::vector<float>& dst, int width, int height);

// The interference potential (what channel 3 becomes) from a layer view.
std::vector<float> interferencePotential(const LayerBufferView& view, float strength, int width, int height);

}  // namespace curlweave::reference
