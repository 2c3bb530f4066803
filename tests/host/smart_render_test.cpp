// Smart pre-render and render through EffectMain: the layer checkouts, the output rectangle,
// the views the engine receives, pixel formats, and every failure path giving back what it
// checked out.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "host/param_conversion.h"
#include "host/plugin_instance_manager.h"
#include "host/pre_render_data.h"
#include "host_test_support.h"
#include "support/log_capture.h"

namespace curlweave::test {
namespace {

using inprocess::FrameOptions;
using inprocess::FrameResult;
using inprocess::HostImage;

// The four numbers are edges, not an origin and a size: a 64 by 48 layer at the origin is 0, 0,
// 64, 48.
bool sameRect(const PF_LRect& r, int32_t l, int32_t t, int32_t rt, int32_t b) {
    return r.left == l && r.top == t && r.right == rt && r.bottom == b;
}

// Holds one 64 by 48 instance on the base fixture's host. Tests that need another size or pixel
// format, or a fresh instance per case, make their own on that same host.
class SmartRenderTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        instance = makeInstance(64, 48);
    }
    // Every world handed out was given back, and every suite and handle lock too.
    void expectEverythingReturned(const FrameResult& frame) {
        // Call this once renderFrame has returned, since the counts are read as they stand at that
        // moment.
        EXPECT_EQ(frame.outstandingPixelCheckouts(), 0);
        EXPECT_EQ(host.outstandingSuites(), 0);
        EXPECT_EQ(host.handles().outstandingLocks(), 0);
        // Parameter checkouts are counted on the fixture's own instance, while suites and handle
        // locks are counted over the whole host.
        EXPECT_EQ(instance->params().outstandingCheckouts(), 0);
    }
    std::unique_ptr<inprocess::HostedInstance> instance;
};

// With the default buffer of 64 on each side, 1920 by 1080 becomes -64, -64 to 1920 + 64 = 1984
// and 1080 + 64 = 1144, so the output is 2048 by 1208.
TEST_F(SmartRenderTest, OutsideModeGrowsTheOutputRectangle) {
    // Built directly rather than through makeInstance, so parameter setup and sequence setup have
    // to be sent here, in that order, before a frame is rendered.
    inprocess::HostedInstance big(host, 1920, 1080);
    ASSERT_EQ(big.paramsSetup().err, PF_Err_NONE);
    ASSERT_EQ(big.sequenceSetup().err, PF_Err_NONE);
    big.params().setValue(kParamDomainMode, 2);
    FrameRecorder recorder;
    const FrameResult frame = big.renderFrame(0);
    ASSERT_EQ(frame.preRenderErr, PF_Err_NONE);
    ASSERT_EQ(frame.renderErr, PF_Err_NONE);
    EXPECT_TRUE(sameRect(frame.resultRect, -64, -64, 1984, 1144));
    EXPECT_TRUE(sameRect(frame.maxResultRect, -64, -64, 1984, 1144));
    // The result reaches past the layer's own rectangle, and this flag is how the host learns that
    // it gets more pixels than it asked for.
    EXPECT_NE(frame.outputFlags & PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS, 0);
    const RecordedFrame seen = recorder.last();
    // The offset is the positive distance from the grown output's corner to the layer's corner:
    // layer pixel 0, 0 lands on output pixel 64, 64. The layer size passed alongside stays 1920 by
    // 1080.
    EXPECT_EQ(seen.params.originOffsetX, 64);
    EXPECT_EQ(seen.params.originOffsetY, 64);
    EXPECT_EQ(seen.params.layerWidth, 1920);
    EXPECT_EQ(seen.params.layerHeight, 1080);
    EXPECT_EQ(seen.source.originX, 64);
    EXPECT_EQ(seen.source.originY, 64);
    // The source view keeps its own size and is merely shifted by its origin; growth applies to
    // the output view.
    EXPECT_EQ(seen.source.width, 1920);
    ASSERT_TRUE(seen.collider.has_value());  // "this layer" by default
    EXPECT_EQ(seen.collider->originX, 64);
    EXPECT_EQ(seen.output.width, 2048);
    EXPECT_EQ(seen.output.height, 1208);

    // Inside mode with the same setting: no growth.
    big.params().setValue(kParamDomainMode, 1);
    const FrameResult inside = big.renderFrame(0);
    EXPECT_TRUE(sameRect(inside.resultRect, 0, 0, 1920, 1080));
    EXPECT_EQ(recorder.last().params.originOffsetX, 0);
    EXPECT_EQ(recorder.last().source.originX, 0);
}

// The 64 by 48 rectangle is already in render pixels, so just the buffer is scaled. A buffer of 3
// at half resolution is 1.5, rounded to 2, which gives -2, -2 to 64 + 2 = 66 and 48 + 2 = 50.
TEST_F(SmartRenderTest, ExpandBufferFollowsTheRenderResolution) {
    instance->params().setValue(kParamDomainMode, 2);
    instance->params().setValue(kParamExpandBuffer, 3);
    instance->setDownsample(PF_RationalScale{1, 2});
    FrameRecorder recorder;
    const FrameResult frame = instance->renderFrame(0);
    EXPECT_TRUE(sameRect(frame.resultRect, -2, -2, 66, 50));  // 3 × 0.5 rounds to 2
    EXPECT_EQ(recorder.last().params.downsampleScale, 0.5f);
    // The margin arrives unscaled, with the downsample factor beside it. It equals the buffer of 3
    // here, whereas UnreadableParametersTakeTheirFallbacks sees 6 with a buffer of 64.
    EXPECT_EQ(recorder.last().params.wallMargin, 3.0f);
    // A buffer of zero is valid while the mode still asks for growth: the rectangle is then the
    // layer's own.
    instance->params().setValue(kParamExpandBuffer, 0);
    EXPECT_TRUE(sameRect(instance->renderFrame(0).resultRect, 0, 0, 64, 48));
}

// The collider is checked out a second time, one step back, when the mode is temporal and that
// earlier time is not negative. A step below 1 counts as 1: time 5 with step 0 looks back to 4,
// time 10 with step 2 to 8, and time 1 with step 2 would need -1, so there is no previous
// collider.
TEST_F(SmartRenderTest, LayerCheckoutsPerModeAndTime) {
    struct Case {
        const char* what;
        int simulationMode;
        int32_t time;
        int32_t step;
        bool expectPrevious;
        // Compared only when a previous collider is expected, so the zeros in the other rows carry
        // no meaning.
        int32_t previousTime;
        int32_t previousStep;
    };
    const Case cases[] = {
        {"temporal", 1, 10, 1, true, 9, 1},
        {"temporal, step 2", 1, 10, 2, true, 8, 2},
        {"temporal at time 0", 1, 0, 1, false, 0, 0},
        {"temporal, time step 0", 1, 5, 0, true, 4, 1},
        {"temporal, first step not reached", 1, 1, 2, false, 0, 0},
        {"stateless", 2, 10, 1, false, 0, 0},
    };
    // The interference layer is none by default, so without this line its checkout could not be
    // examined.
    instance->setLayer(kParamInterferenceLayer, discLayer(64, 48, PF_PixelFormat_ARGB32, 10));
    for (const Case& c : cases) {
        instance->params().setValue(kParamSimulationMode, c.simulationMode);
        instance->setTiming(c.step, 24);
        // A new recorder for each case, so that last() cannot return a frame from the row before.
        FrameRecorder recorder;
        const FrameResult frame = instance->renderFrame(c.time);
        ASSERT_EQ(frame.renderErr, PF_Err_NONE) << c.what;
        // Repeats the rule the effect follows, so that the raw step of 0 is expected to reach the
        // host as 1.
        const int32_t effectiveStep = c.step > 1 ? c.step : 1;
        for (const int32_t id : {kCheckoutInput, kCheckoutCollider, kCheckoutInterference}) {
            // A null result means that no checkout with this id was made during pre-render, which
            // is also how the missing previous collider is detected below.
            const auto* call = frame.layerCheckout(id);
            ASSERT_NE(call, nullptr) << c.what << " id " << id;
            EXPECT_EQ(call->time, c.time) << c.what;
            EXPECT_EQ(call->timeStep, effectiveStep) << c.what;
            EXPECT_EQ(call->timeScale, 24u) << c.what;
            // Asks the host to keep the colour of fully transparent pixels instead of handing them
            // over as black.
            EXPECT_NE(call->request.preserve_rgb_of_zero_alpha, 0) << c.what;
            EXPECT_TRUE(sameRect(call->request.rect, 0, 0, 64, 48)) << c.what;
        }
        EXPECT_EQ(frame.layerCheckout(kCheckoutInput)->index, kParamInput);
        // The current and the previous collider name the same parameter; the checkout id and the
        // time are what tell them apart.
        EXPECT_EQ(frame.layerCheckout(kCheckoutCollider)->index, kParamColliderLayer);
        EXPECT_EQ(frame.layerCheckout(kCheckoutInterference)->index, kParamInterferenceLayer);
        const auto* previous = frame.layerCheckout(kCheckoutPrevCollider);
        EXPECT_EQ(previous != nullptr, c.expectPrevious) << c.what;
        if (previous != nullptr) {
            EXPECT_EQ(previous->index, kParamColliderLayer);
            EXPECT_EQ(previous->time, c.previousTime) << c.what;
            EXPECT_EQ(previous->timeStep, c.previousStep) << c.what;
        }
        const RecordedFrame seen = recorder.last();
        // What pre-render checked out has to arrive as a view in the render call, so both ends are
        // compared with the same expectation.
        EXPECT_EQ(seen.prevCollider.has_value(), c.expectPrevious) << c.what;
        EXPECT_TRUE(seen.collider.has_value()) << c.what;
        EXPECT_TRUE(seen.params.hasCollider) << c.what;
        EXPECT_TRUE(seen.interference.has_value()) << c.what;
        EXPECT_TRUE(seen.params.hasInterference) << c.what;
        // Whole division by the effective step: time 10 with step 2 is frame 5, and time 1 with
        // step 2 is frame 0.
        EXPECT_EQ(seen.params.frameIndex, c.time / effectiveStep) << c.what;
        expectEverythingReturned(frame);
    }
}

// Three ways to have no collider must look alike to the engine, and none may fail the frame. Time
// 3 is used because at time 0 the previous collider would be missing anyway.
TEST_F(SmartRenderTest, AbsentOptionalLayers) {
    struct Case {
        const char* what;
        void (*setup)(inprocess::HostedInstance&, FrameOptions&);
    };
    const Case cases[] = {
        {"collider set to none", [](inprocess::HostedInstance& i, FrameOptions&) { i.removeLayer(kParamColliderLayer); }},
        {"collider checkout fails",
         [](inprocess::HostedInstance&, FrameOptions& o) {
             o.layerCheckoutErrors[kCheckoutCollider] = PF_Err_OUT_OF_MEMORY;
             // The previous collider has a checkout of its own, so failing the current one alone
             // would still leave it available.
             o.layerCheckoutErrors[kCheckoutPrevCollider] = PF_Err_OUT_OF_MEMORY;
         }},
        {"collider empty",
         [](inprocess::HostedInstance& i, FrameOptions&) {
             // The layer exists and its checkout can succeed, but a 0 by 0 rectangle counts as no
             // layer.
             i.setLayer(kParamColliderLayer, HostImage::make(0, 0, PF_PixelFormat_ARGB32));
         }},
    };
    for (const Case& c : cases) {
        // Removing or replacing a layer changes the instance, so each case starts from a fresh
        // one.
        auto subject = makeInstance(64, 48);
        FrameOptions options;
        c.setup(*subject, options);
        FrameRecorder recorder;
        const FrameResult frame = subject->renderFrame(3, options);
        ASSERT_EQ(frame.renderErr, PF_Err_NONE) << c.what;
        const RecordedFrame seen = recorder.last();
        EXPECT_FALSE(seen.collider.has_value()) << c.what;
        EXPECT_FALSE(seen.prevCollider.has_value()) << c.what;
        EXPECT_FALSE(seen.params.hasCollider) << c.what;
        EXPECT_FALSE(seen.interference.has_value()) << c.what;  // none by default
        EXPECT_FALSE(seen.params.hasInterference) << c.what;
        // Render must not ask for the pixels of a layer that pre-render found to be absent.
        for (const int32_t id : frame.pixelCheckouts) EXPECT_EQ(id, kCheckoutInput) << c.what;
        EXPECT_EQ(frame.outstandingPixelCheckouts(), 0) << c.what;
    }
}

// A host may place a layer anywhere in its 32-bit plane: the layer's rectangle then ends at the
// plane's edge (the in-process host once overflowed computing it), and the engine gets a view
// that lies outside the frame and unpacks to nothing.
TEST_F(SmartRenderTest, LayersAtTheEdgeOfThePlane) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    instance->setLayer(kParamColliderLayer, discLayer(32, 24, PF_PixelFormat_ARGB32, 8));
    // A 32 wide layer starting at kMax - 1 would end past the largest int32_t, so its right edge
    // stops at kMax and one column is left. Vertically kMin + 24 fits, and the height survives.
    instance->setLayerOrigin(kParamColliderLayer, kMax - 1, kMin);
    // The real engine has to run here, because the point is that it copes with such a view; a
    // recorder that merely noted the call would not show that.
    FrameRecorder recorder(FrameRecorder::Mode::PassThrough);
    const FrameResult frame = instance->renderFrame(0);
    ASSERT_EQ(frame.renderErr, PF_Err_NONE);
    const inprocess::LayerCheckoutCall* collider = frame.layerCheckout(kCheckoutCollider);
    ASSERT_NE(collider, nullptr);
    EXPECT_TRUE(sameRect(collider->result.result_rect, kMax - 1, kMin, kMax, kMin + 24));
    const RecordedFrame seen = recorder.last();
    ASSERT_TRUE(seen.collider.has_value());
    EXPECT_EQ(seen.collider->originX, kMax - 1);
    EXPECT_EQ(seen.collider->originY, kMin);
    EXPECT_TRUE(seen.result);
    expectEverythingReturned(frame);
}

// The engine receives a small code instead of the host's format value: 0 for 8-bit, 1 for 16-bit,
// 2 for float. The code is taken from each world, so one frame can mix depths.
TEST_F(SmartRenderTest, ViewsCarryEachWorldsPixelFormat) {
    struct Case {
        PF_PixelFormat format;
        int32_t code;
    };
    // A format nobody knows is read as 8-bit, over rows the host sized for 8-bit pixels.
    for (const Case c : {Case{PF_PixelFormat_ARGB32, 0}, Case{PF_PixelFormat_ARGB64, 1},
                         Case{PF_PixelFormat_ARGB128, 2}, Case{PF_PixelFormat_INVALID, 0}, Case{77, 0}}) {
        SCOPED_TRACE(c.format);
        auto subject = makeInstance(64, 48, c.format);
        // A collider of another depth than the project still reports its own.
        subject->setLayer(kParamColliderLayer, discLayer(32, 24, PF_PixelFormat_ARGB64, 8));
        FrameRecorder recorder;
        const FrameResult frame = subject->renderFrame(0);
        ASSERT_EQ(frame.renderErr, PF_Err_NONE);
        const RecordedFrame seen = recorder.last();
        EXPECT_EQ(seen.source.pixelFormat, c.code);
        EXPECT_EQ(seen.output.pixelFormat, c.code);
        // Row size follows the same reading of the format: 64 pixels give 256 bytes at 8 bits per
        // channel, 512 at 16 and 1024 in float.
        EXPECT_EQ(seen.source.rowBytes, 64 * inprocess::bytesPerPixel(c.format));
        EXPECT_EQ(seen.output.rowBytes, 64 * inprocess::bytesPerPixel(c.format));
        ASSERT_TRUE(seen.collider.has_value());
        // Code 1 in each case, whatever the project's depth is.
        EXPECT_EQ(seen.collider->pixelFormat, 1);
        EXPECT_EQ(seen.collider->width, 32);
        EXPECT_EQ(seen.collider->height, 24);
        EXPECT_EQ(frame.output.format, c.format);
    }
}

TEST_F(SmartRenderTest, NoSequenceDataAndAnEmptyRegistryUsesInstanceOne) {
    // Starts from an empty registry, so that finding instance 1 afterwards can only be the work of
    // the render call.
    PluginInstanceManager::instance().clearAll();
    FrameRecorder recorder;
    FrameOptions options;
    options.withSequenceData = false;
    const FrameResult frame = instance->renderFrame(0, options);
    ASSERT_EQ(frame.renderErr, PF_Err_NONE);
    // Has to come before getOrCreate, which would add the missing instance itself and hide a
    // failure.
    ASSERT_TRUE(PluginInstanceManager::instance().contains(1));
    EXPECT_EQ(recorder.last().engine, PluginInstanceManager::instance().getOrCreate(1)->engine.get());
    EXPECT_EQ(recorder.last().params.resetCounter, 0u);
}

// Values are sampled at the frame's own time: frame 4 still sees the old line width and frame 5
// the new one.
TEST_F(SmartRenderTest, ParametersAreReadInOrderAtTheFrameTime) {
    instance->params().setValueAt(kParamLineWidth, 5, 8.0);  // from time 5 on
    // PF_Pixel holds alpha first, so this is red 255, green 0, blue 51. The engine's colour starts
    // at red, which makes element 0 equal to 1.0 and element 2 equal to 0.2.
    instance->params().setColorAt(kParamPrimaryColor, 5, PF_Pixel{255, 255, 0, 51});
    FrameRecorder recorder;
    ASSERT_EQ(instance->renderFrame(4).renderErr, PF_Err_NONE);
    EXPECT_EQ(recorder.last().params.lineWidth, 2.5f);
    // The list keeps growing from frame to frame, so its length now marks where the entries of the
    // next frame begin.
    const auto before = instance->params().checkedOutIndices();
    ASSERT_EQ(instance->renderFrame(5).renderErr, PF_Err_NONE);
    EXPECT_EQ(recorder.last().params.lineWidth, 8.0f);
    EXPECT_EQ(recorder.last().params.primaryColor[0], 1.0f);
    EXPECT_EQ(recorder.last().params.primaryColor[2], 51.0f / 255.0f);

    const auto all = instance->params().checkedOutIndices();
    const std::vector<int32_t> frame(all.begin() + static_cast<ptrdiff_t>(before.size()), all.end());
    // The order counts as well as the set. Indices left out, such as 13, 14 and 31, are not
    // checked out as parameters in this frame; a parameter newly read while rendering has to be
    // added at the place where it is read.
    const std::vector<int32_t> expected{3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 15, 16, 17, 18,
                                        19, 20, 21, 22, 23, 24, 25, 26, 29, 30, 32, 33, 34, 35,
                                        36, 37, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52};
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(instance->params().outstandingCheckouts(), 0);
}

TEST_F(SmartRenderTest, UnreadableParametersTakeTheirFallbacks) {
    // Starts at 1 because index 0 is the input layer, which is fetched through the smart render
    // callbacks instead.
    for (int index = 1; index < kParamCount; ++index) instance->params().failCheckout(index, PF_Err_OUT_OF_MEMORY);
    FrameRecorder recorder;
    ASSERT_EQ(instance->renderFrame(0).renderErr, PF_Err_NONE);
    const EngineParams p = recorder.last().params;
    const EngineParams defaults;
    // These numbers are the fallbacks given for single parameters; changing one in the conversion
    // means changing it here.
    EXPECT_EQ(p.stepSize, 0.35f);
    EXPECT_EQ(p.splitRate, 0.03f);
    EXPECT_EQ(p.expandBuffer, 64);
    EXPECT_EQ(p.wallMargin, 6.0f);
    EXPECT_TRUE(p.confineToComp);
    EXPECT_EQ(p.primaryColor[0], defaults.primaryColor[0]);  // colours keep the record's default
    EXPECT_EQ(p.secondaryColor[2], defaults.secondaryColor[2]);
    EXPECT_EQ(instance->params().outstandingCheckouts(), 0);  // nothing failed was checked in
}

// The value sits in a different union member depending on the reported type, so the reader has to
// look at param_type first. Taking the float member of this record would not yield 10.
TEST_F(SmartRenderTest, ASliderReportedAsIntegerIsReadAsOne) {
    PF_ParamDef asInt{};
    asInt.param_type = PF_Param_SLIDER;
    asInt.u.sd.value = 10;
    instance->params().reportAs(kParamNearLength, asInt);
    FrameRecorder recorder;
    ASSERT_EQ(instance->renderFrame(0).renderErr, PF_Err_NONE);
    EXPECT_EQ(recorder.last().params.nearl, 10.0f);
    // A neighbour that is still reported as usual keeps its value, so the type is decided per
    // parameter.
    EXPECT_EQ(recorder.last().params.farl, 22.0f);
}

// The input is the one layer a frame cannot do without: its error goes back to the host unchanged,
// and the log shows it as 4.
TEST_F(SmartRenderTest, InputCheckoutFailureInPreRender) {
    FrameOptions options;
    options.layerCheckoutErrors[kCheckoutInput] = PF_Err_OUT_OF_MEMORY;
    LogCapture log;
    const FrameResult frame = instance->renderFrame(0, options);
    EXPECT_EQ(frame.preRenderErr, PF_Err_OUT_OF_MEMORY);
    EXPECT_FALSE(frame.rendered);
    EXPECT_FALSE(frame.preRenderDataDisposed);  // nothing was handed over
    EXPECT_TRUE(log.contains("[SmartPreRender:"));
    EXPECT_TRUE(log.contains("SmartPreRender: checkout_layer(PARAM_INPUT) failed with err=4"));
    // The input is checked out first and its failure ends pre-render, so the optional layers are
    // not tried.
    EXPECT_EQ(frame.layerCheckouts.size(), 1u);
}

// An empty input is not an error: pre-render succeeds with empty rectangles and leaves no record,
// so there is nothing to dispose of and the engine is not called.
TEST_F(SmartRenderTest, EmptyInputMeansNothingToRender) {
    instance->setLayer(kParamInput, HostImage::make(0, 0, PF_PixelFormat_ARGB32));
    FrameRecorder recorder;
    const FrameResult frame = instance->renderFrame(0);
    EXPECT_EQ(frame.preRenderErr, PF_Err_NONE);
    EXPECT_TRUE(sameRect(frame.resultRect, 0, 0, 0, 0));
    EXPECT_TRUE(sameRect(frame.maxResultRect, 0, 0, 0, 0));
    EXPECT_FALSE(frame.rendered);
    EXPECT_FALSE(frame.preRenderDataDisposed);
    EXPECT_EQ(recorder.count(), 0u);
}

TEST_F(SmartRenderTest, RenderPixelCheckoutFailures) {
    instance->setLayer(kParamInterferenceLayer, discLayer(64, 48, PF_PixelFormat_ARGB32, 10));
    {
        FrameOptions options;
        // Pre-render succeeds here; the failure comes later, when render asks for the pixels.
        options.pixelCheckoutErrors[kCheckoutInput] = PF_Err_OUT_OF_MEMORY;
        LogCapture log;
        FrameRecorder recorder;
        const FrameResult frame = instance->renderFrame(3, options);
        EXPECT_EQ(frame.renderErr, PF_Err_OUT_OF_MEMORY);
        EXPECT_TRUE(log.contains("SmartRender: checkout_layer_pixels(PARAM_INPUT) failed err=4"));
        // A failed checkout is not listed, and the collider and the output are not attempted after
        // it.
        EXPECT_TRUE(frame.pixelCheckouts.empty());
        EXPECT_FALSE(frame.outputCheckedOut);
        EXPECT_EQ(recorder.count(), 0u);
        expectEverythingReturned(frame);
    }
    {
        FrameOptions options;
        // The host reports success but supplies no world. The same log line is written, now with
        // err=0, and that 0 is also what render returns.
        options.nullPixelWorlds.insert(kCheckoutInput);
        LogCapture log;
        const FrameResult frame = instance->renderFrame(3, options);
        EXPECT_EQ(frame.renderErr, PF_Err_NONE);
        EXPECT_TRUE(log.contains("SmartRender: checkout_layer_pixels(PARAM_INPUT) failed err=0"));
    }
    {
        // Optional layers that fail or come back without pixels are absent; the rest renders.
        FrameOptions options;
        options.pixelCheckoutErrors[kCheckoutCollider] = PF_Err_OUT_OF_MEMORY;
        options.nullPixelWorlds.insert(kCheckoutInterference);
        FrameRecorder recorder;
        const FrameResult frame = instance->renderFrame(3, options);
        EXPECT_EQ(frame.renderErr, PF_Err_NONE);
        const RecordedFrame seen = recorder.last();
        EXPECT_FALSE(seen.collider.has_value());
        // The two colliders are judged separately, so the previous one stays usable when the
        // current one fails.
        EXPECT_TRUE(seen.prevCollider.has_value());
        EXPECT_FALSE(seen.interference.has_value());
        // Checkins run in reverse order and cover just the layers that delivered a world.
        EXPECT_EQ(frame.pixelCheckins, (std::vector<int32_t>{kCheckoutPrevCollider, kCheckoutInput}));
        expectEverythingReturned(frame);
    }
}

// The output is checked out after the layers, so its failure finds them all held. They must go
// back last first, and the engine must not run without an output.
TEST_F(SmartRenderTest, FailingOutputCheckoutStillChecksLayersIn) {
    for (const bool nullWorld : {false, true}) {
        FrameOptions options;
        if (nullWorld) {
            options.nullOutputWorld = true;
        } else {
            options.outputCheckoutError = PF_Err_OUT_OF_MEMORY;
        }
        LogCapture log;
        FrameRecorder recorder;
        const FrameResult frame = instance->renderFrame(3, options);
        // As with the input, a missing world reported without an error ends the frame with
        // PF_Err_NONE.
        EXPECT_EQ(frame.renderErr, nullWorld ? PF_Err_NONE : PF_Err_OUT_OF_MEMORY);
        EXPECT_TRUE(log.contains(std::string("SmartRender: checkout_output failed err=") + (nullWorld ? "0" : "4")));
        EXPECT_EQ(recorder.count(), 0u);
        EXPECT_EQ(frame.pixelCheckouts,
                  (std::vector<int32_t>{kCheckoutInput, kCheckoutCollider, kCheckoutPrevCollider}));
        EXPECT_EQ(frame.pixelCheckins,
                  (std::vector<int32_t>{kCheckoutPrevCollider, kCheckoutCollider, kCheckoutInput}));
        expectEverythingReturned(frame);
    }
}

// An exception must not cross into the host, so EffectMain turns it into an error code. A standard
// exception adds its what() text to the log line, and std::bad_alloc gets the same code as the
// others instead of an out-of-memory one.
TEST_F(SmartRenderTest, EngineExceptionsBecome512WithEverythingGivenBack) {
    instance->setLayer(kParamInterferenceLayer, discLayer(64, 48, PF_PixelFormat_ARGB32, 10));
    struct Case {
        FrameRecorder::Mode mode;
        const char* line;
    };
    const Case cases[] = {
        {FrameRecorder::Mode::ThrowStd, "EffectMain exception on cmd=PF_Cmd_SMART_RENDER (24): engine failure"},
        {FrameRecorder::Mode::ThrowBadAlloc, "EffectMain exception on cmd=PF_Cmd_SMART_RENDER (24): std::bad_alloc"},
        {FrameRecorder::Mode::ThrowNonStandard, "EffectMain unknown exception on cmd=PF_Cmd_SMART_RENDER (24)"},
    };
    // Fetched before the failing frames, so the lock tested below belongs to the very instance
    // they render with.
    const auto state = PluginInstanceManager::instance().getOrCreate(storedID(*instance));
    for (const Case& c : cases) {
        LogCapture log;
        FrameRecorder recorder(c.mode);
        const FrameResult frame = instance->renderFrame(3);
        EXPECT_EQ(frame.renderErr, PF_Err_INTERNAL_STRUCT_DAMAGED) << c.line;
        EXPECT_TRUE(log.contains("[ERROR] ")) << c.line;
        EXPECT_TRUE(log.contains("[EffectMain:")) << c.line;
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        // Four layers were held when the engine threw, and unwinding has to give them back in
        // reverse order.
        EXPECT_EQ(frame.pixelCheckins, (std::vector<int32_t>{kCheckoutInterference, kCheckoutPrevCollider,
                                                             kCheckoutCollider, kCheckoutInput}));
        // The record from pre-render belongs to the host's frame and is disposed of even though
        // render failed.
        EXPECT_TRUE(frame.preRenderDataDisposed);
        expectEverythingReturned(frame);
        // The instance's render lock was released on the way out.
        ASSERT_TRUE(state->renderMutex.try_lock()) << c.line;
        // Without this the next case's render would wait for a lock this thread still holds.
        state->renderMutex.unlock();
    }
}

// Failing to acquire a suite raises something that is not a standard exception, hence the "unknown
// exception" line; the readable text travels in the return message instead.
TEST_F(SmartRenderTest, MissingWorldSuiteBecomes512) {
    host.setSuiteMissing(PF_WORLD_SUITE_NAME, true);
    LogCapture log;
    FrameRecorder recorder;
    const FrameResult frame = instance->renderFrame(3);
    // Put back before anything is checked, so that whatever follows has the suite again.
    host.setSuiteMissing(PF_WORLD_SUITE_NAME, false);
    EXPECT_EQ(frame.renderErr, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(frame.message, "Not able to acquire AEFX Suite.");
    EXPECT_NE(frame.outFlags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0u);
    EXPECT_TRUE(log.contains("EffectMain unknown exception on cmd=PF_Cmd_SMART_RENDER (24)"));
    EXPECT_EQ(recorder.count(), 0u);
    // The input and both colliders were already checked out when the suite turned out to be
    // missing.
    EXPECT_EQ(frame.pixelCheckins.size(), 3u);
    expectEverythingReturned(frame);
}

// Pre-render needs the handle suite, so the frame ends there with the same code and message, and
// render is not called.
TEST_F(SmartRenderTest, MissingHandleSuiteInPreRender) {
    host.setSuiteMissing(PF_HANDLE_SUITE_NAME, true);
    const FrameResult frame = instance->renderFrame(0);
    host.setSuiteMissing(PF_HANDLE_SUITE_NAME, false);
    EXPECT_EQ(frame.preRenderErr, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(frame.message, "Not able to acquire AEFX Suite.");
    EXPECT_FALSE(frame.rendered);
}

// Records and callbacks a careless host might leave out.
TEST_F(SmartRenderTest, MissingRecordsAndCallbacks) {
    // These calls go straight to EffectMain, because renderFrame would fill in the records that
    // are left out here.
    PF_InData in = instance->inData(0, instance->commandRef());
    PF_OutData out{};
    PF_PreRenderInput preInput{};
    PF_PreRenderOutput preOutput{};
    const PF_PreRenderCallbacks noCheckout{nullptr};
    {
        PF_PreRenderExtra noOutput{&preInput, nullptr, &noCheckout};
        EXPECT_EQ(EffectMain(PF_Cmd_SMART_PRE_RENDER, &in, &out, nullptr, nullptr, &noOutput),
                  PF_Err_BAD_CALLBACK_PARAM);
        PF_PreRenderExtra noCallbacks{&preInput, &preOutput, nullptr};
        EXPECT_EQ(EffectMain(PF_Cmd_SMART_PRE_RENDER, &in, &out, nullptr, nullptr, &noCallbacks),
                  PF_Err_BAD_CALLBACK_PARAM);
        PF_PreRenderExtra nullCheckout{&preInput, &preOutput, &noCheckout};
        EXPECT_EQ(EffectMain(PF_Cmd_SMART_PRE_RENDER, &in, &out, nullptr, nullptr, &nullCheckout),
                  PF_Err_BAD_CALLBACK_PARAM);
        // A refused call must not leave a record behind, as the host would later try to dispose of
        // it.
        EXPECT_EQ(preOutput.pre_render_data, nullptr);
    }
    {
        PF_SmartRenderExtra noInput{nullptr, nullptr};
        EXPECT_EQ(EffectMain(PF_Cmd_SMART_RENDER, &in, &out, nullptr, nullptr, &noInput), PF_Err_BAD_CALLBACK_PARAM);
        // No pre-render record: nothing to do, output untouched.
        PF_SmartRenderInput renderInput{};
        // The callbacks are null here too, yet the result is PF_Err_NONE: the missing record is
        // noticed before the callbacks are looked at.
        PF_SmartRenderExtra noRecord{&renderInput, nullptr};
        EXPECT_EQ(EffectMain(PF_Cmd_SMART_RENDER, &in, &out, nullptr, nullptr, &noRecord), PF_Err_NONE);
        // A record but no callbacks to check anything out with.
        PreRenderData record;
        // noRecord points at renderInput, so this line gives it a record. It lives on the stack,
        // so render must not free it.
        renderInput.pre_render_data = &record;
        EXPECT_EQ(EffectMain(PF_Cmd_SMART_RENDER, &in, &out, nullptr, nullptr, &noRecord), PF_Err_BAD_CALLBACK_PARAM);
    }
    DisposePreRenderData(nullptr);  // allowed
}

// Rendering draws into the host's output and is repeatable.
TEST_F(SmartRenderTest, RealFramesDrawIntoTheOutput) {
    for (const PF_PixelFormat format : {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128}) {
        auto subject = makeInstance(64, 48, format);
        subject->setLayer(kParamColliderLayer, discLayer(64, 48, format, 18));
        subject->params().setValue(kParamCompositeMode, 2);  // effect only
        FrameOptions options;
        // A known fill makes an output that was never written recognisable.
        options.outputFillByte = 0x5A;
        const FrameResult first = subject->renderFrame(0, options);
        ASSERT_EQ(first.renderErr, PF_Err_NONE);
        const std::vector<uint8_t> untouched(first.output.pixels.size(), 0x5A);
        EXPECT_NE(first.output.pixels, untouched) << format;
        // The same frame on the same instance: whatever the first render left behind must not
        // change a single byte of the second.
        const FrameResult again = subject->renderFrame(0, options);
        EXPECT_EQ(again.output.pixels, first.output.pixels) << format;
        expectEverythingReturned(again);
    }
}

}  // namespace
}  // namespace curlweave::test
