/*
 * Remembers the inputs behind the collider image, the domain decision and the distance field, so
 * that unchanged ones can be reused. Each stage has a valid flag and a stored key: geometry plus a
 * copy of the pixel bytes for the image, raw parameter words for the other two. The domain and
 * field checks compare parameters only and rely on colliderMatches for the pixels, so that check
 * has to come first. A remember call belongs after the matching result is complete.
 */
#include "engine/collider_field_memo.h"

#include <bit>
#include <cstring>

#include "engine/layer_overlap.h"

namespace curlweave {
namespace {

// Keys hold raw words, not values: a NaN parameter matches itself and -0 differs from +0, so a
// match really means a rebuild would read identical inputs.
uint32_t keyWord(int32_t v) { return std::bit_cast<uint32_t>(v); }
uint32_t keyWord(float v) { return std::bit_cast<uint32_t>(v); }
uint32_t keyWord(bool v) { return v ? 1u : 0u; }

// Appends the record fields keyed at `least` or above, in declaration order. Params is a
// template parameter so that the fields left out are never instantiated.
template <memo_key::Role least, typename Params, size_t N>
void addKeyedFields(std::array<uint32_t, N>& key, size_t next, const Params& params) {
// Roles are ordered no, field, fieldAndDomain, so a higher `least` selects fewer fields.
// keyedFieldCount applies the same comparison when sizing the arrays, which keeps `next` within
// the key.
#define CURLWEAVE_KEY_FIELD(type, name, hash, memo, ...) \
    if constexpr (memo_key::memo >= least) key[next++] = keyWord(params.name);
    CURLWEAVE_ENGINE_PARAMS(CURLWEAVE_KEY_FIELD)
#undef CURLWEAVE_KEY_FIELD
}

}  // namespace

ColliderFieldMemo::LayerGeometry ColliderFieldMemo::geometryOf(const LayerBufferView& view, int width, int height) {
    LayerGeometry g;  // all fields are 4 bytes: no padding to compare
    g.frameWidth = width;
    g.frameHeight = height;
    g.width = view.width;
    g.height = view.height;
    g.originX = view.originX;
    g.originY = view.originY;
    g.pixelFormat = view.pixelFormat;
    g.hasPixels = view.data != nullptr ? 1 : 0;
    return g;
}

ColliderFieldMemo::FieldKey ColliderFieldMemo::fieldKeyOf(const EngineParams& params, int width, int height,
                                                          bool useAlphaDomain) {
    FieldKey key{};
    key[0] = keyWord(int32_t{width});
    key[1] = keyWord(int32_t{height});
    key[2] = keyWord(useAlphaDomain);
    // Starts at 3, after the two frame sizes and the domain choice.
    addKeyedFields<memo_key::field>(key, 3, params);
    return key;
}

void ColliderFieldMemo::invalidate() {
    colliderValid_ = false;
    domainValid_ = false;
    invalidateFields();
}

// The collider and domain records survive, so only the field has to be rebuilt.
void ColliderFieldMemo::invalidateFields() {
    fieldsValid_ = false;
    potentialZero_ = false;
}

bool ColliderFieldMemo::colliderMatches(const LayerBufferView& view, int width, int height) const {
    if (!colliderValid_) return false;
    const LayerGeometry g = geometryOf(view, width, height);
    // Geometry is compared before any bytes because the stored rows are packed for the overlap it
    // describes; a different overlap could run past them.
    if (std::memcmp(&g, &geometry_, sizeof g) != 0) return false;
    const LayerOverlap o = layerOverlapOf(view, width, height);
    const uint8_t* stored = colliderBytes_.data();
    for (int64_t row = o.firstRow; row < o.endRow; ++row, stored += o.rowBytes) {
        if (std::memcmp(layerOverlapRow(view, o, row), stored, o.rowBytes) != 0) return false;
    }
    return true;
}

void ColliderFieldMemo::rememberCollider(const LayerBufferView& view, int width, int height) {
    // Cleared first and set last, so a failed resize cannot leave half-replaced bytes marked
    // valid. The domain and field flags are not touched here, which is why invalidate() must come
    // before a new image is unpacked.
    colliderValid_ = false;
    const LayerOverlap o = layerOverlapOf(view, width, height);
    colliderBytes_.resize(static_cast<size_t>(o.endRow - o.firstRow) * o.rowBytes);
    uint8_t* stored = colliderBytes_.data();
    for (int64_t row = o.firstRow; row < o.endRow; ++row, stored += o.rowBytes) {
        std::memcpy(stored, layerOverlapRow(view, o, row), o.rowBytes);
    }
    geometry_ = geometryOf(view, width, height);
    colliderValid_ = true;
}

ColliderFieldMemo::DomainKey ColliderFieldMemo::domainKeyOf(const EngineParams& params) {
    DomainKey key{};
    addKeyedFields<memo_key::fieldAndDomain>(key, 0, params);
    return key;
}

bool ColliderFieldMemo::domainMatches(const EngineParams& params) const {
    if (!colliderValid_ || !domainValid_) return false;
    return domainKeyOf(params) == domainKey_;
}

void ColliderFieldMemo::rememberDomain(const EngineParams& params, bool useAlphaDomain) {
    domainKey_ = domainKeyOf(params);
    useAlphaDomain_ = useAlphaDomain;
    domainValid_ = true;
}

bool ColliderFieldMemo::fieldsMatch(const EngineParams& params, int width, int height, bool useAlphaDomain) const {
    if (!colliderValid_ || !fieldsValid_) return false;
    // Does not look at the potential channel: the field can match while potentialIsZero() is
    // false, so callers that need zeros must ask separately.
    return fieldKeyOf(params, width, height, useAlphaDomain) == fieldKey_;
}

void ColliderFieldMemo::rememberFields(const EngineParams& params, int width, int height, bool useAlphaDomain) {
    fieldKey_ = fieldKeyOf(params, width, height, useAlphaDomain);
    fieldsValid_ = true;
    potentialZero_ = true;
}

}  // namespace curlweave
