// The force pass's vector loops eight lanes wide. Only these functions are built for AVX2 (by
// their target attribute), so nothing else in the program may use its instructions on a machine
// without it; they call no inline function of other files, whose one copy the linker keeps
// could otherwise be the AVX2 one.

#include "engine/relax_lanes_avx2.h"

#include "base/lane_packing.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace curlweave::wide {

#if defined(__x86_64__)

bool available() {
    static const bool has = __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0;
    return has;
}

// The count of each half from popcnt (every AVX2 machine has it): the next store's place waits
// on it, and a table load would make that chain four times as long.
[[gnu::target("avx2,popcnt")]] size_t gatherWithinReach(const float* sx, const float* sy, int32_t& s, int32_t end, float px,
                                                 float py, float reach2, int32_t* out) {
    const __m256 x = _mm256_set1_ps(px);
    const __m256 y = _mm256_set1_ps(py);
    const __m256 reach = _mm256_set1_ps(reach2);
    const __m256 floor = _mm256_set1_ps(1e-6f);
    size_t count = 0;
    for (; s + 8 <= end; s += 8) {
        const __m256 dx = _mm256_sub_ps(x, _mm256_loadu_ps(sx + s));
        const __m256 dy = _mm256_sub_ps(y, _mm256_loadu_ps(sy + s));
        const __m256 d2 = _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy));
        const __m256 within = _mm256_and_ps(_mm256_cmp_ps(d2, reach, _CMP_LT_OQ), _mm256_cmp_ps(d2, floor, _CMP_GT_OQ));
        const int mask = _mm256_movemask_ps(within);
        // Each half's lanes packed through the four-lane table, the low half first.
        const int low = mask & 15;
        const int high = mask >> 4;
        const __m128i lowSlots = _mm_add_epi32(_mm_set1_epi32(s), _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                                      kLanePacking.lanes[low])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count), lowSlots);
        count += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(low)));
        const __m128i highSlots = _mm_add_epi32(_mm_set1_epi32(s + 4), _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                                           kLanePacking.lanes[high])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count), highSlots);
        count += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(high)));
    }
    return count;
}

[[gnu::target("avx2")]] size_t weighNeighbours(const float* sx, const float* sy, const int32_t* slots, size_t count,
                                               float px, float py, int32_t prevSlot, int32_t nextSlot,
                                               const RepulsionLaw& law, float* pushX, float* pushY) {
    const __m256 x = _mm256_set1_ps(px);
    const __m256 y = _mm256_set1_ps(py);
    const __m256 substitute = _mm256_castsi256_ps(_mm256_set1_epi32(law.substitute ? -1 : 0));
    const __m256 substDist = _mm256_set1_ps(law.substDist);
    const __m256 cellSize = _mm256_set1_ps(law.cellSize);
    const __m256 localFarl = _mm256_set1_ps(law.localFarl);
    const __m256 stepEff = _mm256_set1_ps(law.stepEff);
    const __m256 doubleDist = _mm256_set1_ps(law.doubleDist);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256i prev = _mm256_set1_epi32(prevSlot);
    const __m256i next = _mm256_set1_epi32(nextSlot);
    size_t c = 0;
    for (; c + 8 <= count; c += 8) {
        const __m256i slot = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(slots + c));
        const __m256 dx = _mm256_sub_ps(x, _mm256_i32gather_ps(sx, slot, 4));
        const __m256 dy = _mm256_sub_ps(y, _mm256_i32gather_ps(sy, slot, 4));
        const __m256 dist = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)));
        // law.weight(dist), its choices made by masks
        const __m256 near = _mm256_and_ps(substitute, _mm256_cmp_ps(dist, substDist, _CMP_LT_OQ));
        const __m256 reach = _mm256_blendv_ps(localFarl, cellSize, near);
        const __m256 w = _mm256_mul_ps(stepEff, _mm256_sub_ps(_mm256_div_ps(reach, dist), one));
        const __m256 weight = _mm256_blendv_ps(w, _mm256_mul_ps(w, two), _mm256_cmp_ps(dist, doubleDist, _CMP_LT_OQ));
        const __m256 link = _mm256_castsi256_ps(
            _mm256_or_si256(_mm256_cmpeq_epi32(slot, prev), _mm256_cmpeq_epi32(slot, next)));
        const __m256 push = _mm256_andnot_ps(link, weight);
        _mm256_storeu_ps(pushX + c, _mm256_mul_ps(dx, push));
        _mm256_storeu_ps(pushY + c, _mm256_mul_ps(dy, push));
    }
    return c;
}

#else

bool available() { return false; }

size_t gatherWithinReach(const float*, const float*, int32_t&, int32_t, float, float, float, int32_t*) { return 0; }

size_t weighNeighbours(const float*, const float*, const int32_t*, size_t, float, float, int32_t, int32_t,
                       const RepulsionLaw&, float*, float*) {
    return 0;
}

#endif

}  // namespace curlweave::wide
