#include "render/effect_render.h"

#include <algorithm>
#include <cstddef>

#include "render/debug_render.h"
#include "render/loop_fill.h"
#include "render/render_math.h"
#include "render/render_scratch.h"
#include "render/ridge_shading.h"
#include "render/stroke_render.h"
#include "render/trail_stamp.h"

namespace curlweave {

void renderEffectBuffer(const EngineParams& params, const std::vector<NodeRecord>& nodes,
                        const std::vector<float>& sourceRGBA, int width, int height, int& trailWidth,
                        int& trailHeight, std::vector<float>& trail, std::vector<float>& effectRGBA,
                        RenderScratch& scratch) {
    const size_t floats = render::pixelCount(width, height) * 4;
    // Fewer than two nodes hold no link: the effect stays transparent and the trail untouched.
    if (nodes.size() < 2) {
        effectRGBA.assign(floats, 0.0f);
        return;
    }
    if (params.renderStyle == RenderStyle::Trail) {
        stampSubStepIntoTrail(params, nodes, width, height, 1.0f, trailWidth, trailHeight, trail, scratch);
        // The shading writes every pixel, which makes clearing the buffer first redundant.
        effectRGBA.resize(floats);
        if (height < 1 || !shadeTrailRidges(params, trail, width, height, effectRGBA)) {
            std::fill(effectRGBA.begin(), effectRGBA.end(), 0.0f);
        }
        return;
    }
    effectRGBA.assign(floats, 0.0f);

    switch (params.renderStyle) {
        case RenderStyle::Fill:
            fillClosedLoops(params, nodes, sourceRGBA, width, height, effectRGBA, scratch);
            drawStroke(params, nodes, render::maxOr(0.35f * params.lineWidth, 0.75f), width, height, effectRGBA,
                       scratch);
            break;
        case RenderStyle::Debug:
            drawNodeDebugView(params, nodes, width, height, effectRGBA, scratch);
            break;
        default:
            drawStroke(params, nodes, render::maxOr(0.5f * params.lineWidth, 0.35f), width, height, effectRGBA,
                       scratch);
            break;
    }
}

void renderEffectBuffer(const EngineParams& params, const std::vector<NodeRecord>& nodes,
                        const std::vector<float>& sourceRGBA, int width, int height, int& trailWidth,
                        int& trailHeight, std::vector<float>& trail, std::vector<float>& effectRGBA) {
    RenderScratch scratch;
    renderEffectBuffer(params, nodes, sourceRGBA, width, height, trailWidth, trailHeight, trail, effectRGBA, scratch);
}

}  // namespace curlweave
