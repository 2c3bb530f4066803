// Compositing the effect with the source and packing into every host pixel format.

#include "render/composite.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "render/composite_row.h"
#include "render/output_pack.h"

namespace curlweave {
namespace {

using Rgba = std::array<float, 4>;   // red, green, blue, alpha (engine order)
using Argb = std::array<float, 4>;   // alpha, red, green, blue (host order)

// A host output buffer in any format, with sentinel bytes so writes outside the frame show.
struct HostOutput {
    // The order matters: bytes is sized from the rowBytes member, so rowBytes has to be declared,
    // and thus initialised, before it.
    int width, height, format, pixelBytes, rowBytes;
    std::vector<uint8_t> bytes;
    // padBytes adds unused bytes at the end of each row, so the row stride can exceed the pixels
    // it holds.
    HostOutput(int w, int h, int fmt, int padBytes = 0)
        : width(w), height(h), format(fmt), pixelBytes(pixelBytesForFormat(fmt)),
          rowBytes(w * pixelBytesForFormat(fmt) + padBytes),
          bytes(static_cast<size_t>(rowBytes * h), 0xAB) {}
    // The view borrows the storage of bytes, so it is valid only while this object lives and the
    // vector keeps its size.
    OutputBufferView view() { return {bytes.data(), width, height, rowBytes, format}; }
    // Counts rows in storage order from the first byte, whatever direction a view used for
    // writing. Tests with a flipped view must flip y themselves.
    Argb pixel(int x, int y) const {
        const uint8_t* p = bytes.data() + y * rowBytes + x * pixelBytes;
        Argb out{};
        for (int c = 0; c < 4; ++c) {
            if (format == kPixelFormat8) {
                out[static_cast<size_t>(c)] = p[c] / 255.0f;
            } else if (format == kPixelFormat16) {
                uint16_t v;
                // Copied bytewise because odd row padding can leave a 16-bit or float pixel
                // unaligned.
                std::memcpy(&v, p + 2 * c, 2);
                // Full scale is 32768, so a stored 16384 reads back as 0.5 and a stray 65535 would
                // read as almost 2.
                out[static_cast<size_t>(c)] = v / 32768.0f;
            } else {
                std::memcpy(&out[static_cast<size_t>(c)], p + 4 * c, 4);
            }
        }
        return out;
    }
};

// Composites one effect pixel over one source pixel and reads the result back as floats. The
// pixel is repeated over a row of five, so both the four-pixel loop and the single-pixel tail
// handle it; they must agree.
Argb compositeOne(int mode, float opacity, Rgba effect, Rgba source, int format = kPixelFormatFloat) {
    EngineParams p;
    p.compositeMode = mode;
    p.blendOpacity = opacity;
    // One group of four plus one left over, the shortest row that reaches both loops.
    constexpr int kRow = 5;
    std::vector<float> effects;
    std::vector<float> sources;
    for (int i = 0; i < kRow; ++i) {
        effects.insert(effects.end(), effect.begin(), effect.end());
        sources.insert(sources.end(), source.begin(), source.end());
    }
    HostOutput out(kRow, 1, format);
    // The source comes before the effect in this call. Both are float vectors, so swapping them
    // would still compile.
    compositeAndPackOutput(p, sources, effects, kRow, 1, out.view());
    for (int i = 1; i < kRow; ++i) {
        // Pixels 1 to 3 share the group with pixel 0 and pixel 4 is the tail. Comparing bytes
        // demands identical bits, not merely close values.
        EXPECT_EQ(std::memcmp(out.bytes.data(), out.bytes.data() + i * out.pixelBytes, static_cast<size_t>(out.pixelBytes)), 0)
            << "pixel " << i << " differs from pixel 0";
    }
    return out.pixel(0, 0);
}

void expectArgb(const Argb& got, const Argb& want, float tol, const char* what) {
    // A tolerance of 0 demands equal values, and a NaN fails at any tolerance because its
    // difference compares false.
    for (size_t c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tol) << what << " channel " << c;
}

// The mode numbers as the parameters carry them. A test below pins that numbers outside 1 to 3
// behave like kOver.
constexpr int kOver = 1;
constexpr int kEffectOnly = 2;
constexpr int kCarve = 3;

// Both colours are straight, not multiplied by alpha, and both alphas lie below 1 so that the
// weights of effect and source show in the result.
const Rgba kEffect = {0.9f, 0.3f, 0.1f, 0.8f};
const Rgba kSource = {0.2f, 0.5f, 0.7f, 0.6f};

TEST(Composite, OpacityZeroShowsTheSourceOrNothing) {
    // Zero, negative and NaN opacity must all count as 0. The NaN case matters because a clamp
    // written with ordinary comparisons can let NaN through.
    for (float opacity : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // With no coverage the source keeps its alpha of 0.6 and its colour. The expected values
        // look shifted because alpha moves to the front in host order.
        expectArgb(compositeOne(kOver, opacity, kEffect, kSource), {0.6f, 0.2f, 0.5f, 0.7f}, 1e-6f, "over");
        expectArgb(compositeOne(kCarve, opacity, kEffect, kSource), {0.6f, 0.2f, 0.5f, 0.7f}, 1e-6f, "carve");
        expectArgb(compositeOne(kEffectOnly, opacity, kEffect, kSource), {0, 0, 0, 0}, 0.0f, "effect only");
        // A source without alpha comes out black with its alpha.
        expectArgb(compositeOne(kOver, opacity, kEffect, {0.2f, 0.5f, 0.7f, 0.0f}), {0, 0, 0, 0}, 0.0f, "over, clear");
    }
}

TEST(Composite, FullCoverage) {
    const Rgba solid = {0.9f, 0.3f, 0.1f, 1.0f};
    expectArgb(compositeOne(kOver, 1.0f, solid, kSource), {1.0f, 0.9f, 0.3f, 0.1f}, 1e-6f, "over");
    expectArgb(compositeOne(kEffectOnly, 1.0f, solid, kSource), {1.0f, 0.9f, 0.3f, 0.1f}, 1e-6f, "effect only");
    // Carving keeps source alpha times (1 − coverage), here 0.6 · 0 = 0, and a pixel with no alpha
    // carries no colour either.
    expectArgb(compositeOne(kCarve, 1.0f, solid, kSource), {0, 0, 0, 0}, 0.0f, "carve");
    // Opacity above 1 counts as 1.
    expectArgb(compositeOne(kOver, 4.0f, solid, kSource), {1.0f, 0.9f, 0.3f, 0.1f}, 1e-6f, "over, opacity 4");
}

TEST(Composite, PartialCoverageBlendsPremultiplied) {
    // A = 0.8 · 0.5 = 0.4.
    const float a = 0.4f;
    // 0.4 + 0.6 · 0.6 = 0.76: the effect covers first and the source fills its share of what
    // remains.
    const float alpha = a + 0.6f * (1 - a);
    Argb over = {alpha};
    // Carving leaves 0.6 · 0.6 = 0.36. The effect only removes alpha, so its colour appears
    // nowhere in the result.
    Argb carve = {0.6f * (1 - a)};
    for (size_t c = 0; c < 3; ++c) {
        // Colours are weighted by alpha, summed and divided by the total alpha to make them
        // straight again. Red is (0.9 · 0.4 + 0.2 · 0.36) / 0.76, about 0.568.
        over[c + 1] = (kEffect[c] * a + kSource[c] * 0.6f * (1 - a)) / alpha;
        carve[c + 1] = kSource[c];
    }
    expectArgb(compositeOne(kOver, 0.5f, kEffect, kSource), over, 1e-6f, "over");
    expectArgb(compositeOne(kCarve, 0.5f, kEffect, kSource), carve, 1e-6f, "carve");
    // Opacity scales only the alpha. The colour stays at 0.9, 0.3, 0.1 and is not darkened to 0.36
    // and so on.
    expectArgb(compositeOne(kEffectOnly, 0.5f, kEffect, kSource), {a, 0.9f, 0.3f, 0.1f}, 1e-6f, "effect only");
}

TEST(Composite, TransparentSourceUnderOverShowsTheEffectUnchanged) {
    expectArgb(compositeOne(kOver, 1.0f, kEffect, {0.2f, 0.5f, 0.7f, 0.0f}), {0.8f, 0.9f, 0.3f, 0.1f}, 1e-6f, "over");
    // Coverage is 0.8 · 0.5 = 0.4. Without the division by the resulting alpha, red would come out
    // as 0.36 instead of 0.9.
    expectArgb(compositeOne(kOver, 0.5f, kEffect, {0, 0, 0, 0}), {0.4f, 0.9f, 0.3f, 0.1f}, 1e-6f, "half opacity");
}

TEST(Composite, AlphaAtOrBelowTheThresholdHasNoColour) {
    for (int mode : {kOver, kEffectOnly}) {
        // The source is fully clear, so the result's alpha is the effect's own and sits exactly on
        // the threshold.
        const Argb tiny = compositeOne(mode, 1.0f, {0.9f, 0.3f, 0.1f, 1e-5f}, {0, 0, 0, 0});
        // The alpha itself survives and only the colour is dropped. The limit belongs to the
        // colourless side, so the colour test has to be strictly greater.
        expectArgb(tiny, {1e-5f, 0, 0, 0}, 0.0f, "alpha 1e-5");
        const Argb above = compositeOne(mode, 1.0f, {0.9f, 0.3f, 0.1f, 2e-5f}, {0, 0, 0, 0});
        expectArgb(above, {2e-5f, 0.9f, 0.3f, 0.1f}, 1e-6f, "alpha 2e-5");
    }
    // An effect without alpha carves nothing away, which leaves the source's alpha to meet the
    // same threshold.
    expectArgb(compositeOne(kCarve, 1.0f, {0, 0, 0, 0}, {0.2f, 0.5f, 0.7f, 1e-5f}), {1e-5f, 0, 0, 0}, 0.0f, "carve");
}

TEST(Composite, ModesOutsideThePopupCompositeOver) {
    for (int mode : {0, 4, -1, 99}) {
        // Partial opacity keeps the three modes apart here. Tolerance 0 requires the same result,
        // not a similar one.
        expectArgb(compositeOne(mode, 0.5f, kEffect, kSource), compositeOne(kOver, 0.5f, kEffect, kSource), 0.0f, "mode");
    }
}

TEST(Composite, OutOfRangeAndNaNInputsStayInRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int format : {kPixelFormat8, kPixelFormat16, kPixelFormatFloat}) {
        for (int mode : {kOver, kEffectOnly, kCarve}) {
            // The cases put NaN in colour and alpha together, NaN in colour with a usable alpha,
            // and values far above 1. The source adds a NaN and a 1.5 of its own.
            for (const Rgba& e : {Rgba{nan, 2.0f, -1.0f, nan}, Rgba{nan, 0.5f, 3.0f, 0.5f}, Rgba{1e30f, 1, 1, 5.0f}}) {
                const Argb got = compositeOne(mode, 1.0f, e, {nan, 1.5f, 0.2f, 0.7f}, format);
                for (float v : got) {
                    // A NaN fails both comparisons, so these two lines also rule out NaN in the
                    // float format.
                    EXPECT_GE(v, 0.0f);
                    EXPECT_LE(v, 1.0f);
                }
            }
        }
    }
}

// ---- packing -------------------------------------------------------------------------------

TEST(OutputPack, IntegerFormatsRoundHalfUpWithTheirFullScales) {
    // 0.5 · 255 = 127.5 exactly, and (k + 0.5) / 32768 is exact: both halves go up.
    const float half16 = 1000.5f / 32768.0f;
    // The largest float below the half. It must round down, which separates true half-up rounding
    // from anything looser.
    const float below16 = std::nextafter(half16, 0.0f);
    // Two pixels in host order: indices 0 to 3 are the first, 4 to 7 the second. The same array
    // feeds all three formats, so an index means the same input in each block.
    const float argb[8] = {1.0f, 0.5f, 0.0f, half16, below16, 1.0f / 255.0f, 2.0f, -1.0f};
    uint8_t p8[8];
    ASSERT_TRUE(packRowARGB(argb, 2, kPixelFormat8, p8));
    EXPECT_EQ(p8[0], 255);
    EXPECT_EQ(p8[1], 128);
    EXPECT_EQ(p8[2], 0);
    EXPECT_EQ(p8[5], 1);
    EXPECT_EQ(p8[6], 255);  // out of range clamps
    EXPECT_EQ(p8[7], 0);
    uint16_t p16[8];
    ASSERT_TRUE(packRowARGB(argb, 2, kPixelFormat16, reinterpret_cast<uint8_t*>(p16)));
    EXPECT_EQ(p16[0], 32768);  // not 65535
    EXPECT_EQ(p16[1], 16384);
    EXPECT_EQ(p16[2], 0);
    // 1000.5 goes up to 1001, while its nearest lower neighbour in the next check stays at 1000.
    EXPECT_EQ(p16[3], 1001);
    EXPECT_EQ(p16[4], 1000);
    EXPECT_EQ(p16[6], 32768);
    EXPECT_EQ(p16[7], 0);
    float pf[8];
    ASSERT_TRUE(packRowARGB(argb, 2, kPixelFormatFloat, reinterpret_cast<uint8_t*>(pf)));
    EXPECT_EQ(pf[1], 0.5f);
    EXPECT_EQ(pf[3], half16);
    // The float format is clamped to 0..1 as well, while values already in range pass through
    // unchanged.
    EXPECT_EQ(pf[6], 1.0f);
    EXPECT_EQ(pf[7], 0.0f);
    const float nan[4] = {std::nanf(""), std::nanf(""), 0.25f, 0.75f};
    ASSERT_TRUE(packRowARGB(nan, 1, kPixelFormat8, p8));
    // NaN must become 0 before the conversion, since converting a NaN to an integer is undefined
    // in C++.
    EXPECT_EQ(p8[0], 0);
    EXPECT_EQ(p8[1], 0);
    // 0.25 · 255 = 63.75 rounds up to 64, and 0.75 · 255 = 191.25 rounds down to 191.
    EXPECT_EQ(p8[2], 64);
    EXPECT_EQ(p8[3], 191);
    // An unknown format is reported through the return value.
    EXPECT_FALSE(packRowARGB(argb, 2, 3, p8));
}

TEST(OutputPack, EndToEndFullScaleInEveryFormat) {
    // An opaque white effect: 255, 32768 or 1.0 in every channel.
    const std::vector<float> effect = {1, 1, 1, 1};
    const std::vector<float> source = {0, 0, 0, 0};
    // Default parameters, so this test depends on the defaults showing the effect at full opacity.
    EngineParams p;
    HostOutput out8(1, 1, kPixelFormat8);
    compositeAndPackOutput(p, source, effect, 1, 1, out8.view());
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out8.bytes[static_cast<size_t>(c)], 255);
    HostOutput out16(1, 1, kPixelFormat16);
    compositeAndPackOutput(p, source, effect, 1, 1, out16.view());
    for (int c = 0; c < 4; ++c) {
        uint16_t v;
        // Channel c starts at byte 2 · c, because bytes is a plain byte array whatever the format.
        std::memcpy(&v, out16.bytes.data() + 2 * c, 2);
        EXPECT_EQ(v, 32768);
    }
    HostOutput outF(1, 1, kPixelFormatFloat);
    compositeAndPackOutput(p, source, effect, 1, 1, outF.view());
    for (int c = 0; c < 4; ++c) EXPECT_EQ(outF.pixel(0, 0)[static_cast<size_t>(c)], 1.0f);
}

// A 3×2 frame whose effect pixel (x, y) has red x / 4 and green y / 4, fully covered.
struct Frame {
    // Quarter steps are exact in float, and no two pixels share both red and green, so a pixel
    // written to the wrong place shows up. Pixel (2, 1) holds red 0.5 and green 0.25.
    static constexpr int kW = 3;
    static constexpr int kH = 2;
    std::vector<float> effect, source;
    Frame() : effect(kW * kH * 4, 0.0f), source(kW * kH * 4, 0.0f) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                float* e = effect.data() + (y * kW + x) * 4;
                e[0] = x / 4.0f;
                e[1] = y / 4.0f;
                // Full alpha lets the effect hide the clear source, so the stored colours come
                // back without any blending.
                e[3] = 1.0f;
            }
    }
};

class EveryFormat : public ::testing::TestWithParam<int> {
protected:
    // One 8-bit step. 0.25 is stored as 64 and reads back as about 0.251, whereas in 16 bits it is
    // exactly 8192 / 32768.
    float tolerance() const { return GetParam() == kPixelFormat8 ? 1.0f / 255.0f : 1e-6f; }
};
// Each TEST_P below runs once per format listed here.
INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, ::testing::Values(kPixelFormat8, kPixelFormat16, kPixelFormatFloat));

TEST_P(EveryFormat, NegativeRowBytesAddressesRowsBottomUp) {
    const Frame f;
    HostOutput out(Frame::kW, Frame::kH, GetParam());
    OutputBufferView view = out.view();
    // The writer reaches row y at data + y · rowBytes. With a negative stride and two rows, row 1
    // lands at offset 0 of the storage, so starting at bytes.data() would write in front of the
    // buffer.
    view.data = out.bytes.data() + out.rowBytes * (Frame::kH - 1);  // row 0 is the last stored row
    view.rowBytes = -out.rowBytes;
    compositeAndPackOutput(EngineParams{}, f.source, f.effect, Frame::kW, Frame::kH, view);
    const float tol = tolerance();
    for (int y = 0; y < Frame::kH; ++y)
        for (int x = 0; x < Frame::kW; ++x) {
            // pixel() reads in storage order, so frame row y is looked up at kH − 1 − y.
            const Argb got = out.pixel(x, Frame::kH - 1 - y);
            EXPECT_NEAR(got[1], x / 4.0f, tol);
            EXPECT_NEAR(got[2], y / 4.0f, tol);
            EXPECT_EQ(got[0], 1.0f);
        }
}

TEST_P(EveryFormat, WritesExactlyTheFrameAndNothingBeyond) {
    // Row padding and a host buffer larger than the frame keep their bytes.
    const Frame f;
    // Makes a 5 × 3 buffer for a 3 × 2 frame. The 5 padding bytes also give the rows an odd
    // stride, so 16-bit and float pixels in row 1 are not aligned and the writer may not assume
    // that they are.
    HostOutput out(Frame::kW + 2, Frame::kH + 1, GetParam(), 5);
    compositeAndPackOutput(EngineParams{}, f.source, f.effect, Frame::kW, Frame::kH, out.view());
    for (int y = 0; y < out.height; ++y)
        for (int b = 0; b < out.rowBytes; ++b) {
            // In 8-bit format a row is 25 bytes long and the frame owns the first 12. The rest,
            // and the whole third row, must still hold the sentinel.
            const bool inFrame = y < Frame::kH && b < Frame::kW * out.pixelBytes;
            if (!inFrame) {
                ASSERT_EQ(out.bytes[static_cast<size_t>(y * out.rowBytes + b)], 0xAB) << y << "," << b;
            }
        }
    // The frame's last pixel must have been written, otherwise a call that does nothing would pass
    // the loop above.
    EXPECT_EQ(out.pixel(2, 1)[0], 1.0f);
}

TEST_P(EveryFormat, UnusableViewsAndSizesWriteNothing) {
    const Frame f;
    struct Case {
        const char* what;
        bool nullData;
        // The view's size and the frame's size are separate inputs, so a case can make either of
        // them unusable while the other stays 3 × 2.
        int viewWidth, viewHeight, format, width, height;
    };
    const int fmt = GetParam();
    const Case cases[] = {
        {"null data", true, 3, 2, fmt, 3, 2},       {"unknown format", false, 3, 2, 7, 3, 2},
        {"negative format", false, 3, 2, -1, 3, 2}, {"zero width", false, 3, 2, fmt, 0, 2},
        {"negative height", false, 3, 2, fmt, 3, -5}, {"empty view", false, 0, 0, fmt, 3, 2},
    };
    for (const Case& c : cases) {
        // A fresh buffer for each case, always in a valid format and size. Only the view taken
        // from it is spoiled, so a stray write would still land in bytes that are checked.
        HostOutput out(3, 2, fmt);
        OutputBufferView view = out.view();
        view.width = c.viewWidth;
        view.height = c.viewHeight;
        view.pixelFormat = c.format;
        if (c.nullData) view.data = nullptr;
        compositeAndPackOutput(EngineParams{}, f.source, f.effect, c.width, c.height, view);
        // Comparing the whole buffer with the sentinel catches a single changed byte anywhere.
        EXPECT_EQ(out.bytes, std::vector<uint8_t>(out.bytes.size(), 0xAB)) << c.what;
    }
}

TEST_P(EveryFormat, AViewSmallerThanTheFrameIsWrittenOnlyWhereItReaches) {
    const Frame f;
    // The host buffer holds exactly 2 × 1 pixels: a write past it shows under the address
    // sanitizer.
    HostOutput out(2, 1, GetParam());
    // The frame is 3 × 2 and the view 2 × 1, so both directions must be cut to the smaller size.
    compositeAndPackOutput(EngineParams{}, f.source, f.effect, Frame::kW, Frame::kH, out.view());
    EXPECT_EQ(out.pixel(1, 0)[0], 1.0f);
    // Effect pixel (1, 0) has red 1 / 4, so the visible part is taken from the frame's top left
    // corner and is not scaled to fit.
    EXPECT_NEAR(out.pixel(1, 0)[1], 0.25f, tolerance());
}

TEST_P(EveryFormat, ShortInputImagesCountAsTransparent) {
    const Frame f;
    HostOutput out(Frame::kW, Frame::kH, GetParam());
    // An empty source must not be indexed.
    compositeAndPackOutput(EngineParams{}, {}, f.effect, Frame::kW, Frame::kH, out.view());
    EXPECT_NEAR(out.pixel(2, 1)[1], 0.5f, tolerance());  // over nothing: the effect itself
    // The effect holds 4 floats where the frame needs 24. The opaque image now passed as the
    // source has to show at a pixel that this short effect does not reach.
    compositeAndPackOutput(EngineParams{}, f.effect, std::vector<float>(4, 1.0f), Frame::kW, Frame::kH, out.view());
    EXPECT_NEAR(out.pixel(2, 1)[1], 0.5f, tolerance());  // no effect: the source (the same image)
}

TEST(Composite, VectorRowsMatchThePlainLoopBitForBit) {
    // Rows of every length remainder, values in and out of range, NaN, infinities and alphas at
    // the 1e-5 threshold; every mode, format and a few opacities.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float specials[] = {0.0f, 1.0f, 1e-5f, std::nextafter(1e-5f, 1.0f), 0.5f, -0.0f, -1.0f, 2.0f,
                              std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              1e-30f, 0.999999f};
    // About one value in five is a special. The factor 11.99 keeps the index within the 12 entries
    // even if the draw comes out as exactly 1.
    const auto value = [&] { return unit(rng) < 0.2f ? specials[static_cast<size_t>(unit(rng) * 11.99f)] : unit(rng); };
    // Widths 1 and 3 never fill a group of four, 4 and 64 leave no tail, and 5 and 37 need both:
    // 37 is nine groups and one pixel.
    for (auto [width, opaque] : {std::pair{1, false}, std::pair{3, false}, std::pair{4, false}, std::pair{5, false},
                                 std::pair{37, false}, std::pair{64, false}, std::pair{64, true}}) {
        std::vector<float> effect(static_cast<size_t>(width) * 4);
        std::vector<float> source(static_cast<size_t>(width) * 4);
        for (float& v : effect) v = value();
        for (float& v : source) v = value();
        if (opaque) {
            // An opaque source, as most are: alpha comes out exactly 1 over whole groups.
            for (size_t i = 3; i < source.size(); i += 4) source[i] = 1.0f;
        }
        for (int mode : {1, 2, 3}) {
            for (float opacity : {1.0f, 0.37f, 0.0f}) {
                for (int format : {kPixelFormat8, kPixelFormat16, kPixelFormatFloat}) {
                    EngineParams p;
                    p.compositeMode = mode;
                    p.blendOpacity = opacity;
                    HostOutput out(width, 1, format);
                    compositeAndPackOutput(p, source, effect, width, 1, out.view());
                    std::vector<float> argb(static_cast<size_t>(width) * 4);
                    // The reference path: the plain loop produces host-order floats, which are
                    // then packed separately. It takes the effect before the source, the reverse
                    // of the call above.
                    compositeRowPlain(mode, effect.data(), source.data(), opacity, width, argb.data());
                    std::vector<uint8_t> want(out.bytes.size());
                    packRowARGB(argb.data(), width, format, want.data());
                    // Comparing stored bytes makes the match exact, down to the sign of a zero,
                    // which a float comparison would overlook.
                    ASSERT_EQ(out.bytes, want) << "width " << width << " mode " << mode << " opacity " << opacity
                                               << " format " << format;
                }
            }
        }
    }
}

}  // namespace
}  // namespace curlweave
