#include "render/effect_render.h"

#include <cstddef>

#include "render/debug_render.h"
#include "render/loop_fill.h"
#include "render/render_math.h"
#include "render/ridge_shading.h"
#include "render/stroke_render.h"
#include "render/trail_stamp.h"

namespace curlweave {

void renderEffectBuffer(const EngineParams& params, const std::vector<NodeRecord>& nodes,
                        const std::vector<float>& sourceRGBA, int width, int height, int& trailWidth,
                        int& trailHeight, std::vector<float>& trail, std::vector<float>& effectRGBA) {
    effectRGBA.assign(render::pixelCount(width, height) * 4, 0.0f);
    // Fewer than two nodes hold no link: the effect stays transparent and the trail untouched.
    if (nodes.size() < 2) return;

    switch (params.renderStyle) {
        case 2:
            fillClosedLoops(params, nodes, sourceRGBA, width, height, effectRGBA);
            drawStroke(params, nodes, render::maxOr(0.35f * params.lineWidth, 0.75f), width, height, effectRGBA);
            break;
        case 3:
            stampSubStepIntoTrail(params, nodes, width, height, 1.0f, trailWidth, trailHeight, trail);
            if (height < 1) return;
            shadeTrailRidges(params, trail, width, height, effectRGBA);
            break;
        case 4:
            drawNodeDebugView(params, nodes, width, height, effectRGBA);
            break;
        default:
            drawStroke(params, nodes, render::maxOr(0.5f * params.lineWidth, 0.35f), width, height, effectRGBA);
            break;
    }
}

}  // namespace curlweave
