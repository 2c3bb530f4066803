// The frame driver's decisions: which branch runs, which frames are simulated (seen through the
// sub-step trace) and stored, and what is logged.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/curlweave_engine.h"
#include "engine/frame_test_support.h"
#include "fields/layer_unpack.h"
#include "support/log_capture.h"

namespace curlweave {
namespace {

constexpr int kW = 160;
constexpr int kH = 120;

class FrameDriverTest : public ::testing::Test {
protected:
    FrameDriverTest()
        : source(test::makeGradientLayer(kW, kH, kPixelFormat8)),
          collider(test::makeDiscLayer(kW, kH, kPixelFormat8, 80, 60, 40)),
          output(kW, kH, kPixelFormat8) {
        engine.subStepTrace = &trace;
    }

    bool evaluate(int frame, EngineDiagnostics* diag = nullptr) {
        params.frameIndex = frame;
        params.timeSeconds = static_cast<float>(frame) / 24.0f;
        const LayerBufferView src = source.view();
        const LayerBufferView col = collider.view();
        trace.clear();
        const bool ok = engine.evaluateFrame(params, src, nullptr, &col, output.view, diag, nullptr);
        return ok;
    }

    std::vector<int> simulatedFrames(bool withPreRoll = false) const {
        std::vector<int> frames;
        for (const SubStepCall& c : trace) {
            if (c.stampWeight == 0.65f || withPreRoll) frames.push_back(c.frameIndex);
        }
        return frames;
    }

    static std::vector<int> range(int first, int last) {
        std::vector<int> v;
        for (int f = first; f <= last; ++f) v.push_back(f);
        return v;
    }

    CurlweaveEngine engine;
    EngineParams params;
    std::vector<SubStepCall> trace;
    test::TestLayer source;
    test::TestLayer collider;
    test::TestOutput output;
};

TEST_F(FrameDriverTest, FreshStartAtFrameZeroRunsThePreRollOnly) {
    test::LogCapture log;
    EngineDiagnostics diag;
    ASSERT_TRUE(evaluate(0, &diag));
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].firstStep, 0);
    EXPECT_EQ(trace[0].stepCount, 60);
    EXPECT_EQ(trace[0].stampWeight, 0.55f);
    EXPECT_EQ(trace[0].stepSize, params.stepSize);  // the pre-roll runs with the record as given
    EXPECT_EQ(engine.lastEvaluatedFrame, 0);
    EXPECT_EQ(engine.lastStructuralHash, params.computeStructuralHash());
    EXPECT_EQ(engine.cache.size(), 1u);
    EXPECT_TRUE(engine.cache.contains(0));
    EXPECT_FALSE(diag.cacheHit);
    EXPECT_EQ(log.count("] Frame 0 evaluated in "), 1);
    EXPECT_TRUE(log.contains("| mode=Advected dom=Inside style=1 | activeNodes="));
}

TEST_F(FrameDriverTest, PlayingForwardSimulatesOneFramePerEvaluation) {
    ASSERT_TRUE(evaluate(0));
    for (int f = 1; f <= 4; ++f) {
        test::LogCapture log;
        ASSERT_TRUE(evaluate(f));
        ASSERT_EQ(trace.size(), 1u) << f;
        EXPECT_EQ(trace[0].frameIndex, f);
        EXPECT_EQ(trace[0].firstStep, 60 + f * 3);
        EXPECT_EQ(trace[0].stepCount, 3);
        EXPECT_EQ(trace[0].timeSeconds, static_cast<float>(f) / 24.0f);  // the host's own time
        EXPECT_EQ(trace[0].stepSize, params.stepSize * 2.5f / 3.0f);
        EXPECT_FALSE(log.contains("Resuming")) << f;
        EXPECT_EQ(engine.lastEvaluatedFrame, f);
    }
    EXPECT_EQ(engine.cache.size(), 5u);
}

TEST_F(FrameDriverTest, JumpAheadResumesAndSimulatesOnlyTheCatchUpWindow) {
    for (int f = 0; f <= 10; ++f) ASSERT_TRUE(evaluate(f));
    test::LogCapture log;
    ASSERT_TRUE(evaluate(500));
    EXPECT_EQ(log.count("] Frame 500: Resuming from cached snapshot at frame 10\n"), 1);
    EXPECT_EQ(simulatedFrames(true), range(380, 500));
    for (const SubStepCall& c : trace) {
        ASSERT_EQ(c.firstStep, 60 + c.frameIndex * 3) << c.frameIndex;
        if (c.frameIndex < 500) {
            ASSERT_EQ(c.timeSeconds, (1.0f / 24.0f) * static_cast<float>(c.frameIndex)) << c.frameIndex;
        }
    }
    EXPECT_EQ(trace.back().timeSeconds, 500.0f / 24.0f);
    for (int f = 0; f <= 10; ++f) EXPECT_TRUE(engine.cache.contains(f)) << f;
    for (int f = 11; f < 380; ++f) ASSERT_FALSE(engine.cache.contains(f)) << f;
    for (int f = 380; f <= 500; ++f) ASSERT_TRUE(engine.cache.contains(f)) << f;
    EXPECT_EQ(engine.cache.size(), 11u + 121u);
    EXPECT_EQ(engine.lastEvaluatedFrame, 500);
}

TEST_F(FrameDriverTest, ShortJumpSimulatesEveryFrameInBetween) {
    ASSERT_TRUE(evaluate(0));
    ASSERT_TRUE(evaluate(1));
    ASSERT_TRUE(evaluate(6));
    EXPECT_EQ(simulatedFrames(true), range(2, 6));
    // Fresh start straight at a later frame: pre-roll, then frames 1 to 3.
    CurlweaveEngine other;
    std::vector<SubStepCall> otherTrace;
    other.subStepTrace = &otherTrace;
    const LayerBufferView src = source.view();
    params.frameIndex = 3;
    ASSERT_TRUE(other.evaluateFrame(params, src, nullptr, nullptr, output.view, nullptr, nullptr));
    ASSERT_EQ(otherTrace.size(), 4u);
    EXPECT_EQ(otherTrace[0].stepCount, 60);
    EXPECT_EQ(otherTrace[1].frameIndex, 1);
    EXPECT_EQ(otherTrace[3].frameIndex, 3);
    for (int f = 0; f <= 3; ++f) EXPECT_TRUE(other.cache.contains(f));
}

TEST_F(FrameDriverTest, ScrubBackIsAnExactHitThatSimulatesAndStoresNothing) {
    for (int f = 0; f <= 8; ++f) ASSERT_TRUE(evaluate(f));
    test::LogCapture log;
    EngineDiagnostics diag;
    ASSERT_TRUE(evaluate(4, &diag));
    EXPECT_TRUE(diag.cacheHit);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(engine.cache.size(), 9u);
    EXPECT_EQ(engine.lastEvaluatedFrame, 4);
    EXPECT_EQ(log.count("] Frame 4: Exact cache hit (nodes="), 1);
    EXPECT_TRUE(log.contains("cacheHit=1\n"));

    // Playing on from there re-simulates frame 5 and starts a new course from it.
    ASSERT_TRUE(evaluate(5, &diag));
    EXPECT_FALSE(diag.cacheHit);
    EXPECT_EQ(simulatedFrames(), std::vector<int>{5});
    EXPECT_EQ(engine.cache.size(), 6u);
    EXPECT_FALSE(engine.cache.contains(6));
}

TEST_F(FrameDriverTest, NegativeFrameWithEmptyCacheStoresThePreRollAsFrameZero) {
    ASSERT_TRUE(evaluate(-5));
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].stepCount, 60);
    EXPECT_EQ(engine.cache.size(), 1u);
    EXPECT_TRUE(engine.cache.contains(0));
    EXPECT_EQ(engine.lastEvaluatedFrame, -5);
    // Frame 0 is now an exact hit, however the pre-roll was reached.
    EngineDiagnostics diag;
    ASSERT_TRUE(evaluate(0, &diag));
    EXPECT_TRUE(diag.cacheHit);
}

TEST_F(FrameDriverTest, ZeroStepsPerFrameStillAdvancesTheTimeline) {
    params.stepsPerFrame = 0.0f;
    ASSERT_TRUE(evaluate(0));
    ASSERT_TRUE(evaluate(1));
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].stepCount, 0);
    EXPECT_EQ(trace[0].firstStep, 60);
    EXPECT_EQ(trace[0].stepSize, params.stepSize);
    EXPECT_TRUE(engine.cache.contains(1));
}

TEST_F(FrameDriverTest, StatelessFramesLeaveTheCacheAlone) {
    ASSERT_TRUE(evaluate(3));
    const size_t cached = engine.cache.size();
    const uint64_t temporalHash = engine.lastStructuralHash;
    params.simulationMode = 2;
    test::LogCapture log;
    ASSERT_TRUE(evaluate(10));
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].firstStep, 0);
    EXPECT_EQ(trace[0].stepCount, 85);
    EXPECT_EQ(trace[0].stampWeight, 0.6f);
    EXPECT_EQ(trace[0].frameIndex, 10);
    EXPECT_EQ(engine.cache.size(), cached);
    EXPECT_EQ(engine.lastStructuralHash, temporalHash);
    EXPECT_TRUE(log.contains("mode=Stateless"));
    ASSERT_TRUE(evaluate(-5));
    EXPECT_EQ(trace[0].stepCount, 60);
}

// The stateless frame replaced the nodes, so the next temporal frame cannot continue from them
// as if they were frame 3: it resumes from the snapshot of frame 3 instead.
TEST_F(FrameDriverTest, TemporalFrameAfterAStatelessOneResumesFromTheCache) {
    for (int f = 0; f <= 3; ++f) ASSERT_TRUE(evaluate(f));
    const std::vector<NodeRecord> atFrame3 = engine.nodes;
    params.simulationMode = 2;
    ASSERT_TRUE(evaluate(9));
    EXPECT_EQ(engine.lastEvaluatedFrame, CurlweaveEngine::kNoFrame);
    params.simulationMode = 1;
    test::LogCapture log;
    ASSERT_TRUE(evaluate(4));
    EXPECT_TRUE(log.contains("] Frame 4: Resuming from cached snapshot at frame 3\n"));
    EXPECT_EQ(simulatedFrames(true), std::vector<int>{4});
    EngineDiagnostics diag;
    ASSERT_TRUE(evaluate(3, &diag));
    EXPECT_TRUE(diag.cacheHit);
    ASSERT_EQ(engine.nodes.size(), atFrame3.size());
    EXPECT_EQ(std::memcmp(engine.nodes.data(), atFrame3.data(), atFrame3.size() * sizeof(NodeRecord)), 0);
}

TEST_F(FrameDriverTest, StructuralChangeStartsANewTimelineRenderChangeDoesNot) {
    for (int f = 0; f <= 3; ++f) ASSERT_TRUE(evaluate(f));

    // Style, colour and opacity are outside the hash: frame 4 continues, frame 2 is a hit.
    params.lineWidth = 5.0f;
    params.primaryColor[0] = 0.1f;
    params.blendOpacity = 0.5f;
    params.renderStyle = 2;
    ASSERT_TRUE(evaluate(4));
    EXPECT_EQ(simulatedFrames(true), std::vector<int>{4});
    EngineDiagnostics diag;
    ASSERT_TRUE(evaluate(2, &diag));
    EXPECT_TRUE(diag.cacheHit);

    // The near length is: the next frame starts afresh even though frame 2 is cached.
    params.nearl = 5.0f;
    ASSERT_TRUE(evaluate(3, &diag));
    EXPECT_FALSE(diag.cacheHit);
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[0].stepCount, 60);
    EXPECT_EQ(trace[0].firstStep, 0);
    EXPECT_EQ(engine.lastStructuralHash, params.computeStructuralHash());
}

TEST_F(FrameDriverTest, ResetStartsOver) {
    for (int f = 0; f <= 3; ++f) ASSERT_TRUE(evaluate(f));
    engine.resetSimulation();
    EXPECT_EQ(engine.cache.size(), 0u);
    ASSERT_TRUE(evaluate(4));
    ASSERT_EQ(trace.size(), 5u);  // pre-roll, then frames 1 to 4
    EXPECT_EQ(trace[0].stepCount, 60);
    EXPECT_EQ(simulatedFrames(), range(1, 4));
}

TEST_F(FrameDriverTest, InvalidateFromResimulatesFromTheLastKeptFrame) {
    for (int f = 0; f <= 10; ++f) ASSERT_TRUE(evaluate(f));
    engine.cache.invalidateFrom(5);
    test::LogCapture log;
    ASSERT_TRUE(evaluate(10));  // the host re-renders the current frame after a change
    EXPECT_TRUE(log.contains("] Frame 10: Resuming from cached snapshot at frame 4\n"));
    EXPECT_EQ(simulatedFrames(true), range(5, 10));
}

TEST_F(FrameDriverTest, RefusedOutputViewsChangeNothing) {
    for (int f = 0; f <= 2; ++f) ASSERT_TRUE(evaluate(f));
    const auto nodesBefore = engine.nodes;
    struct Bad {
        int width;
        int height;
        bool nullData;
    };
    for (const Bad& bad : {Bad{0, 0, false}, Bad{kW, 0, false}, Bad{-3, kH, false}, Bad{kW, kH, true}}) {
        OutputBufferView view = output.view;
        view.width = bad.width;
        view.height = bad.height;
        if (bad.nullData) view.data = nullptr;
        output.fill(0xAB);
        EngineDiagnostics diag;
        diag.activeNodes = 12345;
        test::LogCapture log;
        params.frameIndex = 3;
        const LayerBufferView src = source.view();
        trace.clear();
        EXPECT_FALSE(engine.evaluateFrame(params, src, nullptr, nullptr, view, &diag, nullptr));
        EXPECT_EQ(diag.activeNodes, 12345);
        EXPECT_TRUE(trace.empty());
        EXPECT_EQ(engine.lastEvaluatedFrame, 2);
        EXPECT_EQ(engine.cache.size(), 3u);
        EXPECT_EQ(engine.nodes.size(), nodesBefore.size());
        EXPECT_EQ(log.count("[ERROR]"), 1);
        const std::string expected = "] evaluateFrame: invalid output dimensions (" + std::to_string(bad.width) + "x" +
                                     std::to_string(bad.height) + ") or null data\n";
        EXPECT_EQ(log.count(expected), 1);
        EXPECT_FALSE(log.contains("evaluated in"));
        for (uint8_t b : output.bytes) ASSERT_EQ(b, 0xAB);
    }
    // The engine carries on where it was.
    ASSERT_TRUE(evaluate(3));
    EXPECT_EQ(simulatedFrames(true), std::vector<int>{3});
}

TEST_F(FrameDriverTest, AbsentViewsAreReplacedAsSpecified) {
    const LayerBufferView src = source.view();
    LayerBufferView noData = collider.view();
    noData.data = nullptr;
    params.frameIndex = 0;
    // A collider view without pixels counts as absent: the source takes its place.
    ASSERT_TRUE(engine.evaluateFrame(params, src, &noData, &noData, output.view, nullptr, &noData));
    EXPECT_EQ(engine.colliderRGBA, engine.sourceRGBA);
    EXPECT_TRUE(engine.prevColliderRGBA.empty());
    ASSERT_TRUE(engine.evaluateFrame(params, src, nullptr, nullptr, output.view, nullptr, nullptr));
    EXPECT_EQ(engine.colliderRGBA, engine.sourceRGBA);

    const LayerBufferView col = collider.view();
    ASSERT_TRUE(engine.evaluateFrame(params, src, &col, &col, output.view, nullptr, nullptr));
    EXPECT_NE(engine.colliderRGBA, engine.sourceRGBA);
    EXPECT_EQ(engine.sdfField.size(), static_cast<size_t>(kW * kH * 4));
    for (size_t i = 3; i < engine.sdfField.size(); i += 4) ASSERT_EQ(engine.sdfField[i], 0.0f);
    // The previous frame's collider is read only for the flow of a simulated requested frame.
    EXPECT_TRUE(engine.prevColliderRGBA.empty());
    params.frameIndex = 1;
    const test::TestLayer moved = test::makeDiscLayer(kW, kH, kPixelFormat8, 84, 57, 40);
    const LayerBufferView prev = moved.view();
    ASSERT_TRUE(engine.evaluateFrame(params, src, &prev, &col, output.view, nullptr, nullptr));
    std::vector<float> unpacked;
    unpackLayerToRGBA(prev, kW, kH, unpacked);
    EXPECT_EQ(engine.prevColliderRGBA, unpacked);
    ASSERT_EQ(engine.flowField.size(), static_cast<size_t>(kW * kH * 2));
    EXPECT_NEAR(engine.flowField[0], -4.0f, 0.01f);
    EXPECT_NEAR(engine.flowField[1], 3.0f, 0.01f);
    params.frameIndex = 2;
    engine.flowField.clear();
    ASSERT_TRUE(engine.evaluateFrame(params, src, &noData, &col, output.view, nullptr, nullptr));
    EXPECT_TRUE(engine.prevColliderRGBA.empty());
    EXPECT_TRUE(engine.flowField.empty());  // no flow without a previous collider
}

// A previous collider with the current one's bytes: the field the engine takes without
// unpacking it is the one the full estimate gives.
TEST_F(FrameDriverTest, UnmovedColliderGivesTheFlowOfTheFullEstimate) {
    ASSERT_TRUE(evaluate(0));
    const test::TestLayer same = collider;  // another buffer, the same bytes
    const LayerBufferView src = source.view();
    const LayerBufferView col = collider.view();
    const LayerBufferView prev = same.view();
    params.frameIndex = 1;
    ASSERT_TRUE(engine.evaluateFrame(params, src, &prev, &col, output.view, nullptr, nullptr));
    const std::vector<float> taken = engine.flowField;
    ASSERT_EQ(taken.size(), static_cast<size_t>(kW * kH * 2));
    unpackLayerToRGBA(prev, kW, kH, engine.prevColliderRGBA);
    engine.computeOpticalFlow(kW, kH);
    EXPECT_EQ(std::memcmp(taken.data(), engine.flowField.data(), taken.size() * sizeof(float)), 0);
}

TEST_F(FrameDriverTest, DiagnosticsCountTheFramesNodes) {
    // A crafted snapshot, reached by an exact hit, fixes the nodes the frame ends with.
    CachedFrameSnapshot snapshot;
    snapshot.frame = 7;
    snapshot.hash = params.computeStructuralHash();
    auto node = [](float x, float y, int loop, uint32_t flags) {
        NodeRecord n;
        n.x = x;
        n.y = y;
        n.loopID = loop;
        n.flags = flags;
        return n;
    };
    snapshot.nodes = {node(80, 60, 1, Active),         node(82, 60, 1, Active), node(84, 60, 1, 0),
                      node(80, 70, 2, Active | Pinned), node(5, 5, 2, Active),  node(80, 80, 3, 0),
                      node(81, 61, 1, Active)};
    engine.cache.storeSnapshot(7, snapshot, false);
    EngineDiagnostics diag;
    test::LogCapture log;
    ASSERT_TRUE(evaluate(7, &diag));
    ASSERT_TRUE(diag.cacheHit);
    EXPECT_EQ(diag.activeNodes, 5);
    EXPECT_EQ(diag.loops, 2);  // the dead node's line 3 does not count
    // The node at (5, 5) lies far outside the disc; the others are inside it.
    EXPECT_LT(engine.sdfField[(5 * kW + 5) * 4], -1.5f);
    EXPECT_EQ(diag.outsideNodes, 1);
    EXPECT_FALSE(diag.gpuActive);
    EXPECT_GT(diag.elapsedMs, 0.0);
    EXPECT_EQ(diag.islands, static_cast<int>(engine.islands.size()));
    EXPECT_TRUE(log.contains("] Frame 7: Exact cache hit (nodes=7)\n"));
    EXPECT_TRUE(log.contains("] Frame 7 evaluated in "));
    EXPECT_TRUE(log.contains(" ms | mode=Advected dom=Inside style=1 | activeNodes=5 loops=2 islands=" +
                             std::to_string(diag.islands) + " splits=0 collapses=0 pinches=0 cacheHit=1\n"));

    // Outside mode with a fully opaque collider: no alpha domain, so no node counts as astray.
    params.domainMode = 2;
    collider = test::makeTestLayer(kW, kH, kPixelFormat8, [](int, int) { return test::RGBA{1, 1, 1, 1}; });
    snapshot.hash = params.computeStructuralHash();
    engine.cache.storeSnapshot(7, snapshot, false);
    ASSERT_TRUE(evaluate(7, &diag));
    EXPECT_EQ(diag.outsideNodes, 0);
    EXPECT_EQ(diag.activeNodes, 5);
}

}  // namespace
}  // namespace curlweave
