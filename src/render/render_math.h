#pragma once
// Small numeric and link helpers shared by the render stages.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/node_record.h"

namespace curlweave::render {

// NaN-safe clamp to 0..1: NaN compares false and lands on 0, so a value that later becomes an
// integer channel is always in range.
inline float clampUnit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// The larger of a and b; a NaN `a` gives b, so a bounded radius stays bounded.
inline float maxOr(float a, float b) { return a > b ? a : b; }

struct Rgb {
    float r, g, b;
};

// primary · (1 − t) + secondary · t, channel by channel.
inline Rgb mixColors(const float primary[3], const float secondary[3], float t) {
    return {primary[0] * (1.0f - t) + secondary[0] * t, primary[1] * (1.0f - t) + secondary[1] * t,
            primary[2] * (1.0f - t) + secondary[2] * t};
}

// The node a link from node i runs to, or null when node i has no link (it is inactive, its
// nextNode is negative or out of the array, or it names an inactive node).
inline const NodeRecord* linkTarget(const std::vector<NodeRecord>& nodes, size_t i) {
    const NodeRecord& node = nodes[i];
    if (!isActive(node) || node.nextNode < 0 || static_cast<size_t>(node.nextNode) >= nodes.size()) return nullptr;
    const NodeRecord& next = nodes[static_cast<size_t>(node.nextNode)];
    return isActive(next) ? &next : nullptr;
}

// Pixel count of a width × height image (0 for a negative size).
inline size_t pixelCount(int width, int height) {
    return (width > 0 && height > 0) ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
}

}  // namespace curlweave::render
