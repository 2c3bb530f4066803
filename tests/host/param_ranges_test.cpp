// Values beyond the registered ranges, as a host or a project that does not clamp may send
// them: the engine sees each slider clamped to its valid range and each popup out of its items
// at the default item, and a frame with the work parameters at absurd values still returns.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "host/host_params.h"
#include "host/param_conversion.h"
#include "host_test_support.h"

namespace curlweave::test {
namespace {

using inprocess::FrameResult;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class ParamRangesTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        instance = makeInstance(64, 48);
    }
    // The record the engine receives with one parameter at value (the rest at their defaults).
    EngineParams seenWith(int32_t index, double value) {
        instance->params().setValue(index, value);
        FrameRecorder recorder;
        const FrameResult frame = instance->renderFrame(0);
        EXPECT_EQ(frame.renderErr, PF_Err_NONE);
        instance->params().setValue(index, kHostParams[static_cast<size_t>(index) - 1].defaultValue);
        return recorder.last().params;
    }
    std::unique_ptr<inprocess::HostedInstance> instance;
};

TEST_F(ParamRangesTest, SlidersBeyondTheirRangeActAsTheNearestLimit) {
    for (const HostParam& row : kHostParams) {
        if (row.kind != ParamKind::FloatSlider && row.kind != ParamKind::IntSlider) continue;
        SCOPED_TRACE(row.name);
        const double span = row.range.validMax - row.range.validMin;
        const EngineParams atMax = seenWith(row.index, row.range.validMax);
        const EngineParams atMin = seenWith(row.index, row.range.validMin);
        for (const double above : {row.range.validMax + 0.5 * span + 1.0, 1e9, 1e300, kInf}) {
            const auto changed = differingFields(seenWith(row.index, above), atMax);
            EXPECT_TRUE(changed.empty()) << above << ": " << joinedNames(changed);
        }
        for (const double below : {row.range.validMin - 0.5 * span - 1.0, -1e9, -kInf}) {
            const auto changed = differingFields(seenWith(row.index, below), atMin);
            EXPECT_TRUE(changed.empty()) << below << ": " << joinedNames(changed);
        }
    }
}

TEST_F(ParamRangesTest, PopupsOutsideTheirItemsTakeTheDefaultItem) {
    for (const HostParam& row : kHostParams) {
        if (row.kind != ParamKind::Popup) continue;
        SCOPED_TRACE(row.name);
        const EngineParams atDefault = seenWith(row.index, row.defaultValue);
        for (const double outside : {0.0, -1.0, row.choices + 1.0, 1e9, -kInf, kInf}) {
            const auto changed = differingFields(seenWith(row.index, outside), atDefault);
            EXPECT_TRUE(changed.empty()) << outside << ": " << joinedNames(changed);
        }
        // Every item is kept as it is.
        for (int item = 1; item <= row.choices; ++item) {
            const auto changed = differingFields(seenWith(row.index, item), atDefault);
            EXPECT_EQ(changed.empty(), item == static_cast<int>(row.defaultValue)) << item;
        }
    }
}

// A NaN is no value of the range; it keeps the fallback its conversion gives it, also when the
// host reports an integer parameter as a float slider.
TEST_F(ParamRangesTest, NaNKeepsItsFallback) {
    PF_ParamDef asFloat{};
    asFloat.param_type = PF_Param_FLOAT_SLIDER;
    for (const int32_t index : {kParamMaxNodes, kParamDomainMode, kParamExpandBuffer, kParamInvertAlpha}) {
        instance->params().reportAs(index, asFloat);
    }
    const EngineParams p = [&] {
        for (const int32_t index : {kParamMaxNodes, kParamDomainMode, kParamExpandBuffer, kParamNearLength,
                                    kParamLineWidth, kParamInvertAlpha}) {
            instance->params().setValue(index, kNaN);
        }
        FrameRecorder recorder;
        instance->renderFrame(0);
        return recorder.last().params;
    }();
    EXPECT_EQ(p.maxNodes, 25000);
    EXPECT_EQ(p.domainMode, DomainMode::Inside);
    EXPECT_EQ(p.expandBuffer, 0);  // a NaN pixel count rounds to none
    EXPECT_FLOAT_EQ(p.nearl, 1.5f);
    EXPECT_FLOAT_EQ(p.farl, 22.0f);
    EXPECT_FLOAT_EQ(p.lineWidth, 0.5f);
    EXPECT_FALSE(p.invertAlpha);
}

// The sizes the issue saw: Expand Buffer 4000 turned a 64 × 48 layer into 8064 × 8048 pixels.
TEST_F(ParamRangesTest, ExpandBufferBeyondItsRangeGrowsTheOutputByItsMaximum) {
    instance->params().setValue(kParamDomainMode, DomainMode::Outside);
    instance->params().setValue(kParamExpandBuffer, 4000);
    FrameRecorder recorder;
    const FrameResult frame = instance->renderFrame(0);
    ASSERT_EQ(frame.renderErr, PF_Err_NONE);
    EXPECT_EQ(frame.resultRect.left, -512);
    EXPECT_EQ(frame.resultRect.top, -512);
    EXPECT_EQ(frame.resultRect.right, 64 + 512);
    EXPECT_EQ(frame.resultRect.bottom, 48 + 512);
    EXPECT_EQ(frame.output.width, 64 + 1024);
    EXPECT_EQ(frame.output.height, 48 + 1024);
}

// Base Steps 1e9 and Steps Per Frame infinity once meant a frame that never returned. At the
// limits they clamp to, a far temporal frame and a far stateless one both finish.
TEST_F(ParamRangesTest, FramesWithAbsurdStepCountsReturn) {
    instance->setLayer(kParamColliderLayer, discLayer(64, 48, PF_PixelFormat_ARGB32, 16.0f));
    instance->params().setValue(kParamBaseSteps, 1e9);
    instance->params().setValue(kParamStepsPerFrame, kInf);
    instance->params().setValue(kParamMaxNodes, 600);
    FrameRecorder recorder(FrameRecorder::Mode::PassThrough);
    for (const int mode : {SimulationMode::Advected, SimulationMode::Stateless}) {
        SCOPED_TRACE(mode);
        instance->params().setValue(kParamSimulationMode, mode);
        const auto start = std::chrono::steady_clock::now();
        const FrameResult frame = instance->renderFrame(mode == SimulationMode::Advected ? 100000 : 20);
        EXPECT_EQ(frame.renderErr, PF_Err_NONE);
        EXPECT_TRUE(recorder.last().result);
        EXPECT_EQ(recorder.last().params.baseSteps, 1000);
        EXPECT_FLOAT_EQ(recorder.last().params.stepsPerFrame, 50.0f);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
    }
}

}  // namespace
}  // namespace curlweave::test
