// Pre-render: the frame's parameters into EngineParams, the layer checkouts the frame needs,
// and the rectangle the effect will produce.

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "host/param_conversion.h"
#include "host/host_params.h"
#include "host/effect_handlers.h"
#include "host/host_suites.h"
#include "host/plugin_instance_manager.h"
#include "host/pre_render_data.h"
#include "host/sequence_data.h"
#include "log/curlweave_logger.h"

namespace curlweave {

// The host calls this through delete_pre_render_data_func with the pointer SmartPreRender
// released, so it must delete the same type that was allocated there. A null pointer is harmless
// to delete.
extern "C" void DisposePreRenderData(void* preRenderData) { delete static_cast<PreRenderData*>(preRenderData); }

namespace {

// Saturates instead of wrapping. Callers do their arithmetic in 64 bits first, so 2147483647 + 10
// arrives intact and becomes 2147483647.
int32_t clampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The value of a checked-out definition as its kind holds it. The host may report a slider as
// either kind; whichever it reports is read.
void storeRawValue(const PF_ParamDef& def, const HostParam& row, RawParameterValues& raw) {
    const int index = row.index;
    switch (def.param_type) {
        case PF_Param_FLOAT_SLIDER: raw.set(index, def.u.fs_d.value); break;
        case PF_Param_SLIDER: raw.set(index, def.u.sd.value); break;
        case PF_Param_POPUP: raw.set(index, def.u.pd.value); break;
        case PF_Param_CHECKBOX: raw.set(index, def.u.bd.value); break;
        // A colour goes through the row's member pointer, not through set, and only red, green and
        // blue are taken. A row without rawColor leaves the record as it was.
        case PF_Param_COLOR: {
            const std::array<uint8_t, 3> rgb{def.u.cd.value.red, def.u.cd.value.green, def.u.cd.value.blue};
            if (row.rawColor != nullptr) raw.*row.rawColor = rgb;
            break;
        }
        default: break;  // a kind we cannot read: the field keeps its fallback
    }
}

// The time triple passed to the host's checkout calls, already normalised by SmartPreRender. The
// untouched host values travel separately in HostFrameTiming.
struct FrameTime {
    int32_t time;
    int32_t step;   // s' >= 1
    uint32_t scale; // c' != 0
};

RawParameterValues checkoutParameters(PF_InData& in_data, const FrameTime& ft) {
    RawParameterValues raw;
    const PF_InteractCallbacks& inter = in_data.inter;
    if (inter.checkout_param == nullptr) return raw;  // every field takes its fallback
    // Every parameter with a conversion, in index order; groups, the button and the layer
    // choosers are not read here.
    for (const HostParam& row : kHostParams) {
        if (row.apply == nullptr) continue;
        PF_ParamDef def;
        // Cleared for each row, so nothing from the previous parameter can be read as this one's.
        std::memset(&def, 0, sizeof def);
        if (inter.checkout_param(in_data.effect_ref, row.index, ft.time, ft.step, ft.scale, &def) != PF_Err_NONE) {
            // One failing parameter costs only its own field, which keeps its fallback. Nothing
            // was checked out, so nothing is checked in.
            continue;
        }
        storeRawValue(def, row, raw);
        // The value has been copied into raw by now, so the definition can go back to the host
        // before the next row.
        if (inter.checkin_param != nullptr) inter.checkin_param(in_data.effect_ref, &def);
    }
    return raw;
}

// Checks out an optional layer; true with its rectangle when it came back non-empty.
bool checkoutOptionalLayer(PF_InData& in_data, const PF_PreRenderCallbacks& cb, int index, int32_t checkoutID,
                           const PF_RenderRequest& request, int32_t time, const FrameTime& ft, PF_LRect& rect) {
    PF_CheckoutResult result;
    std::memset(&result, 0, sizeof result);
    if (cb.checkout_layer(in_data.effect_ref, index, checkoutID, &request, time, ft.step, ft.scale, &result) !=
        PF_Err_NONE) {
        return false;
    }
    // An empty rectangle counts as absent, just like an error, and in both cases the caller's rect
    // is left unwritten.
    if (IsEmptyRect(result.result_rect)) return false;
    rect = result.result_rect;
    return true;
}

// Moves each edge outwards by the given amount, saturating at the int32 limits: {0, 0, 100, 50}
// grown by 10 is {-10, -10, 110, 60}.
PF_LRect grown(const PF_LRect& r, int32_t by) {
    return PF_LRect{clampToInt32(int64_t{r.left} - by), clampToInt32(int64_t{r.top} - by),
                    clampToInt32(int64_t{r.right} + by), clampToInt32(int64_t{r.bottom} + by)};
}

}  // namespace

// Fills a PreRenderData record that SmartRender later reads. Parameters are converted before any
// layer is checked out, because the simulation mode decides on the previous collider and the
// domain mode on the output rectangle. The unique_ptr owns the record until the end, so each early
// return frees it.
PF_Err SmartPreRender(PF_InData* in_data, PF_OutData* out_data, PF_PreRenderExtra* extra) {
    if (extra == nullptr || extra->output == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (in_data == nullptr || extra->input == nullptr || extra->cb == nullptr ||
        extra->cb->checkout_layer == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    PF_PreRenderOutput& output = *extra->output;
    auto record = std::make_unique<PreRenderData>();

    // Identity.
    uint32_t resetCounter = 0;
    // Without sequence data the identity is borrowed from the latest active instance. The counter
    // is read once here, so the frame keeps one value even if it is raised meanwhile.
    if (in_data->sequence_data == nullptr) {
        const auto latest = PluginInstanceManager::instance().latestActiveInstance();
        record->instanceID = latest->instanceID;
        resetCounter = latest->resetCounter.load();
    } else {
        // The suite is declared before the lock, so it is destroyed after it and is still there
        // when the lock ends. If no bytes come back, instanceID keeps its default and the counter
        // stays 0.
        const auto suite = acquireHandleSuite(in_data, out_data);
        ScopedHandleLock lock(*suite, in_data->sequence_data, sizeof(SequenceData));
        if (lock.bytes() != nullptr) {
            const SequenceData data = readSequenceData(lock.bytes());
            record->instanceID = data.instanceID;
            resetCounter = data.resetCounter;
        }
    }

    // Time, geometry and every parameter.
    const FrameTime ft{in_data->current_time, in_data->time_step > 1 ? in_data->time_step : 1,
                       in_data->time_scale != 0 ? in_data->time_scale : 24u};
    HostFrameTiming timing;
    timing.currentTime = in_data->current_time;
    timing.timeStep = in_data->time_step;
    timing.timeScale = in_data->time_scale;
    timing.downsampleNum = in_data->downsample_x.num;
    timing.downsampleDen = in_data->downsample_x.den;
    EngineParams& params = record->params;
    params = convertHostParameters(timing, checkoutParameters(*in_data, ft));
    // These fields must be set after the assignment above, which replaces the whole EngineParams.
    params.layerWidth = in_data->width;
    params.layerHeight = in_data->height;
    params.resetCounter = resetCounter;

    PF_RenderRequest request = extra->input->output_request;
    // Set on a copy of the host's request, and used for every layer checkout below, so that colour
    // under fully transparent pixels is kept.
    request.preserve_rgb_of_zero_alpha = 1;
    const PF_PreRenderCallbacks& cb = *extra->cb;

    // Input layer.
    PF_CheckoutResult input;
    std::memset(&input, 0, sizeof input);
    const PF_Err inputErr =
        cb.checkout_layer(in_data->effect_ref, kParamInput, kCheckoutInput, &request, ft.time, ft.step, ft.scale, &input);
    if (inputErr != PF_Err_NONE) {
        CURLWEAVE_LOG_AS(ERROR, "SmartPreRender", "SmartPreRender: checkout_layer(PARAM_INPUT) failed with err=%d",
                         inputErr);
        return inputErr;
    }
    // With no input there is nothing to draw. The null record makes SmartRender return at once
    // without an error, and the unique_ptr frees the one built here.
    if (IsEmptyRect(input.result_rect)) {
        output.result_rect = PF_LRect{};
        output.max_result_rect = PF_LRect{};
        output.pre_render_data = nullptr;
        return PF_Err_NONE;
    }
    record->inputRect = input.result_rect;

    // Optional layers; a failing or empty one is simply absent.
    if (checkoutOptionalLayer(*in_data, cb, kParamColliderLayer, kCheckoutCollider, request, ft.time, ft,
                              record->colliderRect)) {
        // This flag makes SmartRender fetch the pixels under the same checkout ID, while
        // hasCollider tells the engine.
        record->colliderCheckedOut = true;
        params.hasCollider = true;
    }
    // Computed in 64 bits so the subtraction cannot overflow. At time 0 with step 1 it gives -1
    // and the checkout is skipped; at time 5 it gives 4. The separate checkout ID keeps the two
    // moments of one layer apart.
    const int64_t prevTime = int64_t{ft.time} - ft.step;
    if (params.simulationMode == SimulationMode::Advected && prevTime >= 0 &&
        checkoutOptionalLayer(*in_data, cb, kParamColliderLayer, kCheckoutPrevCollider, request,
                              static_cast<int32_t>(prevTime), ft, record->prevColliderRect)) {
        record->prevColliderCheckedOut = true;
    }
    if (checkoutOptionalLayer(*in_data, cb, kParamInterferenceLayer, kCheckoutInterference, request, ft.time, ft,
                              record->interferenceRect)) {
        record->interferenceCheckedOut = true;
        params.hasInterference = true;
    }

    // Output rectangle: in the outside mode the lines may grow beyond the layer.
    PF_LRect r = input.result_rect;
    PF_LRect m = input.max_result_rect;
    if (params.domainMode == DomainMode::Outside && params.expandBuffer >= 1) {
        r = grown(r, params.expandBuffer);
        m = grown(m, params.expandBuffer);
    }
    // SmartRender places each layer relative to this rectangle, so it must be the grown one. If
    // r.left is -10, originOffsetX becomes 10, the layer's left edge within the output.
    record->outputRect = r;
    params.originOffsetX = clampToInt32(-int64_t{r.left});
    params.originOffsetY = clampToInt32(-int64_t{r.top});

    output.result_rect = r;
    output.max_result_rect = m;
    output.flags |= PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS;
    // From here the host owns the record and frees it through the function set next. No failing
    // step may follow, since the unique_ptr no longer holds it.
    output.pre_render_data = record.release();
    output.delete_pre_render_data_func = DisposePreRenderData;
    return PF_Err_NONE;
}

}  // namespace curlweave
