/*
 * Fills an engine's distance field and island list from closed-form geometry, then drives the
 * engine until a pattern has enough nodes. Each domain function hands a per-pixel formula to
 * writeField and builds the matching IslandInfo from the same numbers, so the field and the
 * islands must be changed together. Both are replaced on each call, never added to. growPattern
 * writes no domain of its own, so the domain has to be in place before it is called.
 */
#include "scenario/grown_pattern.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace curlweave::scenario {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// Contours run this far inside the wall and this far apart, as the island search places them
// for the default wall margin and near length.
constexpr float kContourInset = 6.0f;
constexpr float kContourSpacing = 4.0f;

// What a shape formula returns for one pixel. The direction leads towards the domain on both sides
// of a wall, so outside, where the distance is negative, it shows the way back in.
struct FieldSample {
    float distance;  // positive inside
    float gx;        // unit, into the domain
    float gy;
};

// Stores the samples row by row, four floats a pixel, taken at whole coordinates with no
// half-pixel shift. In a field 4 wide, pixel (1, 2) starts at float (2 * 4 + 1) * 4 = 36. A
// negative width or height counts as zero and leaves the field empty.
void writeField(CurlweaveEngine& engine, int width, int height, const std::function<FieldSample(float, float)>& at) {
    const size_t w = static_cast<size_t>(std::max(width, 0));
    const size_t h = static_cast<size_t>(std::max(height, 0));
    engine.sdfField.assign(w * h * 4, 0.0f);
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            const FieldSample s = at(static_cast<float>(x), static_cast<float>(y));
            float* p = engine.sdfField.data() + (y * w + x) * 4;
            p[0] = s.distance;
            p[1] = s.gx;
            p[2] = s.gy;
            p[3] = 0.0f;
        }
    }
}

// Closed circle of contour points, clockwise on screen (y grows downwards) unless reversed.
std::vector<std::pair<float, float>> circleContour(float cx, float cy, float radius, bool counterClockwise) {
    // Truncation makes the arc between points 4 or slightly more: radius 20 gives 31 points about
    // 4.05 apart. Radii too small for six such steps still get six points, closer together.
    const int count = std::max(static_cast<int>(kTwoPi * radius / kContourSpacing), 6);
    std::vector<std::pair<float, float>> points;
    points.reserve(static_cast<size_t>(count));
    // The first point is not repeated at the end; the last one joins back to it implicitly.
    for (int i = 0; i < count; ++i) {
        float angle = kTwoPi * static_cast<float>(i) / static_cast<float>(count);
        if (counterClockwise) angle = -angle;
        points.emplace_back(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
    }
    return points;
}

// Radial unit vector from the centre, (0, 0) at the centre itself.
void radial(float x, float y, float cx, float cy, float& ux, float& uy, float& r) {
    const float dx = x - cx;
    const float dy = y - cy;
    r = std::sqrt(dx * dx + dy * dy);
    // A frame of even size has a pixel exactly on the centre, where the division would be 0 / 0
    // and put NaN into the field.
    ux = r > 0.0f ? dx / r : 0.0f;
    uy = r > 0.0f ? dy / r : 0.0f;
}

}  // namespace

void setDiscDomain(CurlweaveEngine& engine, int width, int height) {
    const float cx = 0.5f * static_cast<float>(width);
    const float cy = 0.5f * static_cast<float>(height);
    const float radius = 0.45f * static_cast<float>(std::min(width, height));
    writeField(engine, width, height, [&](float x, float y) {
        float ux, uy, r;
        radial(x, y, cx, cy, ux, uy, r);
        return FieldSample{radius - r, -ux, -uy};
    });

    IslandInfo island;
    island.id = 1;
    // The area from the formula, truncated, not a count of the field's positive pixels: radius 45
    // gives 6361.
    island.pixelCount = static_cast<int32_t>(std::numbers::pi_v<float> * radius * radius);
    island.centroidX = cx;
    island.centroidY = cy;
    // Rounding up at the minimum and down at the maximum keeps the box on whole pixels that the
    // disc reaches.
    island.minX = std::ceil(cx - radius);
    island.maxX = std::floor(cx + radius);
    island.minY = std::ceil(cy - radius);
    island.maxY = std::floor(cy + radius);
    island.maxDepth = radius;
    island.deepestX = cx;
    island.deepestY = cy;
    island.contour = circleContour(cx, cy, radius - kContourInset, false);
    engine.islands.assign(1, island);
}

void setRingDomain(CurlweaveEngine& engine, int width, int height, float innerRadius, float outerRadius) {
    const float cx = 0.5f * static_cast<float>(width);
    const float cy = 0.5f * static_cast<float>(height);
    writeField(engine, width, height, [&](float x, float y) {
        float ux, uy, r;
        radial(x, y, cx, cy, ux, uy, r);
        // The smaller of these two is the signed distance, negative in the hole and beyond the
        // outer wall. With radii 20 and 40, r = 35 gives 5 pointing inwards, r = 22 gives 2
        // pointing outwards, and r = 10 gives -10 pointing outwards, back to the ring.
        const float toOuter = outerRadius - r;
        const float toInner = r - innerRadius;
        // Into the ring from whichever wall is nearer.
        if (toOuter < toInner) return FieldSample{toOuter, -ux, -uy};
        // A tie on the middle circle ends here, so the direction there is outwards.
        return FieldSample{toInner, ux, uy};
    });

    IslandInfo island;
    island.id = 1;
    island.pixelCount =
        static_cast<int32_t>(std::numbers::pi_v<float> * (outerRadius * outerRadius - innerRadius * innerRadius));
    island.centroidX = cx;
    island.centroidY = cy;
    island.minX = std::ceil(cx - outerRadius);
    island.maxX = std::floor(cx + outerRadius);
    island.minY = std::ceil(cy - outerRadius);
    island.maxY = std::floor(cy + outerRadius);
    // Reached halfway between the walls. The centre is no use as the deepest point, since it lies
    // in the hole.
    island.maxDepth = 0.5f * (outerRadius - innerRadius);
    island.deepestX = cx;
    island.deepestY = cy - 0.5f * (outerRadius + innerRadius);  // the row scan meets the top first
    // Copied before a contour is set: both entries share area, bounds and depth, and differ only
    // in id and contour.
    IslandInfo inner = island;
    island.contour = circleContour(cx, cy, outerRadius - kContourInset, false);
    inner.id = 2;
    // Reversed so that both contours run with their own wall on the left.
    inner.contour = circleContour(cx, cy, innerRadius + kContourInset, true);
    engine.islands = {island, inner};
}

void setRectangleDomain(CurlweaveEngine& engine, int width, int height, float x0, float y0, float x1, float y1) {
    writeField(engine, width, height, [&](float x, float y) {
        const float left = x - x0;
        const float right = x1 - x;
        const float top = y - y0;
        const float bottom = y1 - y;
        // std::min returns one of its arguments unchanged, so the exact comparisons below find the
        // nearest edge. Ties resolve in the order left, right, top, bottom.
        const float inside = std::min(std::min(left, right), std::min(top, bottom));
        if (inside >= 0.0f) {
            // From the nearest edge, straight in.
            if (inside == left) return FieldSample{inside, 1.0f, 0.0f};
            if (inside == right) return FieldSample{inside, -1.0f, 0.0f};
            if (inside == top) return FieldSample{inside, 0.0f, 1.0f};
            return FieldSample{inside, 0.0f, -1.0f};
        }
        // Outside: minus the distance to the rectangle, pointing at its nearest point.
        const float nx = std::clamp(x, x0, x1) - x;
        // Past a corner the distance is diagonal, which the minimum above would understate: 3 left
        // of and 4 above the corner gives -5 and direction (0.6, 0.8). A negative minimum means nx
        // and ny are not both zero.
        const float ny = std::clamp(y, y0, y1) - y;
        const float d = std::sqrt(nx * nx + ny * ny);
        return FieldSample{-d, nx / d, ny / d};
    });

    IslandInfo island;
    island.id = 1;
    // Both edges are pixel centres, hence the + 1: x from 10 to 110 is 101 columns.
    island.pixelCount = static_cast<int32_t>((x1 - x0 + 1.0f) * (y1 - y0 + 1.0f));
    island.centroidX = 0.5f * (x0 + x1);
    island.centroidY = 0.5f * (y0 + y1);
    island.minX = x0;
    island.maxX = x1;
    island.minY = y0;
    island.maxY = y1;
    island.maxDepth = 0.5f * std::min(x1 - x0, y1 - y0);
    island.deepestX = island.centroidX;
    island.deepestY = island.centroidY;
    // Contour inset from the edges, clockwise on screen, corners included.
    const float ax = x0 + kContourInset, bx = x1 - kContourInset;
    const float ay = y0 + kContourInset, by = y1 - kContourInset;
    std::vector<std::pair<float, float>> contour;
    // A side of 12 or less leaves no room for the inset, and the contour stays empty.
    if (bx > ax && by > ay) {
        const auto edge = [&](float sx, float sy, float ex, float ey) {
            // Each edge runs along one axis, so the larger difference is its length.
            const float len = std::max(std::fabs(ex - sx), std::fabs(ey - sy));
            const int steps = std::max(static_cast<int>(len / kContourSpacing), 1);
            // Stops short of the end point, which the next edge emits as its start; no corner
            // appears twice.
            for (int i = 0; i < steps; ++i) {
                const float t = static_cast<float>(i) / static_cast<float>(steps);
                contour.emplace_back(sx + (ex - sx) * t, sy + (ey - sy) * t);
            }
        };
        edge(ax, ay, bx, ay);
        edge(bx, ay, bx, by);
        edge(bx, by, ax, by);
        edge(ax, by, ax, ay);
    }
    island.contour = std::move(contour);
    engine.islands.assign(1, island);
}

// Scans the whole node array, since it can hold inactive records too.
int countActiveNodes(const CurlweaveEngine& engine) {
    return static_cast<int>(std::count_if(engine.nodes.begin(), engine.nodes.end(),
                                          [](const NodeRecord& node) { return isActive(node); }));
}

void growPattern(CurlweaveEngine& engine, const EngineParams& params, int width, int height, int targetNodes,
                 bool useAlphaDomain) {
    // Frames of ten sub-steps; the bound keeps a pattern that stops growing from running on.
    constexpr int kStepsPerCall = 10;
    constexpr int kMaxSubSteps = 3000;
    engine.seedInitialTopology(params, width, height, useAlphaDomain);
    EngineDiagnostics diagnostics;
    // step numbers the first sub-step of each call: 0, 10, up to 2990. The count is checked only
    // between calls, so the result can exceed targetNodes, and a seed that already meets it gets
    // no sub-step.
    for (int step = 0; step < kMaxSubSteps && countActiveNodes(engine) < targetNodes; step += kStepsPerCall) {
        engine.advanceSubSteps(params, width, height, step, kStepsPerCall, useAlphaDomain, 0.55f, diagnostics);
    }
}

}  // namespace curlweave::scenario
