/* A block of pixels lent by the host: an input layer, a checked-out layer or the output. */
#ifndef CURLWEAVE_PLATFORM_EFFECT_WORLD_H
#define CURLWEAVE_PLATFORM_EFFECT_WORLD_H

#include "platform/effect_types.h"

typedef struct PF_EffectWorld {
    void* data;       /* first byte of pixel row 0; rows follow at rowbytes intervals */
    int32_t rowbytes; /* byte distance from one row's start to the next */
    int32_t width;    /* pixel columns */
    int32_t height;   /* pixel rows */
    uint32_t world_flags; /* host-defined; the plug-in does not read it */
    void* host_ref;   /* the host's own bookkeeping; the plug-in never reads or writes it. The
                         pixel format is asked of the world suite, not stored here. */
} PF_EffectWorld;

typedef PF_EffectWorld PF_LayerDef;

#endif
