#pragma once
// What pre-render learns about one frame request and render needs: the instance, which layers
// exist for the frame and where, and the frame's parameter record. The host carries it from
// one phase to the other and frees it through DisposePreRenderData.

#include <cstdint>

#include "base/engine_params.h"
#include "platform/effect_entry.h"

namespace curlweave {

// Checkout identifiers, shared by both phases.
enum LayerCheckoutID : int32_t {
    kCheckoutInput = 0,
    kCheckoutCollider = 2001,
    kCheckoutPrevCollider = 2002,  // the collider one frame step earlier
    kCheckoutInterference = 2003,
};

struct PreRenderData {
    uint32_t instanceID = 0;
    bool colliderCheckedOut = false;
    bool prevColliderCheckedOut = false;
    bool interferenceCheckedOut = false;
    PF_LRect inputRect{};
    PF_LRect colliderRect{};
    PF_LRect prevColliderRect{};
    PF_LRect interferenceRect{};
    PF_LRect outputRect{};  // the rectangle rendered, in the input layer's coordinates
    EngineParams params;
};

// The host's way of freeing a record it was handed; null is allowed.
extern "C" void DisposePreRenderData(void* preRenderData);

inline bool IsEmptyRect(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

}  // namespace curlweave
