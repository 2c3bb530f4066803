/*
 * Checks how frames a sequence lacks are reported or replaced. A helper opens a sequence with
 * holes, asks missingFramesOf which of the needed frames are absent, and hands that list with a
 * policy to fillMissingFrames, whose result is again a layer source. The tests then read frames
 * and file names from it, or compare the error text.
 */
#include "runner/missing_frames.h"

#include <gtest/gtest.h>

#include "runner/image_io.h"
#include "runner/runner_error.h"
#include "runner_test_support.h"

namespace curlweave::runner {
namespace {

class MissingFramesTest : public test::ScratchTest {
protected:
    // A sequence of 2 × 2 frames 1, 2, 4 and 7, each a solid red of 30 × its number.
    void SetUp() override {
        ScratchTest::SetUp();
        // The red byte tells the tests which file a frame came from; the largest, 30 × 7 = 210,
        // still fits in eight bits.
        for (int f : {1, 2, 4, 7}) {
            FileImage image = test::patternImage(2, 2, SampleType::U8);
            for (size_t i = 0; i < image.u8.size(); i += 4) image.u8[i] = static_cast<uint8_t>(30 * f), image.u8[i + 3] = 255;
            writeImageFile(path("seq_" + std::to_string(f) + ".png"), image);
        }
    }
    // The missing list has to be worked out before the source is moved into fillMissingFrames, as
    // the local pointer must not be used after that.
    std::unique_ptr<LayerSource> filled(const std::vector<int>& needed, MissingFrames policy) {
        auto source = openLayerSource(path("seq_#.png"));
        const std::vector<int> missing = missingFramesOf(*source, needed);
        return fillMissingFrames(std::move(source), missing, policy, "the collider");
    }
    // Returns an empty string when nothing is thrown, so a test can expect success by comparing
    // with "".
    std::string errorOf(const std::vector<int>& needed, MissingFrames policy) {
        try {
            filled(needed, policy);
        } catch (const RunnerError& e) {
            EXPECT_EQ(e.status(), ExitStatus::InputFile);
            return e.what();
        }
        return "";
    }
};

// One hole between existing frames makes the whole report one of gaps: 3 lies between 2 and 4, so
// 8, past the end, is listed with it. Frames missing only after 7 or only before 1 are reported as
// a short sequence.
TEST_F(MissingFramesTest, GapsAndAShortSequenceAreErrorsNamingTheFrames) {
    const std::string layer = "the collider '" + path("seq_#.png") + "'";
    EXPECT_EQ(errorOf({1, 2, 3, 4, 5, 6, 7, 8}, MissingFrames::Error),
              layer + " has gaps in the frame range: no frames 3, 5-6, 8 ('" + path("seq_3.png") +
                  "': no such file); --missing hold renders the nearest earlier frame in their place, --missing black a "
                  "transparent one");
    // rfind with position 0 can match only at the start, so a result of 0 means the message begins
    // with this text.
    EXPECT_EQ(errorOf({7, 8, 9}, MissingFrames::Error).rfind(layer + " is shorter than the frame range: no frames 8-9", 0), 0u);
    EXPECT_EQ(errorOf({0, 1}, MissingFrames::Error).rfind(layer + " is shorter than the frame range: no frame 0 (", 0), 0u);
    EXPECT_EQ(errorOf({1, 2, 4}, MissingFrames::Error), "");  // nothing missing: the source as it is
}

TEST_F(MissingFramesTest, HoldServesTheNearestEarlierFrameAndBlackATransparentOne) {
    auto hold = filled({1, 2, 3, 4, 5, 6, 7, 8}, MissingFrames::Hold);
    // Pairs of the frame asked for and the frame expected in its place: 5 and 6 both show 4, and
    // 8, past the end, shows 7.
    for (const auto& [frame, shown] : std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {5, 4}, {6, 4}, {7, 7}, {8, 7}}) {
        EXPECT_TRUE(hold->hasFrame(frame));
        EXPECT_EQ(hold->frame(frame).u8[0], 30 * shown) << frame;
        EXPECT_EQ(hold->fileOf(frame), path("seq_" + std::to_string(shown) + ".png"));
    }
    EXPECT_FALSE(hold->hasFrame(0));  // outside the frames asked for: not made up
    EXPECT_FALSE(hold->hasFrame(9));

    auto black = filled({3, 4, 5}, MissingFrames::Black);
    EXPECT_EQ(black->frame(4).u8[0], 120);
    const FileImage& gap = black->frame(5);
    EXPECT_EQ(gap.width, 2);
    EXPECT_EQ(gap.height, 2);
    EXPECT_EQ(gap.u8, std::vector<uint8_t>(16, 0));
    EXPECT_EQ(black->fileOf(3), "");

    // Before the first frame there is nothing to hold.
    EXPECT_EQ(errorOf({-1, 0, 1}, MissingFrames::Hold),
              "the collider '" + path("seq_#.png") + "' has no frame before frames -1-0 to hold (its first is 1); "
                                                       "--missing black renders a transparent frame there");
}

TEST(DescribeFrames, RunsReadAsRangesAndLongListsAreCut) {
    EXPECT_EQ(describeFrames({}), "");
    EXPECT_EQ(describeFrames({4}), "4");
    EXPECT_EQ(describeFrames({4, 5, 6}), "4-6");
    EXPECT_EQ(describeFrames({1, 4, 5, 6, 9}), "1, 4-6, 9");
    std::vector<int> sparse;
    // Twelve frames with no two adjacent, 0 to 22, give twelve entries: eight are written out and
    // the other four counted.
    for (int f = 0; f < 24; f += 2) sparse.push_back(f);
    EXPECT_EQ(describeFrames(sparse), "0, 2, 4, 6, 8, 10, 12, 14 and 4 more");
}

}  // namespace
}  // namespace curlweave::runner
