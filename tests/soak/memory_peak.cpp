// How much memory eight instances need that render 1080p frames in the trail style: each of
// them on a thread of its own plays 300 frames forward in the temporal mode, as a host renders
// a composition with the effect on eight layers. Prints the process's resident size as it
// goes and its peak, beside what the snapshot caches hold.
//
// Usage: curlweave_memory_peak [instances] [frames] [width] [height]   (default 8 300 1920 1080)

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/param_conversion.h"
#include "host/plugin_instance_manager.h"
#include "host/sequence_data.h"
#include "inprocess_host/effect_host.h"
#include "inprocess_host/hosted_instance.h"
#include "platform/effect_entry.h"

namespace curlweave::soak {
namespace {

using inprocess::HostedInstance;
using inprocess::HostImage;

// The first field of statm, the total size, is read only to reach the second, the resident pages.
// Pages times page size gives bytes: 25600 pages of 4096 bytes are 100 MiB. If the file cannot be
// read, both stay 0 and so does the result.
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A high-water mark for the whole life of the process: it never falls, so it also catches peaks
// between two progress reports.
double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

HostImage disc(int32_t w, int32_t h, float radius) {
    HostImage image = HostImage::make(w, h, PF_PixelFormat_ARGB32);
    image.fillDisc(radius, {1.0f, 0.9f, 0.6f, 0.3f});
    return image;
}

// The size check comes first because readSequenceData gets a bare pointer without a length; bytes
// of another size give ID 0.
uint32_t instanceIDOf(const HostedInstance& instance) {
    const std::vector<uint8_t> bytes = instance.sequenceBytes();
    return bytes.size() == sizeof(SequenceData) ? readSequenceData(bytes.data()).instanceID : 0;
}

// Sets up the instances on this thread, lets one thread per instance render, then reads the caches
// and engines before the sequences are set down. Returns 1 if a frame failed, otherwise 0.
int run(int count, int frames, int32_t width, int32_t height) {
    inprocess::EffectHost host(&EffectMain);
    host.globalSetup();
    std::vector<std::unique_ptr<HostedInstance>> instances;
    for (int i = 0; i < count; ++i) {
        auto instance = std::make_unique<HostedInstance>(host, width, height, PF_PixelFormat_ARGB32);
        instance->paramsSetup();
        instance->sequenceSetup();
        // Radii follow the shorter side so that the input disc fits the frame: at 1080 its radius
        // is 518.4.
        const float side = static_cast<float>(std::min(width, height));
        instance->setLayer(kParamInput, disc(width, height, 0.48f * side));
        // Each instance gets a slightly larger collider: at 1080 the radius runs from 270 for the
        // first to 421.2 for the eighth.
        instance->setLayer(kParamColliderLayer, disc(width, height, (0.25f + 0.02f * static_cast<float>(i)) * side));
        instance->params().setValue(kParamRenderStyle, 3);  // Accumulated Trail / 3D Ridges
        instances.push_back(std::move(instance));
    }
    std::printf("%d instances of %dx%d, trail style, %d frames each; resident %.0f MiB before the first frame\n", count,
                width, height, frames, residentMiB());

    std::atomic<int> done{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        // i is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined below. The instances vector must
        // not change while they run.
        threads.emplace_back([&, i] {
            for (int32_t f = 0; f < frames; ++f) {
                const inprocess::FrameResult frame = instances[static_cast<size_t>(i)]->renderFrame(f);
                if (frame.renderErr != PF_Err_NONE || !frame.rendered) failures.fetch_add(1);
                // Failed frames count as done too, otherwise the waiting loop below would never
                // end.
                done.fetch_add(1);
            }
        });
    }
    const int total = count * frames;
    int reported = 0;
    while (done.load() < total) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int now = done.load();
        // Reports about every tenth of the work: 8 × 300 frames make 2400, so after at least 240
        // more. Below 10 frames in total the step is 0 and each poll prints.
        if (now >= reported + total / 10 || now == total) {
            std::printf("  %5d of %d frames: resident %.0f MiB, peak %.0f MiB\n", now, total, residentMiB(), peakMiB());
            std::fflush(stdout);
            reported = now;
        }
    }
    // After the joins no render thread is left that could change the caches and engines read
    // below.
    for (std::thread& t : threads) t.join();

    size_t snapshots = 0;
    for (const auto& instance : instances) {
        const auto state = PluginInstanceManager::instance().getOrCreate(instanceIDOf(*instance));
        snapshots += state->engine->cache.size();
    }
    // Where one instance's frame memory goes: the engine's own images (its scratch is not
    // visible from here and makes up most of the rest).
    {
        const auto state = PluginInstanceManager::instance().getOrCreate(instanceIDOf(*instances.front()));
        const CurlweaveEngine& e = *state->engine;
        // Capacity, not size, since a vector keeps its reserved memory; sizeof does not evaluate
        // v[0], so an empty vector is fine.
        const auto mib = [](const auto& v) {
            return static_cast<double>(v.capacity() * sizeof(v[0])) / (1024.0 * 1024.0);
        };
        std::printf("one engine's images (MiB): source %.1f, collider %.1f, previous collider %.1f, field %.1f, flow "
                    "%.1f, effect %.1f, trail %.1f, nodes %.1f\n",
                    mib(e.sourceRGBA), mib(e.colliderRGBA), mib(e.prevColliderRGBA), mib(e.sdfField), mib(e.flowField),
                    mib(e.effectRGBA), mib(e.trail), mib(e.nodes));
    }
    // Worked out from the frame size at 16 bytes a pixel, not measured: 1920 × 1080 gives 31.6
    // MiB.
    const double trailMiB = static_cast<double>(width) * static_cast<double>(height) * 16.0 / (1024.0 * 1024.0);
    std::printf("peak resident %.0f MiB; %zu snapshots cached (each a %.1f MiB trail and its nodes; budget %.0f MiB per "
                "instance); %d failed frames\n",
                peakMiB(), snapshots, trailMiB,
                static_cast<double>(TimelineCacheManager::kMemoryBudgetBytes) / (1024.0 * 1024.0), failures.load());
    // Sequences go down before the global set-down, the reverse of the set-up order.
    for (auto& instance : instances) instance->sequenceSetdown();
    host.globalSetdown();
    return failures.load() == 0 ? 0 : 1;
}

}  // namespace
}  // namespace curlweave::soak

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 8;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 300;
    const int width = argc > 3 ? std::atoi(argv[3]) : 1920;
    const int height = argc > 4 ? std::atoi(argv[4]) : 1080;
    // atoi turns text that is not a number into 0, which this check rejects as well. Status 2
    // keeps a bad call apart from failed frames, which give 1.
    if (count < 1 || count > 8 || frames < 1 || width < 1 || height < 1) {
        std::fprintf(stderr, "usage: curlweave_memory_peak [instances 1-8] [frames] [width] [height]\n");
        return 2;
    }
    return curlweave::soak::run(count, frames, width, height);
}
