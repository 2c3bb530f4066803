/* The extra records of the two-phase smart rendering and of the parameter-change notice.
 * Pre-render tells the host which rectangle the effect produces and which layers it needs;
 * render receives the pre-render record back and checks out pixels by checkout identifier. */
#ifndef CURLWEAVE_PLATFORM_EFFECT_SMART_RENDER_H
#define CURLWEAVE_PLATFORM_EFFECT_SMART_RENDER_H

#include "platform/effect_types.h"
#include "platform/effect_world.h"

typedef struct PF_RenderRequest {
    PF_LRect rect;                       /* pixels asked for, layer coordinates */
    uint32_t channel_mask;               /* host-defined; passed through unchanged */
    PF_Boolean preserve_rgb_of_zero_alpha;
} PF_RenderRequest;

typedef struct PF_CheckoutResult {
    PF_LRect result_rect;     /* pixels the layer provides for the request */
    PF_LRect max_result_rect; /* the most it could provide at any request */
} PF_CheckoutResult;

/* ---- pre-render --------------------------------------------------------------------------- */

typedef void (*PF_DeletePreRenderDataFunc)(void* pre_render_data);

typedef struct PF_PreRenderInput {
    PF_RenderRequest output_request;
    int32_t bitdepth; /* bits per channel of the output: 8, 16 or 32 */
} PF_PreRenderInput;

enum {
    PF_RenderOutputFlag_NONE = 0,
    PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS = 0x1 /* result_rect may exceed the request */
};

typedef struct PF_PreRenderOutput {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    int32_t flags; /* PF_RenderOutputFlag_* */
    void* pre_render_data; /* handed to render; owned by the host once set */
    PF_DeletePreRenderDataFunc delete_pre_render_data_func; /* how the host frees it */
} PF_PreRenderOutput;

typedef struct PF_PreRenderCallbacks {
    /* Announces that render will check out parameter index (a layer) at time under checkout_id. */
    PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, int32_t index, int32_t checkout_id,
                             const PF_RenderRequest* request, int32_t time, int32_t time_step,
                             uint32_t time_scale, PF_CheckoutResult* result);
} PF_PreRenderCallbacks;

typedef struct PF_PreRenderExtra {
    PF_PreRenderInput* input;
    PF_PreRenderOutput* output;
    const PF_PreRenderCallbacks* cb;
} PF_PreRenderExtra;

/* ---- render ------------------------------------------------------------------------------- */

typedef struct PF_SmartRenderInput {
    PF_RenderRequest output_request;
    int32_t bitdepth;
    void* pre_render_data; /* what pre-render handed over, or null */
} PF_SmartRenderInput;

typedef struct PF_SmartRenderCallbacks {
    /* Pixels of a layer announced in pre-render; *pixels null when there are none. */
    PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, int32_t checkout_id, PF_EffectWorld** pixels);
    PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, int32_t checkout_id);
    PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
} PF_SmartRenderCallbacks;

typedef struct PF_SmartRenderExtra {
    PF_SmartRenderInput* input;
    const PF_SmartRenderCallbacks* cb;
} PF_SmartRenderExtra;

/* ---- parameter change --------------------------------------------------------------------- */

typedef struct PF_UserChangedParamExtra {
    int32_t param_index; /* index of the parameter the user changed */
} PF_UserChangedParamExtra;

#endif
