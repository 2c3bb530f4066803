#pragma once
// Host layers onto the engine's pixel grid as float RGBA (straight colour, 0..1), and the
// clamp-to-edge bilinear read used throughout the engine.

#include <span>
#include <vector>

#include "base/buffer_views.h"
#include "base/parallel_for.h"

namespace curlweave {

// Fills target with width × height × 4 floats: engine pixel (x, y) shows layer pixel
// (x − originX, y − originY) where that lies inside the layer, transparent black elsewhere.
// A view without pixels (null data, empty size, unknown format) gives a transparent image.
void unpackLayerToRGBA(const LayerBufferView& view, int width, int height, std::vector<float>& target);

// The same in bands of rows on the runner's threads.
void unpackLayerToRGBA(const LayerBufferView& view, int width, int height, std::vector<float>& target,
                       ParallelRunner& parallel);

// Bilinear read of a float RGBA image at (x, y), clamped to the edge pixels. An empty image (or
// one smaller than width × height × 4) reads (0, 0, 0, 0).
void sampleRGBABilinear(std::span<const float> image, int width, int height, float x, float y, float* out);

}  // namespace curlweave
