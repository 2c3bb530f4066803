// What users rely on in the temporal and stateless modes, end to end through evaluateFrame on
// small frames, in every host pixel format.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "engine/curlweave_engine.h"
#include "engine/driver_replay.h"
#include "engine/frame_test_support.h"
#include "scenario/collider_scenes.h"
#include "scenario/glyph_mattes.h"

namespace curlweave {
namespace {

constexpr int kW = 160;
constexpr int kH = 120;

using ColliderAt = std::function<test::TestLayer(int frame, int format)>;

ColliderAt staticDisc() {
    return [](int, int format) { return test::makeDiscLayer(kW, kH, format, 80, 60, 40); };
}

// A disc of radius 30 starting at (50, 75) and moving by (5, −3) every frame.
ColliderAt movingDisc() {
    return [](int frame, int format) {
        return test::makeDiscLayer(kW, kH, format, 50.0f + 5.0f * frame, 75.0f - 3.0f * frame, 30);
    };
}

test::TestLayer layerOf(const std::vector<float>& rgba, int format) {
    const scenario::HostLayerImage image = scenario::packRGBAToHostLayer(rgba, kW, kH, format);
    test::TestLayer layer;
    layer.bytes = image.bytes;
    layer.width = image.width;
    layer.height = image.height;
    layer.rowBytes = image.rowBytes;
    layer.pixelFormat = image.pixelFormat;
    return layer;
}

// Bold glyphs "COL", 3 pixels further right every frame (still with a speed of 0).
ColliderAt glyphsMovingBy(float speed) {
    return [speed](int frame, int format) {
        return layerOf(
            scenario::makeGlyphCollider(kW, kH, 8.0f + speed * static_cast<float>(frame), 40.0f, 32.0f, 6.0f), format);
    };
}

struct Centroid {
    double x = 0.0;
    double y = 0.0;
};

Centroid nodeCentroid(const CurlweaveEngine& engine) {
    Centroid c;
    int n = 0;
    for (const NodeRecord& node : engine.nodes) {
        if (!isActive(node)) continue;
        c.x += node.x;
        c.y += node.y;
        ++n;
    }
    if (n > 0) {
        c.x /= n;
        c.y /= n;
    }
    return c;
}

// Links whose midpoint lies more than 1.5 pixels outside the frame's domain: strands stretched
// across the outside.
int linksLeavingTheDomain(const CurlweaveEngine& engine, int width, int height) {
    int count = 0;
    for (const NodeRecord& node : engine.nodes) {
        if (!isActive(node) || node.nextNode < 0) continue;
        const NodeRecord& next = engine.nodes[static_cast<size_t>(node.nextNode)];
        const int px = std::clamp(static_cast<int>(0.5f * (node.x + next.x) + 0.5f), 0, width - 1);
        const int py = std::clamp(static_cast<int>(0.5f * (node.y + next.y) + 0.5f), 0, height - 1);
        const size_t pixel = static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px);
        if (engine.sdfField[pixel * 4] < -1.5f) ++count;
    }
    return count;
}

// One effect instance: an engine, its layers and the frames it has rendered.
class Instance {
public:
    Instance(int format, ColliderAt collider)
        : format_(format), collider_(std::move(collider)), source_(test::makeGradientLayer(kW, kH, format)),
          output_(kW, kH, format) {}

    // Renders frame f as the host would: the collider at f and, in the temporal mode, at f − 1.
    std::vector<uint8_t> render(int frame, EngineDiagnostics* diag = nullptr, bool withPrevious = true) {
        params.frameIndex = frame;
        params.timeSeconds = static_cast<float>(frame) / 24.0f;
        const test::TestLayer col = collider_(frame, format_);
        const test::TestLayer prev = collider_(frame - 1, format_);
        const LayerBufferView src = source_.view();
        const LayerBufferView colView = col.view();
        const LayerBufferView prevView = prev.view();
        const bool temporal = params.simulationMode == 1;
        output_.fill(0x5A);
        before = test::stateOf(engine);
        EXPECT_TRUE(engine.evaluateFrame(params, src, temporal && withPrevious ? &prevView : nullptr, &colView,
                                         output_.view, diag, nullptr));
        return output_.bytes;
    }

    // Whether the last render made exactly the driver's runs for the requested frame f, from
    // `start`: the pre-roll first when `preRoll`, frames first .. f − 1 on the way (no flow, the
    // time they are given), then f with the previous collider's flow and the host's time.
    ::testing::AssertionResult ran(const test::SimulationState& start, bool preRoll, int first, int f) {
        std::vector<test::DriverRun> runs;
        if (preRoll) runs.push_back({true, false, 0, 60, params.timeSeconds, params.stepSize, params.splitRate, 0.55f});
        for (int i = first; i <= f; ++i) {
            const float time = i == f ? params.timeSeconds : (1.0f / 24.0f) * static_cast<float>(i);
            runs.push_back({false, i == f, 60 + 3 * i, 3, time, params.stepSize * 2.5f / 3.0f,
                            params.splitRate * 2.5f / 3.0f, 0.65f});
        }
        return test::sameState(test::replayRuns(engine, params, kW, kH, true, start, runs), test::stateOf(engine));
    }
    test::SimulationState cached(int f) {
        return test::cachedState(engine, f, params.computeStructuralHash(), before);
    }

    CurlweaveEngine engine;
    EngineParams params;
    test::SimulationState before;  // the engine's state when the last render began

private:
    int format_;
    ColliderAt collider_;
    test::TestLayer source_;
    test::TestOutput output_;
};

class TimelineTest : public ::testing::TestWithParam<int> {
protected:
    int format() const { return GetParam(); }
};

TEST_P(TimelineTest, ScrubbingBackGivesTheSameBytes) {
    for (int style : {1, 3}) {
        Instance inst(format(), movingDisc());
        inst.params.renderStyle = style;
        std::map<int, std::vector<uint8_t>> first;
        for (int f = 0; f <= 8; ++f) first[f] = inst.render(f);
        ASSERT_GT(inst.engine.nodes.size(), 0u);
        for (int f : {3, 8, 0, 5, 5, 1}) {
            EngineDiagnostics diag;
            EXPECT_EQ(inst.render(f, &diag), first[f]) << "style " << style << " frame " << f;
            EXPECT_TRUE(diag.cacheHit) << f;
        }
    }
}

TEST_P(TimelineTest, RealisticMovingColliderScrubsBackExactly) {
    // Several islands, lettering and specks, moving and deforming from frame to frame.
    Instance inst(format(), [](int frame, int fmt) {
        return layerOf(scenario::makeRealisticCollider(kW, kH, 0.05f * frame), fmt);
    });
    std::map<int, std::vector<uint8_t>> first;
    EngineDiagnostics diag;
    for (int f = 0; f <= 6; ++f) first[f] = inst.render(f, &diag);
    EXPECT_GT(diag.islands, 1);
    EXPECT_GT(diag.activeNodes, 0);
    for (int f : {2, 6, 0, 4}) {
        EXPECT_EQ(inst.render(f, &diag), first[f]) << f;
        EXPECT_TRUE(diag.cacheHit);
    }
}

TEST_P(TimelineTest, PlayingForwardSimulatesOneFrameAndCountsItsEvents) {
    Instance inst(format(), staticDisc());
    inst.render(0);
    int lastNodes = 0;
    for (int f = 1; f <= 6; ++f) {
        EngineDiagnostics diag;
        inst.render(f, &diag);
        EXPECT_TRUE(inst.ran(inst.before, false, f, f)) << f;
        EXPECT_FALSE(diag.cacheHit);
        EXPECT_GT(diag.activeNodes, 0);
        EXPECT_GE(diag.loops, 1);
        EXPECT_GE(diag.activeNodes + diag.collapses, lastNodes);  // growth adds nodes
        lastNodes = diag.activeNodes;
    }
}

// For a collider that does not move and outside the trail style, a frame reached by a jump is
// the frame reached by playing forward: the sub-steps are numbered the same either way.
TEST_P(TimelineTest, JumpEqualsPlayingForwardForAStaticCollider) {
    Instance forward(format(), staticDisc());
    std::vector<uint8_t> played;
    for (int f = 0; f <= 7; ++f) played = forward.render(f);

    Instance jump(format(), staticDisc());
    jump.render(0);
    EXPECT_EQ(jump.render(7), played);
    EXPECT_EQ(jump.engine.nodes.size(), forward.engine.nodes.size());
    EXPECT_EQ(std::memcmp(jump.engine.nodes.data(), forward.engine.nodes.data(),
                          forward.engine.nodes.size() * sizeof(NodeRecord)),
              0);
}

TEST_P(TimelineTest, StatelessFramesDependOnlyOnTheirNumber) {
    Instance shuffled(format(), movingDisc());
    shuffled.params.simulationMode = 2;
    std::map<int, std::vector<uint8_t>> seen;
    for (int f : {5, 2, 9, 2, 0, 5, 9}) {
        const std::vector<uint8_t> bytes = shuffled.render(f);
        if (seen.count(f) != 0) {
            EXPECT_EQ(bytes, seen[f]) << f;
        }
        seen[f] = bytes;
    }
    Instance fresh(format(), movingDisc());
    fresh.params.simulationMode = 2;
    EXPECT_EQ(fresh.render(9), seen[9]);
    EXPECT_NE(seen[9], seen[2]);
    EXPECT_EQ(shuffled.engine.cache.size(), 0u);
}

TEST_P(TimelineTest, RigidlyMovingColliderCarriesTheLines) {
    Instance inst(format(), movingDisc());
    inst.render(0);
    Centroid last = nodeCentroid(inst.engine);
    const Centroid start = last;
    for (int f = 1; f <= 6; ++f) {
        inst.render(f);
        const Centroid c = nodeCentroid(inst.engine);
        // Each frame carries the lines by the disc's motion; growth itself barely moves their centre.
        EXPECT_NEAR(c.x - last.x, 5.0, 1.0) << f;
        EXPECT_NEAR(c.y - last.y, -3.0, 1.0) << f;
        last = c;
    }
    EXPECT_NEAR(last.x - start.x, 30.0, 2.0);
    EXPECT_NEAR(last.y - start.y, -18.0, 2.0);
}

// Catching up to a far frame simulates the frames on the way against that frame's collider;
// those states are no picture of their own frames, so scrubbing back re-simulates them.
TEST_P(TimelineTest, MovingColliderInAShuffledOrderKeepsEveryFrameInsideItsOwnMatte) {
    Instance inst(format(), glyphsMovingBy(3.0f));
    for (int f : {10, 0, 5, 2, 8, 1, 10, 4, 9}) {
        EngineDiagnostics diag;
        inst.render(f, &diag);
        ASSERT_GT(diag.activeNodes, 0) << f;
        EXPECT_EQ(diag.outsideNodes, 0) << "frame " << f << " of " << diag.activeNodes << " nodes";
    }
}

// A collider that does not move: every state on the way to a far frame is its own frame's, so
// scrubbing back to any of them is an exact hit with the bytes of playing forward.
TEST_P(TimelineTest, StillColliderKeepsEveryCacheHitAfterAJump) {
    Instance forward(format(), glyphsMovingBy(0.0f));
    std::map<int, std::vector<uint8_t>> played;
    for (int f = 0; f <= 10; ++f) played[f] = forward.render(f);

    Instance jump(format(), glyphsMovingBy(0.0f));
    EXPECT_EQ(jump.render(10), played[10]);
    for (int f : {0, 4, 9, 2, 10, 6}) {  // never one on from the last: no continuation
        EngineDiagnostics diag;
        EXPECT_EQ(jump.render(f, &diag), played[f]) << f;
        EXPECT_TRUE(diag.cacheHit) << f;
    }
}

// A resume from an earlier frame's snapshot carries the lines by the collider's motion since,
// instead of leaving them where the collider was for the projection to drag them across.
TEST_P(TimelineTest, AResumeCarriesTheLinesToWhereTheColliderIsNow) {
    Instance forward(format(), glyphsMovingBy(3.0f));
    for (int f = 0; f <= 10; ++f) forward.render(f);
    const Centroid played = nodeCentroid(forward.engine);

    Instance jump(format(), glyphsMovingBy(3.0f));
    jump.render(0);
    EngineDiagnostics diag;
    jump.render(10, &diag);
    EXPECT_FALSE(diag.cacheHit);
    EXPECT_EQ(diag.outsideNodes, 0);
    EXPECT_EQ(linksLeavingTheDomain(jump.engine, kW, kH), 0);
    const Centroid carried = nodeCentroid(jump.engine);
    EXPECT_NEAR(carried.x, played.x, 2.0);
    EXPECT_NEAR(carried.y, played.y, 2.0);
}

TEST_P(TimelineTest, ColliderWhoseMassDoublesDoesNotMoveTheLines) {
    // Off-centre growth: a rigid-shift estimate would drag the lines 10 pixels to the right.
    Instance inst(format(), [](int frame, int fmt) {
        return frame < 1 ? test::makeDiscLayer(kW, kH, fmt, 60, 60, 20)
                         : test::makeDiscLayer(kW, kH, fmt, 70, 60, 28.3f);
    });
    inst.render(0);
    const Centroid before = nodeCentroid(inst.engine);
    inst.render(1);
    for (float v : inst.engine.flowField) ASSERT_EQ(v, 0.0f);
    const Centroid after = nodeCentroid(inst.engine);
    EXPECT_LT(std::abs(after.x - before.x), 2.0);
}

TEST_P(TimelineTest, ResetAndInvalidationResimulate) {
    Instance inst(format(), staticDisc());
    std::map<int, std::vector<uint8_t>> first;
    for (int f = 0; f <= 6; ++f) first[f] = inst.render(f);

    inst.engine.resetSimulation();
    EXPECT_EQ(inst.render(4), first[4]);  // simulated anew (pre-roll and frames 1 to 4), same result
    EXPECT_TRUE(inst.ran({}, true, 1, 4));

    for (int f = 5; f <= 6; ++f) inst.render(f);
    inst.engine.cache.invalidateFrom(3);
    EngineDiagnostics diag;
    EXPECT_EQ(inst.render(5, &diag), first[5]);
    EXPECT_FALSE(diag.cacheHit);
    EXPECT_TRUE(inst.ran(inst.cached(2), false, 3, 5));  // frames 3, 4, 5 from the snapshot of frame 2
}

TEST_P(TimelineTest, RenderOnlyChangesReuseStatesStructuralOnesDoNot) {
    Instance reference(format(), staticDisc());
    std::vector<std::vector<NodeRecord>> states;
    for (int f = 0; f <= 5; ++f) {
        reference.render(f);
        states.push_back(reference.engine.nodes);
    }

    Instance inst(format(), staticDisc());
    std::vector<uint8_t> before;
    for (int f = 0; f <= 4; ++f) before = inst.render(f);
    inst.params.renderStyle = 2;
    inst.params.primaryColor[1] = 0.2f;
    inst.params.blendOpacity = 0.4f;
    inst.render(5);
    EXPECT_EQ(inst.engine.nodes.size(), states[5].size());
    EXPECT_EQ(std::memcmp(inst.engine.nodes.data(), states[5].data(), states[5].size() * sizeof(NodeRecord)), 0);
    EngineDiagnostics diag;
    EXPECT_NE(inst.render(4, &diag), before);  // the same state, drawn differently
    EXPECT_TRUE(diag.cacheHit);

    inst.params.farl = 30.0f;
    inst.render(5, &diag);
    EXPECT_FALSE(diag.cacheHit);
    EXPECT_TRUE(inst.ran({}, true, 1, 5));  // a new timeline: fresh pre-roll
}

TEST_P(TimelineTest, AbsentOptionalViewsAreHandled) {
    Instance inst(format(), staticDisc());
    // No previous collider: no flow, the frame still renders and continues.
    inst.render(0, nullptr, false);
    EngineDiagnostics diag;
    inst.render(1, &diag, false);
    EXPECT_FALSE(diag.cacheHit);
    EXPECT_GT(diag.activeNodes, 0);

    // No collider at all: the source (opaque everywhere) takes its place.
    test::TestLayer source = test::makeGradientLayer(kW, kH, format());
    test::TestOutput out(kW, kH, format());
    const LayerBufferView src = source.view();
    inst.params.frameIndex = 2;
    ASSERT_TRUE(inst.engine.evaluateFrame(inst.params, src, nullptr, nullptr, out.view, &diag, nullptr));
    EXPECT_EQ(inst.engine.colliderRGBA, inst.engine.sourceRGBA);
    EXPECT_GT(diag.activeNodes, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, TimelineTest, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "format" + std::to_string(info.param); });

}  // namespace
}  // namespace curlweave
