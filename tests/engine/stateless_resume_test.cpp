// The stateless mode continues from the previous stateless frame's state where its inputs are
// unchanged. Every frame, in every order, must be byte for byte the frame an engine that starts
// over renders: output, counters and node records. A fresh engine per frame is that plain path.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/curlweave_engine.h"
#include "engine/frame_test_support.h"
#include "support/log_capture.h"

namespace curlweave {
namespace {

constexpr int kW = 128;
constexpr int kH = 96;
constexpr const char* kContinues = "stateless state continues";

// What one request changes against the scene's usual inputs.
struct Request {
    int frame = 0;
    std::function<void(EngineParams&)> params = {};  // may be empty
    bool otherCollider = false;
    bool otherInterference = false;
    bool otherSource = false;
};

struct Scene {
    test::TestLayer source = test::makeGradientLayer(kW, kH, kPixelFormat8);
    test::TestLayer otherSource = test::makeDiscLayer(kW, kH, kPixelFormat8, 50, 50, 60);  // colours the nodes
    test::TestLayer collider = test::makeDiscLayer(kW, kH, kPixelFormat8, 64, 48, 38);
    test::TestLayer otherCollider = test::makeDiscLayer(kW, kH, kPixelFormat8, 60, 50, 30);
    test::TestLayer interference = test::makeDiscLayer(kW, kH, kPixelFormat8, 40, 40, 25);
    test::TestLayer otherInterference = test::makeDiscLayer(kW, kH, kPixelFormat8, 80, 50, 25);
    EngineParams base;
    bool withInterference = false;

    Scene() {
        base.simulationMode = SimulationMode::Stateless;
        base.baseSteps = 20;
        base.stepsPerFrame = 2.5f;
        base.splitRate = 0.4f;
        // Lines that split and collapse at a high rate leave many dead records, so that the
        // compaction at the end of a call comes into play from frame 27 on (and the one near the
        // node limit within later frames' sub-steps).
        base.maxNodes = 1400;
        base.layerWidth = kW;
        base.layerHeight = kH;
    }
};

struct Rendered {
    std::vector<uint8_t> output;
    EngineDiagnostics diagnostics;
    std::vector<NodeRecord> nodes;
};

Rendered render(CurlweaveEngine& engine, const Scene& scene, const Request& request) {
    EngineParams params = scene.base;
    params.frameIndex = request.frame;
    params.timeSeconds = static_cast<float>(request.frame) / 24.0f;
    if (scene.withInterference) params.hasInterference = true;
    if (request.params) request.params(params);
    const LayerBufferView source = (request.otherSource ? scene.otherSource : scene.source).view();
    const LayerBufferView collider = (request.otherCollider ? scene.otherCollider : scene.collider).view();
    const LayerBufferView interference = (request.otherInterference ? scene.otherInterference : scene.interference).view();
    test::TestOutput output(kW, kH, kPixelFormat8);
    output.fill(0x5A);
    Rendered r;
    EXPECT_TRUE(engine.evaluateFrame(params, source, nullptr, &collider, output.view, &r.diagnostics,
                                     scene.withInterference ? &interference : nullptr));
    r.output = output.bytes;
    r.nodes = engine.nodes;
    return r;
}

::testing::AssertionResult sameFrame(const Rendered& plain, const Rendered& continued) {
    if (plain.output != continued.output) return ::testing::AssertionFailure() << "the output differs";
    const EngineDiagnostics& a = plain.diagnostics;
    const EngineDiagnostics& b = continued.diagnostics;
    if (a.splits != b.splits || a.collapses != b.collapses || a.pinches != b.pinches || a.activeNodes != b.activeNodes ||
        a.loops != b.loops || a.outsideNodes != b.outsideNodes) {
        return ::testing::AssertionFailure() << "counters differ: splits " << a.splits << "/" << b.splits
                                             << ", collapses " << a.collapses << "/" << b.collapses << ", nodes "
                                             << a.activeNodes << "/" << b.activeNodes;
    }
    if (plain.nodes.size() != continued.nodes.size() ||
        std::memcmp(plain.nodes.data(), continued.nodes.data(), plain.nodes.size() * sizeof(NodeRecord)) != 0) {
        return ::testing::AssertionFailure() << "the node records differ (" << plain.nodes.size() << " / "
                                             << continued.nodes.size() << ")";
    }
    return ::testing::AssertionSuccess();
}

struct OrderCase {
    const char* name;
    std::vector<Request> requests;
    int continuations;  // how many of them continue from the frame before
    std::function<void(Scene&)> scene;  // may be empty
};

std::vector<Request> frames(std::initializer_list<int> numbers) {
    std::vector<Request> requests;
    for (const int f : numbers) requests.push_back({f, {}, false, false});
    return requests;
}

void trailStyle(Scene& s) { s.base.renderStyle = RenderStyle::Trail; }

std::vector<OrderCase> orderCases() {
    const auto stepSize = [](EngineParams& p) { p.stepSize = 0.3f; };
    const auto opacity = [](EngineParams& p) { p.blendOpacity = 0.4f; };
    const auto temporal = [](EngineParams& p) { p.simulationMode = SimulationMode::Advected; };
    const auto boil = [](EngineParams& p) {
        p.boilAmount = 0.5f;
        p.boilSpeed = 1.0f;
    };
    std::vector<OrderCase> cases;
    const std::vector<Request> forward = frames({0, 1, 2, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 40});
    cases.push_back({"forward", forward, 16, {}});
    cases.push_back({"forward, trail style", forward, 16, trailStyle});
    cases.push_back({"the same frame again", frames({6, 6, 6}), 2, {}});
    cases.push_back({"backwards", frames({14, 10, 3, 0}), 0, {}});
    cases.push_back({"shuffled", frames({33, 7, 28, 28, 12, 40, 0, 29, 29}), 5, {}});
    cases.push_back({"shuffled, trail style", frames({33, 7, 28, 28, 12, 40, 0, 29, 29}), 5, trailStyle});
    cases.push_back({"far jumps", frames({2, 9, 30, 31}), 3, {}});
    cases.push_back({"another collider in between", {{26}, {27, {}, true}, {28}, {29}, {30, {}, true}}, 1, {}});
    cases.push_back({"another collider in between, trail style", {{4}, {5, {}, true}, {6}, {7}}, 1, trailStyle});
    cases.push_back(
        {"a simulation parameter changed in between", {{26}, {27, stepSize}, {28}, {29}, {30, stepSize}}, 1, {}});
    cases.push_back({"another source in between", {{26}, {27, {}, false, false, true}, {28}, {29}}, 1, {}});
    cases.push_back({"a composite parameter changed in between", {{4}, {5, opacity}, {6}}, 2, {}});
    cases.push_back({"a temporal frame in between", {{26}, {27, temporal}, {28}, {29}}, 2, {}});
    cases.push_back({"boiling lines depend on the time", {{4, boil}, {5, boil}, {5, boil}}, 1, {}});
    cases.push_back({"an interference layer changed in between",
                     {{3}, {4}, {5, {}, false, true}, {6}, {7}},
                     2,
                     [](Scene& s) {
                         s.withInterference = true;
                         s.base.interferenceStrength = 0.8f;
                     }});
    return cases;
}

TEST(StatelessResume, EveryOrderGivesThePlainPathsFrames) {
    for (const OrderCase& c : orderCases()) {
        SCOPED_TRACE(c.name);
        Scene scene;
        if (c.scene) c.scene(scene);
        CurlweaveEngine continuing;
        test::LogCapture log;
        for (const Request& request : c.requests) {
            SCOPED_TRACE("frame " + std::to_string(request.frame));
            const Rendered continued = render(continuing, scene, request);
            CurlweaveEngine plain;
            EXPECT_TRUE(sameFrame(render(plain, scene, request), continued));
        }
        EXPECT_EQ(log.count(kContinues), c.continuations);
    }
}

// The scene reaches the compaction the continuation must leave out of its kept state: frame 26
// ends with hundreds of dead records, and from frame 27 on the end of each call compacts them.
TEST(StatelessResume, TheSceneReachesTheEndOfCallCompaction) {
    Scene scene;
    CurlweaveEngine engine;
    const Rendered before = render(engine, scene, {26});
    EXPECT_GT(before.nodes.size(), static_cast<size_t>(before.diagnostics.activeNodes) + 256);
    const Rendered after = render(engine, scene, {27});
    EXPECT_EQ(after.nodes.size(), static_cast<size_t>(after.diagnostics.activeNodes));
    EXPECT_GT(after.diagnostics.collapses, 900);
}

// Past the limit a frame runs no more sub-steps than the limit, and says so: it is the frame
// whose count the limit is, however far on it lies (INT_MAX included).
TEST(StatelessResume, FramesPastTheLimitShowTheLimitsSubStep) {
    Scene scene;
    const Request atLimit{32};  // 20 + 2.5 × 32 = 100 sub-steps
    const auto limited = [](CurlweaveEngine& e) { e.maxStatelessSubSteps = 100; };
    CurlweaveEngine reference;
    limited(reference);
    test::LogCapture quiet;
    const Rendered expected = render(reference, scene, atLimit);
    EXPECT_FALSE(quiet.contains("one evaluation runs at most"));
    for (const int far : {33, 5000, INT_MAX}) {
        SCOPED_TRACE(far);
        CurlweaveEngine engine;
        limited(engine);
        test::LogCapture log;
        EXPECT_TRUE(sameFrame(expected, render(engine, scene, {far})));
        EXPECT_TRUE(log.contains("one evaluation runs at most 100"));
    }
    // Below the limit nothing changes.
    CurlweaveEngine unlimited;
    CurlweaveEngine plain;
    limited(plain);
    EXPECT_TRUE(sameFrame(render(unlimited, scene, {31}), render(plain, scene, {31})));
}

}  // namespace
}  // namespace curlweave
