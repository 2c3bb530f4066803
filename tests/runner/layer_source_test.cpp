/*
 * Checks openLayerSource on a numbered sequence and on a single still image, using small PNGs
 * written to a scratch folder. A pattern opens even when some numbers have no file, and the error
 * comes only when such a frame is asked for; the path of an absent still fails at opening instead.
 * Both kinds are then used through the same hasFrame, frame and availableFrames calls.
 */
#include "runner/layer_source.h"

#include <gtest/gtest.h>

#include "runner/image_io.h"
#include "runner/runner_error.h"
#include "runner_test_support.h"

namespace curlweave::runner {
namespace {

class LayerSourceTest : public test::ScratchTest {};

TEST_F(LayerSourceTest, SequenceFindsItsFramesOnDiskAndNamesAMissingOne) {
    // Pads by hand to four digits: 3 becomes seq_0003.png and 12 becomes seq_0012.png.
    for (int f : {3, 4, 6, 12}) writeImageFile(path("seq_" + std::string(f < 10 ? "000" : "00") + std::to_string(f) + ".png"),
                                               test::patternImage(2, 2, SampleType::U8));
    writeImageFile(path("seq_7.png"), test::patternImage(2, 2, SampleType::U8));      // wrong padding: not ours
    writeImageFile(path("seq_0008.exr"), test::patternImage(2, 2, SampleType::F32));  // other suffix
    for (const std::string& pattern : {path("seq_%04d.png"), path("seq_####.png")}) {
        auto source = openLayerSource(pattern);
        EXPECT_EQ(source->availableFrames(), (std::vector<int>{3, 4, 6, 12})) << pattern;
        EXPECT_TRUE(source->hasFrame(6));
        EXPECT_FALSE(source->hasFrame(5));
        EXPECT_EQ(source->frame(4).width, 2);
        try {
            source->frame(5);
            ADD_FAILURE();
        } catch (const RunnerError& e) {
            EXPECT_EQ(e.status(), ExitStatus::InputFile);
            EXPECT_NE(std::string(e.what()).find("has no frame 5 ('" + path("seq_0005.png") + "': no such file)"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST_F(LayerSourceTest, StillImageIsEveryFrameAndIsReadAtOnce) {
    writeImageFile(path("still.png"), test::patternImage(3, 2, SampleType::U16));
    auto still = openLayerSource(path("still.png"));
    EXPECT_TRUE(still->hasFrame(-100));
    EXPECT_EQ(still->frame(1).u16, still->frame(999).u16);
    // An empty list does not mean there are no frames: hasFrame has just accepted -100 for this
    // same source.
    EXPECT_TRUE(still->availableFrames().empty());
    EXPECT_THROW(openLayerSource(path("absent.png")), RunnerError);
}

}  // namespace
}  // namespace curlweave::runner
