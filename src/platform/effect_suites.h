/* Host services reached through the basic suite: the handle suite (relocatable blocks such as
 * the sequence data) and the world suite (pixel format of a world).
 *
 * Every suite function receives the suite it was called through as its first argument, and each
 * suite carries a host_context the host fills in; so one process can hold several independent
 * hosts, and a host needs no global state to answer a call. */
#ifndef CURLWEAVE_PLATFORM_EFFECT_SUITES_H
#define CURLWEAVE_PLATFORM_EFFECT_SUITES_H

#include "platform/effect_types.h"
#include "platform/effect_world.h"

#define PF_HANDLE_SUITE_NAME "PF Handle Suite"
#define PF_HANDLE_SUITE_VERSION 2
#define PF_WORLD_SUITE_NAME "PF World Suite"
#define PF_WORLD_SUITE_VERSION 2

typedef struct SPBasicSuite SPBasicSuite;
struct SPBasicSuite {
    void* host_context;
    /* 0 and *suite set on success; any other value (and *suite untouched or null) when the host
     * has no such suite at that version. */
    int32_t (*AcquireSuite)(const SPBasicSuite* self, const char* name, int32_t version, const void** suite);
    /* Gives back one successful AcquireSuite of the same name and version. */
    int32_t (*ReleaseSuite)(const SPBasicSuite* self, const char* name, int32_t version);
};

typedef struct PF_HandleSuite2 PF_HandleSuite2;
struct PF_HandleSuite2 {
    void* host_context;
    /* A new block of size bytes, or null when the host cannot provide it. */
    PF_Handle (*host_new_handle)(const PF_HandleSuite2* self, uint64_t size);
    /* The block's bytes, valid until the matching unlock; null when the handle is not usable. */
    void* (*host_lock_handle)(const PF_HandleSuite2* self, PF_Handle handle);
    void (*host_unlock_handle)(const PF_HandleSuite2* self, PF_Handle handle);
    void (*host_dispose_handle)(const PF_HandleSuite2* self, PF_Handle handle);
    /* Size of the block in bytes; 0 for a handle the host does not know. */
    uint64_t (*host_get_handle_size)(const PF_HandleSuite2* self, PF_Handle handle);
};

typedef struct PF_WorldSuite2 PF_WorldSuite2;
struct PF_WorldSuite2 {
    void* host_context;
    PF_Err (*PF_GetPixelFormat)(const PF_WorldSuite2* self, const PF_EffectWorld* world, PF_PixelFormat* format);
};

#endif
