// Lines grown in domains that the field stages make from collider layers: inside lettering, in a
// band around shapes, and with an interference layer widening the spacing where it is bright.
// Each test also writes its pattern as a picture for looking at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/curlweave_engine.h"
#include "engine/line_validation.h"
#include "fields/collider_sdf.h"
#include "fields/interference_field.h"
#include "scenario/collider_scenes.h"
#include "scenario/grown_pattern.h"  // countActiveNodes
#include "support/pattern_checks.h"
#include "support/pattern_image.h"

namespace curlweave {
namespace {

// The frame driver's part: the fields of the collider (and interference layer) into the engine.
void buildDomain(CurlweaveEngine& engine, const EngineParams& p, const std::vector<float>& collider, int w, int h,
                 const LayerBufferView* interference = nullptr) {
    computeColliderSDFAndIslands(p, collider, w, h, true, engine.sdfField, engine.islands);
    packInterferenceFieldIntoSDF(interference, p.hasInterference ? p.interferenceStrength : 0.0f, w, h, engine.sdfField);
}

void runSubSteps(CurlweaveEngine& engine, const EngineParams& p, int w, int h, int count) {
    EngineDiagnostics diagnostics;
    for (int step = 0; step < count; step += 10) engine.advanceSubSteps(p, w, h, step, 10, true, 0.55f, diagnostics);
}

std::set<int> loopIds(const std::vector<NodeRecord>& nodes) {
    std::set<int> ids;
    for (const NodeRecord& n : nodes) {
        if (isActive(n)) ids.insert(n.loopID);
    }
    return ids;
}

float distanceAt(const std::vector<float>& sdf, int w, int h, float x, float y) {
    const int px = std::clamp(static_cast<int>(x + 0.5f), 0, w - 1);
    const int py = std::clamp(static_cast<int>(y + 0.5f), 0, h - 1);
    return sdf[(static_cast<size_t>(py) * w + px) * 4];
}

TEST(GrownInCollider, LoopsSeededFromIslandContoursGrowInsideTheLettering) {
    const int w = 960, h = 540;
    EngineParams p;
    p.confineToComp = false;
    p.maxNodes = 20000;
    p.simulationMode = 2;  // stateless: nothing settles, so the lines keep growing
    CurlweaveEngine engine;
    buildDomain(engine, p, scenario::makeLetteringCollider(w, h), w, h);
    ASSERT_EQ(engine.islands.size(), 5u);  // W, A (edge and hole), V, E

    engine.seedInitialTopology(p, w, h, true);
    ASSERT_FALSE(engine.nodes.empty());
    // The seeds follow the contours, about wallMargin inside the letters.
    for (const NodeRecord& n : engine.nodes) {
        EXPECT_NEAR(distanceAt(engine.sdfField, w, h, n.x, n.y), p.wallMargin, 1.5f) << n.x << "," << n.y;
    }
    const int seeds = scenario::countActiveNodes(engine);
    runSubSteps(engine, p, w, h, 1200);
    RecordProperty("nodes", scenario::countActiveNodes(engine));
    RecordProperty("linkCrossings", static_cast<int>(test::findLinkCrossings(engine.nodes).size()));
    EXPECT_GT(scenario::countActiveNodes(engine), 3 * seeds / 2);  // the strokes are full by then
    EXPECT_EQ(loopIds(engine.nodes).size(), engine.islands.size());
    EXPECT_EQ(test::countNodesOutside(engine.nodes, engine.sdfField, w, h, -1.5f), 0);
    EXPECT_TRUE(validateLines(engine.nodes));
    EXPECT_TRUE(test::writePatternPng("grown-inside-lettering", engine.nodes, w, h, engine.sdfField));
    const test::PatternView letterA{250.0f, 120.0f, 3.0f, 720, 900};
    EXPECT_TRUE(test::writePatternPng("grown-inside-lettering-a", engine.nodes, w, h, engine.sdfField, letterA));
}

TEST(GrownInCollider, OutsideModeGrowsInTheBandAroundTheShapes) {
    const int w = 960, h = 540;
    const std::vector<float> collider = scenario::makeRealisticCollider(w, h);
    EngineParams p;
    p.domainMode = 2;
    p.outerShellDistance = 40.0f;
    p.confineToComp = false;
    p.maxNodes = 20000;
    p.simulationMode = 2;  // stateless: nothing settles, so the lines keep growing
    CurlweaveEngine engine;
    buildDomain(engine, p, collider, w, h);
    engine.seedInitialTopology(p, w, h, true);
    ASSERT_FALSE(engine.nodes.empty());
    const int seeds = scenario::countActiveNodes(engine);
    runSubSteps(engine, p, w, h, 1200);
    EXPECT_TRUE(validateLines(engine.nodes));
    // Every node lies within the band: never beyond its outer limit, hardly ever in a shape.
    // (Seeds are pushed off a contour by wallMargin + 1; in the narrow notches of the W a few
    // land in the opposite stroke, and integration does not carry them across the wall.)
    int inShape = 0, active = 0;
    for (const NodeRecord& n : engine.nodes) {
        if (!isActive(n)) continue;
        ++active;
        const float d = distanceAt(engine.sdfField, w, h, n.x, n.y);
        EXPECT_LE(d, 20.5f);  // the band's distance peaks half-way across
        const int px = std::clamp(static_cast<int>(n.x + 0.5f), 0, w - 1);
        const int py = std::clamp(static_cast<int>(n.y + 0.5f), 0, h - 1);
        inShape += collider[(static_cast<size_t>(py) * w + px) * 4 + 3] >= 0.5f ? 1 : 0;
    }
    RecordProperty("nodesInShape", inShape);
    EXPECT_GT(active, 2 * seeds);
    EXPECT_LT(inShape, active / 200);
    EXPECT_TRUE(test::writePatternPng("grown-outside-band", engine.nodes, w, h, engine.sdfField));
    const test::PatternView ring{580.0f, 40.0f, 2.0f, 560, 520};
    EXPECT_TRUE(test::writePatternPng("grown-outside-band-ring", engine.nodes, w, h, engine.sdfField, ring));
}

// Mean distance from each node to the nearest node that is not within eight links of it along
// its line (the distance across to the next fold or line), over the nodes with x in [x0, x1).
double meanSpacing(const std::vector<NodeRecord>& nodes, float x0, float x1) {
    double sum = 0.0;
    int count = 0;
    const int n = static_cast<int>(nodes.size());
    for (int i = 0; i < n; ++i) {
        if (!isActive(nodes[i]) || nodes[i].x < x0 || nodes[i].x >= x1) continue;
        std::set<int> near{i};
        for (bool forward : {true, false}) {
            int k = i;
            for (int hop = 0; hop < 8; ++hop) {
                k = forward ? nodes[k].nextNode : nodes[k].prevNode;
                if (k < 0 || k >= n) break;
                near.insert(k);
            }
        }
        float best = 1e9f;
        for (int j = 0; j < n; ++j) {
            if (!isActive(nodes[j]) || near.count(j) != 0) continue;
            best = std::min(best, std::hypot(nodes[j].x - nodes[i].x, nodes[j].y - nodes[i].y));
        }
        if (best < 1e8f) {
            sum += best;
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

struct HalfCounts {
    int dark = 0;
    int bright = 0;
    double darkSpacing = 0.0;
    double brightSpacing = 0.0;
};

// A wide rectangle grown for a fixed number of sub-steps with an interference layer that is
// opaque white over the right half of the frame and transparent over the left.
HalfCounts growWithRightHalfBright(float strength, const char* picture) {
    const int w = 720, h = 300;
    std::vector<float> collider = scenario::makeTransparentRGBA(w, h);
    scenario::fillRect(collider, w, h, 20, 20, w - 20, h - 20);
    std::vector<float> layer = scenario::makeTransparentRGBA(w, h);
    scenario::fillRect(layer, w, h, w / 2, 0, w, h);
    const scenario::HostLayerImage image = scenario::packRGBAToHostLayer(layer, w, h, kPixelFormat8);
    const LayerBufferView view = image.view();
    EngineParams p;
    p.confineToComp = false;
    p.maxNodes = 20000;
    p.simulationMode = 2;  // stateless: nothing settles, so the lines keep growing
    p.hasInterference = strength != 0.0f;
    p.interferenceStrength = strength;
    CurlweaveEngine engine;
    buildDomain(engine, p, collider, w, h, &view);
    engine.seedInitialTopology(p, w, h, true);
    runSubSteps(engine, p, w, h, 1000);
    EXPECT_TRUE(validateLines(engine.nodes));
    EXPECT_TRUE(test::writePatternPng(picture, engine.nodes, w, h, engine.sdfField));
    // The halves away from the blurred step (3 × 18 pixels either side of the middle).
    HalfCounts c;
    for (const NodeRecord& n : engine.nodes) {
        if (!isActive(n)) continue;
        if (n.x < w / 2.0f - 70.0f) ++c.dark;
        if (n.x >= w / 2.0f + 70.0f) ++c.bright;
    }
    c.darkSpacing = meanSpacing(engine.nodes, 40.0f, w / 2.0f - 70.0f);
    c.brightSpacing = meanSpacing(engine.nodes, w / 2.0f + 70.0f, w - 40.0f);
    return c;
}

TEST(GrownInCollider, BrightInterferenceWidensTheSpacing) {
    const HalfCounts plain = growWithRightHalfBright(0.0f, "grown-interference-off");
    ASSERT_GT(plain.dark, 0);
    const HalfCounts widened = growWithRightHalfBright(1.0f, "grown-interference-right-half");
    RecordProperty("spacingDark", std::to_string(widened.darkSpacing));
    RecordProperty("spacingBright", std::to_string(widened.brightSpacing));
    // Without the layer both halves fill alike; with it the bright half holds fewer nodes, wider apart.
    EXPECT_NEAR(plain.bright, plain.dark, 0.1 * plain.dark);
    EXPECT_NEAR(plain.brightSpacing, plain.darkSpacing, 0.05 * plain.darkSpacing);
    EXPECT_LT(widened.bright, 0.8 * widened.dark);
    EXPECT_GT(widened.brightSpacing, 1.1 * widened.darkSpacing);
}

}  // namespace
}  // namespace curlweave
