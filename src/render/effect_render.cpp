/*
 * Draws the effect for one set of nodes by handing them to the stage the render style selects. The
 * trail style stamps into the caller's trail and then shades that trail into the effect buffer;
 * the other styles draw straight into the buffer and leave the trail alone. The buffer is sized
 * here before a stage draws into it.
 */
#include "render/effect_render.h"

#include <algorithm>
#include <cstddef>

#include "base/parallel_for.h"
#include "render/debug_render.h"
#include "render/loop_fill.h"
#include "render/render_math.h"
#include "render/render_scratch.h"
#include "render/ridge_shading.h"
#include "render/stroke_render.h"
#include "render/trail_stamp.h"

namespace curlweave {

void renderEffectBuffer(const EngineParams& params, const std::vector<NodeRecord>& nodes,
                        const std::vector<float>& sourceRGBA, int width, int height, int& trailWidth, int& trailHeight,
                        std::vector<float>& trail, std::vector<float>& effectRGBA, RenderScratch& scratch,
                        ParallelRunner& parallel) {
    const size_t floats = render::pixelCount(width, height) * 4;
    // Fewer than two nodes hold no link: the effect stays transparent and the trail untouched.
    if (nodes.size() < 2) {
        // Unlike a resize, assign also overwrites the values left from an earlier call.
        effectRGBA.assign(floats, 0.0f);
        return;
    }
    // Every style writes every pixel: the shading does, and the others make their first pass
    // over the buffer clear each tile or row before drawing it, which spares the buffer a pass.
    effectRGBA.resize(floats);
    if (params.renderStyle == RenderStyle::Trail) {
        stampSubStepIntoTrail(params, nodes, width, height, 1.0f, trailWidth, trailHeight, trail, scratch, parallel);
        // Shading reads the trail, so the stamp has to come first. If shading is skipped or
        // returns false, the buffer may still hold old pixels, hence the clear.
        if (height < 1 || !shadeTrailRidges(params, trail, width, height, effectRGBA, parallel)) {
            std::fill(effectRGBA.begin(), effectRGBA.end(), 0.0f);
        }
        return;
    }

    switch (params.renderStyle) {
        case RenderStyle::Fill:
            fillClosedLoops(params, nodes, sourceRGBA, width, height, effectRGBA, scratch, parallel, true);
            // Passes false because the fill has already cleared the buffer; clearing again would
            // wipe the filled pixels under the stroke.
            drawStroke(params, nodes, render::maxOr(0.35f * params.lineWidth, 0.75f), width, height, effectRGBA,
                       scratch, parallel, false);
            break;
        case RenderStyle::Debug:
            drawNodeDebugView(params, nodes, width, height, effectRGBA, scratch, parallel, true);
            break;
        // Takes every style value without a case above; being the sole pass, it must clear.
        default:
            drawStroke(params, nodes, render::maxOr(0.5f * params.lineWidth, 0.35f), width, height, effectRGBA, scratch,
                       parallel, true);
            break;
    }
}

void renderEffectBuffer(const EngineParams& params, const std::vector<NodeRecord>& nodes,
                        const std::vector<float>& sourceRGBA, int width, int height, int& trailWidth,
                        int& trailHeight, std::vector<float>& trail, std::vector<float>& effectRGBA) {
    RenderScratch scratch;
    ParallelRunner inlineRunner;
    renderEffectBuffer(params, nodes, sourceRGBA, width, height, trailWidth, trailHeight, trail, effectRGBA, scratch,
                       inlineRunner);
}

}  // namespace curlweave
