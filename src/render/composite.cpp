#include "render/composite.h"

#include <algorithm>
#include <cstddef>

#include "render/output_pack.h"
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

void compositeRowFor(int compositeMode, const float* effect, const float* source, float opacity, int count,
                     float* argb) {
    switch (compositeMode) {
        case 2: compositeRow<Blend::EffectOnly>(effect, source, opacity, count, argb); break;
        case 3: compositeRow<Blend::Carve>(effect, source, opacity, count, argb); break;
        default: compositeRow<Blend::Over>(effect, source, opacity, count, argb); break;
    }
}

// Per-thread row scratch: the composited row before packing, and a transparent row that stands
// in for an input image too small for the frame.
struct RowScratch {
    std::vector<float> argb;
    std::vector<float> transparent;
};

RowScratch& rowScratch(size_t rowFloats) {
    thread_local RowScratch scratch;
    if (scratch.argb.size() < rowFloats) scratch.argb.resize(rowFloats);
    if (scratch.transparent.size() < rowFloats) scratch.transparent.assign(rowFloats, 0.0f);
    return scratch;
}

}  // namespace

void compositeAndPackOutput(const EngineParams& params, const std::vector<float>& sourceRGBA,
                            const std::vector<float>& effectRGBA, int width, int height,
                            const OutputBufferView& output) {
    if (output.data == nullptr || pixelBytesForFormat(output.pixelFormat) == 0) return;
    // Never write past the host's buffer, whatever size the caller names.
    const int columns = std::min(width, output.width);
    const int rows = std::min(height, output.height);
    if (columns < 1 || rows < 1) return;

    const size_t stride = static_cast<size_t>(width) * 4;
    const size_t imageFloats = render::pixelCount(width, height) * 4;
    RowScratch& scratch = rowScratch(static_cast<size_t>(columns) * 4);
    const bool hasSource = sourceRGBA.size() >= imageFloats;
    const bool hasEffect = effectRGBA.size() >= imageFloats;
    const float opacity = clampUnit(params.blendOpacity);

    for (int y = 0; y < rows; ++y) {
        const size_t offset = static_cast<size_t>(y) * stride;
        const float* source = hasSource ? sourceRGBA.data() + offset : scratch.transparent.data();
        const float* effect = hasEffect ? effectRGBA.data() + offset : scratch.transparent.data();
        compositeRowFor(params.compositeMode, effect, source, opacity, columns, scratch.argb.data());
        uint8_t* dst = output.data + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(output.rowBytes);
        packRowARGB(scratch.argb.data(), columns, output.pixelFormat, dst);
    }
}

}  // namespace curlweave
