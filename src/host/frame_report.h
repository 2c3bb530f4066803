#pragma once
// The frame's diagnostics handed to a host that asks for them through its diagnostics suite
// (our own hosts); other hosts are left alone.

#include "base/engine_diagnostics.h"
#include "platform/effect_entry.h"

namespace curlweave {

// "activeNodes=... gpuActive=1 ...": the counters of one evaluation on one line.
void formatFrameReport(const EngineDiagnostics& diagnostics, char* text, size_t size);

// Sends the line when the host has the suite; never fails.
void reportFrameToHost(const PF_InData* in_data, const EngineDiagnostics& diagnostics);

}  // namespace curlweave
