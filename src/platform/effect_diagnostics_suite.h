/* A suite of our own hosts, not of the compositing host: the effect reports one line of text
 * about each frame it rendered (node counts, whether the GPU context is usable). The effect
 * acquires it like any suite and does without it where the host has none, as the compositing
 * host does not. */
#ifndef CURLWEAVE_PLATFORM_EFFECT_DIAGNOSTICS_SUITE_H
#define CURLWEAVE_PLATFORM_EFFECT_DIAGNOSTICS_SUITE_H

#include "platform/effect_types.h"

#define CURLWEAVE_DIAGNOSTICS_SUITE_NAME "Curlweave Diagnostics Suite"
#define CURLWEAVE_DIAGNOSTICS_SUITE_VERSION 1

typedef struct CurlweaveDiagnosticsSuite1 CurlweaveDiagnosticsSuite1;
struct CurlweaveDiagnosticsSuite1 {
    void* host_context;
    /* During a render command, for that call's effect_ref; the host copies the line. */
    void (*ReportFrame)(const CurlweaveDiagnosticsSuite1* self, PF_ProgPtr effect_ref, const char* line);
};

#endif
