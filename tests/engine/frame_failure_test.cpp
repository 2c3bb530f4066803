// A frame interrupted by memory exhaustion must not leave a state that the next request takes
// for the previous frame's.

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "engine/curlweave_engine.h"
#include "engine/frame_test_support.h"
#include "support/allocation_counter.h"

namespace curlweave {
namespace {

constexpr int kW = 160;
constexpr int kH = 120;

struct Scene {
    test::TestLayer source = test::makeGradientLayer(kW, kH, kPixelFormat8);
    test::TestLayer collider = test::makeDiscLayer(kW, kH, kPixelFormat8, 80, 60, 45);
    test::TestOutput output{kW, kH, kPixelFormat8};

    std::vector<uint8_t> render(CurlweaveEngine& engine, int frame) {
        EngineParams params;
        params.frameIndex = frame;
        params.timeSeconds = static_cast<float>(frame) / 24.0f;
        const LayerBufferView src = source.view();
        const LayerBufferView col = collider.view();
        EXPECT_TRUE(engine.evaluateFrame(params, src, &col, &col, output.view, nullptr, nullptr));
        return output.bytes;
    }
};

TEST(FrameFailure, RetryAfterAnExceptionGivesTheFrameOfAnUninterruptedRun) {
    Scene scene;
    CurlweaveEngine reference;
    for (int f = 0; f <= 2; ++f) scene.render(reference, f);
    const std::vector<uint8_t> expected = scene.render(reference, 3);

    CurlweaveEngine engine;
    for (int f = 0; f <= 2; ++f) scene.render(engine, f);
    ASSERT_FALSE(engine.nodes.empty());
    {
        // The snapshot copy at the end of the frame is the first allocation this large: the
        // nodes have been advected and simulated by then.
        test::AllocationFailure failure(engine.nodes.size() * sizeof(NodeRecord) / 2);
        EngineParams params;
        params.frameIndex = 3;
        params.timeSeconds = 3.0f / 24.0f;
        const LayerBufferView src = scene.source.view();
        const LayerBufferView col = scene.collider.view();
        EXPECT_THROW(engine.evaluateFrame(params, src, &col, &col, scene.output.view, nullptr, nullptr),
                     std::bad_alloc);
    }
    EXPECT_EQ(engine.lastEvaluatedFrame, CurlweaveEngine::kNoFrame);
    EXPECT_EQ(scene.render(engine, 3), expected);  // resumed from frame 2's snapshot
}

}  // namespace
}  // namespace curlweave
