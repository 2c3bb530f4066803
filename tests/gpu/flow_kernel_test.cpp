// kernel_lucas_kanade_flow against its formula written out on the CPU, and the cases that pin
// its edges: the zero border, identical and transparent pairs, the ±32 clamp, and a frame
// whose rounded-up grid has threads outside it.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "gpu/curlweave_metal.h"
#include "gpu/gpu_force_law.h"
#include "gpu/gpu_test_support.h"
#include "gpu/kernel_source.h"
#include "gpu/kernel_uniforms.h"

namespace curlweave {
namespace {

// Each output is a 2 × 2 solve of sums of 25 products; a few ulps in the sums become a relative
// error of the order of 1e-6 / det, so the comparison is relative, with a floor for values near 0.
constexpr float kFlowTolerance = 1e-4f;

std::vector<float> noiseImage(int w, int h, uint32_t seed, float alpha) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> image(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < image.size(); i += 4) {
        image[i] = u(rng);
        image[i + 1] = u(rng);
        image[i + 2] = u(rng);
        image[i + 3] = alpha < 0.0f ? u(rng) : alpha;
    }
    return image;
}

// A smooth blob, shifted by (sx, sy): a motion the estimate can follow.
std::vector<float> blobImage(int w, int h, float sx, float sy) {
    std::vector<float> image(static_cast<size_t>(w) * h * 4, 0.0f);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float dx = static_cast<float>(x) - 0.5f * w - sx;
            const float dy = static_cast<float>(y) - 0.5f * h - sy;
            const float a = std::exp(-(dx * dx + dy * dy) / 90.0f);
            float* p = image.data() + (static_cast<size_t>(y) * w + x) * 4;
            p[0] = 0.8f;
            p[1] = 0.6f * a;
            p[2] = 0.3f;
            p[3] = a;
        }
    }
    return image;
}

void expectMatchesFormula(const std::vector<float>& flow, const std::vector<float>& law, const char* what) {
    ASSERT_EQ(flow.size(), law.size());
    for (size_t i = 0; i < flow.size(); ++i) {
        const float tolerance = kFlowTolerance * std::max(1.0f, std::fabs(law[i]));
        ASSERT_NEAR(flow[i], law[i], tolerance) << what << ": first differing value at pixel " << i / 2 << " component "
                                                << i % 2;
    }
}

class FlowKernel : public ::testing::Test {
protected:
    void SetUp() override { CURLWEAVE_REQUIRE_COMPUTE_DEVICE(); }
    std::vector<float> run(const std::vector<float>& prev, const std::vector<float>& curr, int w, int h) {
        std::vector<float> flow(static_cast<size_t>(w) * h * 2, 123.0f);
        EXPECT_TRUE(metal.dispatchOpticalFlow(prev, curr, w, h, flow));
        return flow;
    }
    CurlweaveMetal metal;
};

TEST_F(FlowKernel, MatchesTheFormulaWithAZeroBorder) {
    struct Case {
        const char* name;
        std::vector<float> prev, curr;
    };
    const int w = 96, h = 80;
    const Case cases[] = {
        {"noise", noiseImage(w, h, 1, -1.0f), noiseImage(w, h, 2, -1.0f)},
        {"moving blob", blobImage(w, h, 0, 0), blobImage(w, h, 1.5f, -0.75f)},
        {"opaque noise", noiseImage(w, h, 3, 1.0f), noiseImage(w, h, 4, 1.0f)},
    };
    for (const Case& c : cases) {
        const std::vector<float> flow = run(c.prev, c.curr, w, h);
        expectMatchesFormula(flow, test::lucasKanadeReference(c.prev, c.curr, w, h), c.name);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (x >= 2 && y >= 2 && x < w - 2 && y < h - 2) continue;
                const size_t i = (static_cast<size_t>(y) * w + x) * 2;
                ASSERT_EQ(flow[i], 0.0f) << c.name << " border " << x << "," << y;
                ASSERT_EQ(flow[i + 1], 0.0f) << c.name << " border " << x << "," << y;
            }
        }
    }
    // The blob moved towards +x, −y: the estimate points that way at its edge.
    const std::vector<float> blob = run(cases[1].prev, cases[1].curr, w, h);
    const size_t edge = (static_cast<size_t>(h / 2) * w + w / 2 + 6) * 2;
    EXPECT_GT(blob[edge], 0.3f);
}

TEST_F(FlowKernel, IdenticalAndTransparentPairsGiveZero) {
    const int w = 64, h = 64;
    const std::vector<float> image = noiseImage(w, h, 5, -1.0f);
    const std::vector<float> clear1 = noiseImage(w, h, 6, 0.0f);  // colour, but alpha 0
    const std::vector<float> clear2 = noiseImage(w, h, 7, 0.0f);
    for (const auto& [name, flow] : {std::pair{"identical", run(image, image, w, h)},
                                     std::pair{"transparent", run(clear1, clear2, w, h)}}) {
        for (size_t i = 0; i < flow.size(); ++i) ASSERT_EQ(flow[i], 0.0f) << name << " at " << i;
    }
}

TEST_F(FlowKernel, LargeApparentDisplacementsAreClampedTo32) {
    // A large temporal change over a faint gradient reads as a displacement of hundreds of
    // pixels. With intensities in 0..1 the regularisation alone keeps every component below
    // about 29 (5 / (2 √λ) per eigen-direction), so the change is over-range here, as a float
    // image's may be, to reach the clamp.
    const int w = 80, h = 64;
    std::vector<float> prev(static_cast<size_t>(w) * h * 4, 0.0f), curr = prev;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float ramp = 0.02f * static_cast<float>(x);
            curr[(static_cast<size_t>(y) * w + x) * 4 + 3] = ramp + (y < 32 ? 0.0f : 50.0f);
            prev[(static_cast<size_t>(y) * w + x) * 4 + 3] = ramp + (y < 32 ? 50.0f : 0.0f);
        }
    }
    const std::vector<float> flow = run(prev, curr, w, h);
    expectMatchesFormula(flow, test::lucasKanadeReference(prev, curr, w, h), "ramp");
    // Away from the row where the change flips sign: +32 above, −32 below, no vertical part.
    for (int y = 2; y < h - 2; ++y) {
        if (y >= 29 && y < 35) continue;
        for (int x = 2; x < w - 2; ++x) {
            const size_t i = (static_cast<size_t>(y) * w + x) * 2;
            ASSERT_EQ(flow[i], y < 32 ? 32.0f : -32.0f) << x << "," << y;
            ASSERT_EQ(flow[i + 1], 0.0f) << x << "," << y;
        }
    }
}

TEST_F(FlowKernel, ThreadsOutsideTheFrameWriteNothing) {
    // 100 × 50 dispatched over 112 × 64 into a buffer with room for the whole grid: everything
    // past the frame keeps its sentinel, and the frame itself is right (a thread past the end of
    // a row would land on the next row's pixels).
    const int w = 100, h = 50;
    const std::vector<float> prev = blobImage(w, h, 0, 0), curr = blobImage(w, h, 2, 1);
    test::KernelRunner runner(curlweaveKernelSource(), "kernel_lucas_kanade_flow");
    ASSERT_TRUE(runner.ok());
    const size_t gridPixels = 112 * 64;
    std::vector<float> sentinel(gridPixels * 2, -77.0f);
    auto pb = runner.device().newBufferWithBytes(prev.data(), prev.size() * sizeof(float));
    auto cb = runner.device().newBufferWithBytes(curr.data(), curr.size() * sizeof(float));
    auto out = runner.device().newBufferWithBytes(sentinel.data(), sentinel.size() * sizeof(float));
    compute::Encoder& encoder = runner.begin();
    encoder.setBuffer(*pb, 0, 0);
    encoder.setBuffer(*cb, 0, 1);
    encoder.setBuffer(*out, 0, 2, out->length());
    const OpticalFlowUniforms u{w, h};
    encoder.setBytes(&u, sizeof u, 3);
    encoder.dispatchThreads({112, 64, 1}, {16, 16, 1});
    ASSERT_TRUE(runner.finish());
    const auto* got = static_cast<const float*>(out->contents());
    const std::vector<float> law = test::lucasKanadeReference(prev, curr, w, h);
    std::vector<float> frame(got, got + law.size());
    expectMatchesFormula(frame, law, "100 x 50");
    for (size_t i = law.size(); i < gridPixels * 2; ++i) ASSERT_EQ(got[i], -77.0f) << "written past the frame at " << i;
}

}  // namespace
}  // namespace curlweave
