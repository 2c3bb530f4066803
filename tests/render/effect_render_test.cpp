// The effect buffer as a whole: what every style does with degenerate node arrays, how
// out-of-range popup values are drawn, and the work arrays kept from frame to frame.

#include "render/effect_render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/parallel_for.h"
#include "render/composite.h"
#include "render/render_scratch.h"
#include "render_test_nodes.h"
#include "support/allocation_counter.h"

namespace curlweave {
namespace {

using test::allZero;
using test::pixelAt;

constexpr int kW = 40;
constexpr int kH = 30;

struct RenderResult {
    std::vector<float> effect;
    std::vector<float> trail;
    int trailWidth = 0;
    int trailHeight = 0;
};

RenderResult render(const EngineParams& params, const std::vector<NodeRecord>& nodes,
                    const std::vector<float>& source = {}, RenderResult start = {}) {
    RenderResult out = std::move(start);
    renderEffectBuffer(params, nodes, source, kW, kH, out.trailWidth, out.trailHeight, out.trail, out.effect);
    return out;
}

EngineParams withStyle(int style) {
    EngineParams p;
    p.renderStyle = style;
    return p;
}

class EveryStyle : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Styles, EveryStyle, ::testing::Values(1, 2, 3, 4));

TEST_P(EveryStyle, ZeroOrOneNodeGivesTransparentEffectAndLeavesTheTrail) {
    // A trail of the right size with some ink: a render with no link must neither fade nor
    // replace it, and the previous effect contents must be gone.
    RenderResult start;
    start.trailWidth = kW;
    start.trailHeight = kH;
    start.trail.assign(static_cast<size_t>(kW * kH * 4), 0.5f);
    start.effect.assign(7, 1.0f);
    const std::vector<std::vector<NodeRecord>> arrays = {{}, {test::isolatedNode(10.0f, 10.0f)}};
    for (const auto& nodes : arrays) {
        const RenderResult out = render(withStyle(GetParam()), nodes, {}, start);
        ASSERT_EQ(out.effect.size(), static_cast<size_t>(kW * kH * 4));
        EXPECT_TRUE(allZero(out.effect)) << nodes.size() << " nodes";
        EXPECT_EQ(out.trail, start.trail);
        EXPECT_EQ(out.trailWidth, kW);
        EXPECT_EQ(out.trailHeight, kH);
    }
}

TEST_P(EveryStyle, StaleContentsOfTheEffectBufferAreGone) {
    // A buffer of the right size still holding an old frame: nothing of it may survive.
    RenderResult start;
    start.effect.assign(static_cast<size_t>(kW * kH * 4), 0.7f);
    const std::vector<NodeRecord> nodes = test::makeLine({{5.0f, 5.0f}, {12.0f, 6.0f}}, false);
    const RenderResult out = render(withStyle(GetParam()), nodes, {}, start);
    EXPECT_EQ(pixelAt(out.effect, kW, 30, 25)[3], 0.0f);
    EXPECT_EQ(pixelAt(out.effect, kW, 30, 25)[0], 0.0f);
    EXPECT_EQ(pixelAt(out.effect, kW, kW - 1, kH - 1)[2], 0.0f);
}

TEST_P(EveryStyle, IsolatedNodesDrawOnlyInTheDebugView) {
    const std::vector<NodeRecord> nodes = {test::isolatedNode(10.0f, 10.0f), test::isolatedNode(25.0f, 18.0f)};
    const RenderResult out = render(withStyle(GetParam()), nodes);
    if (GetParam() != 4) {
        EXPECT_TRUE(allZero(out.effect));
        return;
    }
    const EngineParams p;
    for (const NodeRecord& n : nodes) {
        const float* dot = pixelAt(out.effect, kW, static_cast<int>(n.x), static_cast<int>(n.y));
        EXPECT_FLOAT_EQ(dot[3], 1.0f);
        EXPECT_FLOAT_EQ(dot[0], p.primaryColor[0]);
    }
}

TEST_P(EveryStyle, InactiveNodesAndLinksToThemDrawNothing) {
    std::vector<NodeRecord> nodes = test::makeLine({{5.0f, 5.0f}, {20.0f, 12.0f}, {30.0f, 20.0f}}, false);
    nodes[1].flags = 0;  // both links lead to or from a dead node
    const RenderResult out = render(withStyle(GetParam()), nodes);
    if (GetParam() != 4) {
        EXPECT_TRUE(allZero(out.effect));
        return;
    }
    EXPECT_FLOAT_EQ(pixelAt(out.effect, kW, 5, 5)[3], 1.0f);     // the live ends are dots
    EXPECT_FLOAT_EQ(pixelAt(out.effect, kW, 30, 20)[3], 1.0f);
    EXPECT_EQ(pixelAt(out.effect, kW, 20, 12)[3], 0.0f);         // no dot for the dead node
    EXPECT_EQ(pixelAt(out.effect, kW, 12, 8)[3], 0.0f);          // no link to it
}

TEST(EffectRender, StyleOutsideThePopupDrawsLikeTheStroke) {
    std::vector<NodeRecord> nodes;
    test::appendLine(nodes, {{5.0f, 5.0f}, {20.0f, 9.0f}, {33.0f, 24.0f}, {12.0f, 22.0f}}, true);
    const std::vector<float> stroke = render(withStyle(1), nodes).effect;
    ASSERT_FALSE(allZero(stroke));
    for (int style : {0, -3, 5, 1000}) EXPECT_EQ(render(withStyle(style), nodes).effect, stroke) << style;
}

TEST(EffectRender, ZeroSizeImageDrawsNothing) {
    std::vector<NodeRecord> nodes = test::makeLine({{5.0f, 5.0f}, {20.0f, 9.0f}}, false);
    for (int style : {1, 2, 3, 4}) {
        for (auto [w, h] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-4, -4}}) {
            std::vector<float> effect(12, 1.0f);
            std::vector<float> trail;
            int tw = 0;
            int th = 0;
            renderEffectBuffer(withStyle(style), nodes, {}, w, h, tw, th, trail, effect);
            EXPECT_TRUE(effect.empty()) << style;
        }
    }
}

TEST(EffectRender, TrailStyleStampsOnceAtFullWeightThenShades) {
    // Ridge shading 0 leaves the stamped trail's colour and gives 2.2 times its coverage.
    EngineParams p = withStyle(3);
    p.ridgeShading = 0.0f;
    const std::vector<NodeRecord> nodes = test::makeLine({{5.0f, 15.0f}, {35.0f, 15.0f}}, false);
    const RenderResult out = render(p, nodes);
    EXPECT_EQ(out.trailWidth, kW);
    EXPECT_EQ(out.trailHeight, kH);
    const float* t = pixelAt(out.trail, kW, 20, 15);
    EXPECT_FLOAT_EQ(t[3], 0.45f);  // one full stamp from nothing
    const float* e = pixelAt(out.effect, kW, 20, 15);
    EXPECT_FLOAT_EQ(e[0], t[0]);
    EXPECT_FLOAT_EQ(e[3], 2.2f * 0.45f);
    for (size_t i = 0; i < out.effect.size(); i += 4) {
        if (!(out.trail[i + 3] > 1e-4f)) {
            EXPECT_EQ(out.effect[i + 3], 0.0f);
        }
    }
}

// A closed and an open line, with a source, so that every style draws and the fill samples it.
struct Scene {
    std::vector<NodeRecord> nodes;
    std::vector<float> source;
};

Scene smallScene() {
    Scene s;
    test::appendLine(s.nodes, {{5.0f, 5.0f}, {30.0f, 8.0f}, {35.0f, 25.0f}, {8.0f, 22.0f}}, true, 0.9f, 0.3f, 0.1f, 0.2f);
    test::appendLine(s.nodes, {{12.0f, 12.0f}, {20.0f, 14.0f}, {25.0f, 18.0f}}, false, 0.2f, 0.8f, 0.4f, 0.7f);
    s.source.resize(static_cast<size_t>(kW * kH * 4));
    for (size_t i = 0; i < s.source.size(); ++i) s.source[i] = static_cast<float>(i % 7) / 6.0f;
    return s;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Leaves every array of `scratch` longer than the small scene needs and full of another frame's
// values: a wider, taller frame with more links, in every style, composited into every format.
void dirty(RenderScratch& scratch) {
    ParallelRunner inlineRunner;
    constexpr int w = 3 * kW + 5;
    constexpr int h = 2 * kH + 3;
    std::vector<NodeRecord> nodes;
    for (int k = 0; k < 6; ++k) {
        const float o = 9.0f * static_cast<float>(k);
        test::appendLine(nodes, {{3.0f + o, 4.0f}, {w - 5.0f, 10.0f + o}, {w - 20.0f - o, h - 3.0f}, {6.0f, h - 9.0f - o}},
                         true, 0.5f, 0.5f, 1.0f);
    }
    const std::vector<float> source(static_cast<size_t>(w * h * 4), 0.25f);
    std::vector<float> trail;
    std::vector<float> effect;
    int tw = 0;
    int th = 0;
    for (int style : {1, 2, 3, 4}) {
        EngineParams p = withStyle(style);
        p.colorMode = 2;
        renderEffectBuffer(p, nodes, source, w, h, tw, th, trail, effect, scratch, inlineRunner);
        for (int format : {kPixelFormat8, kPixelFormat16, kPixelFormatFloat}) {
            std::vector<uint8_t> host(static_cast<size_t>(w * h * pixelBytesForFormat(format)));
            const OutputBufferView view{host.data(), w, h, w * pixelBytesForFormat(format), format};
            compositeAndPackOutput(p, source, effect, w, h, view, scratch, inlineRunner);
        }
    }
}

TEST_P(EveryStyle, KeptScratchGivesTheSameBitsAsAFreshOne) {
    // The engine hands its stages the arrays of earlier frames, of other sizes and styles; the
    // result must be what a call with nothing kept gives.
    const Scene scene = smallScene();
    EngineParams p = withStyle(GetParam());
    p.colorMode = 2;
    p.ridgeShading = 0.6f;
    RenderResult fresh;
    RenderResult kept;
    RenderScratch scratch;
    ParallelRunner inlineRunner;
    dirty(scratch);
    for (int frame = 0; frame < 3; ++frame) {  // the trail carries from frame to frame
        renderEffectBuffer(p, scene.nodes, scene.source, kW, kH, fresh.trailWidth, fresh.trailHeight, fresh.trail,
                           fresh.effect);
        renderEffectBuffer(p, scene.nodes, scene.source, kW, kH, kept.trailWidth, kept.trailHeight, kept.trail,
                           kept.effect, scratch, inlineRunner);
        ASSERT_FALSE(allZero(fresh.effect));
        EXPECT_TRUE(sameBits(kept.effect, fresh.effect)) << "frame " << frame;
        EXPECT_TRUE(sameBits(kept.trail, fresh.trail)) << "frame " << frame;
    }
    // Compositing with and without the source: a missing one reads the transparent row.
    const std::vector<float> none;
    for (const std::vector<float>* src : {&scene.source, &none}) {
        for (int format : {kPixelFormat8, kPixelFormat16, kPixelFormatFloat}) {
            const int rowBytes = kW * pixelBytesForFormat(format);
            std::vector<uint8_t> wantBytes(static_cast<size_t>(rowBytes * kH));
            std::vector<uint8_t> gotBytes(wantBytes.size());
            compositeAndPackOutput(p, *src, fresh.effect, kW, kH, {wantBytes.data(), kW, kH, rowBytes, format});
            compositeAndPackOutput(p, *src, kept.effect, kW, kH, {gotBytes.data(), kW, kH, rowBytes, format}, scratch,
                                   inlineRunner);
            EXPECT_EQ(gotBytes, wantBytes) << "format " << format << (src == &none ? " without source" : "");
        }
    }
}

// Threads lent the way a host lends them, without the threads: every job runs on the calling
// thread, last job first, under thread indices that cycle through `count`. It allocates nothing
// itself, so a stage's own allocations can be counted with per-thread memory in use.
struct InlineLentThreads {
    int count;
    HostThreads lent() { return HostThreads{&InlineLentThreads::dispatch, this, count}; }
    static bool dispatch(void* self, int jobCount, void* context, HostThreads::Job job) {
        const int threads = static_cast<InlineLentThreads*>(self)->count;
        for (int i = jobCount - 1; i >= 0; --i) job(context, i % threads, i);
        return true;
    }
};

TEST(EffectRender, SteadyStateFramesAllocateNothing) {
    // The second frame of the same size reuses every buffer and the caller's scratch, in every
    // style and in compositing, on the calling thread and with threads lent (their per-thread
    // memory included; real threads would count the host's own allocations).
    const Scene scene = smallScene();
    const std::vector<NodeRecord>& nodes = scene.nodes;
    const std::vector<float>& source = scene.source;
    std::vector<uint8_t> host(static_cast<size_t>(kW * kH * 4));
    const OutputBufferView view{host.data(), kW, kH, kW * 4, kPixelFormat8};
    for (int threads : {1, 7}) {
        InlineLentThreads lent{threads};
        ParallelRunner runner;
        if (threads > 1) runner.lend(lent.lent());
        for (int style : {1, 2, 3, 4}) {
            EngineParams p = withStyle(style);
            p.colorMode = 2;
            RenderScratch scratch;
            RenderResult out;
            renderEffectBuffer(p, nodes, source, kW, kH, out.trailWidth, out.trailHeight, out.trail, out.effect,
                               scratch, runner);
            compositeAndPackOutput(p, source, out.effect, kW, kH, view, scratch, runner);
            const test::AllocationCounter counter;
            renderEffectBuffer(p, nodes, source, kW, kH, out.trailWidth, out.trailHeight, out.trail, out.effect,
                               scratch, runner);
            compositeAndPackOutput(p, source, out.effect, kW, kH, view, scratch, runner);
            EXPECT_EQ(counter.count(), 0u) << "style " << style << ", " << threads << " threads";
        }
    }
}

}  // namespace
}  // namespace curlweave
