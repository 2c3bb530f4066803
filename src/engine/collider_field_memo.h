#pragma once
// What the engine's distance field and islands were last built from. Rebuilding them costs
// several full-frame passes; when the next evaluation brings the same collider pixels under the
// same field parameters the result would be bit for bit the same, so the driver keeps it.

#include <cstdint>
#include <vector>

#include "engine/engine_params.h"

namespace curlweave {

class ColliderFieldMemo {
public:
    // Before the collider is unpacked: moves the image the current fields were built from out of
    // colliderRGBA (whose old buffer is then refilled) and forgets the fields until they are
    // confirmed or rebuilt, so an interrupted evaluation never leaves a stale match behind.
    void takeBuiltFrom(std::vector<float>& colliderRGBA);

    // The fields built last time are exactly what a rebuild from colliderRGBA would give.
    bool matches(const EngineParams& params, const std::vector<float>& colliderRGBA, int width, int height,
                 bool useAlphaDomain) const;

    // The fields now in the engine were built from the colliderRGBA of this evaluation.
    void recordBuilt(const EngineParams& params, int width, int height, bool useAlphaDomain);

private:
    // Every input of the distance field and the island search besides the pixels.
    struct Key {
        int32_t width = 0;
        int32_t height = 0;
        int32_t useAlphaDomain = 0;
        int32_t domainMode = 0;
        float alphaThreshold = 0.0f;
        int32_t invertAlpha = 0;
        int32_t allowInternalHoles = 0;
        float outerShellDistance = 0.0f;
        int32_t confineToComp = 0;
        int32_t originOffsetX = 0;
        int32_t originOffsetY = 0;
        int32_t layerWidth = 0;
        int32_t layerHeight = 0;
        float wallMargin = 0.0f;
        float nearl = 0.0f;
    };
    static Key makeKey(const EngineParams& params, int width, int height, bool useAlphaDomain);

    std::vector<float> builtFrom_;
    Key key_;
    bool valid_ = false;      // the engine's fields were built from the current colliderRGBA under key_
    bool candidate_ = false;  // valid_ as it stood when builtFrom_ was taken; matches() relies on it
};

}  // namespace curlweave
