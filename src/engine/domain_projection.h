#pragma once
// Moving a node back into the domain along the field's inward direction. Used by integration,
// splitting and the advection.

#include <optional>
#include <span>
#include <utility>

#include "base/node_record.h"

namespace curlweave {

// Up to maxRounds steps towards signed distance targetDistance, then a clamp into the frame
// band. A field shorter than width × height × 4 counts as none: the node is left as it is (not
// even clamped). Deep outside, a gradient leading away from referencePoint is replaced by the
// direction towards it.
void projectIntoDomain(NodeRecord& node, std::span<const float> field, int width, int height, float targetDistance,
                       int maxRounds, std::optional<std::pair<float, float>> referencePoint = std::nullopt);

}  // namespace curlweave
