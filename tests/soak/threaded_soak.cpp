// A threaded soak of the plug-in through the in-process host, as a busy threaded host drives
// it: eight render threads, one instance each, every thread rendering its instance's frames and
// now and then one of its neighbour's (so two threads meet on one engine), and between frames
// the main-thread commands of its instance: parameter edits with their change notices, Reset
// presses, and the instance set down and set up again from its flattened sequence data, as a
// project closed and reopened. At the end every instance is set down, then the effect.
//
// Every render must succeed and write every output pixel (the outputs are 16-bit and float,
// filled beforehand with bytes the effect never writes there), and the host's books must
// balance. Run under ThreadSanitizer (scripts/soak.sh) this is where a race shows.
//
// Usage: curlweave_soak [frames per thread]   (default 500); exit status 0 when all held.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/param_conversion.h"
#include "inprocess_host/effect_host.h"
#include "inprocess_host/hosted_instance.h"
#include "platform/effect_entry.h"

namespace curlweave::soak {
namespace {

using inprocess::FrameOptions;
using inprocess::FrameResult;
using inprocess::HostedInstance;
using inprocess::HostImage;

constexpr int kThreads = 8;
constexpr uint8_t kFill = 0xFF;  // 0xFFFF is past 16-bit full scale, 0xFFFFFFFF a float NaN

struct Failures {
    std::atomic<int> count{0};
    std::mutex mutex;
    std::vector<std::string> first;

    void add(const std::string& what) {
        count.fetch_add(1);
        std::lock_guard<std::mutex> lock(mutex);
        if (first.size() < 20) first.push_back(what);
    }
};

// Whether the effect wrote every pixel of an output filled with kFill.
bool everyPixelWritten(const HostImage& image) {
    if (image.width <= 0 || image.height <= 0) return false;
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.row(y);
        for (int32_t x = 0; x < image.width; ++x) {
            if (image.format == PF_PixelFormat_ARGB64) {
                for (int c = 0; c < 4; ++c) {
                    uint16_t v;
                    std::memcpy(&v, row + (x * 4 + c) * 2, sizeof v);
                    if (v > 32768) return false;
                }
            } else {
                for (int c = 0; c < 4; ++c) {
                    float v;
                    std::memcpy(&v, row + (x * 4 + c) * 4, sizeof v);
                    if (std::isnan(v)) return false;
                }
            }
        }
    }
    return true;
}

HostImage disc(int32_t w, int32_t h, PF_PixelFormat format, float radius) {
    HostImage image = HostImage::make(w, h, format);
    image.fillDisc(radius, {1.0f, 0.9f, 0.6f, 0.3f});
    return image;
}

// Instance i's look: its own size, depth, mode and style, so that the threads exercise
// different paths at once.
std::unique_ptr<HostedInstance> makeInstance(inprocess::EffectHost& host, int i, Failures& failures) {
    const int32_t w = 56 + 4 * i;
    const int32_t h = 40 + 2 * i;
    const PF_PixelFormat format = i % 2 == 0 ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB128;
    auto instance = std::make_unique<HostedInstance>(host, w, h, format);
    if (instance->paramsSetup().err != PF_Err_NONE || instance->sequenceSetup().err != PF_Err_NONE) {
        failures.add("set-up of instance " + std::to_string(i));
    }
    instance->setLayer(kParamInput, disc(w, h, format, 0.45f * static_cast<float>(std::min(w, h))));
    instance->setLayer(kParamColliderLayer, disc(w, h, PF_PixelFormat_ARGB32, 0.3f * static_cast<float>(std::min(w, h))));
    if (i % 4 == 3) instance->setLayer(kParamInterferenceLayer, disc(w, h, PF_PixelFormat_ARGB32, 8.0f));
    inprocess::ParameterStore& params = instance->params();
    params.setValue(kParamBaseSteps, 8);
    params.setValue(kParamStepsPerFrame, 1.5);
    params.setValue(kParamMaxNodes, 800);
    params.setValue(kParamSimulationMode, i % 3 == 2 ? 2 : 1);
    params.setValue(kParamRenderStyle, 1 + i % 4);
    if (i == 5) {
        params.setValue(kParamDomainMode, 2);
        params.setValue(kParamExpandBuffer, 12);
    }
    return instance;
}

// A project closed and opened again: the flat sequence data outlives the instance's set-down
// and comes back through re-set-up.
void closeAndReopen(inprocess::EffectHost& host, HostedInstance& instance, int i, Failures& failures) {
    if (instance.sequenceFlatten().err != PF_Err_NONE) failures.add("flatten of instance " + std::to_string(i));
    const std::vector<uint8_t> saved = instance.sequenceBytes();
    if (instance.sequenceSetdown().err != PF_Err_NONE) failures.add("set-down of instance " + std::to_string(i));
    instance.setSequenceData(host.handles().create(saved));
    if (instance.sequenceResetup().err != PF_Err_NONE) failures.add("re-set-up of instance " + std::to_string(i));
}

void renderAndCheck(HostedInstance& instance, int32_t time, const char* whose, int i, Failures& failures) {
    FrameOptions options;
    options.outputFillByte = kFill;
    const FrameResult frame = instance.renderFrame(time, options);
    const std::string where = std::string(whose) + " frame " + std::to_string(time) + " of instance " + std::to_string(i);
    if (frame.preRenderErr != PF_Err_NONE || frame.renderErr != PF_Err_NONE || !frame.rendered) {
        failures.add(where + ": error " + std::to_string(frame.preRenderErr) + "/" + std::to_string(frame.renderErr));
    } else if (!everyPixelWritten(frame.output)) {
        failures.add(where + ": not every output pixel written");
    }
    if (frame.outstandingPixelCheckouts() != 0) failures.add(where + ": layer pixels not checked in");
}

void driveInstance(inprocess::EffectHost& host, std::vector<std::unique_ptr<HostedInstance>>& instances, int i,
                   int frames, Failures& failures) {
    HostedInstance& own = *instances[static_cast<size_t>(i)];
    HostedInstance& neighbour = *instances[static_cast<size_t>((i + 1) % kThreads)];
    for (int n = 0; n < frames; ++n) {
        const int32_t time = n % 97 == 96 ? (n * 7) % frames : n;  // mostly forward, now and then a jump
        if (n % 5 == 4) {
            own.params().setValue(kParamLineWidth, 1.0 + (n % 7));
            own.params().setValue(kParamBlendOpacity, 50 + (n % 50));
            own.params().setValue(kParamRandomSeed, 1000 + (n / 5) % 4);
            if (own.userChangedParam(kParamLineWidth, time).err != PF_Err_NONE) failures.add("change notice");
        }
        if (n % 37 == 36 && own.userChangedParam(kParamResetSimulation, time).err != PF_Err_NONE) {
            failures.add("Reset press");
        }
        if (n % 53 == 52) closeAndReopen(host, own, i, failures);
        renderAndCheck(own, time, "own", i, failures);
        if (n % 11 == 10) renderAndCheck(neighbour, time, "neighbour's", (i + 1) % kThreads, failures);
    }
}

int run(int frames) {
    inprocess::EffectHost host(&EffectMain);
    Failures failures;
    if (host.globalSetup().err != PF_Err_NONE) failures.add("global set-up");
    std::vector<std::unique_ptr<HostedInstance>> instances;
    for (int i = 0; i < kThreads; ++i) instances.push_back(makeInstance(host, i, failures));

    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] { driveInstance(host, instances, i, frames, failures); });
    }
    for (std::thread& t : threads) t.join();

    for (auto& instance : instances) {
        if (instance->sequenceSetdown().err != PF_Err_NONE) failures.add("final set-down");
    }
    if (host.globalSetdown().err != PF_Err_NONE) failures.add("global set-down");
    if (host.outstandingSuites() != 0) failures.add("suites not released: " + std::to_string(host.outstandingSuites()));
    if (host.handles().outstandingLocks() != 0) failures.add("handles left locked");
    for (auto& instance : instances) {
        if (instance->params().outstandingCheckouts() != 0) failures.add("parameters not checked in");
    }
    if (host.handles().liveCount() != 0) {
        failures.add("handles left after set-down: " + std::to_string(host.handles().liveCount()));
    }

    std::printf("soak: %d threads, %d frames each (and their neighbours' every 11th): %d failures\n", kThreads, frames,
                failures.count.load());
    for (const std::string& what : failures.first) std::printf("  %s\n", what.c_str());
    return failures.count.load() == 0 ? 0 : 1;
}

}  // namespace
}  // namespace curlweave::soak

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 500;
    if (frames < 1) {
        std::fprintf(stderr, "usage: curlweave_soak [frames per thread >= 1]\n");
        return 2;
    }
    return curlweave::soak::run(frames);
}
