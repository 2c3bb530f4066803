// The frame driver's decisions: which branch runs, which frames are simulated and how (seen by
// replaying the expected runs of sub-steps), what is stored and what is logged.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/curlweave_engine.h"
#include "engine/driver_replay.h"
#include "engine/layer_fingerprint.h"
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
          output(kW, kH, kPixelFormat8) {}

    bool evaluate(int frame, EngineDiagnostics* diag = nullptr) {
        params.frameIndex = frame;
        params.timeSeconds = hostTime(frame);
        const LayerBufferView src = source.view();
        const LayerBufferView col = collider.view();
        before = test::stateOf(engine);
        return engine.evaluateFrame(params, src, nullptr, &col, output.view, diag, nullptr);
    }

    // The host's time of frame f lies off the 1/24 s grid, so that it differs from the time the
    // driver makes up for the frames it simulates on the way to the requested one.
    static float hostTime(int f) { return static_cast<float>(f) / 24.0f + 0.01f; }
    static float timeOnTheWay(int f) { return (1.0f / 24.0f) * static_cast<float>(f); }

    // The runs of the default budget (2.5 steps per frame: 3 sub-steps): the pre-roll's 60 with
    // the record as given, then frame f's own 3 from 60 + 3 f with the step size and split rate
    // shared out over them.
    test::DriverRun preRoll() const {
        return {true, false, 0, 60, params.timeSeconds, params.stepSize, params.splitRate, 0.55f};
    }
    test::DriverRun frameRun(int f, float time) const {
        return {false, false, 60 + 3 * f, 3, time, params.stepSize * 2.5f / 3.0f, params.splitRate * 2.5f / 3.0f,
                0.65f};
    }
    // Frames first .. requested − 1 on the way, then the requested one.
    std::vector<test::DriverRun> framesUpTo(int first, int requested) const {
        std::vector<test::DriverRun> runs;
        for (int f = first; f < requested; ++f) runs.push_back(frameRun(f, timeOnTheWay(f)));
        runs.push_back(frameRun(requested, hostTime(requested)));
        return runs;
    }
    std::vector<test::DriverRun> preRollThenFramesUpTo(int requested) const {
        std::vector<test::DriverRun> runs{preRoll()};
        const std::vector<test::DriverRun> frames = framesUpTo(1, requested);
        runs.insert(runs.end(), frames.begin(), frames.end());
        return runs;
    }

    // Every fact of a run shows in the state: boil makes the nodes depend on its time, frequent
    // chance splits on its split rate, the trail style the trail on its stamp weight.
    void showEveryFact() {
        params.boilAmount = 0.3f;
        params.splitRate = 0.3f;
        params.renderStyle = 3;
    }

    // Whether the last evaluation made exactly these runs, starting from `start`.
    ::testing::AssertionResult ran(const test::SimulationState& start, const std::vector<test::DriverRun>& runs) {
        return ranOn(engine, start, runs);
    }
    ::testing::AssertionResult ranOn(const CurlweaveEngine& e, const test::SimulationState& start,
                                     const std::vector<test::DriverRun>& runs) const {
        return test::sameState(test::replayRuns(e, params, kW, kH, true, start, runs), test::stateOf(e));
    }
    // What the driver resumes from when it starts at the snapshot of frame f.
    test::SimulationState cached(int f) {
        return test::cachedState(engine, f, params.computeStructuralHash(), before);
    }

    CurlweaveEngine engine;
    EngineParams params;
    test::SimulationState before;  // the engine's state when the last evaluation began
    test::TestLayer source;
    test::TestLayer collider;
    test::TestOutput output;
};

TEST_F(FrameDriverTest, FreshStartAtFrameZeroRunsThePreRollOnly) {
    showEveryFact();
    test::LogCapture log;
    EngineDiagnostics diag;
    ASSERT_TRUE(evaluate(0, &diag));
    EXPECT_TRUE(ran(before, {preRoll()}));
    EXPECT_EQ(engine.lastEvaluatedFrame, 0);
    EXPECT_EQ(engine.lastStructuralHash, params.computeStructuralHash());
    EXPECT_EQ(engine.cache.size(), 1u);
    EXPECT_TRUE(engine.cache.contains(0));
    EXPECT_FALSE(diag.cacheHit);
    EXPECT_EQ(log.count("] Frame 0 evaluated in "), 1);
    EXPECT_TRUE(log.contains("| mode=Advected dom=Inside style=3 | activeNodes="));
}

// A run that differs from the driver's in any one fact leaves other nodes or another trail, so
// the replays of these tests see every fact.
TEST_F(FrameDriverTest, ReplaysTellEveryFactOfARunApart) {
    showEveryFact();
    ASSERT_TRUE(evaluate(0));
    ASSERT_TRUE(evaluate(1));
    const test::DriverRun run = frameRun(1, hostTime(1));
    ASSERT_TRUE(ran(before, {run}));
    struct Change {
        const char* name;
        std::function<void(test::DriverRun&)> apply;
    };
    const Change changes[] = {
        {"numbered as the next frame", [](test::DriverRun& r) { r.firstStep += 3; }},
        {"one sub-step fewer", [](test::DriverRun& r) { r.stepCount -= 1; }},
        {"one sub-step more", [](test::DriverRun& r) { r.stepCount += 1; }},
        {"the time of a frame on the way", [](test::DriverRun& r) { r.timeSeconds = timeOnTheWay(1); }},
        {"the step size not shared out", [this](test::DriverRun& r) { r.stepSize = params.stepSize; }},
        {"the split rate not shared out", [this](test::DriverRun& r) { r.splitRate = params.splitRate; }},
        {"the pre-roll's stamp weight", [](test::DriverRun& r) { r.stampWeight = 0.55f; }},
        {"fresh lines", [](test::DriverRun& r) { r.seeded = true; }},
    };
    for (const Change& change : changes) {
        test::DriverRun other = run;
        change.apply(other);
        EXPECT_FALSE(ran(before, {other})) << change.name;
    }
}

TEST_F(FrameDriverTest, PlayingForwardSimulatesOneFramePerEvaluation) {
    showEveryFact();
    ASSERT_TRUE(evaluate(0));
    for (int f = 1; f <= 4; ++f) {
        test::LogCapture log;
        ASSERT_TRUE(evaluate(f));
        // Continued from the engine's state, with the host's own time.
        EXPECT_TRUE(ran(before, {frameRun(f, hostTime(f))})) << f;
        EXPECT_FALSE(log.contains("Resuming")) << f;
        EXPECT_EQ(engine.lastEvaluatedFrame, f);
    }
    EXPECT_EQ(engine.cache.size(), 5u);
}

TEST_F(FrameDriverTest, JumpAheadResumesAndSimulatesOnlyTheCatchUpWindow) {
    showEveryFact();
    for (int f = 0; f <= 10; ++f) ASSERT_TRUE(evaluate(f));
    test::LogCapture log;
    ASSERT_TRUE(evaluate(500));
    EXPECT_EQ(log.count("] Frame 500: Resuming from cached snapshot at frame 10\n"), 1);
    // From frame 10 straight to frame 380: each frame numbered as its own, with its own time.
    EXPECT_TRUE(ran(cached(10), framesUpTo(380, 500)));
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
    EXPECT_TRUE(ran(cached(1), framesUpTo(2, 6)));
    // Fresh start straight at a later frame: pre-roll, then frames 1 to 3.
    CurlweaveEngine other;
    const LayerBufferView src = source.view();
    params.frameIndex = 3;
    params.timeSeconds = hostTime(3);
    ASSERT_TRUE(other.evaluateFrame(params, src, nullptr, nullptr, output.view, nullptr, nullptr));
    EXPECT_TRUE(ranOn(other, {}, preRollThenFramesUpTo(3)));
    for (int f = 0; f <= 3; ++f) EXPECT_TRUE(other.cache.contains(f));
}

TEST_F(FrameDriverTest, ScrubBackIsAnExactHitThatSimulatesAndStoresNothing) {
    for (int f = 0; f <= 8; ++f) ASSERT_TRUE(evaluate(f));
    test::LogCapture log;
    EngineDiagnostics diag;
    ASSERT_TRUE(evaluate(4, &diag));
    EXPECT_TRUE(diag.cacheHit);
    EXPECT_TRUE(ran(cached(4), {}));
    EXPECT_EQ(engine.cache.size(), 9u);
    EXPECT_EQ(engine.lastEvaluatedFrame, 4);
    EXPECT_EQ(log.count("] Frame 4: Exact cache hit (nodes="), 1);
    EXPECT_TRUE(log.contains("cacheHit=1\n"));

    // Playing on from there re-simulates frame 5 and starts a new course from it.
    ASSERT_TRUE(evaluate(5, &diag));
    EXPECT_FALSE(diag.cacheHit);
    EXPECT_TRUE(ran(before, {frameRun(5, hostTime(5))}));
    EXPECT_EQ(engine.cache.size(), 6u);
    EXPECT_FALSE(engine.cache.contains(6));
}

TEST_F(FrameDriverTest, NegativeFrameWithEmptyCacheStoresThePreRollAsFrameZero) {
    ASSERT_TRUE(evaluate(-5));
    EXPECT_TRUE(ran({}, {preRoll()}));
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
    // The frame's advection and island seeding, and no sub-step.
    EXPECT_TRUE(ran(before, {{false, false, 60, 0, hostTime(1), params.stepSize, params.splitRate, 0.65f}}));
    EXPECT_FALSE(ran(before, {frameRun(1, hostTime(1))}));
    EXPECT_TRUE(engine.cache.contains(1));
}

TEST_F(FrameDriverTest, StatelessFramesLeaveTheCacheAlone) {
    showEveryFact();
    ASSERT_TRUE(evaluate(3));
    const size_t cachedFrames = engine.cache.size();
    const uint64_t temporalHash = engine.lastStructuralHash;
    params.simulationMode = 2;
    test::LogCapture log;
    ASSERT_TRUE(evaluate(10));
    // Fresh lines, the pre-roll and frame 10's share in one run of the record as given.
    EXPECT_TRUE(ran({}, {{true, false, 0, 85, hostTime(10), params.stepSize, params.splitRate, 0.6f}}));
    EXPECT_EQ(engine.cache.size(), cachedFrames);
    EXPECT_EQ(engine.lastStructuralHash, temporalHash);
    EXPECT_TRUE(log.contains("mode=Stateless"));
    ASSERT_TRUE(evaluate(-5));
    EXPECT_TRUE(ran({}, {{true, false, 0, 60, hostTime(-5), params.stepSize, params.splitRate, 0.6f}}));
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
    EXPECT_TRUE(ran(cached(3), {frameRun(4, hostTime(4))}));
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
    EXPECT_TRUE(ran(before, {frameRun(4, hostTime(4))}));
    EngineDiagnostics diag;
    ASSERT_TRUE(evaluate(2, &diag));
    EXPECT_TRUE(diag.cacheHit);

    // The near length is: the next frame starts afresh even though frame 2 is cached.
    params.nearl = 5.0f;
    ASSERT_TRUE(evaluate(3, &diag));
    EXPECT_FALSE(diag.cacheHit);
    EXPECT_TRUE(ran({}, preRollThenFramesUpTo(3)));
    EXPECT_EQ(engine.lastStructuralHash, params.computeStructuralHash());
}

TEST_F(FrameDriverTest, ResetStartsOver) {
    for (int f = 0; f <= 3; ++f) ASSERT_TRUE(evaluate(f));
    engine.resetSimulation();
    EXPECT_EQ(engine.cache.size(), 0u);
    ASSERT_TRUE(evaluate(4));
    EXPECT_TRUE(ran({}, preRollThenFramesUpTo(4)));
}

TEST_F(FrameDriverTest, InvalidateFromResimulatesFromTheLastKeptFrame) {
    for (int f = 0; f <= 10; ++f) ASSERT_TRUE(evaluate(f));
    engine.cache.invalidateFrom(5);
    test::LogCapture log;
    ASSERT_TRUE(evaluate(10));  // the host re-renders the current frame after a change
    EXPECT_TRUE(log.contains("] Frame 10: Resuming from cached snapshot at frame 4\n"));
    EXPECT_TRUE(ran(cached(4), framesUpTo(5, 10)));
}

TEST_F(FrameDriverTest, RefusedOutputViewsChangeNothing) {
    for (int f = 0; f <= 2; ++f) ASSERT_TRUE(evaluate(f));
    const test::SimulationState unchanged = test::stateOf(engine);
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
        EXPECT_FALSE(engine.evaluateFrame(params, src, nullptr, nullptr, view, &diag, nullptr));
        EXPECT_EQ(diag.activeNodes, 12345);
        EXPECT_TRUE(test::sameState(unchanged, test::stateOf(engine)));
        EXPECT_EQ(engine.lastEvaluatedFrame, 2);
        EXPECT_EQ(engine.cache.size(), 3u);
        EXPECT_EQ(log.count("[ERROR]"), 1);
        const std::string expected = "] evaluateFrame: invalid output dimensions (" + std::to_string(bad.width) + "x" +
                                     std::to_string(bad.height) + ") or null data\n";
        EXPECT_EQ(log.count(expected), 1);
        EXPECT_FALSE(log.contains("evaluated in"));
        for (uint8_t b : output.bytes) ASSERT_EQ(b, 0xAB);
    }
    // The engine carries on where it was.
    ASSERT_TRUE(evaluate(3));
    EXPECT_TRUE(ran(before, {frameRun(3, hostTime(3))}));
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
    auto node = [](float x, float y, int loop, uint32_t flags, int32_t prev, int32_t next) {
        NodeRecord n;
        n.x = x;
        n.y = y;
        n.loopID = loop;
        n.flags = flags;
        n.prevNode = prev;
        n.nextNode = next;
        return n;
    };
    // Line 1 a ring of records 0, 1 and 6, line 2 an open line from 3 to 4, two dead records.
    snapshot.nodes = {node(80, 60, 1, Active, 6, 1),          node(82, 60, 1, Active, 0, 6),
                      node(84, 60, 1, 0, -1, -1),             node(80, 70, 2, Active | Pinned, -1, 4),
                      node(5, 5, 2, Active | Pinned, 3, -1),  node(80, 80, 3, 0, -1, -1),
                      node(81, 61, 1, Active, 1, 0)};
    // Simulated against the frame's own collider, so that it may stand for the frame.
    snapshot.layers.fingerprint = layerFingerprint(collider.view(), kW, kH);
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
    snapshot.layers.fingerprint = layerFingerprint(collider.view(), kW, kH);
    engine.cache.storeSnapshot(7, snapshot, false);
    ASSERT_TRUE(evaluate(7, &diag));
    EXPECT_EQ(diag.outsideNodes, 0);
    EXPECT_EQ(diag.activeNodes, 5);
}

// An opaque layer as the collider (a photograph without alpha, the default collider when only
// a source is given) shapes no domain; the diagnostics say so. Only the layer's own pixels
// count, not the empty frame around a smaller layer.
TEST_F(FrameDriverTest, DiagnosticsSayWhenTheColliderHasNoTransparentPixel) {
    const auto opaque = [](int, int) { return test::RGBA{0.3f, 0.5f, 0.7f, 1.0f}; };
    const auto clear = [](int, int) { return test::RGBA{0.0f, 0.0f, 0.0f, 0.0f}; };
    struct Case {
        const char* what;
        test::TestLayer layer;
        bool invert;
        int domainMode;
        bool opaque;
    };
    test::TestLayer small = test::makeTestLayer(100, 80, kPixelFormat8, opaque);
    small.originX = 30;
    small.originY = 20;
    test::TestLayer pinhole = test::makeTestLayer(kW, kH, kPixelFormat8, [](int x, int y) {
        return test::RGBA{1.0f, 1.0f, 1.0f, x == 90 && y == 70 ? 0.0f : 1.0f};
    });
    const Case cases[] = {
        {"a disc matte", test::makeDiscLayer(kW, kH, kPixelFormat8, 80, 60, 40), false, 1, false},
        {"an opaque layer", test::makeTestLayer(kW, kH, kPixelFormat8, opaque), false, 1, true},
        {"an opaque layer, outside", test::makeTestLayer(kW, kH, kPixelFormat8, opaque), false, 2, true},
        {"a clear layer inverted", test::makeTestLayer(kW, kH, kPixelFormat8, clear), true, 1, true},
        {"a clear layer", test::makeTestLayer(kW, kH, kPixelFormat8, clear), false, 1, false},
        {"a smaller opaque layer", small, false, 2, true},
        {"one transparent pixel", pinhole, false, 1, false},
    };
    for (const Case& c : cases) {
        collider = c.layer;
        params.invertAlpha = c.invert;
        params.domainMode = c.domainMode;
        EngineDiagnostics diag;
        ASSERT_TRUE(evaluate(0, &diag));
        EXPECT_EQ(diag.colliderOpaque, c.opaque) << c.what;
        ASSERT_TRUE(evaluate(1, &diag));  // the same collider, its domain decision kept
        EXPECT_EQ(diag.colliderOpaque, c.opaque) << c.what << ", kept";
    }
}

// The temporal mode's settling rule stops a still pattern's growth; the diagnostics say when a
// frame split nothing for that reason, and not for a frame restored from the cache or one with
// boil (which lifts the rule).
TEST_F(FrameDriverTest, DiagnosticsSayWhenAStillPatternHasSettled) {
    params.stepsPerFrame = 10.0f;  // ten sub-steps a frame: settled within a dozen frames
    std::vector<bool> settled;
    for (int f = 0; f <= 16; ++f) {
        EngineDiagnostics diag;
        ASSERT_TRUE(evaluate(f, &diag));
        EXPECT_TRUE(!diag.settled || diag.splits == 0) << f;
        settled.push_back(diag.settled);
    }
    EXPECT_FALSE(settled.front());
    EXPECT_TRUE(settled.back());
    EngineDiagnostics diag;
    ASSERT_TRUE(evaluate(16, &diag));
    EXPECT_TRUE(diag.cacheHit);
    EXPECT_FALSE(diag.settled);

    // A fresh timeline with other settings in an engine of its own.
    const auto settles = [&](const EngineParams& with, CurlweaveEngine& other) {
        bool any = false;
        EngineParams p = with;
        const LayerBufferView src = source.view();
        const LayerBufferView col = collider.view();
        for (int f = 0; f <= 16; ++f) {
            EngineDiagnostics d;
            p.frameIndex = f;
            EXPECT_TRUE(other.evaluateFrame(p, src, nullptr, &col, output.view, &d, nullptr));
            EXPECT_GT(d.activeNodes, 0);
            any = any || d.settled;
        }
        return any;
    };
    EngineParams boil = params;
    boil.boilAmount = 0.5f;
    CurlweaveEngine boiling;
    EXPECT_FALSE(settles(boil, boiling));
}

}  // namespace
}  // namespace curlweave
