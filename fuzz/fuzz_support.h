#pragma once
// What the fuzz targets share: a finding that is no crash (a broken promise of the code under
// test) aborts with a line saying which, and the logger is kept off the disk.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/curlweave_logger.h"

namespace curlweave::fuzz {

inline void requireThat(bool holds, const char* promise, const char* context) {
    if (holds) return;
    std::fprintf(stderr, "FINDING: %s (after: %s)\n", promise, context);
    std::abort();
}

// Millions of frames would fill the log folder: the lines are still formatted (that code is
// fuzzed too) but go nowhere, unless CURLWEAVE_FUZZ_LOG_DIR names a folder for them.
inline void quietLogs() {
    if (const char* dir = std::getenv("CURLWEAVE_FUZZ_LOG_DIR"); dir != nullptr && dir[0] == '/') {
        CurlweaveLogger::overrideInstancePaths(dir, std::string(dir) + "/Curlweave-fallback.log");
        return;
    }
    CurlweaveLogger::overrideInstancePaths("/proc/self/curlweave-fuzz-no-log", "/proc/self/curlweave-fuzz-no-log.log");
}

}  // namespace curlweave::fuzz
