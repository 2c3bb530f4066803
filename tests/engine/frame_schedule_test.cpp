/*
 * Checks how a frame's step settings become a whole number of sub-steps, and how a layer's alpha
 * decides whether there is a domain to fill. Most schedule tests first turn EngineParams into a
 * FrameStepBudget and pass it on to makeFrameParams or statelessStepCount, so the budget cases
 * underpin the later expectations. The numbering and alpha tests need no budget. Everything runs
 * on plain values without an engine, and the expectations include zero, negative, NaN and
 * overflowing input.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "engine/alpha_domain.h"
#include "engine/frame_schedule.h"

namespace curlweave {
namespace {

struct BudgetCase {
    const char* name;
    float stepsPerFrame;
    float boilAmount;
    float boilSpeed;
    bool hasInterference;
    // spf is the user's rate with negatives and NaN turned into 0; eff is that rate after boil or
    // interference has raised it; n is eff rounded up. With 0.3 steps and boil on they are 0.3, 2
    // and 2.
    float spf;
    float eff;
    int n;
};

class StepBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(StepBudgetTest, RaisesAndRoundsUp) {
    const BudgetCase& c = GetParam();
    EngineParams p;
    p.stepsPerFrame = c.stepsPerFrame;
    p.boilAmount = c.boilAmount;
    p.boilSpeed = c.boilSpeed;
    p.hasInterference = c.hasInterference;
    const FrameStepBudget b = computeFrameStepBudget(p);
    // Exact comparison also catches a NaN that slips through, because NaN equals nothing, not even
    // itself.
    EXPECT_EQ(b.spf, c.spf);
    EXPECT_EQ(b.eff, c.eff);
    EXPECT_EQ(b.n, c.n);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, StepBudgetTest,
    ::testing::Values(BudgetCase{"Default", 2.5f, 0.0f, 0.5f, false, 2.5f, 2.5f, 3},
                      BudgetCase{"Whole", 2.0f, 0.0f, 0.5f, false, 2.0f, 2.0f, 2},
                      BudgetCase{"Zero", 0.0f, 0.0f, 0.5f, false, 0.0f, 0.0f, 0},
                      BudgetCase{"Negative", -3.0f, 0.0f, 0.5f, false, 0.0f, 0.0f, 0},
                      BudgetCase{"NaN", kNaN, 0.0f, 0.5f, false, 0.0f, 0.0f, 0},
                      BudgetCase{"BoilRaisesToTwo", 0.3f, 0.5f, 0.5f, false, 0.3f, 2.0f, 2},
                      BudgetCase{"BoilKeepsMore", 3.5f, 0.5f, 0.5f, true, 3.5f, 3.5f, 4},
                      BudgetCase{"BoilAtThresholdIsOff", 0.3f, 0.0001f, 0.5f, false, 0.3f, 0.3f, 1},
                      BudgetCase{"BoilWithoutSpeedIsOff", 0.0f, 0.5f, 0.0f, false, 0.0f, 0.0f, 0},
                      BudgetCase{"InterferenceRaisesToOne", 0.0f, 0.0f, 0.5f, true, 0.0f, 1.0f, 1},
                      BudgetCase{"InterferenceKeepsMore", 1.2f, 0.0f, 0.5f, true, 1.2f, 1.2f, 2},
                      BudgetCase{"Huge", 1e30f, 0.0f, 0.5f, false, 1e30f, 1e30f, INT_MAX}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameParams, ShareStepSizeAndSplitRateOverTheSubSteps) {
    EngineParams p;  // stepSize 0.45, splitRate 0.04, stepsPerFrame 2.5 → n = 3
    p.frameIndex = 7;
    p.timeSeconds = 0.123f;
    const FrameStepBudget b = computeFrameStepBudget(p);
    const EngineParams requested = makeFrameParams(p, 7, b);
    EXPECT_EQ(requested.frameIndex, 7);
    EXPECT_EQ(requested.timeSeconds, 0.123f);  // the requested frame keeps the host's time
    // Three sub-steps together cover 2.5 steps' worth: 0.45 * 2.5 / 3 = 0.375 each. The comparison
    // is exact, so a different order of multiplying and dividing may fail through rounding alone.
    EXPECT_EQ(requested.stepSize, 0.45f * 2.5f / 3.0f);
    EXPECT_EQ(requested.splitRate, 0.04f * 2.5f / 3.0f);

    const EngineParams earlier = makeFrameParams(p, 5, b);
    EXPECT_EQ(earlier.frameIndex, 5);
    // Frame 5 is not the requested frame 7, so the host's 0.123 does not apply and its time is
    // rebuilt from its number, about 0.208 s.
    EXPECT_EQ(earlier.timeSeconds, (1.0f / 24.0f) * 5.0f);
    EXPECT_EQ(earlier.lineWidth, p.lineWidth);  // nothing else changes
    EXPECT_EQ(earlier.baseSteps, p.baseSteps);
}

TEST(FrameParams, BoilRaisedCountKeepsTheStepAndSharesTheUsersSplitRate) {
    EngineParams p;
    p.stepsPerFrame = 0.3f;
    p.boilAmount = 0.5f;
    p.boilSpeed = 0.5f;
    const EngineParams f = makeFrameParams(p, 0, computeFrameStepBudget(p));
    EXPECT_EQ(f.stepSize, p.stepSize);
    EXPECT_NEAR(f.splitRate, p.splitRate * 0.15f, 1e-9f);
}

// With n = 0 there is nothing to share over, and dividing by it would give NaN or infinity.
TEST(FrameParams, NoSubStepsLeaveStepAndSplitAlone) {
    EngineParams p;
    p.stepsPerFrame = 0.0f;
    const EngineParams f = makeFrameParams(p, 3, computeFrameStepBudget(p));
    EXPECT_EQ(f.stepSize, p.stepSize);
    EXPECT_EQ(f.splitRate, p.splitRate);
}

TEST(FrameParams, SyntheticTimeNeverUsesFramesShorterThanASixtieth) {
    EngineParams p;
    p.frameDuration = 0.001f;
    EXPECT_EQ(makeFrameParams(p, 6, computeFrameStepBudget(p)).timeSeconds, 0.016666668f * 6.0f);
    // A plain comparison with NaN is false, so the lower limit has to be written so that NaN also
    // ends up at a sixtieth.
    p.frameDuration = kNaN;
    EXPECT_EQ(makeFrameParams(p, 6, computeFrameStepBudget(p)).timeSeconds, 0.016666668f * 6.0f);
    p.frameDuration = 0.5f;
    EXPECT_EQ(makeFrameParams(p, -2, computeFrameStepBudget(p)).timeSeconds, -1.0f);
}

// A frame starts at pre-roll + frame * n, so frame 500 starts at 60 + 1500 = 1560 and frame -4 at
// 60 - 12 = 48. The product for frame 2000000000 exceeds an int, hence the limits at both ends.
TEST(SubStepNumbering, FramesFollowThePreRoll) {
    EXPECT_EQ(firstSubStepOfFrame(60, 0, 3), 60);
    EXPECT_EQ(firstSubStepOfFrame(60, 1, 3), 63);
    EXPECT_EQ(firstSubStepOfFrame(60, 500, 3), 1560);
    EXPECT_EQ(firstSubStepOfFrame(60, -4, 3), 48);
    EXPECT_EQ(firstSubStepOfFrame(60, 1, 0), 60);  // no sub-steps per frame: every frame starts there
    EXPECT_EQ(firstSubStepOfFrame(60, 2000000000, 50), INT_MAX);
    EXPECT_EQ(firstSubStepOfFrame(60, -2000000000, 50), INT_MIN);
}

// The fractional rate is multiplied by the frame before rounding: frame 10 adds 25 steps, not 10 *
// 3 = 30. Frames before 0 add nothing, and the sum is kept within 0 and INT_MAX: -100 + 25 gives
// 0.
TEST(StatelessStepCount, PreRollPlusTheFramesShare) {
    EngineParams p;
    const FrameStepBudget b = computeFrameStepBudget(p);
    p.frameIndex = -5;
    EXPECT_EQ(statelessStepCount(p, b), 60);
    p.frameIndex = 0;
    EXPECT_EQ(statelessStepCount(p, b), 60);
    p.frameIndex = 1;
    EXPECT_EQ(statelessStepCount(p, b), 63);  // 2.5 rounds half away from zero
    p.frameIndex = 10;
    EXPECT_EQ(statelessStepCount(p, b), 85);
    p.baseSteps = -100;
    EXPECT_EQ(statelessStepCount(p, b), 0);
    p.baseSteps = 60;
    p.frameIndex = INT_MAX;
    EXPECT_EQ(statelessStepCount(p, b), INT_MAX);
}

// ---- domain decision ---------------------------------------------------------------------

struct DomainCase {
    const char* name;
    std::vector<float> alphas;
    // Mode 1 holds as soon as one pixel reaches the threshold; mode 2 needs pixels on both sides
    // of it, so a wholly clear layer fails in either mode.
    int domainMode;
    bool invertAlpha;
    float threshold;
    bool expected;
};

class AlphaDomainTest : public ::testing::TestWithParam<DomainCase> {};

TEST_P(AlphaDomainTest, Decides) {
    const DomainCase& c = GetParam();
    EngineParams p;
    p.domainMode = c.domainMode;
    p.invertAlpha = c.invertAlpha;
    p.alphaThreshold = c.threshold;
    std::vector<float> rgba;
    // The alphas form an image one row high with constant colour, so only alpha can change the
    // decision.
    for (float a : c.alphas) rgba.insert(rgba.end(), {0.5f, 0.5f, 0.5f, a});
    EXPECT_EQ(decideAlphaDomain(p, rgba, static_cast<int>(c.alphas.size()), 1), c.expected);
}

// Inversion applies before the threshold test, so a clear layer then behaves as an opaque one. A
// threshold of 1 is lowered: 0.995 still counts as above it, which leaves {0.995, 1} with no pixel
// below, while 0.98 falls below and makes the last case mixed.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlphaDomainTest,
    ::testing::Values(DomainCase{"MixedInside", {0.0f, 1.0f, 1.0f}, 1, false, 0.5f, true},
                      DomainCase{"MixedOutside", {1.0f, 0.0f}, 2, false, 0.5f, true},
                      DomainCase{"OpaqueInside", {1.0f, 1.0f}, 1, false, 0.5f, true},
                      DomainCase{"OpaqueOutside", {1.0f, 1.0f}, 2, false, 0.5f, false},
                      DomainCase{"ClearInside", {0.0f, 0.0f}, 1, false, 0.5f, false},
                      DomainCase{"ClearOutside", {0.0f, 0.0f}, 2, false, 0.5f, false},
                      DomainCase{"InvertedClearInside", {0.0f, 0.0f}, 1, true, 0.5f, true},
                      DomainCase{"InvertedOpaqueInside", {1.0f, 1.0f}, 1, true, 0.5f, false},
                      DomainCase{"AtThresholdIsAbove", {0.5f, 0.5f}, 1, false, 0.5f, true},
                      DomainCase{"ThresholdRaisedToMinimum", {0.005f, 0.02f}, 1, false, 0.0f, true},
                      DomainCase{"ThresholdLoweredToMaximum", {0.995f, 1.0f}, 2, false, 1.0f, false},
                      DomainCase{"ThresholdLoweredToMaximumMixed", {0.98f, 0.995f}, 2, false, 1.0f, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace curlweave
