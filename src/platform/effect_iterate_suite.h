/* The host's render threads, lent to the effect: the host runs a plug-in function once per
 * iteration across its threads and returns when every call has returned. The effect starts no
 * threads of its own; where the host offers no such suite it runs everything on the calling
 * thread. */
#ifndef CURLWEAVE_PLATFORM_EFFECT_ITERATE_SUITE_H
#define CURLWEAVE_PLATFORM_EFFECT_ITERATE_SUITE_H

#include "platform/effect_types.h"

#define PF_ITERATE_SUITE_NAME "PF Iterate Suite"
#define PF_ITERATE_SUITE_VERSION 1

/* One iteration: thread_index lies in [0, num_threads), iteration in [0, iterations). A value
 * other than PF_Err_NONE makes iterate_generic report a failure. */
typedef PF_Err (*PF_IterateFunc)(void* refcon, int32_t thread_index, int32_t iteration, int32_t iterations);

typedef struct PF_IterateSuite1 PF_IterateSuite1;
struct PF_IterateSuite1 {
    void* host_context;
    /* Number of threads the host may run iterations on at once (at least 1). */
    int32_t (*num_threads)(const PF_IterateSuite1* self);
    /* Runs fn for every iteration in [0, iterations) and returns when all calls have returned.
     * PF_Err_NONE when every call ran and returned PF_Err_NONE; otherwise the first error a call
     * returned, or PF_Interrupt_CANCEL when the host stopped early, in which case some
     * iterations may not have run at all. Calls may run on the calling thread too. */
    PF_Err (*iterate_generic)(const PF_IterateSuite1* self, int32_t iterations, void* refcon, PF_IterateFunc fn);
};

#endif
