#pragma once
// The scene rendered when no source is given: a plain dark background as the source layer and,
// as the collider, the shared realistic collider (blobs, a ring and lettering) drifting and
// deforming a little every frame, so the README's main command renders something worth looking
// at with no files at hand.

#include <memory>

#include "runner/layer_source.h"

namespace curlweave::runner {

// Straight RGBA of the background: opaque, #1C2430.
constexpr float kDefaultSceneBackground[4] = {28.0f / 255.0f, 36.0f / 255.0f, 48.0f / 255.0f, 1.0f};
// How far the collider moves per frame (its phase; 0.05 a frame reads as smooth motion).
constexpr float kDefaultScenePhasePerFrame = 0.05f;

std::unique_ptr<LayerSource> makeDefaultSceneSource(int width, int height);
std::unique_ptr<LayerSource> makeDefaultSceneCollider(int width, int height);

}  // namespace curlweave::runner
