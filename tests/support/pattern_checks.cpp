/*
 * Tests a node array for crossing links and for nodes in low parts of a distance field. The
 * crossing search files links in a grid of cells and runs the exact segment test only on pairs
 * that share a cell. Two segments that cross do so at a point inside both bounding boxes, so they
 * share at least one cell. Neither check changes the nodes.
 */
#include "support/pattern_checks.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace curlweave::test {

namespace {

double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Proper intersection of segments p1p2 and p3p4 (touching end points do not count).
bool segmentsCross(const NodeRecord& p1, const NodeRecord& p2, const NodeRecord& p3, const NodeRecord& p4) {
    // d1 and d2 tell on which side of line p1p2 the points p3 and p4 lie, d3 and d4 the reverse;
    // both pairs must differ in sign. For (0,0)-(4,4) and (0,4)-(4,0) they are 16, -16, -16, 16: a
    // crossing. A zero, from a touching or collinear point, fails the strict comparisons.
    const double d1 = cross(p2.x - p1.x, p2.y - p1.y, p3.x - p1.x, p3.y - p1.y);
    const double d2 = cross(p2.x - p1.x, p2.y - p1.y, p4.x - p1.x, p4.y - p1.y);
    const double d3 = cross(p4.x - p3.x, p4.y - p3.y, p1.x - p3.x, p1.y - p3.y);
    const double d4 = cross(p4.x - p3.x, p4.y - p3.y, p2.x - p3.x, p2.y - p3.y);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// The range test on nextNode comes before the lookup it guards. Links filed by findLinkCrossings
// have passed here, so it indexes nextNode there without checking again.
bool hasLink(const std::vector<NodeRecord>& nodes, size_t i) {
    const NodeRecord& n = nodes[i];
    return isActive(n) && n.nextNode >= 0 && static_cast<size_t>(n.nextNode) < nodes.size() &&
           isActive(nodes[static_cast<size_t>(n.nextNode)]);
}

}  // namespace

std::vector<LinkCrossing> findLinkCrossings(const std::vector<NodeRecord>& nodes) {
    // Links filed by every 16-pixel cell their bounding box touches.
    constexpr float kCell = 16.0f;
    std::unordered_map<long long, std::vector<int>> cells;
    // Column in the high 32 bits, row in the low 32, so different cells get different keys,
    // negative coordinates included.
    auto key = [](int cx, int cy) { return (static_cast<long long>(cx) << 32) ^ static_cast<unsigned>(cy); };
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!hasLink(nodes, i)) continue;
        const NodeRecord& a = nodes[i];
        const NodeRecord& b = nodes[static_cast<size_t>(a.nextNode)];
        // A link from x = 10 to x = 20 covers columns 0 to 1. Using floor puts x = -3 in column
        // -1, where a plain cast would give 0.
        const int x0 = static_cast<int>(std::floor(std::min(a.x, b.x) / kCell));
        const int x1 = static_cast<int>(std::floor(std::max(a.x, b.x) / kCell));
        const int y0 = static_cast<int>(std::floor(std::min(a.y, b.y) / kCell));
        const int y1 = static_cast<int>(std::floor(std::max(a.y, b.y) / kCell));
        for (int cy = y0; cy <= y1; ++cy) {
            for (int cx = x0; cx <= x1; ++cx) cells[key(cx, cy)].push_back(static_cast<int>(i));
        }
    }
    std::vector<LinkCrossing> found;
    for (const auto& [cell, links] : cells) {
        for (size_t u = 0; u < links.size(); ++u) {
            for (size_t v = u + 1; v < links.size(); ++v) {
                const int i = std::min(links[u], links[v]);
                const int j = std::max(links[u], links[v]);
                const NodeRecord& a = nodes[static_cast<size_t>(i)];
                const NodeRecord& c = nodes[static_cast<size_t>(j)];
                // Links that meet at a node touch there by construction and are no crossing.
                if (a.nextNode == j || c.nextNode == i || a.nextNode == c.nextNode) continue;
                if (!segmentsCross(a, nodes[static_cast<size_t>(a.nextNode)], c, nodes[static_cast<size_t>(c.nextNode)])) continue;
                const LinkCrossing x{i, j};
                // Two long links can share several cells and come up once in each, so a pair
                // already found is dropped.
                if (std::none_of(found.begin(), found.end(), [&](const LinkCrossing& f) { return f.a == i && f.b == j; })) {
                    found.push_back(x);
                }
            }
        }
    }
    // The hash map's iteration order is unspecified; sorting by a, then b, makes the result
    // repeatable.
    std::sort(found.begin(), found.end(), [](const LinkCrossing& p, const LinkCrossing& q) {
        return p.a != q.a ? p.a < q.a : p.b < q.b;
    });
    return found;
}

int countNodesOutside(const std::vector<NodeRecord>& nodes, const std::vector<float>& sdfField, int width, int height,
                      float threshold) {
    int count = 0;
    for (const NodeRecord& n : nodes) {
        if (!isActive(n)) continue;
        // Rounds to the nearest pixel (3.6 becomes 4) and pulls nodes beyond the frame to its
        // edge. Width and height must be at least 1, and the field must hold width × height × 4
        // floats.
        const int px = std::clamp(static_cast<int>(n.x + 0.5f), 0, width - 1);
        const int py = std::clamp(static_cast<int>(n.y + 0.5f), 0, height - 1);
        if (sdfField[(static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)) * 4] < threshold) ++count;
    }
    return count;
}

}  // namespace curlweave::test
