/*
 * A guard starts inactive, so a layer whose checkout was never confirmed by activate() is not
 * checked in.
 */
#pragma once
// Gives one layer's checked-out pixels back to the host when render leaves, by any exit.

#include <cstdint>

#include "platform/effect_entry.h"

namespace curlweave {

class LayerPixelCheckoutGuard {
public:
    LayerPixelCheckoutGuard(PF_ProgPtr effectRef, const PF_SmartRenderCallbacks* callbacks, int32_t checkoutID)
        : effectRef_(effectRef), callbacks_(callbacks), checkoutID_(checkoutID) {}
    ~LayerPixelCheckoutGuard() {
        // A missing callback or a negative identifier turns the check-in into a no-op, as does a
        // guard never activated.
        if (active_ && callbacks_ != nullptr && callbacks_->checkin_layer_pixels != nullptr && checkoutID_ >= 0) {
            callbacks_->checkin_layer_pixels(effectRef_, checkoutID_);
        }
    }
    // A copy would check the same layer in twice.
    LayerPixelCheckoutGuard(const LayerPixelCheckoutGuard&) = delete;
    LayerPixelCheckoutGuard& operator=(const LayerPixelCheckoutGuard&) = delete;

    void activate() { active_ = true; }

private:
    PF_ProgPtr effectRef_;
    const PF_SmartRenderCallbacks* callbacks_;
    int32_t checkoutID_;
    bool active_ = false;
};

}  // namespace curlweave
