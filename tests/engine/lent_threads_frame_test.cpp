// Threads lent to one evaluateFrame belong to that call: the frame after it, lent nothing,
// dispatches nothing to them, and the pixels are those of a frame run without threads.

#include <gtest/gtest.h>

#include "engine/curlweave_engine.h"
#include "engine/frame_test_support.h"
#include "support/test_threads.h"

namespace curlweave {
namespace {

constexpr int kW = 120;
constexpr int kH = 90;

TEST(LentThreadsFrame, ThreadsLentToAFrameAreGivenBackWhenItEnds) {
    const test::TestLayer source = test::makeGradientLayer(kW, kH, kPixelFormat8);
    const test::TestLayer collider = test::makeDiscLayer(kW, kH, kPixelFormat8, 60, 45, 28);
    const LayerBufferView src = source.view();
    const LayerBufferView col = collider.view();
    EngineParams params;

    CurlweaveEngine lentEngine;
    CurlweaveEngine inlineEngine;
    test::TestThreads threads(3, 11);
    test::TestOutput lentOut(kW, kH, kPixelFormat8);
    test::TestOutput inlineOut(kW, kH, kPixelFormat8);
    for (int f = 0; f < 4; ++f) {
        params.frameIndex = f;
        ASSERT_TRUE(lentEngine.evaluateFrame(params, src, nullptr, &col, lentOut.view, nullptr, nullptr,
                                             threads.lent()));
        ASSERT_TRUE(inlineEngine.evaluateFrame(params, src, nullptr, &col, inlineOut.view, nullptr, nullptr));
        EXPECT_EQ(lentOut.bytes, inlineOut.bytes) << "frame " << f;
    }
    // A refused frame gives the threads back as well.
    test::TestOutput empty(0, 0, kPixelFormat8);
    EXPECT_FALSE(lentEngine.evaluateFrame(params, src, nullptr, &col, empty.view, nullptr, nullptr, threads.lent()));

    const int dispatched = threads.dispatches();
    params.frameIndex = 4;
    ASSERT_TRUE(lentEngine.evaluateFrame(params, src, nullptr, &col, lentOut.view, nullptr, nullptr));
    lentEngine.resetSimulation();
    ASSERT_TRUE(lentEngine.evaluateFrame(params, src, nullptr, &col, lentOut.view, nullptr, nullptr));
    EXPECT_EQ(threads.dispatches(), dispatched);
}

}  // namespace
}  // namespace curlweave
