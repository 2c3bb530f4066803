/*
 * Supplies the two built-in layers as generated sources, so they are used through the same
 * interface as other layer sources. The background is built once and handed out for every frame,
 * while the collider is computed anew from the frame number.
 */
#include "runner/default_scene.h"

#include <utility>

#include "scenario/collider_scenes.h"

namespace curlweave::runner {
namespace {

FileImage floatImage(int width, int height, std::vector<float> rgba) {
    FileImage image;
    image.width = width;
    image.height = height;
    image.sampleType = SampleType::F32;
    image.premultiplied = false;
    image.f32 = std::move(rgba);
    return image;
}

}  // namespace

std::unique_ptr<LayerSource> makeDefaultSceneSource(int width, int height) {
    std::vector<float> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (size_t i = 0; i < rgba.size(); i += 4)
        for (int c = 0; c < 4; ++c) rgba[i + c] = kDefaultSceneBackground[c];
    FileImage background = floatImage(width, height, std::move(rgba));
    // The lambda owns the finished image and returns a copy, so one caller's changes can't reach
    // the next frame.
    return std::make_unique<GeneratedSource>("the default scene's background", [background](int) { return background; },
                                             /*still=*/true);
}

std::unique_ptr<LayerSource> makeDefaultSceneCollider(int width, int height) {
    // Size is captured by value because the source outlives this call. The phase depends on the
    // frame number alone, so frames can be requested in any order: frame 20 has phase 1.0.
    return std::make_unique<GeneratedSource>("the default scene's collider", [width, height](int frame) {
        return floatImage(width, height,
                          scenario::makeRealisticCollider(width, height, kDefaultScenePhasePerFrame * static_cast<float>(frame)));
    });
}

}  // namespace curlweave::runner
