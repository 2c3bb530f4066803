#pragma once
// Four-float vectors for the few loops the compiler does not vectorise by itself: those that
// interleave or transpose channels, and running sums carried across several rows at once.
// Built on the vector extension GCC and Clang share; elsewhere a plain struct with the same
// operations stands in. Arithmetic is element-wise IEEE single precision either way, so results
// are the same as one float at a time.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__has_builtin)
#if __has_builtin(__builtin_shufflevector)
#define CURLWEAVE_HAS_VECTOR_EXTENSION 1
#endif
#endif

namespace curlweave::float4 {

#if defined(CURLWEAVE_HAS_VECTOR_EXTENSION)

typedef float Float4 __attribute__((vector_size(16)));

// Rows a, b, c, d become columns: afterwards a holds the first element of each, and so on.
inline void transpose(Float4& a, Float4& b, Float4& c, Float4& d) {
    const Float4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const Float4 ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const Float4 cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const Float4 cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
    b = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
    c = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
    d = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}

// Element-wise a > b ? a : b, as the scalar code writes it.
inline Float4 max(Float4 a, Float4 b) { return a > b ? a : b; }

#else

struct Float4 {
    float v[4];
    float& operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
};
inline Float4 operator+(Float4 a, Float4 b) { return {{a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}}; }
inline Float4 operator-(Float4 a, Float4 b) { return {{a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}}; }
inline Float4 operator/(Float4 a, Float4 b) { return {{a[0] / b[0], a[1] / b[1], a[2] / b[2], a[3] / b[3]}}; }
inline Float4 operator*(Float4 a, Float4 b) { return {{a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]}}; }
inline Float4 max(Float4 a, Float4 b) {
    return {{a[0] > b[0] ? a[0] : b[0], a[1] > b[1] ? a[1] : b[1], a[2] > b[2] ? a[2] : b[2], a[3] > b[3] ? a[3] : b[3]}};
}

inline void transpose(Float4& a, Float4& b, Float4& c, Float4& d) {
    const Float4 ra = a, rb = b, rc = c, rd = d;
    a = {{ra[0], rb[0], rc[0], rd[0]}};
    b = {{ra[1], rb[1], rc[1], rd[1]}};
    c = {{ra[2], rb[2], rc[2], rd[2]}};
    d = {{ra[3], rb[3], rc[3], rd[3]}};
}

#endif

inline Float4 splat(float v) { return Float4{v, v, v, v}; }

inline Float4 load(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

// Stores that bypass the caches, for a large output written once and read much later: without
// them every line written is first read from memory. p must be 16-byte aligned (see
// isStreamAligned); streamFence() makes the stores visible in order before the data is handed on.
inline bool isStreamAligned(const float* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

inline void streamStore(float* p, Float4 v) {
#if defined(__SSE2__) && defined(CURLWEAVE_HAS_VECTOR_EXTENSION)
    _mm_stream_ps(p, v);
#elif defined(CURLWEAVE_HAS_VECTOR_EXTENSION) && __has_builtin(__builtin_nontemporal_store)
    __builtin_nontemporal_store(v, reinterpret_cast<Float4*>(p));
#else
    store(p, v);
#endif
}

inline void streamFence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

}  // namespace curlweave::float4
