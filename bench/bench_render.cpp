// The effect buffer in each render style, and composite plus pack into each host format, on a
// grown pattern of about 25 000 nodes at 1920×1080.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench_support.h"
#include "engine/engine_params.h"
#include "engine/node_record.h"
#include "fields/layer_unpack.h"
#include "render/composite.h"
#include "render/effect_render.h"

namespace curlweave::bench {
namespace {

// Interim stand-in for the shared grown pattern: wobbly concentric rings, 4 px links.
std::vector<NodeRecord> ringPattern(int targetNodes) {
    std::vector<NodeRecord> nodes;
    const float cx = kWidth * 0.5f;
    const float cy = kHeight * 0.5f;
    for (float radius = 30.0f; static_cast<int>(nodes.size()) < targetNodes; radius += 11.0f) {
        const int n = static_cast<int>(2.0f * 3.14159265f * radius / 4.0f);
        const int base = static_cast<int>(nodes.size());
        for (int i = 0; i < n; ++i) {
            const float a = 2.0f * 3.14159265f * static_cast<float>(i) / static_cast<float>(n);
            const float r = radius + 4.0f * std::sin(a * 7.0f + radius * 0.1f);
            NodeRecord node;
            node.x = std::fmin(std::fmax(cx + r * std::cos(a) * 1.7f, 2.0f), kWidth - 3.0f);
            node.y = std::fmin(std::fmax(cy + r * std::sin(a), 2.0f), kHeight - 3.0f);
            node.r = 0.9f;
            node.g = 0.5f;
            node.b = 0.2f;
            node.age = static_cast<float>(i % 100) / 100.0f;
            node.prevNode = base + (i + n - 1) % n;
            node.nextNode = base + (i + 1) % n;
            node.flags = Active;
            nodes.push_back(node);
        }
    }
    // Growth appends split nodes at the end of the array, so index order jumps about the image;
    // a fixed shuffle of the indices stands in for that.
    std::vector<int32_t> order(nodes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    std::mt19937 rng(7);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<int32_t> where(nodes.size());
    for (size_t i = 0; i < order.size(); ++i) where[static_cast<size_t>(order[i])] = static_cast<int32_t>(i);
    std::vector<NodeRecord> shuffled(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        NodeRecord n = nodes[i];
        n.prevNode = where[static_cast<size_t>(n.prevNode)];
        n.nextNode = where[static_cast<size_t>(n.nextNode)];
        shuffled[static_cast<size_t>(where[i])] = n;
    }
    return shuffled;
}

struct Scene {
    EngineParams params;
    std::vector<NodeRecord> nodes;
    std::vector<float> source;
};

const Scene& scene() {
    static const Scene s = [] {
        Scene out;
        out.nodes = ringPattern(25000);
        const HostLayer layer = makeHostLayer(kPixelFormat8);
        unpackLayerToRGBA(layer.view, kWidth, kHeight, out.source);
        return out;
    }();
    return s;
}

void RenderStyle1080p(benchmark::State& state) {
    const Scene& s = scene();
    EngineParams params = s.params;
    params.renderStyle = static_cast<int>(state.range(0));
    std::vector<float> effect;
    std::vector<float> trail;
    int trailWidth = 0;
    int trailHeight = 0;
    renderEffectBuffer(params, s.nodes, s.source, kWidth, kHeight, trailWidth, trailHeight, trail, effect);
    for (auto _ : state) {
        renderEffectBuffer(params, s.nodes, s.source, kWidth, kHeight, trailWidth, trailHeight, trail, effect);
        benchmark::DoNotOptimize(effect.data());
        benchmark::ClobberMemory();
    }
    state.counters["nodes"] = static_cast<double>(s.nodes.size());
}
BENCHMARK(RenderStyle1080p)->ArgName("style")->DenseRange(1, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

void CompositePack1080p(benchmark::State& state) {
    const Scene& s = scene();
    const int format = static_cast<int>(state.range(0));
    std::vector<float> effect;
    std::vector<float> trail;
    int trailWidth = 0;
    int trailHeight = 0;
    renderEffectBuffer(s.params, s.nodes, s.source, kWidth, kHeight, trailWidth, trailHeight, trail, effect);
    const int rowBytes = kWidth * pixelBytesForFormat(format);
    std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * kHeight);
    const OutputBufferView view{out.data(), kWidth, kHeight, rowBytes, format};
    for (auto _ : state) {
        compositeAndPackOutput(s.params, s.source, effect, kWidth, kHeight, view);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CompositePack1080p)->ArgName("format")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace curlweave::bench
