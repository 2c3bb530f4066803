/* The records every command receives: what the host tells the plug-in (PF_InData) and what the
 * plug-in tells the host back (PF_OutData), with the host's parameter and text callbacks. */
#ifndef CURLWEAVE_PLATFORM_EFFECT_IN_OUT_H
#define CURLWEAVE_PLATFORM_EFFECT_IN_OUT_H

#include "platform/effect_params.h"
#include "platform/effect_suites.h"
#include "platform/effect_types.h"

/* Parameter callbacks; effect_ref is PF_InData's. */
typedef struct PF_InteractCallbacks {
    /* Appends def when index is -1. The host copies what it keeps. */
    PF_Err (*add_param)(PF_ProgPtr effect_ref, int32_t index, const PF_ParamDef* def);
    /* Fills *param with parameter index as it stands at time (in time_scale units; step is the
     * frame step). 0 on success; every successful checkout is followed by checkin_param. */
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, int32_t index, int32_t time, int32_t time_step,
                             uint32_t time_scale, PF_ParamDef* param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
} PF_InteractCallbacks;

typedef struct PF_UtilCallbacks {
    /* printf-style formatting into buffer, never writing more than buffer_size bytes (the text is
     * cut and zero-terminated when it does not fit). Returns the untruncated length, or a
     * negative value on a formatting error. */
    int32_t (*sprintf)(char* buffer, size_t buffer_size, const char* format, ...);
} PF_UtilCallbacks;

typedef struct PF_InData {
    PF_InteractCallbacks inter;
    const PF_UtilCallbacks* utils; /* may be null */
    PF_ProgPtr effect_ref;         /* passed back to every callback */
    int32_t current_time;          /* time of the request, time_scale units */
    int32_t time_step;             /* length of one frame, time_scale units */
    uint32_t time_scale;           /* units per second */
    int32_t width;                 /* input layer width, pixels */
    int32_t height;                /* input layer height, pixels */
    PF_RationalScale downsample_x; /* render resolution, horizontal */
    PF_RationalScale downsample_y;
    PF_Handle sequence_data;       /* the instance's sequence data, or null */
    const SPBasicSuite* pica_basicP; /* suite access; may be null */
} PF_InData;

typedef struct PF_OutData {
    uint32_t my_version;     /* packed version of the plug-in */
    uint32_t out_flags;      /* PF_OutFlag_* */
    uint32_t out_flags2;     /* PF_OutFlag2_* */
    int32_t num_params;      /* parameters including the input layer */
    PF_Handle sequence_data; /* the handle the host keeps for the instance */
    char return_msg[PF_RETURN_MSG_SIZE]; /* text the host shows (about box, errors) */
} PF_OutData;

#endif
