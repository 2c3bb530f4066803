// The render stages with threads lent: every byte of the effect, the trail and the packed output
// must be the one the calling thread alone gives, whatever the number of threads and whichever
// thread takes which tile or row. The scenes have more links than one binning job takes, in
// scattered order (so that a tile collects items from several jobs), on frame sizes that are not
// multiples of the tile or the row band, and one pixel high or wide.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/parallel_for.h"
#include "render/composite.h"
#include "render/effect_render.h"
#include "render/render_scratch.h"
#include "render/trail_stamp.h"
#include "render_test_nodes.h"
#include "support/test_threads.h"

namespace curlweave {
namespace {

struct Size {
    int width;
    int height;
};

std::string sizeName(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// Wavy loops and open lines over the whole frame and past its borders, a dead node, a link far
// beyond any frame, and then the array shuffled (links renumbered), as growth scatters a line's
// nodes. About 9 000 nodes: several jobs of links in every stage.
std::vector<NodeRecord> scatteredPattern(Size size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float w = static_cast<float>(size.width);
    const float h = static_cast<float>(size.height);
    std::vector<NodeRecord> ordered;
    for (int line = 0; line < 24; ++line) {
        const float cx = w * (unit(rng) * 1.2f - 0.1f);
        const float cy = h * (unit(rng) * 1.2f - 0.1f);
        const float radius = (0.05f + 0.4f * unit(rng)) * std::max(w, h);
        const int count = 250 + static_cast<int>(250.0f * unit(rng));
        test::Points points;
        for (int k = 0; k < count; ++k) {
            const float a = 6.2831853f * static_cast<float>(k) / static_cast<float>(count);
            const float wobble = 1.0f + 0.2f * std::sin(7.0f * a + static_cast<float>(line));
            points.emplace_back(cx + radius * wobble * std::cos(a), cy + radius * wobble * std::sin(a));
        }
        test::appendLine(ordered, points, line % 5 != 4, unit(rng), unit(rng), unit(rng), unit(rng));
    }
    test::appendLine(ordered, {{-1.0e5f, 0.5f * h}, {1.0e5f, 0.5f * h + 3.0f}}, false, 0.3f, 0.9f, 0.2f, 0.5f);
    ordered[17].flags = 0;
    for (size_t i = 0; i < ordered.size(); ++i) ordered[i].loopID = static_cast<int32_t>(i / 300);

    std::vector<int32_t> place(ordered.size());
    std::iota(place.begin(), place.end(), 0);
    std::shuffle(place.begin(), place.end(), rng);
    std::vector<NodeRecord> nodes(ordered.size());
    const auto renumber = [&](int32_t index) { return index < 0 ? index : place[static_cast<size_t>(index)]; };
    for (size_t i = 0; i < ordered.size(); ++i) {
        NodeRecord node = ordered[i];
        node.prevNode = renumber(node.prevNode);
        node.nextNode = renumber(node.nextNode);
        nodes[static_cast<size_t>(place[i])] = node;
    }
    return nodes;
}

// The same nodes a little further on, so that the trail of a later frame differs.
void drift(std::vector<NodeRecord>& nodes, float by) {
    for (NodeRecord& n : nodes) {
        n.x += by;
        n.y += 0.5f * by;
    }
}

std::vector<float> sourceImage(Size size) {
    std::vector<float> source(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<float>((i * 37) % 101) / 100.0f;
    return source;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

constexpr int kFormats[] = {kPixelFormat8, kPixelFormat16, kPixelFormatFloat};
constexpr int kThreadCounts[] = {2, 7, 15};
constexpr int kFrames = 3;

struct Frames {
    std::vector<std::vector<float>> effects;
    std::vector<std::vector<float>> trails;
    std::vector<std::vector<uint8_t>> outputs;  // per frame and format
};

// kFrames frames of one style, each composited into every format: inline through the plain
// entry points when `runner` is null, else with the kept scratch and the runner.
Frames renderFrames(const EngineParams& params, std::vector<NodeRecord> nodes, Size size, ParallelRunner* runner) {
    const std::vector<float> source = sourceImage(size);
    RenderScratch scratch;
    std::vector<float> effect;
    std::vector<float> trail;
    int trailWidth = 0;
    int trailHeight = 0;
    Frames out;
    for (int frame = 0; frame < kFrames; ++frame) {
        if (runner != nullptr) {
            renderEffectBuffer(params, nodes, source, size.width, size.height, trailWidth, trailHeight, trail, effect,
                               scratch, *runner);
        } else {
            renderEffectBuffer(params, nodes, source, size.width, size.height, trailWidth, trailHeight, trail, effect);
        }
        out.effects.push_back(effect);
        out.trails.push_back(trail);
        for (int format : kFormats) {
            const int rowBytes = size.width * pixelBytesForFormat(format) + 5;  // rows need not be packed
            std::vector<uint8_t> bytes(static_cast<size_t>(rowBytes) * static_cast<size_t>(size.height), 0xAB);
            const OutputBufferView view{bytes.data(), size.width, size.height, rowBytes, format};
            if (runner != nullptr) {
                compositeAndPackOutput(params, source, effect, size.width, size.height, view, scratch, *runner);
            } else {
                compositeAndPackOutput(params, source, effect, size.width, size.height, view);
            }
            out.outputs.push_back(std::move(bytes));
        }
        drift(nodes, 1.37f);
    }
    return out;
}

void expectSameFrames(const Frames& got, const Frames& want, const std::string& what) {
    for (int frame = 0; frame < kFrames; ++frame) {
        EXPECT_TRUE(sameBits(got.effects[frame], want.effects[frame])) << what << ", frame " << frame << ": effect";
        EXPECT_TRUE(sameBits(got.trails[frame], want.trails[frame])) << what << ", frame " << frame << ": trail";
        for (size_t f = 0; f < std::size(kFormats); ++f) {
            const size_t k = static_cast<size_t>(frame) * std::size(kFormats) + f;
            EXPECT_EQ(got.outputs[k], want.outputs[k]) << what << ", frame " << frame << ": format " << kFormats[f];
        }
    }
}

struct StyleCase {
    int style;
    int colorMode;
    int compositeMode;
};

class ThreadedRender : public ::testing::TestWithParam<StyleCase> {};
INSTANTIATE_TEST_SUITE_P(
    Styles, ThreadedRender,
    ::testing::Values(StyleCase{1, 1, 1}, StyleCase{1, 3, 2}, StyleCase{2, 2, 1}, StyleCase{2, 1, 3},
                      StyleCase{3, 1, 1}, StyleCase{3, 2, 2}, StyleCase{4, 1, 1}),
    [](const auto& info) {
        return "Style" + std::to_string(info.param.style) + "Colour" + std::to_string(info.param.colorMode) +
               "Composite" + std::to_string(info.param.compositeMode);
    });

TEST_P(ThreadedRender, EveryByteMatchesTheCallingThreadAlone) {
    EngineParams params;
    params.renderStyle = GetParam().style;
    params.colorMode = GetParam().colorMode;
    params.compositeMode = GetParam().compositeMode;
    params.ridgeShading = 0.7f;
    params.blendOpacity = 0.8f;
    for (Size size : {Size{333, 190}, Size{97, 61}, Size{256, 128}, Size{130, 1}, Size{1, 75}}) {
        const std::vector<NodeRecord> nodes = scatteredPattern(size, 5);
        const Frames want = renderFrames(params, nodes, size, nullptr);
        bool drawn = false;
        for (const std::vector<float>& effect : want.effects) drawn = drawn || !test::allZero(effect);
        ASSERT_TRUE(drawn) << sizeName(size);
        for (int threads : kThreadCounts) {
            test::TestThreads lent(threads, static_cast<uint32_t>(threads * 31 + size.width));
            ParallelRunner runner;
            runner.lend(lent.lent());
            expectSameFrames(renderFrames(params, nodes, size, &runner), want,
                             sizeName(size) + ", " + std::to_string(threads) + " threads");
            if (size.height > 1) {
                EXPECT_GT(lent.dispatches(), 0) << sizeName(size);
            }
        }
    }
}

TEST_P(ThreadedRender, FramesWithoutLinksMatchToo) {
    // No link at all (isolated nodes, one of them dead; one node; none): every style must still
    // clear or shade the whole buffer on the threads.
    EngineParams params;
    params.renderStyle = GetParam().style;
    params.colorMode = GetParam().colorMode;
    const Size size{150, 70};
    std::vector<NodeRecord> isolated;
    for (int k = 0; k < 40; ++k) {
        isolated.push_back(test::isolatedNode(3.7f * static_cast<float>(k), 1.6f * static_cast<float>(k)));
    }
    isolated[3].flags = 0;
    for (const std::vector<NodeRecord>& nodes : {isolated, {test::isolatedNode(5.0f, 5.0f)}, {}}) {
        const Frames want = renderFrames(params, nodes, size, nullptr);
        for (int threads : kThreadCounts) {
            test::TestThreads lent(threads);
            ParallelRunner runner;
            runner.lend(lent.lent());
            expectSameFrames(renderFrames(params, nodes, size, &runner), want,
                             std::to_string(nodes.size()) + " nodes, " + std::to_string(threads) + " threads");
        }
    }
}

TEST(ThreadedTrailStamp, SubStepStampsMatchTheCallingThreadAlone) {
    // Stamps at the sub-step weight, fading what is there, then a change of frame size that
    // starts the trail over, and a stamp without nodes that only fades.
    EngineParams params;
    params.colorMode = 1;  // two-tone ink by age
    const std::vector<Size> sizes = {{200, 90}, {200, 90}, {200, 90}, {77, 130}, {77, 130}, {77, 130}};
    for (int threads : kThreadCounts) {
        std::vector<float> want;
        std::vector<float> got;
        int wantW = 0;
        int wantH = 0;
        int gotW = 0;
        int gotH = 0;
        RenderScratch scratch;
        test::TestThreads lent(threads, 9);
        ParallelRunner runner;
        runner.lend(lent.lent());
        for (size_t step = 0; step < sizes.size(); ++step) {
            std::vector<NodeRecord> nodes = step == 4 ? std::vector<NodeRecord>{} : scatteredPattern(sizes[step], 11);
            drift(nodes, 0.8f * static_cast<float>(step));
            stampSubStepIntoTrail(params, nodes, sizes[step].width, sizes[step].height, 0.55f, wantW, wantH, want);
            stampSubStepIntoTrail(params, nodes, sizes[step].width, sizes[step].height, 0.55f, gotW, gotH, got, scratch,
                                  runner);
            ASSERT_EQ(gotW, wantW);
            ASSERT_EQ(gotH, wantH);
            EXPECT_TRUE(sameBits(got, want)) << threads << " threads, stamp " << step;
        }
        EXPECT_GT(lent.dispatches(), 0);
    }
}

}  // namespace
}  // namespace curlweave
