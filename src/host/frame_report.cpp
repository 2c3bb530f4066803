/*
 * Formats one evaluation's counters and notes into a fixed buffer and passes the line to the
 * host's diagnostics suite. The suite is acquired before anything is formatted, so a host without
 * it costs no formatting, and it is held until the report call has returned.
 */
#include "host/frame_report.h"

#include <cstdio>
#include <initializer_list>

#include "host/host_suites.h"
#include "platform/effect_diagnostics_suite.h"

namespace curlweave {

namespace {

// Pictures a user would otherwise report as a fault, said where they happen.
constexpr const char* kOpaqueColliderNote =
    "; note: the collider has no transparent pixel (none below the Alpha Threshold), so its alpha shapes "
    "no domain: give a matte with transparency as the Collider Layer";
constexpr const char* kSettledNote =
    "; note: no split this frame: the temporal mode has settled and old lines no longer grow; Boil Amount, "
    "an Interference Layer, a moving collider or Stateless Per-Frame keep them growing (Max Nodes does not)";

}  // namespace

void formatFrameReport(const EngineDiagnostics& d, char* text, size_t size) {
    if (size == 0) return;
    // snprintf returns the length the whole text needs, not what it wrote, so used can reach or
    // exceed size when the counters are cut off.
    int used = std::snprintf(text, size,
                             "activeNodes=%d loops=%d islands=%d seededIslands=%d splits=%d collapses=%d pinches=%d "
                             "outsideNodes=%d cacheHit=%d gpuActive=%d elapsedMs=%.2f",
                             d.activeNodes, d.loops, d.islands, d.seededIslands, d.splits, d.collapses, d.pinches,
                             d.outsideNodes, d.cacheHit ? 1 : 0, d.gpuActive ? 1 : 0, d.elapsedMs);
    for (const char* note : {d.colliderOpaque ? kOpaqueColliderNote : nullptr, d.settled ? kSettledNote : nullptr}) {
        // Once the text is cut off no note may follow: with size 100 and used 150, the unsigned
        // size - used would wrap to a huge room and the write would start past the buffer.
        if (note == nullptr || used < 0 || static_cast<size_t>(used) >= size) continue;
        used += std::snprintf(text + used, size - static_cast<size_t>(used), "%s", note);
    }
}

void reportFrameToHost(const PF_InData* in_data, const EngineDiagnostics& diagnostics) {
    const OptionalSuite<CurlweaveDiagnosticsSuite1> suite(in_data, CURLWEAVE_DIAGNOSTICS_SUITE_NAME,
                                                          CURLWEAVE_DIAGNOSTICS_SUITE_VERSION);
    if (suite.get() == nullptr) return;
    char text[kFrameReportSize];
    formatFrameReport(diagnostics, text, sizeof text);
    // in_data is not null here, since OptionalSuite stays empty without it. The text lives on this
    // stack frame and is gone when the function returns.
    suite.get()->ReportFrame(suite.get(), in_data->effect_ref, text);
}

}  // namespace curlweave
