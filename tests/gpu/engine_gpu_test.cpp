// The engine end to end with a valid GPU context: frames through evaluateFrame with the force
// pass and the dense flow on the device. The lines stay inside their domain and do not cross,
// gpuActive is reported, a moving collider carries its lines, and keeping the field on the
// device between frames gives exactly what sending it every frame gives.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/curlweave_engine.h"
#include "engine/frame_test_support.h"
#include "engine/line_validation.h"
#include "gpu/gpu_test_support.h"
#include "gpu/kernel_source.h"
#include "support/pattern_checks.h"
#include "support/sim_builders.h"

namespace curlweave {
namespace {

constexpr int kW = 240;
constexpr int kH = 180;

using ColliderAt = std::function<test::TestLayer(int frame)>;

ColliderAt staticDisc() {
    return [](int) { return test::makeDiscLayer(kW, kH, kPixelFormat8, 120, 90, 75); };
}

// One effect instance driven as the host drives it: the collider at f and at f − 1.
struct Instance {
    // A fine spacing, so that the disc holds well over the 512 records from which the force pass
    // goes to the device.
    explicit Instance(ColliderAt c) : collider(std::move(c)), source(test::makeGradientLayer(kW, kH, kPixelFormat8)),
                                      output(kW, kH, kPixelFormat8) {
        params.nearl = 3.0f;
        params.farl = 9.0f;
    }

    EngineDiagnostics render(int frame) {
        params.frameIndex = frame;
        params.timeSeconds = static_cast<float>(frame) / 24.0f;
        const test::TestLayer col = collider(frame);
        const test::TestLayer prev = collider(frame - 1);
        const LayerBufferView src = source.view(), colView = col.view(), prevView = prev.view();
        EngineDiagnostics diag;
        nodesBefore = engine.nodes.size();
        EXPECT_TRUE(engine.evaluateFrame(params, src, params.simulationMode == 1 ? &prevView : nullptr, &colView,
                                         output.view, &diag, nullptr));
        return diag;
    }

    CurlweaveEngine engine;
    EngineParams params;
    ColliderAt collider;
    test::TestLayer source;
    test::TestOutput output;
    size_t nodesBefore = 0;
};

void useNoDevice(CurlweaveEngine& engine) {
    engine.metal = std::make_unique<CurlweaveMetal>(nullptr, curlweaveKernelSource());
}

class EngineOnGpu : public ::testing::Test {
protected:
    void SetUp() override { CURLWEAVE_REQUIRE_COMPUTE_DEVICE(); }
};

TEST_F(EngineOnGpu, GrownPatternStaysInsideItsDomainAndDoesNotCrossItself) {
    struct Case {
        const char* name;
        int simulationMode;
        float boilAmount;
        int frames;
    };
    const Case cases[] = {{"temporal with boil", 1, 0.5f, 14}, {"temporal", 1, 0.0f, 14}, {"stateless", 2, 0.0f, 14}};
    for (const Case& c : cases) {
        Instance gpu(staticDisc());
        Instance cpu(staticDisc());
        useNoDevice(cpu.engine);
        for (Instance* inst : {&gpu, &cpu}) {
            inst->params.simulationMode = c.simulationMode;
            inst->params.boilAmount = c.boilAmount;
        }
        EngineDiagnostics diag;
        for (int f = 0; f <= c.frames; ++f) {
            diag = gpu.render(f);
            if (c.simulationMode == 1) cpu.render(f);
        }
        if (c.simulationMode == 2) cpu.render(c.frames);
        EXPECT_TRUE(diag.gpuActive) << c.name;
        ASSERT_GE(diag.activeNodes, 700) << c.name << ": too small for the GPU pass to have run";
        // The device's law differs from the CPU pass's, so the lines do too.
        EXPECT_NE(test::hashNodes(gpu.engine.nodes), test::hashNodes(cpu.engine.nodes)) << c.name;
        EXPECT_EQ(test::countNodesOutside(gpu.engine.nodes, gpu.engine.sdfField, kW, kH, -1.5f), 0) << c.name;
        EXPECT_EQ(diag.outsideNodes, 0) << c.name;
        EXPECT_TRUE(validateLines(gpu.engine.nodes)) << c.name;
        const std::vector<test::LinkCrossing> crossings = test::findLinkCrossings(gpu.engine.nodes);
        EXPECT_TRUE(crossings.empty()) << c.name << ": " << crossings.size() << " crossings, first at node "
                                       << (crossings.empty() ? -1 : crossings.front().a);
    }
}

TEST_F(EngineOnGpu, AMovingColliderCarriesItsLinesWithTheDenseFlow) {
    // A disc moving by (4, −2) per frame.
    Instance inst([](int frame) {
        return test::makeDiscLayer(kW, kH, kPixelFormat8, 100.0f + 4.0f * frame, 100.0f - 2.0f * frame, 60);
    });
    inst.render(0);
    const auto centroid = [&] {
        double x = 0, y = 0;
        int n = 0;
        for (const NodeRecord& node : inst.engine.nodes) {
            if (!isActive(node)) continue;
            x += node.x;
            y += node.y;
            ++n;
        }
        return std::pair{x / n, y / n};
    };
    auto last = centroid();
    for (int f = 1; f <= 8; ++f) {
        const EngineDiagnostics diag = inst.render(f);
        EXPECT_TRUE(diag.gpuActive);
        const auto c = centroid();
        EXPECT_NEAR(c.first - last.first, 4.0, 1.0) << f;
        EXPECT_NEAR(c.second - last.second, -2.0, 1.0) << f;
        last = c;
        EXPECT_EQ(diag.outsideNodes, 0) << f;
        // The dense estimate is in the field: without it the field is the rigid shift everywhere.
        const std::vector<float>& flow = inst.engine.flowField;
        ASSERT_EQ(flow.size(), static_cast<size_t>(kW) * kH * 2);
        size_t differing = 0;
        for (size_t i = 0; i < flow.size(); i += 2) differing += (flow[i] != flow[0] || flow[i + 1] != flow[1]);
        EXPECT_GT(differing, 500u) << f;
    }
    EXPECT_GE(inst.nodesBefore, 512u);  // the last frames' sub-steps went to the device
    EXPECT_EQ(test::countNodesOutside(inst.engine.nodes, inst.engine.sdfField, kW, kH, -1.5f), 0);
}

TEST_F(EngineOnGpu, KeepingTheFieldOnTheDeviceGivesWhatSendingItEveryFrameGives) {
    // Two instances, the same frames: in one the collider holds still for five frames and then
    // moves, so its field is built once and kept, then rebuilt each frame; in the other a
    // transparent pixel's colour changes every frame, which changes nothing the effect computes
    // (colour counts only where there is alpha) but makes every frame rebuild the field and send
    // it again.
    const auto disc = [](int frame) {
        const float shift = frame < 5 ? 0.0f : 3.0f * static_cast<float>(frame - 4);
        return test::makeDiscLayer(kW, kH, kPixelFormat8, 110.0f + shift, 90.0f, 70);
    };
    Instance kept(disc);
    Instance sent([disc](int frame) {
        test::TestLayer layer = disc(frame);
        layer.bytes[1] = static_cast<uint8_t>(frame * 37);  // red of pixel (0, 0), alpha 0
        return layer;
    });
    for (int f = 0; f <= 9; ++f) {
        kept.render(f);
        sent.render(f);
        ASSERT_EQ(test::hashNodes(kept.engine.nodes), test::hashNodes(sent.engine.nodes)) << "frame " << f;
        ASSERT_EQ(kept.output.bytes, sent.output.bytes) << "frame " << f;
    }
    EXPECT_GE(kept.nodesBefore, 512u);
}

}  // namespace
}  // namespace curlweave
