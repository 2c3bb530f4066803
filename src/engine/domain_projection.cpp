/*
 * Walks a node up the signed distance field, re-reading distance and direction at its new position
 * each round, until it is deep enough, has no direction to follow or runs out of rounds. The
 * engine's method runs the same walk over its own sdfField.
 */
#include "engine/domain_projection.h"

#include <cmath>

#include "engine/curlweave_engine.h"
#include "engine/sub_step_quantities.h"

namespace curlweave {

void projectIntoDomain(NodeRecord& node, std::span<const float> field, int width, int height, float targetDistance,
                       int maxRounds, std::optional<std::pair<float, float>> referencePoint) {
    // No field, no change (not even clamping). A field smaller than the frame counts as none.
    if (field.empty() || width < 1 || height < 1 ||
        field.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        return;
    }
    float x = node.x;
    float y = node.y;
    for (int round = 0; round < maxRounds; ++round) {
        const float* px = fieldAt(field, width, height, x, y);
        const float d = px[0];
        float gx = px[1];
        float gy = px[2];
        if (d >= targetDistance) break;
        if (referencePoint && d < -5.0f) {
            // Deep outside, a gradient leading away from the reference point is replaced by
            // the direction towards it.
            float ux = referencePoint->first - x;
            float uy = referencePoint->second - y;
            const float len = std::sqrt(ux * ux + uy * uy);
            if (len > 0.0001f) {
                ux /= len;
                uy /= len;
                // A zero gradient gives a product of 0, so it is not replaced and the length check
                // below ends the walk.
                if (gx * ux + gy * uy < 0.0f) {
                    gx = ux;
                    gy = uy;
                }
            }
        }
        if (gx * gx + gy * gy <= 0.0001f) break;  // no usable direction
        // Covers three quarters of the gap plus 0.2, at least 1: a gap of 4 gives 3.2, a gap of 1
        // gives 0.95, raised to 1.
        const float s = atLeast(0.75f * (targetDistance - d) + 0.2f, 1.0f);
        x = clampToBand(x + s * gx, width);
        y = clampToBand(y + s * gy, height);
        node.x = x;
        node.y = y;
    }
    // Also reached when the first round breaks or maxRounds is 0, so an unmoved node is still
    // clamped.
    node.x = clampToBand(x, width);
    node.y = clampToBand(y, height);
}

// Takes no lock, and leaves the node unchanged while sdfField is empty.
void CurlweaveEngine::projectNodeIntoDomain(NodeRecord& node, const EngineParams& /*params*/, int width, int height,
                                            float targetDistance, int maxRounds,
                                            std::optional<std::pair<float, float>> referencePoint) const {
    projectIntoDomain(node, sdfField, width, height, targetDistance, maxRounds, referencePoint);
}

}  // namespace curlweave
