/* The plug-in's one entry point, and the type a host holds it by (found with dlsym, or linked
 * directly). The whole interface is reachable from this header. */
#ifndef CURLWEAVE_PLATFORM_EFFECT_ENTRY_H
#define CURLWEAVE_PLATFORM_EFFECT_ENTRY_H

#include "platform/effect_commands.h"
#include "platform/effect_in_out.h"
#include "platform/effect_params.h"
#include "platform/effect_smart_render.h"
#include "platform/effect_suites.h"
#include "platform/effect_types.h"
#include "platform/effect_world.h"

#define PF_EFFECT_MAIN_SYMBOL "EffectMain"

/* The plug-in builds with hidden visibility; only the entry point is exported. */
#if defined(__GNUC__)
#define PF_EFFECT_EXPORT __attribute__((visibility("default")))
#else
#define PF_EFFECT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* params: the parameter list (element 0 the input layer), may be null under smart rendering;
 * output: the output world of non-smart rendering, may be null; extra: the command's record. */
typedef PF_Err (*PF_EffectMainFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params[],
                                    PF_LayerDef* output, void* extra);

PF_EFFECT_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params[], PF_LayerDef* output,
                  void* extra);

#ifdef __cplusplus
}
#endif

#endif
