/* Scalar types, error codes, flags, rectangles and pixel formats of the effect-SDK interface
 * shared by the plug-in and every host. Plain C with fixed-width types: this is an ABI, so no
 * C++ type crosses it and each constant is defined exactly once. */
#ifndef CURLWEAVE_PLATFORM_EFFECT_TYPES_H
#define CURLWEAVE_PLATFORM_EFFECT_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define PF_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define PF_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

typedef int32_t PF_Err;     /* 0 on success, one of the codes below otherwise */
typedef int32_t PF_Cmd;     /* one of the PF_Cmd_* numbers (effect_commands.h) */
typedef int32_t PF_Boolean; /* 0 false, anything else true */

/* Opaque host objects. The plug-in never looks inside them. */
typedef struct PF_HostEffect* PF_ProgPtr; /* identifies the effect call to the host's callbacks */
typedef struct PF_HostHandle* PF_Handle;  /* a relocatable block owned by the host's handle suite */

enum {
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    A_Err_MISSING_SUITE = 13, /* raised when a host suite cannot be acquired */
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_BAD_CALLBACK_PARAM = 516,
    PF_Interrupt_CANCEL = 517 /* the host stopped the work early (user cancel) */
};

/* out_flags of PF_OutData. */
enum {
    PF_OutFlag_NONE = 0,
    PF_OutFlag_WIDE_TIME_INPUT = 0x2,
    PF_OutFlag_NON_PARAM_VARY = 0x4,
    PF_OutFlag_DISPLAY_ERROR_MESSAGE = 0x100, /* the host shows return_msg to the user */
    PF_OutFlag_PIX_INDEPENDENT = 0x400,
    PF_OutFlag_FORCE_RERENDER = 0x400000,
    PF_OutFlag_DEEP_COLOR_AWARE = 0x2000000
};

/* out_flags2 of PF_OutData. */
enum {
    PF_OutFlag2_NONE = 0,
    PF_OutFlag2_SUPPORTS_SMART_RENDER = 0x400,
    PF_OutFlag2_FLOAT_COLOR_AWARE = 0x1000,
    PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 0x8000000
};

/* Channel storage of a world; every pixel is alpha, red, green, blue. */
typedef int32_t PF_PixelFormat;
enum {
    PF_PixelFormat_INVALID = 0,
    PF_PixelFormat_ARGB32 = 1,  /* 8 bits per channel, full scale 255 */
    PF_PixelFormat_ARGB64 = 2,  /* 16 bits per channel, full scale 32768 */
    PF_PixelFormat_ARGB128 = 3  /* 32-bit float per channel, full scale 1.0 */
};

/* A rectangle of pixels: [left, right) x [top, bottom). */
typedef struct PF_LRect {
    int32_t left;   /* bytes 0-3 */
    int32_t top;    /* bytes 4-7 */
    int32_t right;  /* bytes 8-11 */
    int32_t bottom; /* bytes 12-15 */
} PF_LRect;
PF_STATIC_ASSERT(sizeof(PF_LRect) == 16, "PF_LRect is four 32-bit edges");

/* One 8-bit pixel, stored alpha first like the host's worlds. */
typedef struct PF_Pixel {
    uint8_t alpha; /* byte 0 */
    uint8_t red;   /* byte 1 */
    uint8_t green; /* byte 2 */
    uint8_t blue;  /* byte 3 */
} PF_Pixel;
PF_STATIC_ASSERT(sizeof(PF_Pixel) == 4, "PF_Pixel is four bytes");

/* A ratio num / den, such as the render downsampling. */
typedef struct PF_RationalScale {
    int32_t num;  /* bytes 0-3 */
    uint32_t den; /* bytes 4-7 */
} PF_RationalScale;
PF_STATIC_ASSERT(sizeof(PF_RationalScale) == 8, "PF_RationalScale is two 32-bit fields");

/* Size of PF_OutData's return_msg, terminating zero included. Text written into it is always
 * bounded by this size. */
#define PF_RETURN_MSG_SIZE 256

/* Longest parameter name, terminating zero included. */
#define PF_PARAM_NAME_SIZE 32

#endif
