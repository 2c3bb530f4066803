// Render: the pixels the pre-render step announced, wrapped in engine views, drawn by the
// instance's engine into the output. Every resource is held by a scoped guard, so any exit
// (exceptions included) unlocks, drops the state, releases the suites and checks layers in.

#include <algorithm>
#include <limits>
#include <mutex>

#include "engine/curlweave_engine.h"
#include "host/effect_handlers.h"
#include "host/frame_report.h"
#include "host/host_suites.h"
#include "host/layer_pixel_checkout_guard.h"
#include "host/lent_threads.h"
#include "host/plugin_instance_manager.h"
#include "host/pre_render_data.h"
#include "log/curlweave_logger.h"

namespace curlweave {
namespace {

int32_t engineFormatOf(const PF_WorldSuite2& suite, const PF_EffectWorld* world) {
    PF_PixelFormat format = PF_PixelFormat_ARGB32;
    suite.PF_GetPixelFormat(&suite, world, &format);  // an error leaves the 8-bit preset
    switch (format) {
        case PF_PixelFormat_ARGB128: return kPixelFormatFloat;
        case PF_PixelFormat_ARGB64: return kPixelFormat16;
        default: return kPixelFormat8;
    }
}

int32_t offsetBetween(int32_t a, int32_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} - b, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()));
}

// A view of a checked-out layer placed by its rectangle inside the output rectangle; all zero
// when no pixels came back.
LayerBufferView layerView(const PF_WorldSuite2& suite, const PF_EffectWorld* world, const PF_LRect& rect,
                          const PF_LRect& outputRect) {
    LayerBufferView view;
    if (world == nullptr || world->data == nullptr) return view;
    view.data = static_cast<const uint8_t*>(world->data);
    view.width = world->width;
    view.height = world->height;
    view.rowBytes = world->rowbytes;
    view.originX = offsetBetween(rect.left, outputRect.left);
    view.originY = offsetBetween(rect.top, outputRect.top);
    view.pixelFormat = engineFormatOf(suite, world);
    return view;
}

}  // namespace

PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra) {
    if (extra == nullptr || extra->input == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (extra->input->pre_render_data == nullptr) return PF_Err_NONE;
    const PF_SmartRenderCallbacks* cb = extra->cb;
    if (in_data == nullptr || cb == nullptr || cb->checkout_layer_pixels == nullptr ||
        cb->checkout_output == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const PreRenderData& record = *static_cast<const PreRenderData*>(extra->input->pre_render_data);
    const PF_ProgPtr ref = in_data->effect_ref;

    // Declared in checkout order, so they check in in reverse.
    LayerPixelCheckoutGuard inputGuard(ref, cb, kCheckoutInput);
    LayerPixelCheckoutGuard colliderGuard(ref, cb, kCheckoutCollider);
    LayerPixelCheckoutGuard prevColliderGuard(ref, cb, kCheckoutPrevCollider);
    LayerPixelCheckoutGuard interferenceGuard(ref, cb, kCheckoutInterference);

    PF_EffectWorld* inputWorld = nullptr;
    const PF_Err inputErr = cb->checkout_layer_pixels(ref, kCheckoutInput, &inputWorld);
    if (inputErr != PF_Err_NONE || inputWorld == nullptr) {
        CURLWEAVE_LOG_AS(ERROR, "SmartRender", "SmartRender: checkout_layer_pixels(PARAM_INPUT) failed err=%d",
                         inputErr);
        return inputErr;
    }
    inputGuard.activate();

    auto checkoutOptional = [&](bool announced, int32_t checkoutID, LayerPixelCheckoutGuard& guard) {
        PF_EffectWorld* world = nullptr;
        if (!announced) return world;
        cb->checkout_layer_pixels(ref, checkoutID, &world);  // its error only makes the layer absent
        if (world != nullptr) guard.activate();
        return world;
    };
    PF_EffectWorld* colliderWorld = checkoutOptional(record.colliderCheckedOut, kCheckoutCollider, colliderGuard);
    PF_EffectWorld* prevColliderWorld =
        checkoutOptional(record.prevColliderCheckedOut, kCheckoutPrevCollider, prevColliderGuard);
    PF_EffectWorld* interferenceWorld =
        checkoutOptional(record.interferenceCheckedOut, kCheckoutInterference, interferenceGuard);

    PF_EffectWorld* outputWorld = nullptr;
    const PF_Err outputErr = cb->checkout_output(ref, &outputWorld);
    if (outputErr != PF_Err_NONE || outputWorld == nullptr) {
        CURLWEAVE_LOG_AS(ERROR, "SmartRender", "SmartRender: checkout_output failed err=%d", outputErr);
        return outputErr;
    }

    const auto worldSuite = acquireWorldSuite(in_data, out_data);
    const LayerBufferView source = layerView(*worldSuite, inputWorld, record.inputRect, record.outputRect);
    const LayerBufferView collider = layerView(*worldSuite, colliderWorld, record.colliderRect, record.outputRect);
    const LayerBufferView prevCollider =
        layerView(*worldSuite, prevColliderWorld, record.prevColliderRect, record.outputRect);
    const LayerBufferView interference =
        layerView(*worldSuite, interferenceWorld, record.interferenceRect, record.outputRect);
    OutputBufferView output;
    output.data = static_cast<uint8_t*>(outputWorld->data);
    output.width = outputWorld->width;
    output.height = outputWorld->height;
    output.rowBytes = outputWorld->rowbytes;
    output.pixelFormat = engineFormatOf(*worldSuite, outputWorld);

    // The host's render threads for this frame, when it lends them; otherwise all inline.
    LentThreads lent(in_data);
    EngineDiagnostics diagnostics;
    bool drawn = false;
    {
        const auto state = PluginInstanceManager::instance().getOrCreate(record.instanceID);
        std::lock_guard<std::mutex> lock(state->renderMutex);
        // A refused frame leaves the host's output as it was.
        drawn =
            state->engine->evaluateFrame(record.params, source, isViewPresent(&prevCollider) ? &prevCollider : nullptr,
                                         isViewPresent(&collider) ? &collider : nullptr, output, &diagnostics,
                                         isViewPresent(&interference) ? &interference : nullptr, lent.threads());
    }
    if (drawn) reportFrameToHost(in_data, diagnostics);  // to hosts that ask
    return PF_Err_NONE;
}

}  // namespace curlweave
