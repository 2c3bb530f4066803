/*
 * Checks the text a user gives for file names, frames and frame rates: what the parsers accept,
 * the exact values they yield, and what they refuse with a RunnerError. Most tests walk a table or
 * list of inputs and print the input on failure, so a broken case can be told from its neighbours.
 * Sequence patterns are tested by expanding them into names, frame lists by the frames they give,
 * and rates by their scale and step and the host times worked out from them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "runner/frame_range.h"
#include "runner/frame_rate.h"
#include "runner/runner_error.h"
#include "runner/sequence_pattern.h"

namespace curlweave::runner {
namespace {

TEST(SequencePattern, PlaceholdersExpandWithTheirPadding) {
    struct Case {
        const char* pattern;
        int frame;
        const char* name;
    };
    const Case cases[] = {
        {"out/frame_%04d.png", 7, "out/frame_0007.png"},
        {"out/frame_####.png", 7, "out/frame_0007.png"},
        {"f%d.exr", 123, "f123.exr"},
        {"f#.png", 123, "f123.png"},         // padding is a minimum
        {"f_%03d.png", -4, "f_-04.png"},     // the sign counts, as in printf
        {"100%%_%02d.png", 3, "100%_03.png"},
        {"still.png", 9, "still.png"},
        {"100%%.png", 9, "100%%.png"},       // no placeholder: the name is literal
    };
    for (const Case& c : cases) EXPECT_EQ(frameFileName(parseSequencePattern(c.pattern), c.frame), c.name) << c.pattern;
    // The two flags tell a fixed name from a pattern; the expansion of a fixed name alone could
    // not show the difference.
    EXPECT_FALSE(parseSequencePattern("still.png").isSequence);
    EXPECT_TRUE(parseSequencePattern("a_##.png").isSequence);
}

TEST(SequencePattern, MalformedPatternsAreUsageErrors) {
    // In order: two placeholders of one kind, two of mixed kinds, a conversion other than d, a
    // percent sign with no conversion, and a padding width of 100.
    for (const char* bad : {"f_%04d_%04d.png", "f_##_%d.png", "f_%5x.png", "f_%.png", "f_%100d.png"}) {
        try {
            parseSequencePattern(bad);
            ADD_FAILURE() << bad;
        } catch (const RunnerError& e) {
            EXPECT_EQ(e.status(), ExitStatus::Usage);
            // The message has to quote the pattern, so that the user sees which argument was
            // wrong.
            EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
        }
    }
}

TEST(FrameRange, RangesStepsAndListsGiveDistinctAscendingFrames) {
    EXPECT_EQ(parseFrameList("1-5"), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(parseFrameList("1-10x3"), (std::vector<int>{1, 4, 7, 10}));
    EXPECT_EQ(parseFrameList("1-9x4"), (std::vector<int>{1, 5, 9}));
    // Items may come in any order and with a space after the comma; the result is sorted. The next
    // case shows that a frame named twice appears once.
    EXPECT_EQ(parseFrameList("10-12, 1,5"), (std::vector<int>{1, 5, 10, 11, 12}));
    EXPECT_EQ(parseFrameList("3,3,2-4"), (std::vector<int>{2, 3, 4}));
    // A hyphen at the start of a number is its sign and the one after a number is the separator,
    // so this runs from -2 to 1.
    EXPECT_EQ(parseFrameList("-2-1"), (std::vector<int>{-2, -1, 0, 1}));
    EXPECT_EQ(parseFrameList("7"), (std::vector<int>{7}));
}

TEST(FrameRange, BadRangesNameTheItem) {
    // The last item is well formed but spans 2000001 frames, so length alone is also a reason for
    // refusal.
    for (const char* bad : {"", "a-5", "5-1", "1-5x0", "1-5x", "1-", "1,,2", "1-5y2", "1..5", "0-2000000"}) {
        try {
            parseFrameList(bad);
            ADD_FAILURE() << bad;
        } catch (const RunnerError& e) {
            EXPECT_EQ(e.status(), ExitStatus::Usage) << bad;
            EXPECT_NE(std::string(e.what()).find("frame range"), std::string::npos);
        }
    }
}

// The same seed has to repeat the order and another seed has to change it. Sorting the result back
// to the input proves that no frame was lost or doubled.
TEST(FrameRange, ShuffledOrderIsASeededPermutation) {
    std::vector<int> frames;
    for (int f = 1; f <= 50; ++f) frames.push_back(f);
    const std::vector<int> a = shuffledOrder(frames, 7);
    EXPECT_EQ(a, shuffledOrder(frames, 7));
    EXPECT_NE(a, shuffledOrder(frames, 8));
    EXPECT_NE(a, frames);
    std::vector<int> sorted = a;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, frames);
    // Pinned, so the order cannot drift between machines or library versions.
    EXPECT_EQ(shuffledOrder({1, 2, 3, 4, 5, 6, 7, 8}, 1), (std::vector<int>{5, 7, 4, 6, 2, 8, 3, 1}));
}

// A rate is timeScale / timeStep in lowest terms: 12.5 is 25/2 and 60/2 becomes 30/1. 29.97 and
// 23.976 stand for the exact 30000/1001 and 24000/1001, not for their decimals.
TEST(FrameRate, RatesAreKeptExact) {
    struct Case {
        const char* text;
        uint32_t scale;
        int32_t step;
    };
    const Case cases[] = {{"24", 24, 1},          {"25", 25, 1},           {"12.5", 25, 2}, {"29.97", 30000, 1001},
                          {"30000/1001", 30000, 1001}, {"23.976", 24000, 1001}, {"60/2", 30, 1}, {"0.5", 1, 2}};
    for (const Case& c : cases) {
        const FrameRate rate = parseFrameRate(c.text);
        EXPECT_EQ(rate.timeScale, c.scale) << c.text;
        EXPECT_EQ(rate.timeStep, c.step) << c.text;
    }
    // Frame 10 × step 1001 = 10010 in units of 1/30000 second.
    EXPECT_EQ(hostTimeOfFrame(10, parseFrameRate("29.97")), 10010);
    for (const char* bad : {"0", "-24", "abc", "24fps", "1/0", "5000", "24.", ".", "1e3"}) {
        EXPECT_THROW(parseFrameRate(bad), RunnerError) << bad;
    }
    // 3000000 × 1001 = 3003000000 is more than a signed 32-bit time can hold (2147483647), so it
    // has to throw, not wrap.
    EXPECT_THROW(hostTimeOfFrame(3000000, parseFrameRate("29.97")), RunnerError);
}

}  // namespace
}  // namespace curlweave::runner
