#pragma once
// Whole rows of an image worked on in bands, on the host's worker threads when they are given and
// in order on this thread otherwise. Every row is worked on by itself, so the pixels are the same
// either way.

#include <cstdint>

#include "inprocess_host/worker_threads.h"

namespace curlweave::runner {

constexpr int32_t kRowsPerBand = 32;

// body(firstRow, endRow) for bands covering [0, rows).
template <typename Body>
void forEachRowBand(inprocess::WorkerThreads* threads, int32_t rows, Body&& body) {
    if (threads == nullptr || threads->count() <= 1 || rows <= kRowsPerBand) {
        if (rows > 0) body(int32_t{0}, rows);
        return;
    }
    threads->parallelFor(rows, kRowsPerBand, [&](int begin, int end, int) { body(begin, end); });
}

}  // namespace curlweave::runner
