// Engines are independent and the cache guards itself: two engines rendering on two threads
// give what they give alone, and the host's parameter-change handler may drop snapshots from
// another thread while a frame is being evaluated. Run under the thread sanitizer too.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/curlweave_engine.h"
#include "engine/frame_test_support.h"

namespace curlweave {
namespace {

// Evaluates frames on one thread while a second thread runs another engine, drops cache entries or
// resets the same engine. The first test compares threaded output with serial output byte by byte.
// The other two can't predict pixels while the threads overlap, so they check that each frame
// succeeds and test exact state only after both threads are joined.
constexpr int kW = 160;
constexpr int kH = 120;

// One source and a row of collider discs that move 2 pixels per frame. It is only read once built,
// so threads can share it.
struct Scene {
    test::TestLayer source = test::makeGradientLayer(kW, kH, kPixelFormat8);
    std::vector<test::TestLayer> colliders;
    explicit Scene(int frames, float startX) {
        // The bound is inclusive: Scene(12, 50) holds 13 discs, from x = 50 to x = 74, and frame
        // 12 is a valid index.
        for (int f = 0; f <= frames; ++f) {
            colliders.push_back(test::makeDiscLayer(kW, kH, kPixelFormat8, startX + 2.0f * f, 60, 30));
        }
    }
};

// Plays frames 0..last forward, then scrubs back to the middle; returns every output.
std::vector<std::vector<uint8_t>> playSequence(CurlweaveEngine& engine, const Scene& scene, int last,
                                               EngineParams params) {
    // params is a copy, so the frame index and time set below never reach the caller. The engine
    // is a reference and keeps its state between frames.
    std::vector<std::vector<uint8_t>> outputs;
    test::TestOutput output(kW, kH, kPixelFormat8);
    const LayerBufferView src = scene.source.view();
    auto run = [&](int f) {
        params.frameIndex = f;
        params.timeSeconds = static_cast<float>(f) / 24.0f;
        const LayerBufferView col = scene.colliders[static_cast<size_t>(f)].view();
        // Frame 0 has no predecessor: the index is clamped to 0 to stay in range, and null is
        // passed instead of this view.
        const LayerBufferView prev = scene.colliders[static_cast<size_t>(f > 0 ? f - 1 : 0)].view();
        EXPECT_TRUE(engine.evaluateFrame(params, src, f > 0 ? &prev : nullptr, &col, output.view, nullptr, nullptr));
        // The bytes are copied because the next frame reuses the same output buffer.
        outputs.push_back(output.bytes);
    };
    for (int f = 0; f <= last; ++f) run(f);
    // For last = 12 this revisits frame 6, giving 14 outputs in total.
    run(last / 2);
    return outputs;
}

TEST(FrameConcurrency, TwoEnginesOnTwoThreadsMatchTheirSerialRuns) {
    const Scene sceneA(12, 50.0f);
    const Scene sceneB(12, 70.0f);
    EngineParams paramsA;
    EngineParams paramsB;
    // Different style, seed and disc positions make state shared between the engines likely to
    // show as a mismatch.
    paramsB.renderStyle = 3;
    paramsB.randomSeed = 7;

    std::vector<std::vector<uint8_t>> serialA;
    std::vector<std::vector<uint8_t>> serialB;
    {
        CurlweaveEngine a;
        CurlweaveEngine b;
        serialA = playSequence(a, sceneA, 12, paramsA);
        serialB = playSequence(b, sceneB, 12, paramsB);
    }

    // New engines, so the threaded runs start from the same initial state as the serial ones.
    CurlweaveEngine a;
    CurlweaveEngine b;
    std::vector<std::vector<uint8_t>> threadedA;
    std::vector<std::vector<uint8_t>> threadedB;
    std::thread ta([&] { threadedA = playSequence(a, sceneA, 12, paramsA); });
    std::thread tb([&] { threadedB = playSequence(b, sceneB, 12, paramsB); });
    // Each thread fills its own vector, and neither is read before both joins.
    ta.join();
    tb.join();
    EXPECT_EQ(threadedA, serialA);
    EXPECT_EQ(threadedB, serialB);
}

TEST(FrameConcurrency, InvalidationFromAnotherThreadDuringEvaluation) {
    const Scene scene(40, 40.0f);
    CurlweaveEngine engine;
    EngineParams params;
    std::atomic<bool> done{false};
    std::atomic<int> invalidations{0};

    std::thread renderer([&] {
        test::TestOutput output(kW, kH, kPixelFormat8);
        const LayerBufferView src = scene.source.view();
        for (int pass = 0; pass < 2; ++pass) {
            // The first pass visits frames 0 to 40 one by one, the second 0, 7, up to 35,
            // returning to frames whose snapshots may or may not have been dropped.
            for (int f = 0; f <= 40; f += (pass == 0 ? 1 : 7)) {
                // Only this thread touches params until it is joined, so it needs no lock.
                params.frameIndex = f;
                const LayerBufferView col = scene.colliders[static_cast<size_t>(f)].view();
                EXPECT_TRUE(engine.evaluateFrame(params, src, nullptr, &col, output.view, nullptr, nullptr));
            }
        }
        done = true;
    });
    std::thread handler([&] {
        int k = 0;
        // Every call logs a line, so pace them instead of spinning.
        while (!done && k < 2000) {
            // The start frame cycles through 0 to 39, so the cut falls at varying places relative
            // to the frame being rendered.
            engine.cache.invalidateFrom(k % 40);
            ++k;
            invalidations = k;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    renderer.join();
    handler.join();
    // Shows that at least one invalidation was issued before the renderer reported being done.
    EXPECT_GT(invalidations.load(), 0);

    // Whatever was dropped, the engine still answers every frame, and a scrub back to a frame
    // it has just stored is an exact copy.
    test::TestOutput first(kW, kH, kPixelFormat8);
    test::TestOutput again(kW, kH, kPixelFormat8);
    const LayerBufferView src = scene.source.view();
    const LayerBufferView col = scene.colliders[20].view();
    params.frameIndex = 20;
    ASSERT_TRUE(engine.evaluateFrame(params, src, nullptr, &col, first.view, nullptr, nullptr));
    params.frameIndex = 21;
    // Frame 21 overwrites `again`, so the match with `first` below can't come from leftover bytes.
    ASSERT_TRUE(engine.evaluateFrame(params, src, nullptr, &col, again.view, nullptr, nullptr));
    params.frameIndex = 20;
    EngineDiagnostics diag;
    ASSERT_TRUE(engine.evaluateFrame(params, src, nullptr, &col, again.view, &diag, nullptr));
    EXPECT_TRUE(diag.cacheHit);
    EXPECT_EQ(again.bytes, first.bytes);
}

// Frames are only checked for success, because their pixels depend on when a reset lands.
TEST(FrameConcurrency, ResetFromAnotherThreadNeverInterleavesWithAFrame) {
    const Scene scene(20, 60.0f);
    CurlweaveEngine engine;
    EngineParams params;
    std::atomic<bool> done{false};
    std::thread renderer([&] {
        test::TestOutput output(kW, kH, kPixelFormat8);
        const LayerBufferView src = scene.source.view();
        for (int f = 0; f <= 20; ++f) {
            params.frameIndex = f;
            const LayerBufferView col = scene.colliders[static_cast<size_t>(f)].view();
            EXPECT_TRUE(engine.evaluateFrame(params, src, nullptr, &col, output.view, nullptr, nullptr));
        }
        done = true;
    });
    std::thread resetter([&] {
        for (int k = 0; !done && k < 2000; ++k) {
            engine.resetSimulation();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    renderer.join();
    resetter.join();
    // The last frame may have finished after the last concurrent reset, so one more is needed
    // before expecting an empty cache and no nodes.
    engine.resetSimulation();
    EXPECT_EQ(engine.cache.size(), 0u);
    EXPECT_TRUE(engine.nodes.empty());
}

}  // namespace
}  // namespace curlweave
