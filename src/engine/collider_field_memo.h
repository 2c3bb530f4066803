#pragma once
// What the engine's collider image, distance field and islands were last built from. Unpacking
// the collider and rebuilding the field cost several full-frame passes; when the next
// evaluation brings the same collider pixels under the same field parameters the result would
// be bit for bit the same, so the frame driver keeps them.
//
// The memo vouches for colliderRGBA, sdfField and islands as the driver left them: nothing else
// may write them between evaluations.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/buffer_views.h"
#include "base/engine_params.h"

namespace curlweave {

// The memo column of CURLWEAVE_ENGINE_PARAMS: a field keyed at `least` or above.
namespace memo_key {
enum Role : int { no, field, fieldAndDomain };
constexpr size_t keyedFieldCount(Role least) {
    size_t n = 0;
#define CURLWEAVE_COUNT_KEYED(type, name, hash, memo, ...) n += memo >= least ? 1 : 0;
    CURLWEAVE_ENGINE_PARAMS(CURLWEAVE_COUNT_KEYED)
#undef CURLWEAVE_COUNT_KEYED
    return n;
}
}  // namespace memo_key

class ColliderFieldMemo {
public:
    // Forgets everything; call before colliderRGBA or the field is rewritten, so that an
    // evaluation interrupted half-way never leaves a stale match behind.
    void invalidate();
    // Forgets the field only (before it is rebuilt from a collider image that is still known).
    void invalidateFields();

    // colliderRGBA holds exactly what unpacking this view onto a width × height frame gives:
    // the geometry and every byte the unpack reads are the ones it was unpacked from.
    bool colliderMatches(const LayerBufferView& view, int width, int height) const;
    // After unpacking the view into colliderRGBA.
    void rememberCollider(const LayerBufferView& view, int width, int height);

    // The domain decision taken on the current colliderRGBA with these parameters, if any.
    bool domainMatches(const EngineParams& params) const;
    bool rememberedDomain() const { return useAlphaDomain_; }
    void rememberDomain(const EngineParams& params, bool useAlphaDomain);

    // The field and islands were built from the current colliderRGBA with these inputs.
    bool fieldsMatch(const EngineParams& params, int width, int height, bool useAlphaDomain) const;
    // After building them (the build leaves the potential channel at zero).
    void rememberFields(const EngineParams& params, int width, int height, bool useAlphaDomain);

    // Channel 3 of the field is known to be zero everywhere.
    bool potentialIsZero() const { return fieldsValid_ && potentialZero_; }
    void setPotentialZero(bool zero) { potentialZero_ = zero; }

private:
    // Where the unpack reads the layer: the part of it that overlaps the frame.
    struct LayerGeometry {
        int32_t frameWidth = 0;
        int32_t frameHeight = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t originX = 0;
        int32_t originY = 0;
        int32_t pixelFormat = 0;
        int32_t hasPixels = 0;
    };
    // Every input of the distance field and the island search besides the pixels: the frame's
    // size and domain choice, then the record fields keyed `field` or `fieldAndDomain`, each as
    // its raw 32-bit word.
    using FieldKey = std::array<uint32_t, 3 + memo_key::keyedFieldCount(memo_key::field)>;
    // What the domain decision reads besides the pixels: the fields keyed `fieldAndDomain`.
    using DomainKey = std::array<uint32_t, memo_key::keyedFieldCount(memo_key::fieldAndDomain)>;
    static DomainKey domainKeyOf(const EngineParams& params);
    static LayerGeometry geometryOf(const LayerBufferView& view, int width, int height);
    static FieldKey fieldKeyOf(const EngineParams& params, int width, int height, bool useAlphaDomain);

    LayerGeometry geometry_;
    std::vector<uint8_t> colliderBytes_;  // the overlapping rows, packed
    FieldKey fieldKey_{};
    DomainKey domainKey_{};
    bool useAlphaDomain_ = false;
    bool colliderValid_ = false;
    bool domainValid_ = false;
    bool fieldsValid_ = false;
    bool potentialZero_ = false;
};

}  // namespace curlweave
