// Fuzzes the plug-in through its one entry point, as a careless or hostile host would drive it:
// commands in any order, parameter values no UI would produce (NaN, infinities, huge and
// negative numbers, popups out of range, another kind reported than registered), layers of any
// size, placement, row padding and pixel format, sequence data of any length and content, and
// every callback of the in-process host made to fail.
//
// A finding is a crash, a sanitizer report, a timeout, or the effect leaving the host's books
// unbalanced: a suite not released, a handle left locked, a parameter or pixel checkout not
// checked in.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "host/param_conversion.h"
#include "host/pre_render_data.h"
#include "inprocess_host/effect_host.h"
#include "inprocess_host/hosted_instance.h"
#include "platform/effect_entry.h"

namespace curlweave::fuzz {
namespace {

using inprocess::FrameOptions;
using inprocess::FrameResult;
using inprocess::HostedInstance;
using inprocess::HostImage;

// Layers stay small: the fuzzer is after wrong handling, not after the cost of large frames.
constexpr int32_t kMaxSide = 40;
constexpr int kMaxOps = 24;
constexpr int kMaxInstances = 2;

// Layer checkouts may also "fail" with no error and an empty answer; a parameter checkout that
// reports success hands out a definition, so its faults are real errors only.
constexpr PF_Err kErrors[] = {PF_Err_NONE, PF_Err_OUT_OF_MEMORY, PF_Err_INTERNAL_STRUCT_DAMAGED, PF_Err_BAD_CALLBACK_PARAM,
                              -1, 12345};
constexpr PF_Err kRealErrors[] = {PF_Err_OUT_OF_MEMORY, PF_Err_INTERNAL_STRUCT_DAMAGED, PF_Err_BAD_CALLBACK_PARAM, -1};
constexpr PF_PixelFormat kFormats[] = {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128,
                                       PF_PixelFormat_INVALID, 77};
constexpr int32_t kCheckoutIDs[] = {kCheckoutInput, kCheckoutCollider, kCheckoutPrevCollider, kCheckoutInterference};
constexpr const char* kSuiteNames[] = {PF_HANDLE_SUITE_NAME, PF_WORLD_SUITE_NAME, CURLWEAVE_DIAGNOSTICS_SUITE_NAME};

// CURLWEAVE_FUZZ_TRACE=1 prints every step of an input, to read a finding back.
bool tracing() {
    static const bool on = std::getenv("CURLWEAVE_FUZZ_TRACE") != nullptr;
    return on;
}
#define FUZZ_TRACE(...)                                \
    do {                                               \
        if (tracing()) std::fprintf(stderr, __VA_ARGS__); \
    } while (0)

template <typename T, size_t N>
T pick(FuzzedDataProvider& in, const T (&table)[N]) {
    return table[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

// The parameters that set how much one frame simulates get the same values as any other, but
// finite ones (infinities too) are folded into a small band: past it a frame is merely slow
// under the sanitizers, which is no finding. Their clamping, and the bounds on one frame's work
// at their registered maxima, are tested in the host and engine suites.
double withinWorkBudget(int32_t index, double value) {
    if (std::isnan(value)) return value;
    switch (index) {
        case kParamBaseSteps: return std::clamp(value, -5.0, 40.0);
        case kParamStepsPerFrame: return std::clamp(value, -1.0, 4.0);
        case kParamMaxNodes: return std::clamp(value, -10.0, 1000.0);
        default: return value;
    }
}

double numberValue(FuzzedDataProvider& in) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    static constexpr double kEdges[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                                        kInf, -kInf, 0.0, -0.0, 1.0, -1.0, 2.0, 3.0, 4.0, 5.0, 0.5, 1e9, -1e9, 1e300,
                                        -1e300, 4.9e-324, 2147483648.0, -2147483649.0, 4000.0, 513.0, 1001.0, 51.0,
                                        150001.0, 499.0, 99999.5, 100.0, 200.0};
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: return pick(in, kEdges);
        case 1: return static_cast<double>(in.ConsumeIntegral<int32_t>());
        default: return in.ConsumeFloatingPoint<double>();
    }
}

int32_t timeValue(FuzzedDataProvider& in) {
    static constexpr int32_t kTimes[] = {0, 1, 2, 3, 47, -1, -5, 1000, 5000, std::numeric_limits<int32_t>::max(),
                                         std::numeric_limits<int32_t>::min()};
    return in.ConsumeBool() ? pick(in, kTimes) : in.ConsumeIntegralInRange<int32_t>(-50, 300);
}

// A layer position or request edge: mostly near the layer, sometimes anywhere in 32 bits.
int32_t coordinate(FuzzedDataProvider& in) {
    return in.ConsumeProbability<float>() < 0.9f ? in.ConsumeIntegralInRange<int32_t>(-100, 100)
                                                 : in.ConsumeIntegral<int32_t>();
}

HostImage layerImage(FuzzedDataProvider& in) {
    const int32_t w = in.ConsumeIntegralInRange<int32_t>(0, kMaxSide);
    const int32_t h = in.ConsumeIntegralInRange<int32_t>(0, kMaxSide);
    HostImage image = HostImage::make(w, h, pick(in, kFormats), in.ConsumeIntegralInRange<int32_t>(0, 20));
    if (in.ConsumeBool()) {
        image.fillDisc(in.ConsumeFloatingPointInRange<float>(0.0f, 30.0f),
                       {in.ConsumeProbability<float>(), in.ConsumeProbability<float>(), 0.5f, 0.25f});
    } else {
        // Raw bytes: float layers then hold NaNs, infinities and values beyond 0..1.
        const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(image.pixels.size());
        std::copy(bytes.begin(), bytes.end(), image.pixels.begin());
    }
    return image;
}

PF_ParamDef otherKindDefinition(FuzzedDataProvider& in) {
    static constexpr PF_ParamType kKinds[] = {PF_Param_FLOAT_SLIDER, PF_Param_SLIDER, PF_Param_POPUP,
                                              PF_Param_CHECKBOX, PF_Param_COLOR, PF_Param_LAYER,
                                              PF_Param_BUTTON, PF_Param_GROUP_START, 99};
    PF_ParamDef def{};
    def.param_type = pick(in, kKinds);
    return def;
}

FrameOptions frameOptions(FuzzedDataProvider& in) {
    FrameOptions options;
    if (!in.ConsumeBool()) return options;
    options.withSequenceData = in.ConsumeProbability<float>() > 0.2f;
    options.render = in.ConsumeProbability<float>() > 0.1f;
    options.outputFillByte = in.ConsumeIntegral<uint8_t>();
    const int faults = in.ConsumeIntegralInRange<int>(0, 3);
    for (int f = 0; f < faults; ++f) {
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
            case 0: options.layerCheckoutErrors[pick(in, kCheckoutIDs)] = pick(in, kErrors); break;
            case 1: options.pixelCheckoutErrors[pick(in, kCheckoutIDs)] = pick(in, kErrors); break;
            case 2: options.nullPixelWorlds.insert(pick(in, kCheckoutIDs)); break;
            case 3: options.outputCheckoutError = pick(in, kErrors); break;
            default: options.nullOutputWorld = true; break;
        }
    }
    if (in.ConsumeBool()) {
        PF_RenderRequest request{};
        request.rect = PF_LRect{coordinate(in), coordinate(in), coordinate(in), coordinate(in)};
        request.channel_mask = 0xF;
        options.request = request;
    }
    return options;
}

// The host's books after every call: what the effect took, it gave back.
void checkBalanced(inprocess::EffectHost& host, const std::vector<std::unique_ptr<HostedInstance>>& instances,
                   const char* after) {
    requireThat(host.outstandingSuites() == 0, "a suite was not released", after);
    requireThat(host.handles().outstandingLocks() == 0, "a handle was left locked", after);
    for (const auto& instance : instances) {
        requireThat(instance->params().outstandingCheckouts() == 0, "a parameter was not checked in", after);
    }
}

// The entry point called the way no host should, with records missing.
void sendWithoutRecords(inprocess::EffectHost& host, FuzzedDataProvider& in) {
    static constexpr PF_Cmd kCommands[] = {PF_Cmd_ABOUT,           PF_Cmd_GLOBAL_SETUP,      PF_Cmd_PARAMS_SETUP,
                                           PF_Cmd_SEQUENCE_SETUP,  PF_Cmd_SEQUENCE_RESETUP,  PF_Cmd_SEQUENCE_FLATTEN,
                                           PF_Cmd_SEQUENCE_SETDOWN, PF_Cmd_USER_CHANGED_PARAM, PF_Cmd_SMART_PRE_RENDER,
                                           PF_Cmd_SMART_RENDER,    PF_Cmd_RENDER,            PF_Cmd_GPU_DEVICE_SETUP,
                                           PF_Cmd_SMART_RENDER_GPU, 999};
    const PF_Cmd cmd = pick(in, kCommands);
    PF_InData inData = host.baseInData();
    PF_OutData outData{};
    PF_InData* inPtr = in.ConsumeBool() ? &inData : nullptr;
    PF_OutData* outPtr = in.ConsumeBool() ? &outData : nullptr;
    host.entry()(cmd, inPtr, outPtr, nullptr, nullptr, nullptr);
}

void runOne(FuzzedDataProvider& in) {
    inprocess::EffectHost host(&EffectMain);
    host.globalSetup();
    std::vector<std::unique_ptr<HostedInstance>> instances;
    const int count = in.ConsumeIntegralInRange<int>(1, kMaxInstances);
    for (int i = 0; i < count; ++i) {
        auto instance = std::make_unique<HostedInstance>(host, in.ConsumeIntegralInRange<int32_t>(0, kMaxSide),
                                                         in.ConsumeIntegralInRange<int32_t>(0, kMaxSide),
                                                         pick(in, kFormats));
        if (in.ConsumeProbability<float>() < 0.05f) {
            instance->params().failAddAt(in.ConsumeIntegralInRange<int32_t>(1, kParamCount), pick(in, kRealErrors));
        }
        // Cheap simulations unless the input asks for more.
        instance->paramsSetup();
        instance->params().setValue(kParamBaseSteps, 4);
        instance->params().setValue(kParamMaxNodes, 600);
        if (in.ConsumeProbability<float>() < 0.95f) instance->sequenceSetup();
        instances.push_back(std::move(instance));
    }
    checkBalanced(host, instances, "set-up");

    const int ops = in.ConsumeIntegralInRange<int>(1, kMaxOps);
    for (int op = 0; op < ops && in.remaining_bytes() > 0; ++op) {
        HostedInstance& instance = *instances[in.ConsumeIntegralInRange<size_t>(0, instances.size() - 1)];
        const char* what = "?";
        const int kind = in.ConsumeIntegralInRange<int>(0, 17);
        FUZZ_TRACE("op %d: kind %d on instance %p\n", op, kind, static_cast<void*>(&instance));
        switch (kind) {
            case 0:
            case 1:
            case 2: {
                what = "parameter value";
                const int32_t index = in.ConsumeIntegralInRange<int32_t>(-1, kParamCount + 1);
                const double value = withinWorkBudget(index, numberValue(in));
                if (in.ConsumeBool()) {
                    FUZZ_TRACE("param %d = %g\n", index, value);
                    instance.params().setValue(index, value);
                } else {
                    const int32_t time = timeValue(in);
                    FUZZ_TRACE("param %d = %g from time %d\n", index, value, time);
                    instance.params().setValueAt(index, time, value);
                }
                break;
            }
            case 3: {
                what = "colour";
                const PF_Pixel color{in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>(),
                                     in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>()};
                instance.params().setColor(in.ConsumeBool() ? kParamPrimaryColor : kParamSecondaryColor, color);
                break;
            }
            case 4: {
                what = "layer";
                static constexpr int32_t kLayers[] = {kParamInput, kParamColliderLayer, kParamInterferenceLayer};
                const int32_t index = pick(in, kLayers);
                switch (in.ConsumeIntegralInRange<int>(0, 3)) {
                    case 0: instance.setLayer(index, layerImage(in)); break;
                    case 1: instance.setLayerAt(index, timeValue(in), layerImage(in)); break;
                    case 2: instance.removeLayer(index); break;
                    default:
                        instance.setLayerOrigin(index, coordinate(in), coordinate(in));
                        break;
                }
                break;
            }
            case 5:
            case 6:
            case 7: {
                what = "frame";
                const int32_t time = timeValue(in);
                const FrameOptions options = frameOptions(in);
                FUZZ_TRACE("frame at time %d\n", time);
                const FrameResult frame = instance.renderFrame(time, options);
                FUZZ_TRACE("  pre-render %d render %d, output %dx%d\n", frame.preRenderErr, frame.renderErr,
                           frame.output.width, frame.output.height);
                requireThat(frame.outstandingPixelCheckouts() == 0, "a layer's pixels were not checked in", what);
                break;
            }
            case 8:
                what = "parameter change";
                instance.userChangedParam(in.ConsumeIntegralInRange<int32_t>(-1, kParamCount + 1), timeValue(in));
                break;
            case 9: {
                what = "sequence command";
                switch (in.ConsumeIntegralInRange<int>(0, 4)) {
                    case 0: instance.sequenceSetup(); break;
                    case 1: instance.sequenceResetup(); break;
                    case 2: instance.sequenceFlatten(); break;
                    case 3: instance.sequenceSetdown(); break;
                    default: instance.paramsSetup(); break;
                }
                break;
            }
            case 10: {
                what = "sequence bytes";
                // A block of any size and content, as a damaged or foreign project brings back.
                const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 16));
                const PF_Handle old = instance.sequenceData();
                instance.setSequenceData(host.handles().create(bytes));
                if (old != nullptr && host.handles().isLive(old)) host.handles().dispose(old);
                if (in.ConsumeBool()) instance.sequenceResetup();
                break;
            }
            case 11:
                what = "timing";
                instance.setTiming(in.ConsumeIntegralInRange<int32_t>(-3, 5000), in.ConsumeIntegralInRange<uint32_t>(0, 100000));
                break;
            case 12:
                what = "downsample";
                instance.setDownsample(PF_RationalScale{in.ConsumeIntegralInRange<int32_t>(-4, 20),
                                                        in.ConsumeIntegralInRange<uint32_t>(0, 20)});
                break;
            case 13:
                what = "pixel format";
                instance.setPixelFormat(pick(in, kFormats));
                break;
            case 14: {
                what = "host fault";
                switch (in.ConsumeIntegralInRange<int>(0, 6)) {
                    case 0: host.setSuiteMissing(pick(in, kSuiteNames), in.ConsumeBool()); break;
                    case 1: host.incompleteHandleSuite = in.ConsumeBool(); break;
                    case 2: host.provideBasicSuite = in.ConsumeBool(); break;
                    case 3: host.provideUtils = in.ConsumeBool(); break;
                    case 4: host.handles().failNewHandle = in.ConsumeBool(); break;
                    case 5: host.handles().failLock = in.ConsumeBool(); break;
                    default:
                        instance.params().failCheckout(in.ConsumeIntegralInRange<int32_t>(0, kParamCount),
                                                       pick(in, kRealErrors));
                        break;
                }
                break;
            }
            case 15:
                what = "reported kind";
                instance.params().reportAs(in.ConsumeIntegralInRange<int32_t>(1, kParamCount - 1), otherKindDefinition(in));
                break;
            case 16:
                what = "commands without records";
                sendWithoutRecords(host, in);
                break;
            default:
                what = "global command";
                switch (in.ConsumeIntegralInRange<int>(0, 3)) {
                    case 0: host.about(); break;
                    case 1: host.globalSetup(); break;
                    case 2: host.globalSetdown(); break;
                    default: host.send(static_cast<PF_Cmd>(in.ConsumeIntegralInRange<int>(-2, 40))); break;
                }
                break;
        }
        checkBalanced(host, instances, what);
    }

    // A host closes its instances, then unloads the effect.
    host.setSuiteMissing(PF_HANDLE_SUITE_NAME, false);
    host.incompleteHandleSuite = false;
    host.provideBasicSuite = true;
    host.handles().failLock = false;
    for (auto& instance : instances) instance->sequenceSetdown();
    host.globalSetdown();
    checkBalanced(host, instances, "set-down");
}

}  // namespace
}  // namespace curlweave::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    curlweave::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    curlweave::fuzz::runOne(in);
    return 0;
}
