// The vector header: the machine's backend lane for lane equal to the plain lanes, and both
// following the SSE2 rules on the edge values where instruction sets disagree.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/simd_probe.h"

namespace curlweave {
namespace {

using simd::Float4;
using simd::Int4;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The forced-scalar probe must report "scalar" in each build. The skip leaves the test at once, so
// the native name is compared only where the machine's own lanes are compiled in.
TEST(Simd, BackendIsTheMachinesOwn) {
    EXPECT_STREQ(test::simdScalarBackend(), "scalar");
#if defined(CURLWEAVE_SIMD_FORCE_SCALAR)
    GTEST_SKIP() << "the whole build has the plain lanes forced";
#elif defined(__x86_64__)
    EXPECT_STREQ(simd::kBackend, "sse2");
#elif defined(__aarch64__)
    EXPECT_STREQ(simd::kBackend, "neon");
#endif
}

// Both maps come from the same runSimdProbe code, built once with the native lanes and once with
// the plain ones, so a difference can only come from the backend.
TEST(Simd, NativeBackendMatchesThePlainLanesBitForBit) {
    const test::SimdProbe native = runSimdProbe();
    const test::SimdProbe plain = test::simdProbeScalar();
    // Equal sizes, together with each native op being found in the plain map below, mean that
    // neither side has an operation the other lacks.
    ASSERT_EQ(native.size(), plain.size());
    for (const auto& [op, lanes] : native) {
        const auto other = plain.find(op);
        ASSERT_NE(other, plain.end()) << op;
        ASSERT_EQ(lanes.size(), other->second.size()) << op;
        // The lane counts were asserted equal just above, so i is in range for both vectors.
        for (size_t i = 0; i < lanes.size(); ++i) {
            ASSERT_EQ(lanes[i], other->second[i])
                << op << " differs at result " << i << " (" << simd::kBackend << " against scalar)";
        }
    }
}

// Comparing bits tells −0 (0x80000000) from +0 (0), which == on floats treats as equal.
uint32_t bitsOf(float v) { return std::bit_cast<uint32_t>(v); }
// A Float4 made from one number holds it in all four lanes, so reading the first is enough for the
// single-value cases below.
float lane0(Float4 v) {
    float lanes[4];
    simd::store(lanes, v);
    return lanes[0];
}
int32_t lane0(Int4 v) {
    int32_t lanes[4];
    simd::store(lanes, v);
    return lanes[0];
}

// Results that must not depend on the machine: the operand order of min and max with NaN and
// signed zeros, conversions out of range, the clamp on NaN, subnormals kept, the pack's ends.
TEST(Simd, EdgeValuesFollowTheSse2Rules) {
    // The call sits in a function so that it runs inside the checking loop, next to its own
    // message.
    struct Case {
        const char* what;
        std::function<float()> got;
        float want;
    };
    // The min and max rows follow a < b ? a : b (a > b for max): a comparison with NaN, or of −0
    // with +0, is false and yields b. For reduceMin(1, 2, NaN, 0) that gives min(1, NaN) = NaN,
    // min(2, 0) = 0, then min(NaN, 0) = 0. In the toFloat row, 16777217 is 2^24 + 1, halfway
    // between two floats, and the tie goes to the even 16777216.
    const Case cases[] = {
        {"min(NaN, 1) is the second operand", [] { return lane0(simd::min(kNaN, 1.0f)); }, 1.0f},
        {"min(1, NaN) is the second operand", [] { return lane0(simd::min(1.0f, kNaN)); }, kNaN},
        {"min(-0, +0) is the second operand", [] { return lane0(simd::min(-0.0f, 0.0f)); }, 0.0f},
        {"min(+0, -0) is the second operand", [] { return lane0(simd::min(0.0f, -0.0f)); }, -0.0f},
        {"max(NaN, 1) is the second operand", [] { return lane0(simd::max(kNaN, 1.0f)); }, 1.0f},
        {"max(1, NaN) is the second operand", [] { return lane0(simd::max(1.0f, kNaN)); }, kNaN},
        {"max(-0, +0) is the second operand", [] { return lane0(simd::max(-0.0f, 0.0f)); }, 0.0f},
        {"max(+0, -0) is the second operand", [] { return lane0(simd::max(0.0f, -0.0f)); }, -0.0f},
        {"min(-inf, huge)", [] { return lane0(simd::min(-kInf, 3e38f)); }, -kInf},
        {"clampUnit(NaN) is +0", [] { return lane0(simd::clampUnit(kNaN)); }, 0.0f},
        {"clampUnit(-NaN) is +0", [] { return lane0(simd::clampUnit(-kNaN)); }, 0.0f},
        {"clampUnit(-0) is +0", [] { return lane0(simd::clampUnit(-0.0f)); }, 0.0f},
        {"clampUnit(inf) is 1", [] { return lane0(simd::clampUnit(kInf)); }, 1.0f},
        {"clampUnit(-inf) is 0", [] { return lane0(simd::clampUnit(-kInf)); }, 0.0f},
        {"clampUnit keeps a subnormal", [] { return lane0(simd::clampUnit(1e-40f)); }, 1e-40f},
        {"subnormal products are not flushed", [] { return lane0(Float4(1e-40f) * 0.5f); }, 5e-41f},
        {"sqrt(-0) is -0", [] { return lane0(simd::sqrt(-0.0f)); }, -0.0f},
        {"sqrt(inf) is inf", [] { return lane0(simd::sqrt(kInf)); }, kInf},
        {"sqrt is correctly rounded", [] { return lane0(simd::sqrt(2.0f)); }, 1.41421354f},
        {"1 / 3 is correctly rounded", [] { return lane0(Float4(1.0f) / 3.0f); }, 1.0f / 3.0f},
        {"1 / -0 is -inf", [] { return lane0(Float4(1.0f) / -0.0f); }, -kInf},
        {"select takes NaN bits as they are", [] { return lane0(simd::select(simd::Mask4(true), -kNaN, 0.0f)); }, -kNaN},
        {"onlyWhere gives +0 outside the mask", [] { return lane0(simd::onlyWhere(simd::Mask4(false), -1.0f)); }, 0.0f},
        {"zeroWhere gives +0 inside the mask", [] { return lane0(simd::zeroWhere(simd::Mask4(true), -1.0f)); }, 0.0f},
        {"toFloat rounds to nearest even", [] { return lane0(simd::toFloat(Int4(16777217))); }, 16777216.0f},
        {"toFloat(INT32_MAX)", [] { return lane0(simd::toFloat(Int4(INT32_MAX))); }, 2147483648.0f},
        // min(min(a0, a2), min(a1, a3)), each with the second operand on NaN.
        {"reduceMin(NaN, 1, 2, 3)", [] { return simd::reduceMin(Float4(kNaN, 1.0f, 2.0f, 3.0f)); }, 1.0f},
        {"reduceMin(1, 2, NaN, 0)", [] { return simd::reduceMin(Float4(1.0f, 2.0f, kNaN, 0.0f)); }, 0.0f},
        {"reduceMin(0, NaN, 1, 2)", [] { return simd::reduceMin(Float4(0.0f, kNaN, 1.0f, 2.0f)); }, 0.0f},
        {"reduceMax(-inf, 5, -1, NaN)", [] { return simd::reduceMax(Float4(-kInf, 5.0f, -1.0f, kNaN)); }, kNaN},
        {"reduceMax(NaN, 5, -1, 7)", [] { return simd::reduceMax(Float4(kNaN, 5.0f, -1.0f, 7.0f)); }, 7.0f},
    };
    for (const Case& c : cases) {
        const float got = c.got();
        // NaN is unequal even to itself, so it needs its own branch. The sign must match, which is
        // what the −NaN row of select relies on; the payload bits are left free.
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(got)) << c.what << ": " << got;
            EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.what;
        } else {
            EXPECT_EQ(bitsOf(got), bitsOf(c.want)) << c.what << ": " << got << " instead of " << c.want;
        }
    }
}

// INT32_MIN serves as the answer for whatever does not fit, and is also the true result for
// −2147483648, so a caller can't tell the two apart from the result alone.
TEST(Simd, TruncationGivesInt32MinForNaNAndOutOfRange) {
    struct Case {
        float v;
        int32_t want;
    };
    // The range ends just below 2^31: 2147483648 is already too large, while 2147483520 (2^31 −
    // 128) is the largest float that still fits. Fractions are cut toward zero, so −2.5 gives −2
    // and 0.99999994 gives 0.
    const Case cases[] = {
        {kNaN, INT32_MIN},         {-kNaN, INT32_MIN},       {kInf, INT32_MIN},   {-kInf, INT32_MIN},
        {3e9f, INT32_MIN},         {-3e9f, INT32_MIN},       {1e30f, INT32_MIN},  {2147483648.0f, INT32_MIN},
        {-2147483648.0f, INT32_MIN}, {2147483520.0f, 2147483520}, {-2147483520.0f, -2147483520},
        {2.5f, 2},                 {-2.5f, -2},              {-0.5f, 0},          {0.99999994f, 0},
        {-0.0f, 0},                {1e-40f, 0},              {255.5f, 255},
    };
    for (const Case& c : cases) EXPECT_EQ(lane0(simd::truncate(c.v)), c.want) << c.v;
}

TEST(Simd, PacksSaturateAndInterleavePixelByPixel) {
    // Pixel i is (c0[i], c1[i], c2[i], c3[i]).
    const Int4 c0(-5, 0, 255, 300);
    // c1 and c3 stay in range and have distinct values, so a channel or pixel put in the wrong
    // place shows up apart from any saturation error.
    const Int4 c1(1, 2, 3, 4);
    const Int4 c2(INT32_MIN, INT32_MAX, 128, -1);
    const Int4 c3(10, 20, 30, 40);
    uint8_t bytes[16];
    simd::storeInterleavedBytes(bytes, c0, c1, c2, c3);
    const uint8_t wantBytes[16] = {0, 1, 0, 10, 0, 2, 255, 20, 255, 3, 128, 30, 255, 4, 0, 40};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], wantBytes[i]) << "byte " << i;

    // The biased pack subtracts 32768, saturates to signed 16 bits and adds 32768 back. 70000
    // becomes 37232, saturates to 32767 and ends as 65535; INT32_MIN − 32768 wraps to a large
    // positive number and ends there too.
    const Int4 s0(-1, 0, 32768, 70000);
    const Int4 s2(INT32_MIN, INT32_MIN + 32768, 65535, 65536);
    uint8_t raw[32];
    simd::storeInterleavedShorts(raw, s0, c1, s2, c3);
    uint16_t shorts[16];
    // The shorts are copied out of the byte buffer instead of read through a cast pointer, which
    // alignment and aliasing rules would forbid.
    std::memcpy(shorts, raw, sizeof shorts);
    // INT32_MIN wraps round to 65535 (the biased pack); INT32_MIN + 32768 is the first to give 0.
    const uint16_t wantShorts[16] = {0, 1, 65535, 10, 0, 2, 0, 20, 32768, 3, 65535, 30, 65535, 4, 65535, 40};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(shorts[i], wantShorts[i]) << "value " << i;
}

// Bit i of the result belongs to lane i, so lanes 0 and 1 passing gives 0b0011, lane 0 being the
// rightmost digit.
TEST(Simd, MaskBitsFollowTheLanes) {
    const Float4 lanes(0.0f, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(simd::bits(lanes < 1.5f), 0b0011);
    EXPECT_EQ(simd::bits(lanes >= 1.0f), 0b1110);
    EXPECT_EQ(simd::bits(lanes == 2.0f), 0b0100);
    // An ordered comparison with NaN is false in each lane, so no bit is set.
    EXPECT_EQ(simd::bits(lanes < kNaN), 0);
    EXPECT_EQ(simd::bits(Int4(0, 1, 2, 3) < Int4(3)), 0b0111);
    EXPECT_TRUE(simd::any(lanes > 2.5f));
    // Lane 0 holds 0, which is not above 0, and one failing lane is enough to make all() false.
    // Against −0 with >= it passes, since the two zeros compare equal.
    EXPECT_FALSE(simd::all(lanes > 0.0f));
    EXPECT_TRUE(simd::all(lanes >= -0.0f));
}

}  // namespace
}  // namespace curlweave
