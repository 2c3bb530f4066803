/*
 * Pins the default parameters and the structural hash computed from them. One test rebuilds the
 * default hash independently; two parameterized suites then change one field at a time and compare
 * with untouched defaults, one expecting a new hash and the other the same. The last test covers
 * values that do not convert plainly to an integer. Adding a field to the hash, or changing a
 * hashed default, means updating the reference values here as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "base/engine_params.h"

namespace curlweave {
namespace {

// Written as literals, so that an accidental change of a default fails here. Floats are compared
// within a few units in the last place.
TEST(EngineParamsDefaults, MatchTheTable) {
    const EngineParams p;
    EXPECT_EQ(p.frameIndex, 0);
    EXPECT_FLOAT_EQ(p.frameDuration, 0.041666668f);
    EXPECT_EQ(p.layerWidth, 1920);
    EXPECT_EQ(p.layerHeight, 1080);
    EXPECT_EQ(p.domainMode, DomainMode::Inside);
    EXPECT_FLOAT_EQ(p.wallMargin, 6.0f);
    EXPECT_TRUE(p.confineToComp);
    EXPECT_EQ(p.expandBuffer, 0);
    EXPECT_EQ(p.baseSteps, 60);
    EXPECT_FLOAT_EQ(p.stepSize, 0.45f);
    EXPECT_FLOAT_EQ(p.splitRate, 0.04f);
    EXPECT_EQ(p.maxNodes, 25000);
    EXPECT_EQ(p.randomSeed, 1337);
    EXPECT_TRUE(p.dynamicIslandSeeding);
    EXPECT_EQ(p.resetCounter, 0u);
    EXPECT_FLOAT_EQ(p.primaryColor[0], 0.95f);
    EXPECT_FLOAT_EQ(p.secondaryColor[2], 0.72f);
    EXPECT_FLOAT_EQ(p.trailPersistence, 0.94f);
    EXPECT_FLOAT_EQ(p.blendOpacity, 1.0f);
}

// The hash of the defaults computed by hand with single-precision products. A double product
// truncates 0.45f × 1000 to 449 instead of 450 and would give another value.
uint64_t referenceDefaultHash() {
    // Order matters as much as the values: each entry is mixed into the result of those before it,
    // so swapping two unequal ones gives another hash.
    const uint64_t values[] = {1, 500, 0, 0, 600, 0, 1, 1, 1, 60, 2500, 400, 2200, 450, 400, 750, 0, 25000, 1337,
                               1, 1000, 0, 10500, 0, 500, 1, 1, 1, 0};
    uint64_t h = 14695981039346656037ull;
    // The FNV-1a step with its 64-bit constants, applied to a whole value at a time instead of to
    // each byte. The product wraps modulo 2^64, which is well defined for unsigned integers.
    for (uint64_t v : values) h = (h ^ v) * 1099511628211ull;
    return h;
}

// Compares against the independent computation, so a change of field order, scale or rounding in
// the hash shows up even when the defaults stay the same.
TEST(StructuralHash, DefaultsHashTheSinglePrecisionProducts) {
    EXPECT_EQ(EngineParams{}.computeStructuralHash(), referenceDefaultHash());
}

// One edit to a default EngineParams. The name also becomes the test's suffix, so it has to be
// unique within its suite and hold only characters that GoogleTest accepts in a test name.
struct FieldChange {
    const char* name;
    std::function<void(EngineParams&)> change;
};

// Fields whose change must give a different hash.
class HashedFieldTest : public ::testing::TestWithParam<FieldChange> {};

TEST_P(HashedFieldTest, ChangesTheHash) {
    EngineParams p;
    GetParam().change(p);
    EXPECT_NE(p.computeStructuralHash(), EngineParams{}.computeStructuralHash()) << GetParam().name;
}

// Each new value has to survive truncation as well as differ from the default. stepSize going from
// 0.45 to 0.46 moves its product from 450 to 460, while 0.4505 would still truncate to 450 and
// leave the hash unchanged.
INSTANTIATE_TEST_SUITE_P(
    Fields, HashedFieldTest,
    ::testing::Values(FieldChange{"domainMode", [](EngineParams& p) { p.domainMode = DomainMode::Outside; }},
                      FieldChange{"alphaThreshold", [](EngineParams& p) { p.alphaThreshold = 0.501f; }},
                      FieldChange{"invertAlpha", [](EngineParams& p) { p.invertAlpha = true; }},
                      FieldChange{"wallMargin", [](EngineParams& p) { p.wallMargin = 6.5f; }},
                      FieldChange{"outerShellDistance", [](EngineParams& p) { p.outerShellDistance = 3.0f; }},
                      FieldChange{"nearl", [](EngineParams& p) { p.nearl = 4.5f; }},
                      FieldChange{"stepSize", [](EngineParams& p) { p.stepSize = 0.46f; }},
                      FieldChange{"splitRate", [](EngineParams& p) { p.splitRate = 0.05f; }},
                      FieldChange{"maxNodes", [](EngineParams& p) { p.maxNodes = 1000; }},
                      FieldChange{"randomSeed", [](EngineParams& p) { p.randomSeed = 7; }},
                      FieldChange{"simulationMode", [](EngineParams& p) { p.simulationMode = SimulationMode::Stateless; }},
                      FieldChange{"interferenceStrength", [](EngineParams& p) { p.interferenceStrength = -1.0f; }},
                      FieldChange{"boilAmount", [](EngineParams& p) { p.boilAmount = 0.5f; }},
                      FieldChange{"pinchSplitLoops", [](EngineParams& p) { p.pinchSplitLoops = false; }},
                      FieldChange{"resetCounter", [](EngineParams& p) { p.resetCounter = 1; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart: fields that may change without the hash noticing.
class UnhashedFieldTest : public ::testing::TestWithParam<FieldChange> {};

TEST_P(UnhashedFieldTest, KeepsTheHash) {
    EngineParams p;
    GetParam().change(p);
    EXPECT_EQ(p.computeStructuralHash(), EngineParams{}.computeStructuralHash()) << GetParam().name;
}

// A value equal to the default would pass here without testing anything, so each entry must differ
// from it. A field that joins the hash has to move from this list to the one above.
INSTANTIATE_TEST_SUITE_P(
    Fields, UnhashedFieldTest,
    ::testing::Values(FieldChange{"frameIndex", [](EngineParams& p) { p.frameIndex = 99; }},
                      FieldChange{"timeSeconds", [](EngineParams& p) { p.timeSeconds = 3.0f; }},
                      FieldChange{"layerWidth", [](EngineParams& p) { p.layerWidth = 10; }},
                      FieldChange{"originOffsetX", [](EngineParams& p) { p.originOffsetX = 64; }},
                      FieldChange{"wallRepulsion", [](EngineParams& p) { p.wallRepulsion = 2.0f; }},
                      FieldChange{"outerShellSoftness", [](EngineParams& p) { p.outerShellSoftness = 0.9f; }},
                      FieldChange{"expandBuffer", [](EngineParams& p) { p.expandBuffer = 64; }},
                      FieldChange{"renderStyle", [](EngineParams& p) { p.renderStyle = RenderStyle::Trail; }},
                      FieldChange{"lineWidth", [](EngineParams& p) { p.lineWidth = 9.0f; }},
                      FieldChange{"primaryColor", [](EngineParams& p) { p.primaryColor[0] = 0.0f; }},
                      FieldChange{"compositeMode", [](EngineParams& p) { p.compositeMode = CompositeMode::EffectOnly; }},
                      FieldChange{"blendOpacity", [](EngineParams& p) { p.blendOpacity = 0.5f; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Equality with the default hash works as the check for zero because the default of this field
// contributes zero itself.
TEST(StructuralHash, NegativeAndNaNProductsCountAsZero) {
    EngineParams negative;
    negative.lumaGrowthModulation = -0.5f;
    EngineParams nan;
    // Converting NaN to an integer is undefined in C++, so the hash has to deal with it before the
    // cast.
    nan.lumaGrowthModulation = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(negative.computeStructuralHash(), EngineParams{}.computeStructuralHash());
    EXPECT_EQ(nan.computeStructuralHash(), EngineParams{}.computeStructuralHash());
    EngineParams huge;
    huge.farl = std::numeric_limits<float>::infinity();  // saturates instead of undefined behaviour
    // Shows only that infinity counts as something other than the default; the saturated value
    // itself is not pinned.
    EXPECT_NE(huge.computeStructuralHash(), EngineParams{}.computeStructuralHash());
}

}  // namespace
}  // namespace curlweave
