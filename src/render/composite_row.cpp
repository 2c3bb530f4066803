#include "render/composite_row.h"

#include <cstddef>

#include "base/buffer_views.h"
#include "base/popup_values.h"
#include "render/render_math.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define CURLWEAVE_COMPOSITE_SSE2 1
#endif

namespace curlweave {
namespace {

using render::clampUnit;

enum class Blend { Over, EffectOnly, Carve };

// One row of effect over source into straight A, R, G, B floats in 0..1. A mode per
// instantiation and a branch-free body keep the per-pixel loop vectorisable.
template <Blend mode>
void compositeRow(const float* effect, const float* source, float opacity, int count, float* argb) {
    for (int x = 0; x < count; ++x) {
        const float* e = effect + static_cast<size_t>(x) * 4;
        const float* s = source + static_cast<size_t>(x) * 4;
        const float a = clampUnit(opacity * e[3]);
        float alpha;
        float c0;
        float c1;
        float c2;
        if constexpr (mode == Blend::Over) {
            const float sa = s[3];
            alpha = a + sa * (1.0f - a);
            c0 = e[0] * a + s[0] * sa * (1.0f - a);
            c1 = e[1] * a + s[1] * sa * (1.0f - a);
            c2 = e[2] * a + s[2] * sa * (1.0f - a);
        } else if constexpr (mode == Blend::EffectOnly) {
            alpha = a;
            c0 = e[0] * a;
            c1 = e[1] * a;
            c2 = e[2] * a;
        } else {
            // The lines cut the source away in proportion to their alpha; their colour is unused.
            // a is already in 0..1, so 1 − a needs no clamp.
            alpha = s[3] * (1.0f - a);
            c0 = s[0] * alpha;
            c1 = s[1] * alpha;
            c2 = s[2] * alpha;
        }
        // Back to straight colour; an alpha this small has no colour worth keeping. The clamp
        // is finite whatever the quotient, so multiplying by 0 or 1 selects exactly.
        const float keep = alpha > 1e-5f ? 1.0f : 0.0f;
        float* out = argb + static_cast<size_t>(x) * 4;
        out[0] = clampUnit(alpha);
        out[1] = clampUnit(c0 / alpha) * keep;
        out[2] = clampUnit(c1 / alpha) * keep;
        out[3] = clampUnit(c2 / alpha) * keep;
    }
}

}  // namespace

void compositeRowPlain(int compositeMode, const float* effect, const float* source, float opacity, int count,
                       float* argb) {
    switch (compositeMode) {
        case CompositeMode::EffectOnly: compositeRow<Blend::EffectOnly>(effect, source, opacity, count, argb); break;
        case CompositeMode::Carve: compositeRow<Blend::Carve>(effect, source, opacity, count, argb); break;
        default: compositeRow<Blend::Over>(effect, source, opacity, count, argb); break;
    }
}

namespace {

#if CURLWEAVE_COMPOSITE_SSE2
// Four pixels at a time, the plain loop's operations lane by lane in the same order, so the
// bytes are the same. min/max are exact stand-ins for the NaN-safe clamps: maxps(v, 0) is
// v > 0 ? v : 0, and minps(v, 1) is v < 1 ? v : 1.
inline __m128 clampUnit4(__m128 v) { return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f)); }

template <Blend mode>
inline void compositeFour(const float* e, const float* s, __m128 opacity, __m128& alphaOut, __m128& red,
                          __m128& green, __m128& blue) {
    __m128 er = _mm_loadu_ps(e);
    __m128 eg = _mm_loadu_ps(e + 4);
    __m128 eb = _mm_loadu_ps(e + 8);
    __m128 ea = _mm_loadu_ps(e + 12);
    _MM_TRANSPOSE4_PS(er, eg, eb, ea);
    __m128 sr = _mm_loadu_ps(s);
    __m128 sg = _mm_loadu_ps(s + 4);
    __m128 sb = _mm_loadu_ps(s + 8);
    __m128 sa = _mm_loadu_ps(s + 12);
    _MM_TRANSPOSE4_PS(sr, sg, sb, sa);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 a = clampUnit4(_mm_mul_ps(opacity, ea));
    __m128 alpha;
    __m128 c0;
    __m128 c1;
    __m128 c2;
    if constexpr (mode == Blend::Over) {
        const __m128 rest = _mm_sub_ps(one, a);
        alpha = _mm_add_ps(a, _mm_mul_ps(sa, rest));
        c0 = _mm_add_ps(_mm_mul_ps(er, a), _mm_mul_ps(_mm_mul_ps(sr, sa), rest));
        c1 = _mm_add_ps(_mm_mul_ps(eg, a), _mm_mul_ps(_mm_mul_ps(sg, sa), rest));
        c2 = _mm_add_ps(_mm_mul_ps(eb, a), _mm_mul_ps(_mm_mul_ps(sb, sa), rest));
    } else if constexpr (mode == Blend::EffectOnly) {
        alpha = a;
        c0 = _mm_mul_ps(er, a);
        c1 = _mm_mul_ps(eg, a);
        c2 = _mm_mul_ps(eb, a);
    } else {
        alpha = _mm_mul_ps(sa, _mm_sub_ps(one, a));
        c0 = _mm_mul_ps(sr, alpha);
        c1 = _mm_mul_ps(sg, alpha);
        c2 = _mm_mul_ps(sb, alpha);
    }
    alphaOut = clampUnit4(alpha);
    // Over an opaque source alpha is often exactly 1, where c / 1 is c and the keep factor is 1:
    // the divisions, the costliest step, can then be left out without changing a bit.
    if (_mm_movemask_ps(_mm_cmpeq_ps(alpha, one)) == 0xF) {
        red = clampUnit4(c0);
        green = clampUnit4(c1);
        blue = clampUnit4(c2);
        return;
    }
    const __m128 keep = _mm_and_ps(_mm_cmpgt_ps(alpha, _mm_set1_ps(1e-5f)), one);
    red = _mm_mul_ps(clampUnit4(_mm_div_ps(c0, alpha)), keep);
    green = _mm_mul_ps(clampUnit4(_mm_div_ps(c1, alpha)), keep);
    blue = _mm_mul_ps(clampUnit4(_mm_div_ps(c2, alpha)), keep);
}

// Channel values in 0..1 to rounded levels v · scale + 0.5, truncated (no clamp needed: the
// values are in range).
inline __m128i levels(__m128 v, __m128 scale) { return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), _mm_set1_ps(0.5f))); }

template <Blend mode, int32_t format>
int compositePackFours(const float* effect, const float* source, float opacity, int count, uint8_t* dst) {
    const __m128 op = _mm_set1_ps(opacity);
    const int fours = count / 4;
    for (int q = 0; q < fours; ++q) {
        __m128 pa;
        __m128 pr;
        __m128 pg;
        __m128 pb;
        compositeFour<mode>(effect + static_cast<size_t>(q) * 16, source + static_cast<size_t>(q) * 16, op, pa, pr, pg,
                            pb);
        if constexpr (format == kPixelFormat8) {
            // Levels of each channel, then bytes interleaved to host order A, R, G, B per pixel:
            // [a0-3 g0-3 r0-3 b0-3] → [a0 r0 a1 r1 … g0 b0 …] → [a0 r0 g0 b0 a1 …].
            const __m128 scale = _mm_set1_ps(255.0f);
            const __m128i ag = _mm_packs_epi32(levels(pa, scale), levels(pg, scale));
            const __m128i rb = _mm_packs_epi32(levels(pr, scale), levels(pb, scale));
            const __m128i planes = _mm_packus_epi16(ag, rb);
            const __m128i pairs = _mm_unpacklo_epi8(planes, _mm_srli_si128(planes, 8));
            const __m128i pixels = _mm_unpacklo_epi16(pairs, _mm_srli_si128(pairs, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<size_t>(q) * 16), pixels);
        } else if constexpr (format == kPixelFormat16) {
            // 0..32768 does not fit a signed 16-bit pack; shift it down by 32768 and back.
            const __m128 scale = _mm_set1_ps(32768.0f);
            const __m128i bias = _mm_set1_epi32(32768);
            const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
            const __m128i ar = _mm_xor_si128(
                _mm_packs_epi32(_mm_sub_epi32(levels(pa, scale), bias), _mm_sub_epi32(levels(pr, scale), bias)), flip);
            const __m128i gb = _mm_xor_si128(
                _mm_packs_epi32(_mm_sub_epi32(levels(pg, scale), bias), _mm_sub_epi32(levels(pb, scale), bias)), flip);
            // [a0-3 r0-3], [g0-3 b0-3] → [a0 g0 a1 g1 …], [r0 b0 …] → [a0 r0 g0 b0 a1 r1 g1 b1], …
            const __m128i agPairs = _mm_unpacklo_epi16(ar, gb);
            const __m128i rbPairs = _mm_unpackhi_epi16(ar, gb);
            uint8_t* out = dst + static_cast<size_t>(q) * 32;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(agPairs, rbPairs));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(agPairs, rbPairs));
        } else {
            _MM_TRANSPOSE4_PS(pa, pr, pg, pb);  // back to one pixel per register, host order A, R, G, B
            float* out = reinterpret_cast<float*>(dst + static_cast<size_t>(q) * 64);
            _mm_storeu_ps(out, pa);
            _mm_storeu_ps(out + 4, pr);
            _mm_storeu_ps(out + 8, pg);
            _mm_storeu_ps(out + 12, pb);
        }
    }
    return fours * 4;
}

template <Blend mode>
int compositePackFor(int32_t format, const float* effect, const float* source, float opacity, int count,
                     uint8_t* dst) {
    switch (format) {
        case kPixelFormat8: return compositePackFours<mode, kPixelFormat8>(effect, source, opacity, count, dst);
        case kPixelFormat16: return compositePackFours<mode, kPixelFormat16>(effect, source, opacity, count, dst);
        case kPixelFormatFloat: return compositePackFours<mode, kPixelFormatFloat>(effect, source, opacity, count, dst);
        default: return 0;
    }
}
#endif

}  // namespace

int compositePackRowVector(int compositeMode, const float* effect, const float* source, float opacity, int count,
                           int32_t pixelFormat, uint8_t* dst) {
#if CURLWEAVE_COMPOSITE_SSE2
    switch (compositeMode) {
        case CompositeMode::EffectOnly: return compositePackFor<Blend::EffectOnly>(pixelFormat, effect, source, opacity, count, dst);
        case CompositeMode::Carve: return compositePackFor<Blend::Carve>(pixelFormat, effect, source, opacity, count, dst);
        default: return compositePackFor<Blend::Over>(pixelFormat, effect, source, opacity, count, dst);
    }
#else
    (void)compositeMode;
    (void)effect;
    (void)source;
    (void)opacity;
    (void)count;
    (void)pixelFormat;
    (void)dst;
    return 0;
#endif
}

}  // namespace curlweave
