/*
 * Generates inputs for simulation tests: linked lines of nodes and four-channel fields. Field
 * pixels are stored row by row as distance, a two-part direction and interference, and each fill
 * function replaces the whole field. Lines are built from point lists by appendLine, which sets
 * the neighbour indices; appendRandomLoops uses it and then permutes the array. The random
 * builders draw from the caller's generator, so adding, removing or reordering draws changes what
 * a seed yields, also for later calls on the same generator.
 */
#include "support/sim_builders.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <numbers>

namespace curlweave::test {

uint64_t hashNodes(const std::vector<NodeRecord>& nodes) {
    uint64_t h = 14695981039346656037ull;
    // Works on the records' memory, so any padding bytes count too, and the same nodes in another
    // order hash differently. An empty array returns the starting value.
    const auto* bytes = reinterpret_cast<const unsigned char*>(nodes.data());
    for (size_t i = 0; i < nodes.size() * sizeof(NodeRecord); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

void fillUniformField(CurlweaveEngine& engine, int width, int height, float d, float gx, float gy, float w) {
    engine.sdfField.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0.0f);
    for (size_t p = 0; p < engine.sdfField.size(); p += 4) {
        engine.sdfField[p] = d;
        engine.sdfField[p + 1] = gx;
        engine.sdfField[p + 2] = gy;
        engine.sdfField[p + 3] = w;
    }
}

Points circlePoints(float cx, float cy, float radius, int n) {
    Points points;
    for (int i = 0; i < n; ++i) {
        // Dividing by n, not n - 1, keeps the last point from repeating the first: n = 4 gives 0,
        // 90, 180 and 270 degrees.
        const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
        points.emplace_back(cx + radius * std::cos(a), cy + radius * std::sin(a));
    }
    return points;
}

int appendLine(std::vector<NodeRecord>& nodes, const Points& points, bool closed, int32_t loopID) {
    // Neighbour indices are absolute positions in the array, so a line can be added after others.
    const int base = static_cast<int>(nodes.size());
    const int n = static_cast<int>(points.size());
    for (int i = 0; i < n; ++i) {
        NodeRecord node{};
        node.x = points[static_cast<size_t>(i)].first;
        node.y = points[static_cast<size_t>(i)].second;
        node.r = node.g = node.b = 0.5f;
        node.loopID = loopID;
        if (closed) {
            // The modulo closes the ring: with base 5 and three points, node 5 has prev 7 and next
            // 6, and node 7 has next 5. Adding n before subtracting 1 keeps the operand from going
            // negative. A single point links to itself.
            node.prevNode = base + (i + n - 1) % n;
            node.nextNode = base + (i + 1) % n;
            node.flags = Active;
        } else {
            // Open ends are marked by -1 and are pinned; a single point is both ends at once.
            node.prevNode = i > 0 ? base + i - 1 : -1;
            node.nextNode = i + 1 < n ? base + i + 1 : -1;
            node.flags = (i == 0 || i + 1 == n) ? (Active | Pinned) : Active;
        }
        nodes.push_back(node);
    }
    return base;
}

void appendRandomLoops(std::vector<NodeRecord>& nodes, std::mt19937& rng, int width, int height, int loops,
                       int minPoints, int maxPoints, float spacing) {
    // Centres keep 20 pixels from the border, so width and height must be at least 40 for a valid
    // range.
    std::uniform_real_distribution<float> ux(20.0f, static_cast<float>(width) - 20.0f);
    std::uniform_real_distribution<float> uy(20.0f, static_cast<float>(height) - 20.0f);
    std::uniform_int_distribution<int> count(minPoints, maxPoints);
    std::uniform_real_distribution<float> wobble(-0.45f, 0.45f);
    for (int l = 0; l < loops; ++l) {
        const int n = count(rng);
        // The radius whose circumference is n times the spacing: 100 points at spacing 2 give
        // about 31.8. Wobble, pinching and clamping then move the real distances away from that.
        const float radius = spacing * static_cast<float>(n) / (2.0f * std::numbers::pi_v<float>);
        const float cx = ux(rng);
        const float cy = uy(rng);
        Points points;
        for (int i = 0; i < n; ++i) {
            const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
            // Pinched ellipses, so that far parts of a loop come close to each other.
            const float r = radius * (1.0f + wobble(rng)) * (0.55f + 0.45f * std::fabs(std::cos(a)));
            const float x = std::clamp(cx + r * std::cos(a), 2.0f, static_cast<float>(width - 3));
            const float y = std::clamp(cy + 0.6f * r * std::sin(a), 2.0f, static_cast<float>(height - 3));
            points.emplace_back(x, y);
        }
        // A few loops share an identifier, as loops split off by pinches never do; others reuse
        // one so that the identifier test matters.
        appendLine(nodes, points, true, 1 + l % 3);
    }
    // Shuffle the indices, as splits scatter them, keeping the rings intact.
    const int n = static_cast<int>(nodes.size());
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<int> where(static_cast<size_t>(n));
    // Inverts the permutation: order maps new slot to old, where maps old slot to new. With order
    // {2, 0, 1}, where is {1, 2, 0}, so old node 0 moves to slot 1 and a link to old node 1
    // becomes a link to slot 2.
    for (int i = 0; i < n; ++i) where[static_cast<size_t>(order[static_cast<size_t>(i)])] = i;
    std::vector<NodeRecord> shuffled(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        NodeRecord node = nodes[static_cast<size_t>(i)];
        // Links must be translated with the same table that moves the nodes, or the rings would
        // break; -1 stays as it is.
        if (node.prevNode >= 0) node.prevNode = where[static_cast<size_t>(node.prevNode)];
        if (node.nextNode >= 0) node.nextNode = where[static_cast<size_t>(node.nextNode)];
        shuffled[static_cast<size_t>(where[static_cast<size_t>(i)])] = node;
    }
    nodes.swap(shuffled);
}

void fillRandomField(std::vector<float>& field, std::mt19937& rng, int width, int height, bool interference) {
    std::uniform_real_distribution<float> ux(0.0f, static_cast<float>(width));
    std::uniform_real_distribution<float> uy(0.0f, static_cast<float>(height));
    // The upper bound must not fall below 8, so the shorter side of the frame has to be at least
    // 20 pixels.
    std::uniform_real_distribution<float> ur(8.0f, 0.4f * static_cast<float>(std::min(width, height)));
    std::uniform_real_distribution<float> uw(-1.0f, 1.0f);
    struct Circle { float x, y, r; };
    std::vector<Circle> circles(5);
    for (Circle& c : circles) c = {ux(rng), uy(rng), ur(rng)};
    field.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0.0f);
    // Drawn even when interference is off, so the generator ends in the same state either way.
    const float wa = uw(rng), wb = uw(rng);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float best = -1e9f, gx = 0.0f, gy = 0.0f;
            for (const Circle& c : circles) {
                const float dx = static_cast<float>(x) - c.x, dy = static_cast<float>(y) - c.y;
                const float r = std::sqrt(dx * dx + dy * dy);
                const float d = c.r - r;
                // The largest value over the circles wins, which makes the inside their union:
                // depths of 5 and -3 give 5. The direction comes from the same circle, and on a
                // tie the earlier one stays.
                if (d > best) {
                    best = d;
                    // A unit vector towards the circle's centre, along which the distance rises.
                    // At the centre itself it is set to zero, avoiding a division by 0.
                    gx = r > 0.0f ? -dx / r : 0.0f;
                    gy = r > 0.0f ? -dy / r : 0.0f;
                }
            }
            float* p = field.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            p[0] = best;
            p[1] = gx;
            p[2] = gy;
            // The product of the two waves is halved, so interference stays within -0.5..0.5.
            p[3] = interference ? 0.5f * std::sin(wa * static_cast<float>(x) * 0.05f) * std::cos(wb * static_cast<float>(y) * 0.05f) : 0.0f;
        }
    }
}

void fillStripeField(std::vector<float>& field, std::mt19937& rng, int width, int height) {
    std::uniform_real_distribution<float> period(14.0f, 40.0f);
    std::uniform_real_distribution<float> angle(0.0f, 3.14159265f);
    const float p = period(rng);
    const float a = angle(rng);
    const float nx = std::cos(a), ny = std::sin(a);
    field.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float t = static_cast<float>(x) * nx + static_cast<float>(y) * ny;
            // floor keeps the phase non-negative even where t is negative, which happens when the
            // angle exceeds 90 degrees.
            const float phase = t - p * std::floor(t / p);  // 0..p
            // The outside stripe is 3 pixels wide around phase 0.
            const float toWall = std::min(phase, p - phase) - 1.5f;
            float* q = field.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            q[0] = toWall;
            // In the first half of a period the nearer wall lies behind, so inward follows the
            // normal; in the second half it lies ahead and the sign flips. The fourth channel
            // keeps the 0 from assign.
            const float s = phase < 0.5f * p ? 1.0f : -1.0f;
            q[1] = s * nx;
            q[2] = s * ny;
        }
    }
}

void fillPepperField(std::vector<float>& field, std::mt19937& rng, int width, int height, float density) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    field.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0.0f);
    for (size_t p = 0; p < field.size(); p += 4) {
        // Inside pixels read 20 even right beside an outside one, so the distance gives no warning
        // of a wall. One number is drawn per pixel, and density 0 leaves no outside pixels.
        field[p] = u(rng) < density ? -1.0f : 20.0f;
        // The direction is the same everywhere and does not point away from the outside pixels.
        field[p + 1] = 1.0f;
    }
}

}  // namespace curlweave::test
