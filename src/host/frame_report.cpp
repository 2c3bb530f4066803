#include "host/frame_report.h"

#include <cstdio>

#include "host/host_suites.h"
#include "platform/effect_diagnostics_suite.h"

namespace curlweave {

void formatFrameReport(const EngineDiagnostics& d, char* text, size_t size) {
    std::snprintf(text, size,
                  "activeNodes=%d loops=%d islands=%d seededIslands=%d splits=%d collapses=%d pinches=%d "
                  "outsideNodes=%d cacheHit=%d gpuActive=%d elapsedMs=%.2f",
                  d.activeNodes, d.loops, d.islands, d.seededIslands, d.splits, d.collapses, d.pinches, d.outsideNodes,
                  d.cacheHit ? 1 : 0, d.gpuActive ? 1 : 0, d.elapsedMs);
}

void reportFrameToHost(const PF_InData* in_data, const EngineDiagnostics& diagnostics) {
    const OptionalSuite<CurlweaveDiagnosticsSuite1> suite(in_data, CURLWEAVE_DIAGNOSTICS_SUITE_NAME,
                                                          CURLWEAVE_DIAGNOSTICS_SUITE_VERSION);
    if (suite.get() == nullptr) return;
    char text[256];
    formatFrameReport(diagnostics, text, sizeof text);
    suite.get()->ReportFrame(suite.get(), in_data->effect_ref, text);
}

}  // namespace curlweave
