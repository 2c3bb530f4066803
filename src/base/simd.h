#pragma once
// Four-lane float and int vectors for the loops the compiler does not vectorise by itself, with
// one meaning for every operation whatever the machine: SSE2 on x86-64, NEON on Arm64, and plain
// lanes elsewhere (or wherever CURLWEAVE_SIMD_FORCE_SCALAR is defined before this header, which a
// test does to hold the other backends to the plain lanes bit for bit).
//
// Where instruction sets differ, the operations follow SSE2 and the others emulate it:
// - min(a, b) is a < b ? a : b and max(a, b) is a > b ? a : b, lane by lane: with a NaN or two
//   zeros of opposite sign the second operand comes back (NEON's own min/max differ there);
// - truncate(v) gives INT32_MIN for NaN and for values outside the int range (NEON saturates);
// - no approximate reciprocal or square root: division and sqrt are the correctly rounded ones.
// Arithmetic is IEEE single precision lane by lane, never fused (the build forbids contraction),
// so a lane holds what the same operations on one float would.

#include <cmath>
#include <cstdint>
#include <cstring>

// Each backend has its own inline namespace, so translation units built with different backends
// can be linked into one program without their inline functions and types colliding.
#if defined(CURLWEAVE_SIMD_FORCE_SCALAR)
#define CURLWEAVE_SIMD_SCALAR 1
#define CURLWEAVE_SIMD_NAMESPACE scalar
#elif defined(__SSE2__)
#define CURLWEAVE_SIMD_SSE2 1
#define CURLWEAVE_SIMD_NAMESPACE sse2
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define CURLWEAVE_SIMD_NEON 1
#define CURLWEAVE_SIMD_NAMESPACE neon
#include <arm_neon.h>
#else
#define CURLWEAVE_SIMD_SCALAR 1
#define CURLWEAVE_SIMD_NAMESPACE scalar
#endif

namespace curlweave::simd {
inline namespace CURLWEAVE_SIMD_NAMESPACE {

#if CURLWEAVE_SIMD_SSE2
inline constexpr const char* kBackend = "sse2";

struct Mask4 {
    __m128 v;
    Mask4() = default;
    explicit Mask4(__m128 m) : v(m) {}
    explicit Mask4(bool all) : v(_mm_castsi128_ps(_mm_set1_epi32(all ? -1 : 0))) {}
};

struct Float4 {
    __m128 v;
    Float4() = default;
    explicit Float4(__m128 x) : v(x) {}
    Float4(float x) : v(_mm_set1_ps(x)) {}  // NOLINT: a float stands for four equal lanes
    Float4(float a, float b, float c, float d) : v(_mm_setr_ps(a, b, c, d)) {}
};

struct Int4 {
    __m128i v;
    Int4() = default;
    explicit Int4(__m128i x) : v(x) {}
    explicit Int4(int32_t x) : v(_mm_set1_epi32(x)) {}
    Int4(int32_t a, int32_t b, int32_t c, int32_t d) : v(_mm_setr_epi32(a, b, c, d)) {}
};

inline Float4 operator+(Float4 a, Float4 b) { return Float4(_mm_add_ps(a.v, b.v)); }
inline Float4 operator-(Float4 a, Float4 b) { return Float4(_mm_sub_ps(a.v, b.v)); }
inline Float4 operator*(Float4 a, Float4 b) { return Float4(_mm_mul_ps(a.v, b.v)); }
inline Float4 operator/(Float4 a, Float4 b) { return Float4(_mm_div_ps(a.v, b.v)); }
inline Float4 sqrt(Float4 a) { return Float4(_mm_sqrt_ps(a.v)); }
inline Float4 min(Float4 a, Float4 b) { return Float4(_mm_min_ps(a.v, b.v)); }
inline Float4 max(Float4 a, Float4 b) { return Float4(_mm_max_ps(a.v, b.v)); }

inline Mask4 operator<(Float4 a, Float4 b) { return Mask4(_mm_cmplt_ps(a.v, b.v)); }
inline Mask4 operator<=(Float4 a, Float4 b) { return Mask4(_mm_cmple_ps(a.v, b.v)); }
inline Mask4 operator>(Float4 a, Float4 b) { return Mask4(_mm_cmpgt_ps(a.v, b.v)); }
inline Mask4 operator>=(Float4 a, Float4 b) { return Mask4(_mm_cmpge_ps(a.v, b.v)); }
inline Mask4 operator==(Float4 a, Float4 b) { return Mask4(_mm_cmpeq_ps(a.v, b.v)); }

inline Mask4 operator&(Mask4 a, Mask4 b) { return Mask4(_mm_and_ps(a.v, b.v)); }
inline Mask4 operator|(Mask4 a, Mask4 b) { return Mask4(_mm_or_ps(a.v, b.v)); }
inline Mask4 operator!(Mask4 a) { return Mask4(_mm_xor_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(-1)))); }
// Bit i set where lane i is.
inline int bits(Mask4 m) { return _mm_movemask_ps(m.v); }

inline Float4 select(Mask4 m, Float4 a, Float4 b) {
    return Float4(_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v)));
}
inline Float4 onlyWhere(Mask4 m, Float4 a) { return Float4(_mm_and_ps(m.v, a.v)); }
inline Float4 zeroWhere(Mask4 m, Float4 a) { return Float4(_mm_andnot_ps(m.v, a.v)); }

inline Float4 load(const float* p) { return Float4(_mm_loadu_ps(p)); }
inline void store(float* p, Float4 a) { _mm_storeu_ps(p, a.v); }
inline Float4 gather(const float* base, const int32_t* index) {
    return Float4(base[index[0]], base[index[1]], base[index[2]], base[index[3]]);
}

// Rows a, b, c, d become columns: afterwards a holds the first lane of each, and so on.
inline void transpose(Float4& a, Float4& b, Float4& c, Float4& d) { _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v); }

// min (and max) over the lanes, as min(min(a0, a2), min(a1, a3)).
inline float reduceMin(Float4 a) {
    const __m128 m = _mm_min_ps(a.v, _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtss_f32(_mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1))));
}
inline float reduceMax(Float4 a) {
    const __m128 m = _mm_max_ps(a.v, _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtss_f32(_mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1))));
}

inline Int4 operator+(Int4 a, Int4 b) { return Int4(_mm_add_epi32(a.v, b.v)); }
inline Int4 operator-(Int4 a, Int4 b) { return Int4(_mm_sub_epi32(a.v, b.v)); }
inline Mask4 operator==(Int4 a, Int4 b) { return Mask4(_mm_castsi128_ps(_mm_cmpeq_epi32(a.v, b.v))); }
inline Mask4 operator<(Int4 a, Int4 b) { return Mask4(_mm_castsi128_ps(_mm_cmplt_epi32(a.v, b.v))); }
inline Int4 select(Mask4 m, Int4 a, Int4 b) {
    const __m128i mi = _mm_castps_si128(m.v);
    return Int4(_mm_or_si128(_mm_and_si128(mi, a.v), _mm_andnot_si128(mi, b.v)));
}
inline Int4 load(const int32_t* p) { return Int4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
inline void store(int32_t* p, Int4 a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v); }

// Toward zero; INT32_MIN for NaN and out of range.
inline Int4 truncate(Float4 a) { return Int4(_mm_cvttps_epi32(a.v)); }
// Rounded to nearest (exact below 2^24).
inline Float4 toFloat(Int4 a) { return Float4(_mm_cvtepi32_ps(a.v)); }

// Four pixels of four channels, pixel i written as c0[i], c1[i], c2[i], c3[i]: as bytes, each
// lane saturated to 0..255 (16 bytes); as 16-bit values in native byte order (32 bytes), each
// lane saturated to 0..65535, except that lanes below INT32_MIN + 32768 wrap round to 65535
// (the cheap SSE2 form, kept by every backend; levels of values in 0..1 are never negative).
inline void storeInterleavedBytes(uint8_t* dst, Int4 c0, Int4 c1, Int4 c2, Int4 c3) {
    // [c0 c2 c1 c3] as byte planes → [c0 c1 pairs | c2 c3 pairs] → pixel by pixel.
    const __m128i planes = _mm_packus_epi16(_mm_packs_epi32(c0.v, c2.v), _mm_packs_epi32(c1.v, c3.v));
    const __m128i pairs = _mm_unpacklo_epi8(planes, _mm_srli_si128(planes, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(pairs, _mm_srli_si128(pairs, 8)));
}
inline void storeInterleavedShorts(uint8_t* dst, Int4 c0, Int4 c1, Int4 c2, Int4 c3) {
    // SSE2 has only a signed 16-bit pack: 0..65535 shifts down by 32768 through it and back.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i c01 = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(c0.v, bias), _mm_sub_epi32(c1.v, bias)), flip);
    const __m128i c23 = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(c2.v, bias), _mm_sub_epi32(c3.v, bias)), flip);
    const __m128i evens = _mm_unpacklo_epi16(c01, c23);  // c0 c2 pairs
    const __m128i odds = _mm_unpackhi_epi16(c01, c23);   // c1 c3 pairs
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(evens, odds));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_unpackhi_epi16(evens, odds));
}

// Stores past the caches, for a large output written once and read much later; p must be
// 16-byte aligned (isStreamAligned), and streamFence() orders them before the data is handed on.
inline void streamStore(float* p, Float4 a) { _mm_stream_ps(p, a.v); }
inline void streamFence() { _mm_sfence(); }

#elif CURLWEAVE_SIMD_NEON
inline constexpr const char* kBackend = "neon";

struct Mask4 {
    uint32x4_t v;
    Mask4() = default;
    explicit Mask4(uint32x4_t m) : v(m) {}
    explicit Mask4(bool all) : v(vdupq_n_u32(all ? 0xffffffffu : 0u)) {}
};

struct Float4 {
    float32x4_t v;
    Float4() = default;
    explicit Float4(float32x4_t x) : v(x) {}
    Float4(float x) : v(vdupq_n_f32(x)) {}  // NOLINT: a float stands for four equal lanes
    Float4(float a, float b, float c, float d) : v(float32x4_t{a, b, c, d}) {}
};

struct Int4 {
    int32x4_t v;
    Int4() = default;
    explicit Int4(int32x4_t x) : v(x) {}
    explicit Int4(int32_t x) : v(vdupq_n_s32(x)) {}
    Int4(int32_t a, int32_t b, int32_t c, int32_t d) : v(int32x4_t{a, b, c, d}) {}
};

inline Float4 operator+(Float4 a, Float4 b) { return Float4(vaddq_f32(a.v, b.v)); }
inline Float4 operator-(Float4 a, Float4 b) { return Float4(vsubq_f32(a.v, b.v)); }
inline Float4 operator*(Float4 a, Float4 b) { return Float4(vmulq_f32(a.v, b.v)); }
inline Float4 operator/(Float4 a, Float4 b) { return Float4(vdivq_f32(a.v, b.v)); }
inline Float4 sqrt(Float4 a) { return Float4(vsqrtq_f32(a.v)); }
// vminq/vmaxq return NaN for a NaN operand; the SSE2 rule is a compare and a select.
inline Float4 min(Float4 a, Float4 b) { return Float4(vbslq_f32(vcltq_f32(a.v, b.v), a.v, b.v)); }
inline Float4 max(Float4 a, Float4 b) { return Float4(vbslq_f32(vcgtq_f32(a.v, b.v), a.v, b.v)); }

inline Mask4 operator<(Float4 a, Float4 b) { return Mask4(vcltq_f32(a.v, b.v)); }
inline Mask4 operator<=(Float4 a, Float4 b) { return Mask4(vcleq_f32(a.v, b.v)); }
inline Mask4 operator>(Float4 a, Float4 b) { return Mask4(vcgtq_f32(a.v, b.v)); }
inline Mask4 operator>=(Float4 a, Float4 b) { return Mask4(vcgeq_f32(a.v, b.v)); }
inline Mask4 operator==(Float4 a, Float4 b) { return Mask4(vceqq_f32(a.v, b.v)); }

inline Mask4 operator&(Mask4 a, Mask4 b) { return Mask4(vandq_u32(a.v, b.v)); }
inline Mask4 operator|(Mask4 a, Mask4 b) { return Mask4(vorrq_u32(a.v, b.v)); }
inline Mask4 operator!(Mask4 a) { return Mask4(vmvnq_u32(a.v)); }
// NEON has no movemask: each lane's sign bit moved to bit i, then the lanes added.
inline int bits(Mask4 m) {
    const int32x4_t place = {0, 1, 2, 3};
    return static_cast<int>(vaddvq_u32(vshlq_u32(vshrq_n_u32(m.v, 31), place)));
}

inline Float4 select(Mask4 m, Float4 a, Float4 b) { return Float4(vbslq_f32(m.v, a.v, b.v)); }
inline Float4 onlyWhere(Mask4 m, Float4 a) {
    return Float4(vreinterpretq_f32_u32(vandq_u32(m.v, vreinterpretq_u32_f32(a.v))));
}
inline Float4 zeroWhere(Mask4 m, Float4 a) {
    return Float4(vreinterpretq_f32_u32(vbicq_u32(vreinterpretq_u32_f32(a.v), m.v)));
}

inline Float4 load(const float* p) { return Float4(vld1q_f32(p)); }
inline void store(float* p, Float4 a) { vst1q_f32(p, a.v); }
inline Float4 gather(const float* base, const int32_t* index) {
    return Float4(base[index[0]], base[index[1]], base[index[2]], base[index[3]]);
}

inline void transpose(Float4& a, Float4& b, Float4& c, Float4& d) {
    const float32x4x2_t ab = vtrnq_f32(a.v, b.v);  // a0 b0 a2 b2 | a1 b1 a3 b3
    const float32x4x2_t cd = vtrnq_f32(c.v, d.v);
    a.v = vcombine_f32(vget_low_f32(ab.val[0]), vget_low_f32(cd.val[0]));
    b.v = vcombine_f32(vget_low_f32(ab.val[1]), vget_low_f32(cd.val[1]));
    c.v = vcombine_f32(vget_high_f32(ab.val[0]), vget_high_f32(cd.val[0]));
    d.v = vcombine_f32(vget_high_f32(ab.val[1]), vget_high_f32(cd.val[1]));
}

inline float reduceMin(Float4 a) {
    const Float4 m = min(a, Float4(vextq_f32(a.v, a.v, 2)));
    return vgetq_lane_f32(min(m, Float4(vrev64q_f32(m.v))).v, 0);
}
inline float reduceMax(Float4 a) {
    const Float4 m = max(a, Float4(vextq_f32(a.v, a.v, 2)));
    return vgetq_lane_f32(max(m, Float4(vrev64q_f32(m.v))).v, 0);
}

inline Int4 operator+(Int4 a, Int4 b) { return Int4(vaddq_s32(a.v, b.v)); }
inline Int4 operator-(Int4 a, Int4 b) { return Int4(vsubq_s32(a.v, b.v)); }
inline Mask4 operator==(Int4 a, Int4 b) { return Mask4(vceqq_s32(a.v, b.v)); }
inline Mask4 operator<(Int4 a, Int4 b) { return Mask4(vcltq_s32(a.v, b.v)); }
inline Int4 select(Mask4 m, Int4 a, Int4 b) { return Int4(vbslq_s32(m.v, a.v, b.v)); }
inline Int4 load(const int32_t* p) { return Int4(vld1q_s32(p)); }
inline void store(int32_t* p, Int4 a) { vst1q_s32(p, a.v); }

// vcvtq saturates and maps NaN to 0; outside |a| < 2^31 the SSE2 result is INT32_MIN.
inline Int4 truncate(Float4 a) {
    const uint32x4_t inRange = vcaltq_f32(a.v, vdupq_n_f32(2147483648.0f));
    return Int4(vbslq_s32(inRange, vcvtq_s32_f32(a.v), vdupq_n_s32(INT32_MIN)));
}
inline Float4 toFloat(Int4 a) { return Float4(vcvtq_f32_s32(a.v)); }

inline void storeInterleavedBytes(uint8_t* dst, Int4 c0, Int4 c1, Int4 c2, Int4 c3) {
    // Saturating narrows to bytes, then [c0 c1] pairs and [c2 c3] pairs zipped pixel by pixel.
    const uint8x8_t c02 = vqmovn_u16(vcombine_u16(vqmovun_s32(c0.v), vqmovun_s32(c2.v)));
    const uint8x8_t c13 = vqmovn_u16(vcombine_u16(vqmovun_s32(c1.v), vqmovun_s32(c3.v)));
    const uint8x8x2_t pairs = vzip_u8(c02, c13);
    const uint16x4x2_t pixels = vzip_u16(vreinterpret_u16_u8(pairs.val[0]), vreinterpret_u16_u8(pairs.val[1]));
    vst1q_u8(dst, vreinterpretq_u8_u16(vcombine_u16(pixels.val[0], pixels.val[1])));
}
inline void storeInterleavedShorts(uint8_t* dst, Int4 c0, Int4 c1, Int4 c2, Int4 c3) {
    // SSE2's biased pack, step for step.
    const auto level = [](Int4 c) {
        return veor_u16(vreinterpret_u16_s16(vqmovn_s32(vsubq_s32(c.v, vdupq_n_s32(32768)))), vdup_n_u16(0x8000));
    };
    const uint16x4x4_t lanes = {{level(c0), level(c1), level(c2), level(c3)}};
    vst4_u16(reinterpret_cast<uint16_t*>(dst), lanes);
}

inline void streamStore(float* p, Float4 a) { store(p, a); }
inline void streamFence() {}

#else
inline constexpr const char* kBackend = "scalar";

struct Mask4 {
    bool v[4];
    Mask4() = default;
    explicit Mask4(bool all) : v{all, all, all, all} {}
    Mask4(bool a, bool b, bool c, bool d) : v{a, b, c, d} {}
};

struct Float4 {
    float v[4];
    Float4() = default;
    Float4(float x) : v{x, x, x, x} {}  // NOLINT: a float stands for four equal lanes
    Float4(float a, float b, float c, float d) : v{a, b, c, d} {}
};

struct Int4 {
    int32_t v[4];
    Int4() = default;
    explicit Int4(int32_t x) : v{x, x, x, x} {}
    Int4(int32_t a, int32_t b, int32_t c, int32_t d) : v{a, b, c, d} {}
};

template <typename Out, typename In, typename Op>
inline Out eachLane(In a, In b, Op op) {
    return Out(op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3]));
}

inline Float4 operator+(Float4 a, Float4 b) { return eachLane<Float4>(a, b, [](float x, float y) { return x + y; }); }
inline Float4 operator-(Float4 a, Float4 b) { return eachLane<Float4>(a, b, [](float x, float y) { return x - y; }); }
inline Float4 operator*(Float4 a, Float4 b) { return eachLane<Float4>(a, b, [](float x, float y) { return x * y; }); }
inline Float4 operator/(Float4 a, Float4 b) { return eachLane<Float4>(a, b, [](float x, float y) { return x / y; }); }
inline Float4 sqrt(Float4 a) {
    return Float4(std::sqrt(a.v[0]), std::sqrt(a.v[1]), std::sqrt(a.v[2]), std::sqrt(a.v[3]));
}
inline Float4 min(Float4 a, Float4 b) { return eachLane<Float4>(a, b, [](float x, float y) { return x < y ? x : y; }); }
inline Float4 max(Float4 a, Float4 b) { return eachLane<Float4>(a, b, [](float x, float y) { return x > y ? x : y; }); }

inline Mask4 operator<(Float4 a, Float4 b) { return eachLane<Mask4>(a, b, [](float x, float y) { return x < y; }); }
inline Mask4 operator<=(Float4 a, Float4 b) { return eachLane<Mask4>(a, b, [](float x, float y) { return x <= y; }); }
inline Mask4 operator>(Float4 a, Float4 b) { return eachLane<Mask4>(a, b, [](float x, float y) { return x > y; }); }
inline Mask4 operator>=(Float4 a, Float4 b) { return eachLane<Mask4>(a, b, [](float x, float y) { return x >= y; }); }
inline Mask4 operator==(Float4 a, Float4 b) { return eachLane<Mask4>(a, b, [](float x, float y) { return x == y; }); }

inline Mask4 operator&(Mask4 a, Mask4 b) { return eachLane<Mask4>(a, b, [](bool x, bool y) { return x && y; }); }
inline Mask4 operator|(Mask4 a, Mask4 b) { return eachLane<Mask4>(a, b, [](bool x, bool y) { return x || y; }); }
inline Mask4 operator!(Mask4 a) { return Mask4(!a.v[0], !a.v[1], !a.v[2], !a.v[3]); }
inline int bits(Mask4 m) { return (m.v[0] ? 1 : 0) | (m.v[1] ? 2 : 0) | (m.v[2] ? 4 : 0) | (m.v[3] ? 8 : 0); }

inline Float4 select(Mask4 m, Float4 a, Float4 b) {
    Float4 r;
    for (int i = 0; i < 4; ++i) r.v[i] = m.v[i] ? a.v[i] : b.v[i];
    return r;
}
inline Float4 onlyWhere(Mask4 m, Float4 a) { return select(m, a, Float4(0.0f)); }
inline Float4 zeroWhere(Mask4 m, Float4 a) { return select(m, Float4(0.0f), a); }

inline Float4 load(const float* p) { return Float4(p[0], p[1], p[2], p[3]); }
inline void store(float* p, Float4 a) { std::memcpy(p, a.v, sizeof a.v); }
inline Float4 gather(const float* base, const int32_t* index) {
    return Float4(base[index[0]], base[index[1]], base[index[2]], base[index[3]]);
}

inline void transpose(Float4& a, Float4& b, Float4& c, Float4& d) {
    const Float4 ra = a, rb = b, rc = c, rd = d;
    a = Float4(ra.v[0], rb.v[0], rc.v[0], rd.v[0]);
    b = Float4(ra.v[1], rb.v[1], rc.v[1], rd.v[1]);
    c = Float4(ra.v[2], rb.v[2], rc.v[2], rd.v[2]);
    d = Float4(ra.v[3], rb.v[3], rc.v[3], rd.v[3]);
}

inline float reduceMin(Float4 a) {
    const Float4 m = min(a, Float4(a.v[2], a.v[3], a.v[0], a.v[1]));
    return min(m, Float4(m.v[1])).v[0];
}
inline float reduceMax(Float4 a) {
    const Float4 m = max(a, Float4(a.v[2], a.v[3], a.v[0], a.v[1]));
    return max(m, Float4(m.v[1])).v[0];
}

// Integer lanes wrap as the vector instructions do (no signed overflow in C++ terms).
inline Int4 operator+(Int4 a, Int4 b) {
    return eachLane<Int4>(a, b, [](int32_t x, int32_t y) {
        return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
    });
}
inline Int4 operator-(Int4 a, Int4 b) {
    return eachLane<Int4>(a, b, [](int32_t x, int32_t y) {
        return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
    });
}
inline Mask4 operator==(Int4 a, Int4 b) { return eachLane<Mask4>(a, b, [](int32_t x, int32_t y) { return x == y; }); }
inline Mask4 operator<(Int4 a, Int4 b) { return eachLane<Mask4>(a, b, [](int32_t x, int32_t y) { return x < y; }); }
inline Int4 select(Mask4 m, Int4 a, Int4 b) {
    Int4 r;
    for (int i = 0; i < 4; ++i) r.v[i] = m.v[i] ? a.v[i] : b.v[i];
    return r;
}
inline Int4 load(const int32_t* p) { return Int4(p[0], p[1], p[2], p[3]); }
inline void store(int32_t* p, Int4 a) { std::memcpy(p, a.v, sizeof a.v); }

inline int32_t truncateLane(float x) {
    return (x < 2147483648.0f && x > -2147483648.0f) ? static_cast<int32_t>(x) : INT32_MIN;
}
inline Int4 truncate(Float4 a) {
    return Int4(truncateLane(a.v[0]), truncateLane(a.v[1]), truncateLane(a.v[2]), truncateLane(a.v[3]));
}
inline Float4 toFloat(Int4 a) {
    return Float4(static_cast<float>(a.v[0]), static_cast<float>(a.v[1]), static_cast<float>(a.v[2]),
                  static_cast<float>(a.v[3]));
}

inline uint8_t byteLevel(int32_t x) { return static_cast<uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x)); }
// SSE2's biased pack, step for step: x − 32768 wrapping, saturated to int16, then + 32768.
inline uint16_t shortLevel(int32_t x) {
    const int32_t shifted = static_cast<int32_t>(static_cast<uint32_t>(x) - 32768u);
    const int32_t packed = shifted < -32768 ? -32768 : (shifted > 32767 ? 32767 : shifted);
    return static_cast<uint16_t>(packed + 32768);
}
inline void storeInterleavedBytes(uint8_t* dst, Int4 c0, Int4 c1, Int4 c2, Int4 c3) {
    for (int i = 0; i < 4; ++i) {
        dst[4 * i] = byteLevel(c0.v[i]);
        dst[4 * i + 1] = byteLevel(c1.v[i]);
        dst[4 * i + 2] = byteLevel(c2.v[i]);
        dst[4 * i + 3] = byteLevel(c3.v[i]);
    }
}
inline void storeInterleavedShorts(uint8_t* dst, Int4 c0, Int4 c1, Int4 c2, Int4 c3) {
    for (int i = 0; i < 4; ++i) {
        const uint16_t pixel[4] = {shortLevel(c0.v[i]), shortLevel(c1.v[i]), shortLevel(c2.v[i]), shortLevel(c3.v[i])};
        std::memcpy(dst + 8 * i, pixel, sizeof pixel);
    }
}

inline void streamStore(float* p, Float4 a) { store(p, a); }
inline void streamFence() {}
#endif

// Operations every backend shares, written with the ones above.

// NaN-safe clamp to 0..1, v > 0 ? (v < 1 ? v : 1) : 0: NaN lands on 0.
inline Float4 clampUnit(Float4 v) { return min(max(v, Float4(0.0f)), Float4(1.0f)); }

inline bool any(Mask4 m) { return bits(m) != 0; }
inline bool all(Mask4 m) { return bits(m) == 0xF; }

inline bool isStreamAligned(const float* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

// Four pixels of four interleaved channels (p[4 i + k] is channel k of pixel i) as one vector
// per channel, and back.
struct Float4x4 {
    Float4 c0, c1, c2, c3;
};
#if CURLWEAVE_SIMD_NEON
inline Float4x4 loadDeinterleaved(const float* p) {
    const float32x4x4_t q = vld4q_f32(p);
    return {Float4(q.val[0]), Float4(q.val[1]), Float4(q.val[2]), Float4(q.val[3])};
}
inline void storeInterleaved(float* p, Float4 c0, Float4 c1, Float4 c2, Float4 c3) {
    vst4q_f32(p, float32x4x4_t{{c0.v, c1.v, c2.v, c3.v}});
}
#else
inline Float4x4 loadDeinterleaved(const float* p) {
    Float4x4 q{load(p), load(p + 4), load(p + 8), load(p + 12)};
    transpose(q.c0, q.c1, q.c2, q.c3);
    return q;
}
inline void storeInterleaved(float* p, Float4 c0, Float4 c1, Float4 c2, Float4 c3) {
    transpose(c0, c1, c2, c3);
    store(p, c0);
    store(p + 4, c1);
    store(p + 8, c2);
    store(p + 12, c3);
}
#endif

}  // namespace CURLWEAVE_SIMD_NAMESPACE
}  // namespace curlweave::simd
