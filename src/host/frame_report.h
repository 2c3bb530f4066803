#pragma once
// The frame's diagnostics handed to a host that asks for them through its diagnostics suite
// (our own hosts); other hosts are left alone.

#include <cstddef>

#include "base/engine_diagnostics.h"
#include "platform/effect_entry.h"

namespace curlweave {

// Room for the counters and every note.
inline constexpr size_t kFrameReportSize = 640;

// "activeNodes=... gpuActive=1 ...": the counters of one evaluation on one line, then a note
// ("; note: ...") for each fact that explains a picture a user might take for a fault.
void formatFrameReport(const EngineDiagnostics& diagnostics, char* text, size_t size);

// Sends the line when the host has the suite; never fails.
void reportFrameToHost(const PF_InData* in_data, const EngineDiagnostics& diagnostics);

}  // namespace curlweave
