// The invariant checks: what a failure prints, that operands are evaluated once (and, for the
// debug-only checks in a release build, not at all).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/check.h"

namespace curlweave {
namespace {

class CheckDeathTest : public ::testing::Test {
protected:
    // Forks and re-runs the test binary: safe with the sanitizers' threads. Under user-mode
    // emulation the binary cannot be re-run, so the cross build asks for plain forks through
    // GTEST_DEATH_TEST_STYLE.
    void SetUp() override {
        if (std::getenv("GTEST_DEATH_TEST_STYLE") == nullptr) GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

enum class Colour : uint8_t { Red = 2, Blue = 7 };

TEST_F(CheckDeathTest, FailedCheckNamesTheExpressionFileAndLine) {
    const int nodes = 3;
    EXPECT_DEATH(CURLWEAVE_CHECK(nodes > 4), "check_test\\.cpp:[0-9]+: Check failed: nodes > 4\n");
}

TEST_F(CheckDeathTest, FailedComparisonPrintsBothValues) {
    const int32_t link = -7;
    const size_t count = 12;
    const float weight = 0.25f;
    EXPECT_DEATH(CURLWEAVE_CHECK_EQ(link, 5), "Check failed: link == 5 with link = -7, 5 = 5\n");
    EXPECT_DEATH(CURLWEAVE_CHECK_LT(count, size_t{12}), "Check failed: count < size_t\\{12\\} with count = 12, ");
    EXPECT_DEATH(CURLWEAVE_CHECK_GT(weight, 0.5f), "with weight = 0.25, 0.5f = 0.5\n");
    EXPECT_DEATH(CURLWEAVE_CHECK_NE(Colour::Blue, Colour::Blue), "with Colour::Blue = 7, Colour::Blue = 7\n");
    EXPECT_DEATH(CURLWEAVE_CHECK_EQ(count > 3, false), "with count > 3 = true, false = false\n");
}

TEST(Check, PassingChecksEvaluateEachOperandOnce) {
    int a = 0;
    int b = 10;
    CURLWEAVE_CHECK(++a == 1);
    CURLWEAVE_CHECK_EQ(++a, 2);
    CURLWEAVE_CHECK_NE(++a, ++b);
    CURLWEAVE_CHECK_LT(++a, ++b);
    CURLWEAVE_CHECK_LE(++a, ++b);
    CURLWEAVE_CHECK_GT(++b, ++a);
    CURLWEAVE_CHECK_GE(++b, ++a);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 15);
}

#if defined(CURLWEAVE_DEBUG_CHECKS)

TEST(DebugCheck, RunsInThisBuild) {
    int evaluated = 0;
    const auto touch = [&evaluated] { return ++evaluated; };
    CURLWEAVE_DCHECK(touch() == 1);
    CURLWEAVE_DCHECK_EQ(touch(), 2);
    CURLWEAVE_DCHECK_GE(touch(), 0);
    EXPECT_EQ(evaluated, 3);
}

TEST_F(CheckDeathTest, FailedDebugCheckAborts) {
    const int at = 9;
    EXPECT_DEATH(CURLWEAVE_DCHECK_LE(at, 8), "Check failed: at <= 8 with at = 9, 8 = 8\n");
    EXPECT_DEATH(CURLWEAVE_DCHECK(at == 8), "Check failed: at == 8\n");
}

#else

TEST(DebugCheck, IsCompiledAwayWithoutEvaluatingItsOperands) {
    int evaluated = 0;
    const auto touch = [&evaluated] { return ++evaluated; };
    CURLWEAVE_DCHECK(touch() == 100);
    CURLWEAVE_DCHECK_EQ(touch(), 100);
    CURLWEAVE_DCHECK_NE(touch(), touch());
    CURLWEAVE_DCHECK_LT(touch(), -1);
    CURLWEAVE_DCHECK_LE(touch(), -1);
    CURLWEAVE_DCHECK_GT(touch(), 100);
    CURLWEAVE_DCHECK_GE(touch(), 100);
    EXPECT_EQ(evaluated, 0);
}

#endif

}  // namespace
}  // namespace curlweave
