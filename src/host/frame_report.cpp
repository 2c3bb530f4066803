#include "host/frame_report.h"

#include <cstdio>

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
    const SPBasicSuite* basic = in_data != nullptr ? in_data->pica_basicP : nullptr;
    if (basic == nullptr || basic->AcquireSuite == nullptr || basic->ReleaseSuite == nullptr) return;
    const void* acquired = nullptr;
    if (basic->AcquireSuite(basic, CURLWEAVE_DIAGNOSTICS_SUITE_NAME, CURLWEAVE_DIAGNOSTICS_SUITE_VERSION, &acquired) !=
            0 ||
        acquired == nullptr) {
        return;
    }
    const auto* suite = static_cast<const CurlweaveDiagnosticsSuite1*>(acquired);
    if (suite->ReportFrame != nullptr) {
        char text[256];
        formatFrameReport(diagnostics, text, sizeof text);
        suite->ReportFrame(suite, in_data->effect_ref, text);
    }
    basic->ReleaseSuite(basic, CURLWEAVE_DIAGNOSTICS_SUITE_NAME, CURLWEAVE_DIAGNOSTICS_SUITE_VERSION);
}

}  // namespace curlweave
