#include "engine/collider_field_memo.h"

#include <cstring>
#include <utility>

namespace curlweave {

static_assert(sizeof(float) == sizeof(int32_t), "the key is compared as raw bytes");

ColliderFieldMemo::Key ColliderFieldMemo::makeKey(const EngineParams& params, int width, int height,
                                                  bool useAlphaDomain) {
    Key key;  // all fields are 4 bytes, so the record has no padding to compare
    key.width = width;
    key.height = height;
    key.useAlphaDomain = useAlphaDomain ? 1 : 0;
    key.domainMode = params.domainMode;
    key.alphaThreshold = params.alphaThreshold;
    key.invertAlpha = params.invertAlpha ? 1 : 0;
    key.allowInternalHoles = params.allowInternalHoles ? 1 : 0;
    key.outerShellDistance = params.outerShellDistance;
    key.confineToComp = params.confineToComp ? 1 : 0;
    key.originOffsetX = params.originOffsetX;
    key.originOffsetY = params.originOffsetY;
    key.layerWidth = params.layerWidth;
    key.layerHeight = params.layerHeight;
    key.wallMargin = params.wallMargin;
    key.nearl = params.nearl;
    return key;
}

void ColliderFieldMemo::takeBuiltFrom(std::vector<float>& colliderRGBA) {
    std::swap(builtFrom_, colliderRGBA);
    candidate_ = valid_;
    valid_ = false;
}

bool ColliderFieldMemo::matches(const EngineParams& params, const std::vector<float>& colliderRGBA, int width,
                                int height, bool useAlphaDomain) const {
    if (!candidate_ || builtFrom_.size() != colliderRGBA.size()) return false;
    // Bytes, not values: a NaN parameter or pixel matches itself and -0 differs from +0, so a
    // match really means a rebuild would read identical inputs.
    const Key key = makeKey(params, width, height, useAlphaDomain);
    if (std::memcmp(&key, &key_, sizeof(Key)) != 0) return false;
    return colliderRGBA.empty() ||
           std::memcmp(colliderRGBA.data(), builtFrom_.data(), colliderRGBA.size() * sizeof(float)) == 0;
}

void ColliderFieldMemo::recordBuilt(const EngineParams& params, int width, int height, bool useAlphaDomain) {
    key_ = makeKey(params, width, height, useAlphaDomain);
    valid_ = true;
}

}  // namespace curlweave
