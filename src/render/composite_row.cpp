#include "render/composite_row.h"

#include <cstddef>

#include "base/buffer_views.h"
#include "base/popup_values.h"
#include "base/simd.h"
#include "render/render_math.h"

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

// Four pixels at a time, the plain loop's operations lane by lane in the same order, so the
// bytes are the same. min/max are exact stand-ins for the NaN-safe clamps: simd::max(v, 0) is
// v > 0 ? v : 0, and simd::min(v, 1) is v < 1 ? v : 1.
using simd::Float4;
using simd::clampUnit;

// Straight A, R, G, B of four pixels, one vector per channel.
template <Blend mode>
inline simd::Float4x4 compositeFour(const float* e, const float* s, float opacity) {
    const auto [er, eg, eb, ea] = simd::loadDeinterleaved(e);
    const auto [sr, sg, sb, sa] = simd::loadDeinterleaved(s);
    const Float4 a = clampUnit(opacity * ea);
    Float4 alpha;
    Float4 c0;
    Float4 c1;
    Float4 c2;
    if constexpr (mode == Blend::Over) {
        const Float4 rest = 1.0f - a;
        alpha = a + sa * rest;
        c0 = er * a + sr * sa * rest;
        c1 = eg * a + sg * sa * rest;
        c2 = eb * a + sb * sa * rest;
    } else if constexpr (mode == Blend::EffectOnly) {
        alpha = a;
        c0 = er * a;
        c1 = eg * a;
        c2 = eb * a;
    } else {
        alpha = sa * (1.0f - a);
        c0 = sr * alpha;
        c1 = sg * alpha;
        c2 = sb * alpha;
    }
    // Over an opaque source alpha is often exactly 1, where c / 1 is c and the keep factor is 1:
    // the divisions, the costliest step, can then be left out without changing a bit.
    const Float4 alphaOut = clampUnit(alpha);
    if (simd::all(alpha == 1.0f)) return {alphaOut, clampUnit(c0), clampUnit(c1), clampUnit(c2)};
    const Float4 keep = simd::onlyWhere(alpha > 1e-5f, 1.0f);
    return {alphaOut, clampUnit(c0 / alpha) * keep, clampUnit(c1 / alpha) * keep, clampUnit(c2 / alpha) * keep};
}

// Channel values in 0..1 to rounded levels v · scale + 0.5, truncated (no clamp needed: the
// values are in range).
inline simd::Int4 levels(Float4 v, float scale) { return simd::truncate(v * scale + 0.5f); }

template <Blend mode, int32_t format>
int compositePackFours(const float* effect, const float* source, float opacity, int count, uint8_t* dst) {
    const int fours = count / 4;
    for (int q = 0; q < fours; ++q) {
        const auto [a, r, g, b] = compositeFour<mode>(effect + static_cast<size_t>(q) * 16,
                                                      source + static_cast<size_t>(q) * 16, opacity);
        // Host order A, R, G, B per pixel.
        if constexpr (format == kPixelFormat8) {
            simd::storeInterleavedBytes(dst + static_cast<size_t>(q) * 16, levels(a, 255.0f), levels(r, 255.0f),
                                        levels(g, 255.0f), levels(b, 255.0f));
        } else if constexpr (format == kPixelFormat16) {
            simd::storeInterleavedShorts(dst + static_cast<size_t>(q) * 32, levels(a, 32768.0f), levels(r, 32768.0f),
                                         levels(g, 32768.0f), levels(b, 32768.0f));
        } else {
            simd::storeInterleaved(reinterpret_cast<float*>(dst + static_cast<size_t>(q) * 64), a, r, g, b);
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

}  // namespace

int compositePackRowVector(int compositeMode, const float* effect, const float* source, float opacity, int count,
                           int32_t pixelFormat, uint8_t* dst) {
    switch (compositeMode) {
        case CompositeMode::EffectOnly:
            return compositePackFor<Blend::EffectOnly>(pixelFormat, effect, source, opacity, count, dst);
        case CompositeMode::Carve:
            return compositePackFor<Blend::Carve>(pixelFormat, effect, source, opacity, count, dst);
        default: return compositePackFor<Blend::Over>(pixelFormat, effect, source, opacity, count, dst);
    }
}

}  // namespace curlweave
