// A stand-in effect for the renderer's tests, loaded like the real one (dlopen, EffectMain).
// It shows one of its layers unchanged, placed where the host put it, so a test can see
// exactly which pixels, at which time and place, the renderer handed over; and it fails on
// request, so a test can see how plug-in errors are reported.
//
// Parameters: 1 "Collider Layer" (this layer), 2 "Interference Layer" (none), 3 popup "Show"
// (Input, Collider, Previous Collider, Interference, Presses, Threads), 4 integer slider "Fail At
// Frame" (0: never), 5 button "Reset Simulation". "Presses" fills the output with red = 10 ×
// presses of the button so far (8-bit output). "Threads" fills the output row by row through the
// host's iterate suite, one iteration per row: red = the suite's thread count (0 without the
// suite), green = 200 where the row's thread index lay below that count, 1 otherwise.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/effect_entry.h"
#include "platform/effect_iterate_suite.h"

namespace {

// Indices follow the order in which paramsSetup adds the parameters. Index 0 is the effect's own
// input layer, which is not added there, so five added parameters make kParamCount 6. Reordering
// the add_param calls without these values would make intParam read the wrong control.
enum : int32_t { kCollider = 1, kInterference = 2, kShow = 3, kFailAt = 4, kReset = 5, kParamCount = 6 };
// Popup values count from 1 in the order of the names string in paramsSetup. For the four layer
// choices the value less one is the slot in Record and kCheckoutIDs: kShowPrevious, 3, is slot 2.
enum : int32_t { kShowInput = 1, kShowCollider, kShowPrevious, kShowInterference, kShowPresses, kShowThreads };
// One ID per slot. The collider parameter is checked out twice, at two times, so the parameter
// index alone could not tell the two apart. smartRender must ask for pixels under the same ID that
// preRender used.
constexpr int32_t kCheckoutIDs[4] = {0, 2001, 2002, 2003};

// Kept for the whole loaded library, not per render: EffectMain raises it when the button is
// pressed and smartRender reads it, so the count carries over from one frame to the next.
int gPresses = 0;

// What preRender learns and smartRender needs, passed through the host as pre_render_data. A
// rectangle means something only where its present flag is set; otherwise it stays all zero.
struct Record {
    PF_LRect rects[4]{};
    bool present[4]{};
    int32_t show = kShowInput;
};

// The host holds the record as a plain void pointer, so the cast back to Record is needed before
// delete can free it properly.
void deleteRecord(void* record) { delete static_cast<Record*>(record); }

// Reads a popup or slider at the current time. A failed checkout gives 0, which both callers can
// take: as Fail At Frame it means no failure, and as Show it is clamped to the input.
int32_t intParam(PF_InData* in, int32_t index) {
    PF_ParamDef def{};
    if (in->inter.checkout_param(in->effect_ref, index, in->current_time, in->time_step, in->time_scale, &def) != PF_Err_NONE)
        return 0;
    in->inter.checkin_param(in->effect_ref, &def);
    return def.param_type == PF_Param_POPUP ? def.u.pd.value : def.u.sd.value;
}

// Adds the parameters in the order of the index enum, -1 appending each at the end. The definition
// is cleared before each one, so that no field of the last, such as a default or a flag, leaks
// into the next.
PF_Err paramsSetup(PF_InData* in, PF_OutData* out) {
    PF_ParamDef def{};
    def.param_type = PF_Param_LAYER;
    std::strcpy(def.name, "Collider Layer");
    def.u.ld.default_layer = PF_LayerDefault_MYSELF;
    in->inter.add_param(in->effect_ref, -1, &def);
    def = PF_ParamDef{};
    def.param_type = PF_Param_LAYER;
    std::strcpy(def.name, "Interference Layer");
    def.u.ld.default_layer = PF_LayerDefault_NONE;
    in->inter.add_param(in->effect_ref, -1, &def);
    def = PF_ParamDef{};
    def.param_type = PF_Param_POPUP;
    std::strcpy(def.name, "Show");
    def.u.pd.value = def.u.pd.default_value = kShowInput;
    def.u.pd.num_choices = 6;
    def.u.pd.names = "Input|Collider|Previous Collider|Interference|Presses|Threads";
    in->inter.add_param(in->effect_ref, -1, &def);
    def = PF_ParamDef{};
    def.param_type = PF_Param_SLIDER;
    std::strcpy(def.name, "Fail At Frame");
    // The lower bounds and the default stay 0 from the cleared definition, so the effect does not
    // fail unless a frame is set.
    def.u.sd.valid_max = def.u.sd.slider_max = 100000;
    in->inter.add_param(in->effect_ref, -1, &def);
    def = PF_ParamDef{};
    def.param_type = PF_Param_BUTTON;
    std::strcpy(def.name, "Reset Simulation");
    // Supervision makes the host send PF_Cmd_USER_CHANGED_PARAM for this button; without it the
    // presses would not be counted.
    def.flags = PF_ParamFlag_SUPERVISE;
    in->inter.add_param(in->effect_ref, -1, &def);
    // The count includes the input layer at index 0, hence 6 for the five parameters added here.
    out->num_params = kParamCount;
    return PF_Err_NONE;
}

// Decides on the requested failure, then checks out four layers and leaves their rectangles in a
// Record for smartRender. The four are asked for whatever Show says, so the host has to serve them
// on each frame.
PF_Err preRender(PF_InData* in, PF_OutData* out, PF_PreRenderExtra* extra) {
    // At least 1, since the frame number below is found by dividing by it.
    const int32_t step = in->time_step > 1 ? in->time_step : 1;
    const int32_t failAt = intParam(in, kFailAt);
    // Time divided by step is the frame number: time 10010 with step 1001 is frame 10. This comes
    // before the record is allocated, so the early return leaves nothing to free.
    if (failAt != 0 && in->current_time / step == failAt) {
        std::snprintf(out->return_msg, sizeof out->return_msg, "probe failure at frame %d", failAt);
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    auto* record = new Record;
    record->show = intParam(in, kShow);
    const int32_t indices[4] = {0, kCollider, kCollider, kInterference};
    // The third slot is the collider one frame earlier. At time 0 that is a negative time, passed
    // to the host as it is.
    const int32_t times[4] = {in->current_time, in->current_time, in->current_time - step, in->current_time};
    for (int i = 0; i < 4; ++i) {
        PF_CheckoutResult result{};
        // A layer counts as present only if the checkout succeeds and its rectangle has an area.
        // An absent layer is no error here; smartRender then has no pixels to copy for it.
        if (extra->cb->checkout_layer(in->effect_ref, indices[i], kCheckoutIDs[i], &extra->input->output_request, times[i], step,
                                      in->time_scale, &result) == PF_Err_NONE &&
            result.result_rect.right > result.result_rect.left && result.result_rect.bottom > result.result_rect.top) {
            record->present[i] = true;
            record->rects[i] = result.result_rect;
        }
    }
    // The output takes exactly the input's rectangle, whichever layer is shown. Without an input
    // it is the zero rectangle, so the output is empty.
    extra->output->result_rect = extra->output->max_result_rect = record->rects[0];
    // Ownership passes to the host here, so the record and the function that frees it have to be
    // set together.
    extra->output->pre_render_data = record;
    extra->output->delete_pre_render_data_func = deleteRecord;
    return PF_Err_NONE;
}

// Passed to fillRow through the suite's untyped refcon. It lives on the stack of
// fillThroughIterateSuite, so the iterations must be over before that function returns.
struct Rows {
    uint8_t* data;
    int32_t rowBytes;
    int32_t width;
    int32_t pixelBytes;
    int32_t threads;
};

// Runs once per row, possibly on several threads at once. Each call writes to its own row and only
// reads the shared Rows, so no lock is needed. Bytes are in ARGB order and blue is left alone.
PF_Err fillRow(void* refcon, int32_t thread, int32_t row, int32_t) {
    const Rows& rows = *static_cast<const Rows*>(refcon);
    for (int32_t x = 0; x < rows.width; ++x) {
        uint8_t* p = rows.data + row * rows.rowBytes + x * rows.pixelBytes;
        p[0] = 255;
        p[1] = static_cast<uint8_t>(std::min(255, rows.threads));
        // The other value is 1, not 0, so that a row visited with a thread index out of range
        // still differs from a zero byte.
        p[2] = thread >= 0 && thread < rows.threads ? 200 : 1;
    }
    return PF_Err_NONE;
}

void fillThroughIterateSuite(PF_InData* in, PF_EffectWorld* output, int32_t pixelBytes) {
    Rows rows{static_cast<uint8_t*>(output->data), output->rowbytes, output->width, pixelBytes, 0};
    const void* acquired = nullptr;
    if (in->pica_basicP->AcquireSuite(in->pica_basicP, PF_ITERATE_SUITE_NAME, PF_ITERATE_SUITE_VERSION, &acquired) !=
        0) {
        // Without the suite the rows are filled here in turn. The thread count is still 0, so red
        // is 0, and green is 1 because index 0 does not lie below 0.
        for (int32_t y = 0; y < output->height; ++y) fillRow(&rows, 0, y, output->height);
        return;
    }
    const auto* suite = static_cast<const PF_IterateSuite1*>(acquired);
    // Must be set before iterating, since fillRow writes this count as red and checks its thread
    // index against it.
    rows.threads = suite->num_threads(suite);
    suite->iterate_generic(suite, output->height, &rows, &fillRow);
    in->pica_basicP->ReleaseSuite(in->pica_basicP, PF_ITERATE_SUITE_NAME, PF_ITERATE_SUITE_VERSION);
}

// Fills the output from the layer or counter chosen in preRender. After the world suite is
// acquired there is no early return: errors are carried in err to the end, so that the suite is
// released on each path.
PF_Err smartRender(PF_InData* in, PF_SmartRenderExtra* extra) {
    const auto* record = static_cast<const Record*>(extra->input->pre_render_data);
    if (record == nullptr) return PF_Err_NONE;
    const void* suite = nullptr;
    if (in->pica_basicP->AcquireSuite(in->pica_basicP, PF_WORLD_SUITE_NAME, PF_WORLD_SUITE_VERSION, &suite) != 0) return A_Err_MISSING_SUITE;
    const auto* worlds = static_cast<const PF_WorldSuite2*>(suite);
    PF_EffectWorld* output = nullptr;
    PF_Err err = extra->cb->checkout_output(in->effect_ref, &output);
    const int shown = std::clamp(record->show, 1, 4) - 1;  // Presses and Threads check out the input
    PF_EffectWorld* layer = nullptr;
    if (err == PF_Err_NONE && output && record->present[shown])
        extra->cb->checkout_layer_pixels(in->effect_ref, kCheckoutIDs[shown], &layer);
    if (err == PF_Err_NONE && output) {
        PF_PixelFormat format = PF_PixelFormat_ARGB32;
        worlds->PF_GetPixelFormat(worlds, output, &format);
        // Bytes per pixel for four channels: 4 × 4 for float, 4 × 2 for 16-bit and 4 × 1 for
        // 8-bit.
        const int32_t px = format == PF_PixelFormat_ARGB128 ? 16 : format == PF_PixelFormat_ARGB64 ? 8 : 4;
        auto* dst = static_cast<uint8_t*>(output->data);
        if (record->show == kShowThreads) {
            fillThroughIterateSuite(in, output, px);
        } else if (record->show == kShowPresses) {
            for (int32_t y = 0; y < output->height; ++y)
                for (int32_t x = 0; x < output->width; ++x) {
                    uint8_t* p = dst + y * output->rowbytes + x * px;
                    p[0] = 255;
                    // Three presses give red 30; from 26 on the value stays at 255 instead of
                    // wrapping round.
                    p[1] = static_cast<uint8_t>(std::min(255, gPresses * 10));
                }
        } else if (layer) {
            // The layer's pixel (0, 0) lies at its rectangle's corner, relative to the output's.
            const int32_t dx = record->rects[shown].left - record->rects[0].left;
            // With the layer's top at 12 and the output's at 10, dy is 2 and layer row 0 lands on
            // output row 2.
            const int32_t dy = record->rects[shown].top - record->rects[0].top;
            for (int32_t y = 0; y < layer->height; ++y) {
                const int32_t oy = y + dy;
                // A layer may reach beyond the output on any side. With dy = -3 its first three
                // rows fall above the output and are skipped, which keeps the copy inside the
                // buffer.
                if (oy < 0 || oy >= output->height) continue;
                for (int32_t x = 0; x < layer->width; ++x) {
                    const int32_t ox = x + dx;
                    if (ox < 0 || ox >= output->width) continue;
                    // Copies whole pixels without conversion, so the layer has to have the same
                    // pixel format as the output.
                    std::memcpy(dst + oy * output->rowbytes + ox * px,
                                static_cast<const uint8_t*>(layer->data) + y * layer->rowbytes + x * px, static_cast<size_t>(px));
                }
            }
        }
    }
    if (layer) extra->cb->checkin_layer_pixels(in->effect_ref, kCheckoutIDs[shown]);
    in->pica_basicP->ReleaseSuite(in->pica_basicP, PF_WORLD_SUITE_NAME, PF_WORLD_SUITE_VERSION);
    return err;
}

}  // namespace

// Commands without a case report success and do nothing, so the host can send its other commands
// without seeing an error.
extern "C" PF_Err EffectMain(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamList*, PF_LayerDef*, void* extra) {
    switch (cmd) {
        case PF_Cmd_PARAMS_SETUP: return paramsSetup(in, out);
        case PF_Cmd_USER_CHANGED_PARAM:
            if (extra && static_cast<PF_UserChangedParamExtra*>(extra)->param_index == kReset) ++gPresses;
            return PF_Err_NONE;
        case PF_Cmd_SMART_PRE_RENDER: return preRender(in, out, static_cast<PF_PreRenderExtra*>(extra));
        case PF_Cmd_SMART_RENDER: return smartRender(in, static_cast<PF_SmartRenderExtra*>(extra));
        default: return PF_Err_NONE;
    }
}
