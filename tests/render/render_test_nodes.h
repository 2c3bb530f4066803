#pragma once
// Hand-made node arrays and image readers for the render tests.

#include <cstddef>
#include <utility>
#include <vector>

#include "base/node_record.h"

namespace curlweave::test {

using Points = std::vector<std::pair<float, float>>;

// Appends a line through `points` to `nodes`, linked in point order; a closed line is a ring,
// an open line has pinned ends. Every node gets colour (r, g, b) and `age`.
inline void appendLine(std::vector<NodeRecord>& nodes, const Points& points, bool closed, float r = 1.0f,
                       float g = 1.0f, float b = 1.0f, float age = 0.0f) {
    const int base = static_cast<int>(nodes.size());
    const int n = static_cast<int>(points.size());
    for (int i = 0; i < n; ++i) {
        NodeRecord node;
        node.x = points[static_cast<size_t>(i)].first;
        node.y = points[static_cast<size_t>(i)].second;
        node.r = r;
        node.g = g;
        node.b = b;
        node.age = age;
        node.flags = Active;
        if (closed) {
            node.prevNode = base + (i + n - 1) % n;
            node.nextNode = base + (i + 1) % n;
        } else {
            node.prevNode = i > 0 ? base + i - 1 : -1;
            node.nextNode = i < n - 1 ? base + i + 1 : -1;
            if (i == 0 || i == n - 1) node.flags |= Pinned;
        }
        nodes.push_back(node);
    }
}

inline std::vector<NodeRecord> makeLine(const Points& points, bool closed) {
    std::vector<NodeRecord> nodes;
    appendLine(nodes, points, closed);
    return nodes;
}

// An active node without links.
inline NodeRecord isolatedNode(float x, float y) {
    NodeRecord node;
    node.x = x;
    node.y = y;
    node.flags = Active;
    return node;
}

inline const float* pixelAt(const std::vector<float>& image, int width, int x, int y) {
    return image.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
}

inline bool allZero(const std::vector<float>& image) {
    for (float v : image)
        if (v != 0.0f) return false;
    return true;
}

}  // namespace curlweave::test
