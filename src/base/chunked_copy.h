#pragma once
// Copies of large arrays in fixed chunks, one per job on the lent threads: the chunks depend on
// the size only, and a copy is the same bytes however it is cut.

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "base/parallel_for.h"

namespace curlweave {

// Bytes per job: a few tens of microseconds of copying.
inline constexpr size_t kCopyChunkBytes = size_t{1} << 19;

template <typename T>
void copyInChunks(T* dst, const T* src, size_t count, ParallelRunner& parallel) {
    static_assert(std::is_trivially_copyable_v<T>);
    const size_t grain = kCopyChunkBytes / sizeof(T) > 0 ? kCopyChunkBytes / sizeof(T) : 1;
    parallel.forEach(jobCountFor(count, grain), [&](int job, int /*thread*/) {
        const JobRange chunk = jobRange(count, grain, job);
        std::memcpy(dst + chunk.begin, src + chunk.begin, (chunk.end - chunk.begin) * sizeof(T));
    });
}

// dst becomes a copy of src, in dst's own storage when it has room (a copy into an array kept
// from frame to frame allocates nothing).
template <typename T>
void assignInChunks(std::vector<T>& dst, const std::vector<T>& src, ParallelRunner& parallel) {
    dst.resize(src.size());
    copyInChunks(dst.data(), src.data(), src.size(), parallel);
}

}  // namespace curlweave
