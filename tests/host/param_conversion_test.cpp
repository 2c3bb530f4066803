/*
 * Checks the arithmetic that turns raw host values into engine parameters, first one helper at a
 * time and then through convertHostParameters as a whole. The downsample scale links the parts: it
 * is derived from the host's ratio, then shrinks pixel lengths, which are afterwards raised to
 * their floors. Missing values, NaN and numbers too large for an integer must all end in a usable
 * parameter, not in an error. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "host/param_conversion.h"

namespace curlweave {
namespace {

// ---- host time and resolution ----------------------------------------------------------------

struct TimingCase {
    // Time and step are counted in the same units, of which scale make one second.
    int32_t time, step;
    uint32_t scale;
    int frame;
    float seconds, duration;
};

TEST(HostTiming, FrameIndexTimeAndDuration) {
    // In the first row 48 / 2 gives frame 24, 48 / 24 gives 2 seconds, and a step of 2 lasts 2 /
    // 24 of a second. In the last, -3 / 2 = -1.5 becomes frame -1, while its time stays exact.
    const TimingCase cases[] = {
        {48, 2, 24, 24, 2.0f, 2.0f / 24.0f},
        {7, 0, 24, 7, 7.0f / 24.0f, 1.0f / 24.0f},     // step 0 counts as 1
        {7, -3, 30, 7, 7.0f / 30.0f, 1.0f / 30.0f},    // negative step counts as 1
        {48, 1, 0, 48, 2.0f, 1.0f / 24.0f},            // time scale 0 uses 24
        {-3, 2, 24, -1, -3.0f / 24.0f, 2.0f / 24.0f},  // truncates toward zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "t=" << c.time << " s=" << c.step << " c=" << c.scale);
        EXPECT_EQ(frameIndexFromHostTime(c.time, c.step), c.frame);
        EXPECT_FLOAT_EQ(timeSecondsFromHost(c.time, c.scale), c.seconds);
        EXPECT_FLOAT_EQ(frameDurationFromHost(c.step, c.scale), c.duration);
    }
}

TEST(HostTiming, DownsampleRatio) {
    EXPECT_FLOAT_EQ(downsampleScaleFromRatio(1, 2), 0.5f);
    // 1 / 16 = 0.0625 is raised to the floor of 0.1, and so is the negative ratio below. A zero
    // denominator counts as full resolution, and 3 / 2 is capped at 1.
    EXPECT_FLOAT_EQ(downsampleScaleFromRatio(1, 16), 0.1f);
    EXPECT_FLOAT_EQ(downsampleScaleFromRatio(1, 0), 1.0f);
    EXPECT_FLOAT_EQ(downsampleScaleFromRatio(3, 2), 1.0f);
    EXPECT_FLOAT_EQ(downsampleScaleFromRatio(-1, 2), 0.1f);
}

// ---- bounded lengths -------------------------------------------------------------------------

TEST(BoundedLengths, RaisedToTheirFloors) {
    // 2 * 0.5 = 1 is raised to the floor of 1.5. The far length 4 * 0.5 = 2 is then raised to
    // twice that near length, so the near length has to be computed first.
    const float nearl = boundedNearLength(2.0f, 0.5f);
    EXPECT_FLOAT_EQ(nearl, 1.5f);
    EXPECT_FLOAT_EQ(boundedFarLength(4.0f, 0.5f, nearl), 3.0f);
    EXPECT_FLOAT_EQ(boundedLineWidth(0.5f, 0.5f), 0.5f);
    // 8 * 0.5 = 4 is above the floor and passes unchanged.
    EXPECT_FLOAT_EQ(boundedNearLength(8.0f, 0.5f), 4.0f);
}

// Comparisons with NaN are false, so an ordinary maximum returns one operand or the other
// depending on their order. Here the floor has to win: 1.5 for near, 2 * 4 = 8 for far and 0.5 for
// the line width.
TEST(BoundedLengths, NaNOperandLoses) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FLOAT_EQ(boundedNearLength(nan, 1.0f), 1.5f);
    EXPECT_FLOAT_EQ(boundedFarLength(nan, 1.0f, 4.0f), 8.0f);
    EXPECT_FLOAT_EQ(boundedLineWidth(nan, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(maxIgnoringNaN(3.0f, nan), 3.0f);
}

TEST(ExpandBuffer, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(expandBufferPixels(3, 0.5f), 2);
    EXPECT_EQ(expandBufferPixels(64, 1.0f), 64);
    // 2.5 becomes 3, which tells this rounding apart from rounding halves to even, where it would
    // be 2.
    EXPECT_EQ(expandBufferPixels(5, 0.5f), 3);
    EXPECT_EQ(expandBufferPixels(-3, 0.5f), -2);
    EXPECT_EQ(expandBufferPixels(std::numeric_limits<double>::quiet_NaN(), 1.0f), 0);
    // Converting a double beyond the range of int is undefined in C++, so the value has to be
    // limited before the cast.
    EXPECT_EQ(expandBufferPixels(1e300, 1.0f), std::numeric_limits<int>::max());
}

// ---- the whole record from raw host values ---------------------------------------------------

TEST(ConvertHostParameters, EveryUnreadableParameterTakesItsFallback) {
    HostFrameTiming timing;
    // An empty set of raw values stands for a host where no parameter could be read.
    const EngineParams p = convertHostParameters(timing, RawParameterValues{});
    EXPECT_FLOAT_EQ(p.alphaThreshold, 0.5f);
    EXPECT_FLOAT_EQ(p.wallMargin, 6.0f);
    EXPECT_FLOAT_EQ(p.wallRepulsion, 1.0f);
    EXPECT_FLOAT_EQ(p.outerShellSoftness, 0.3f);
    EXPECT_TRUE(p.confineToComp);
    EXPECT_EQ(p.expandBuffer, 64);        // differs from the record default 0
    EXPECT_FLOAT_EQ(p.stepSize, 0.35f);   // differs from the record default 0.45
    EXPECT_FLOAT_EQ(p.splitRate, 0.03f);  // differs from the record default 0.04
    EXPECT_FLOAT_EQ(p.nearl, 4.0f);
    EXPECT_FLOAT_EQ(p.farl, 22.0f);
    EXPECT_FLOAT_EQ(p.curvatureBias, 0.75f);
    EXPECT_EQ(p.maxNodes, 25000);
    EXPECT_FLOAT_EQ(p.interferenceStrength, 0.5f);
    EXPECT_FLOAT_EQ(p.birthColorPersistence, 0.85f);
    // A colour that cannot be checked out keeps the record's default colour.
    EXPECT_FLOAT_EQ(p.primaryColor[0], 0.95f);
    EXPECT_FLOAT_EQ(p.secondaryColor[1], 0.58f);
}

TEST(ConvertHostParameters, ScalesPercentagesPixelsAndColours) {
    HostFrameTiming timing;
    timing.currentTime = 96;
    timing.timeStep = 2;
    timing.timeScale = 48;
    timing.downsampleNum = 1;
    timing.downsampleDen = 2;
    RawParameterValues raw;
    raw.set(kParamDomainMode, 2);
    raw.set(kParamAlphaThreshold, 25);
    raw.set(kParamWallMargin, 10);
    raw.set(kParamExpandBuffer, 3);
    raw.set(kParamNearLength, 2);
    raw.set(kParamFarLength, 4);
    raw.set(kParamLineWidth, 0.5);
    raw.set(kParamInvertAlpha, 1);
    raw.set(kParamConfineToComp, 0);
    raw.set(kParamBlendOpacity, 40);
    raw.primaryColor = std::array<uint8_t, 3>{242, 235, 220};
    raw.secondaryColor = std::array<uint8_t, 3>{46, 148, 184};
    const EngineParams p = convertHostParameters(timing, raw);
    // 96 / 2 gives frame 48, and 96 / 48 gives 2 seconds.
    EXPECT_EQ(p.frameIndex, 48);
    EXPECT_FLOAT_EQ(p.timeSeconds, 2.0f);
    EXPECT_FLOAT_EQ(p.downsampleScale, 0.5f);
    EXPECT_EQ(p.domainMode, 2);
    EXPECT_FLOAT_EQ(p.alphaThreshold, 0.25f);
    EXPECT_FLOAT_EQ(p.wallMargin, 5.0f);
    // At half resolution 3 pixels become 1.5 and round to 2, while the near length 1 and the line
    // width 0.25 are raised to their floors of 1.5 and 0.5.
    EXPECT_EQ(p.expandBuffer, 2);
    EXPECT_FLOAT_EQ(p.nearl, 1.5f);
    EXPECT_FLOAT_EQ(p.farl, 3.0f);
    EXPECT_FLOAT_EQ(p.lineWidth, 0.5f);
    EXPECT_TRUE(p.invertAlpha);
    EXPECT_FALSE(p.confineToComp);
    EXPECT_FLOAT_EQ(p.blendOpacity, 0.4f);
    // Exact equality: a colour byte is divided by 255 once, with no other scaling on the way.
    EXPECT_EQ(p.primaryColor[0], 242.0f / 255.0f);
    EXPECT_EQ(p.secondaryColor[2], 184.0f / 255.0f);
}

TEST(ConvertHostParameters, NaNAndOutOfRangeIntegerValuesFallBack) {
    RawParameterValues raw;
    raw.set(kParamMaxNodes, std::numeric_limits<double>::quiet_NaN());
    raw.set(kParamRenderStyle, 1e12);
    // NaN compares unequal to zero, so a plain nonzero test would switch the checkbox on.
    raw.set(kParamInvertAlpha, std::numeric_limits<double>::quiet_NaN());
    const EngineParams p = convertHostParameters(HostFrameTiming{}, raw);
    EXPECT_EQ(p.maxNodes, 25000);
    EXPECT_EQ(p.renderStyle, 1);  // no such item: the default item
    EXPECT_FALSE(p.invertAlpha);
}

}  // namespace
}  // namespace curlweave
