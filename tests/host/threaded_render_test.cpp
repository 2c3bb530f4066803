// Threaded rendering as the host does it: render threads calling pre-render and render for
// many frames of two instances at once, while the main thread changes parameters and sends
// change notices. Run under the thread sanitizer, this is where a race would show.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "host/param_conversion.h"
#include "platform/effect_iterate_suite.h"
#include "host/plugin_instance_manager.h"
#include "host/pre_render_data.h"
#include "host_test_support.h"

namespace curlweave::test {
namespace {

class ThreadedRenderTest : public HostTest {};

TEST_F(ThreadedRenderTest, TwoInstancesFourThreadsEach) {
    constexpr int kThreadsPerInstance = 4;
    constexpr int kFramesPerThread = 40;
    static constexpr uint8_t kFill = 0x5A;

    std::vector<std::unique_ptr<inprocess::HostedInstance>> instances;
    for (int i = 0; i < 2; ++i) {
        auto instance = makeInstance(64, 48);
        instance->setLayer(kParamColliderLayer, discLayer(64, 48, PF_PixelFormat_ARGB32, 14.0f + 4.0f * i));
        // Small simulations keep the frames cheap under the sanitizers.
        instance->params().setValue(kParamBaseSteps, 5);
        instance->params().setValue(kParamStepsPerFrame, 1);
        instance->params().setValue(kParamMaxNodes, 2000);
        instance->params().setValue(kParamCompositeMode, 2);
        instances.push_back(std::move(instance));
    }
    FrameRecorder recorder(FrameRecorder::Mode::PassThrough);

    std::atomic<int> badFrames{0};
    std::atomic<int> untouchedOutputs{0};
    std::atomic<int> rendersRunning{2 * kThreadsPerInstance};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < kThreadsPerInstance; ++k) {
            threads.emplace_back([&, i, k] {
                inprocess::HostedInstance& instance = *instances[static_cast<size_t>(i)];
                inprocess::FrameOptions options;
                options.outputFillByte = kFill;
                for (int n = 0; n < kFramesPerThread; ++n) {
                    const int32_t time = k + n * kThreadsPerInstance;  // every thread plays forward
                    const inprocess::FrameResult frame = instance.renderFrame(time, options);
                    if (frame.preRenderErr != PF_Err_NONE || frame.renderErr != PF_Err_NONE || !frame.rendered ||
                        !frame.preRenderDataDisposed || frame.outstandingPixelCheckouts() != 0) {
                        badFrames.fetch_add(1);
                    }
                    const bool untouched = std::all_of(frame.output.pixels.begin(), frame.output.pixels.end(),
                                                       [](uint8_t b) { return b == kFill; });
                    if (untouched) untouchedOutputs.fetch_add(1);
                }
                rendersRunning.fetch_sub(1);
            });
        }
    }
    // The host's main thread meanwhile: parameter edits and their change notices.
    int edits = 0;
    while (rendersRunning.load() > 0) {
        inprocess::HostedInstance& instance = *instances[static_cast<size_t>(edits % 2)];
        instance.params().setValue(kParamLineWidth, 1.5 + (edits % 5));
        instance.params().setValue(kParamBlendOpacity, 60 + (edits % 40));
        if (edits % 16 == 0) instance.params().setValue(kParamRandomSeed, 1337 + (edits / 16) % 3);
        const PF_Err err = edits % 25 == 24 ? instance.userChangedParam(kParamResetSimulation, 0).err
                                            : instance.userChangedParam(kParamLineWidth, edits % 100).err;
        EXPECT_EQ(err, PF_Err_NONE);
        ++edits;
        std::this_thread::yield();
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(badFrames.load(), 0);
    const auto frames = recorder.frames();
    EXPECT_EQ(frames.size(), static_cast<size_t>(2 * kThreadsPerInstance * kFramesPerThread));
    // Each instance's frames went to its own engine, all of them.
    std::map<const CurlweaveEngine*, int> perEngine;
    int accepted = 0;
    for (const RecordedFrame& f : frames) {
        ++perEngine[f.engine];
        if (f.result) ++accepted;
    }
    for (const auto& instance : instances) {
        const auto state = PluginInstanceManager::instance().getOrCreate(storedID(*instance));
        EXPECT_EQ(perEngine[state->engine.get()], kThreadsPerInstance * kFramesPerThread);
    }
    EXPECT_EQ(accepted, static_cast<int>(frames.size()));
    EXPECT_EQ(untouchedOutputs.load(), 0);
    EXPECT_EQ(host.outstandingSuites(), 0);
    EXPECT_EQ(host.handles().outstandingLocks(), 0);
    EXPECT_EQ(host.handles().liveCount(), 2u);  // every per-frame copy was freed
    EXPECT_GT(edits, 0);
}

// Frames of two instances rendering at once, each spreading jobs over the one set of threads the
// host lends both: no deadlock, every job of every frame runs once on an index of its own, and
// each instance's pixels are those it draws alone without the host's threads.
TEST_F(ThreadedRenderTest, TwoInstancesShareTheHostsThreadsFrameByFrame) {
    constexpr int kFrames = 12;
    for (const int lent : {1, 3}) {
        SCOPED_TRACE(testing::Message() << lent << " host threads");
        inprocess::EffectHost sharedHost(&EffectMain, lent);
        ASSERT_EQ(sharedHost.globalSetup().err, PF_Err_NONE);
        std::vector<std::unique_ptr<inprocess::HostedInstance>> instances;
        for (int i = 0; i < 2; ++i) {
            auto instance = std::make_unique<inprocess::HostedInstance>(sharedHost, 64, 48);
            ASSERT_EQ(instance->paramsSetup().err, PF_Err_NONE);
            ASSERT_EQ(instance->sequenceSetup().err, PF_Err_NONE);
            instance->setLayer(kParamColliderLayer, discLayer(64, 48, PF_PixelFormat_ARGB32, 13.0f + 5.0f * i));
            instance->params().setValue(kParamMaxNodes, 2000);
            instance->params().setValue(kParamRenderStyle, 1 + 2 * i);
            instances.push_back(std::move(instance));
        }
        FrameRecorder recorder(FrameRecorder::Mode::SpreadThenPassThrough);
        std::vector<std::vector<std::vector<uint8_t>>> outputs(2);
        std::atomic<int> badFrames{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i) {
            threads.emplace_back([&, i] {
                for (int32_t time = 0; time < kFrames; ++time) {
                    const inprocess::FrameResult frame = instances[static_cast<size_t>(i)]->renderFrame(time);
                    if (frame.renderErr != PF_Err_NONE || !frame.rendered) badFrames.fetch_add(1);
                    outputs[static_cast<size_t>(i)].push_back(frame.output.pixels);
                }
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(badFrames.load(), 0);
        const auto frames = recorder.frames();
        ASSERT_EQ(frames.size(), static_cast<size_t>(2 * kFrames));
        for (const RecordedFrame& f : frames) {
            EXPECT_EQ(f.spread.threadCount, lent);
            EXPECT_EQ(f.spread.runs, std::vector<int>(kSpreadJobs, 1));
            EXPECT_EQ(f.spread.badIndex, 0);
            EXPECT_EQ(f.spread.sharedIndex, 0);
        }
        // The same frames drawn by each instance alone on a host that lends nothing.
        for (int i = 0; i < 2; ++i) {
            host.setSuiteMissing(PF_ITERATE_SUITE_NAME, true);
            auto alone = makeInstance(64, 48);
            alone->setLayer(kParamColliderLayer, discLayer(64, 48, PF_PixelFormat_ARGB32, 13.0f + 5.0f * i));
            alone->params().setValue(kParamMaxNodes, 2000);
            alone->params().setValue(kParamRenderStyle, 1 + 2 * i);
            for (int32_t time = 0; time < kFrames; ++time) {
                EXPECT_EQ(alone->renderFrame(time).output.pixels,
                          outputs[static_cast<size_t>(i)][static_cast<size_t>(time)])
                    << "instance " << i << " frame " << time;
            }
        }
        EXPECT_EQ(sharedHost.outstandingSuites(), 0);
    }
}

}  // namespace
}  // namespace curlweave::test
