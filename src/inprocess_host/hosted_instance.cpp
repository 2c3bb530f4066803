/*
 * Plays the host's side of one effect instance: it sends commands through the effect's entry point
 * and answers the callbacks made during them. Commands carry a CallContext as effect_ref, which
 * the static callbacks cast back to reach the instance and, within renderFrame, that frame's
 * state. A frame runs pre-render, where checkoutLayer announces images under checkout IDs, then
 * render, where checkoutLayerPixels lends worlds for announced IDs. commandMutex_ guards the
 * sequence handle and stateMutex_ the layers, timing and format; where both are needed,
 * commandMutex_ is taken first.
 */
#include "inprocess_host/hosted_instance.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <utility>

namespace curlweave::inprocess {

// What the host remembers during one frame: the layers pre-render announced and the worlds
// render was lent.
struct HostedInstance::FrameCall {
    struct Announced {
        std::shared_ptr<const HostImage> image;
    };
    const FrameOptions& options;
    FrameResult& result;
    // Keyed by checkout ID. The shared pointer keeps an image alive until the frame ends, even if
    // setLayer replaces it on another thread meanwhile.
    std::map<int32_t, Announced> announced;
    std::deque<HostWorld> worlds;  // stable addresses: the effect holds pointers into them
    // Worlds lent and not yet returned, per checkout ID.
    std::map<int32_t, int64_t> outstanding;
    // Stays null when the result rectangle is too large, which checkoutOutput reports as out of
    // memory.
    std::unique_ptr<HostWorld> outputWorld;

    FrameCall(const FrameOptions& o, FrameResult& r) : options(o), result(r) {}
};

int64_t FrameResult::outstandingPixelCheckouts() const {
    // Subtracted as signed numbers because refused check-ins are listed too: one checkout and two
    // check-ins give -1.
    return static_cast<int64_t>(pixelCheckouts.size()) - static_cast<int64_t>(pixelCheckins.size());
}

bool FrameResult::checkedOutLayer(int32_t checkoutID) const { return layerCheckout(checkoutID) != nullptr; }

// Returns the first call with this ID. The pointer leads into layerCheckouts, so it must not
// outlive this result or a change to that list.
const LayerCheckoutCall* FrameResult::layerCheckout(int32_t checkoutID) const {
    for (const auto& call : layerCheckouts) {
        if (call.checkoutID == checkoutID) return &call;
    }
    return nullptr;
}

HostedInstance::HostedInstance(EffectHost& host, int32_t width, int32_t height, PF_PixelFormat format)
    : host_(host), width_(width), height_(height), format_(format) {
    // The frame pointer stays null here, which is how the layer and output callbacks recognise a
    // command without a frame and refuse it.
    commandContext_.instance = this;
    layers_[0].always = std::make_shared<const HostImage>(HostImage::make(width, height, format));
}

HostedInstance::~HostedInstance() {
    // The effect may have disposed the block itself, so the handle is checked before it is freed.
    if (sequence_ != nullptr && host_.handles().isLive(sequence_)) host_.handles().dispose(sequence_);
}

// ---- layers, timing ---------------------------------------------------------------------------

void HostedInstance::setLayer(int32_t index, const HostImage& image) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    LayerTrack& track = layers_[index];
    // layerAt prefers timed entries to the constant one, so leftovers would hide the new image.
    track.from.clear();
    track.always = std::make_shared<const HostImage>(image);
    // These sizes serve inData when the input layer has no image at the requested time.
    if (index == 0) {
        width_ = image.width;
        height_ = image.height;
    }
}

void HostedInstance::setLayerAt(int32_t index, int32_t time, const HostImage& image) {
    setLayerAt(index, time, std::make_shared<const HostImage>(image));
}

void HostedInstance::setLayerAt(int32_t index, int32_t time, std::shared_ptr<const HostImage> image) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Replaces an entry at the same time and leaves the constant image in place, which still
    // serves times before the first entry.
    layers_[index].from[time] = std::move(image);
}

void HostedInstance::removeLayer(int32_t index) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    LayerTrack& track = layers_[index];
    track.from.clear();
    // An optional holding a null pointer, not an empty optional: layerAt then answers none, where
    // an empty one would let a layer parameter fall back to its registered default.
    track.always = std::shared_ptr<const HostImage>();
}

// Looks for the latest timed entry at or before time, then the constant image, then the
// parameter's registered default. With entries at 0 and 10, time 9 finds the entry at 0 and time
// 10 the one at 10; a time before the first entry moves on to the next source.
std::shared_ptr<const HostImage> HostedInstance::layerAt(int32_t index, int32_t time) const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (const auto it = layers_.find(index); it != layers_.end()) {
        const LayerTrack& track = it->second;
        if (auto key = track.from.upper_bound(time); key != track.from.begin()) return std::prev(key)->second;
        if (track.always) return *track.always;
    }
    if (index == 0) return nullptr;
    const auto def = params_.definition(index);
    if (!def || def->param_type != PF_Param_LAYER || def->u.ld.default_layer != PF_LayerDefault_MYSELF) {
        return nullptr;
    }
    // The input's lookup is repeated here instead of calling layerAt again, because stateMutex_ is
    // already held and is not recursive.
    const auto input = layers_.find(0);
    if (input == layers_.end()) return nullptr;
    if (auto key = input->second.from.upper_bound(time); key != input->second.from.begin()) {
        return std::prev(key)->second;
    }
    // An input that was removed and one that was never set both end as null.
    return input->second.always.value_or(nullptr);
}

void HostedInstance::setLayerOrigin(int32_t index, int32_t x, int32_t y) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    origins_[index] = {x, y};
}

void HostedInstance::setTiming(int32_t timeStep, uint32_t timeScale) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    timeStep_ = timeStep;
    timeScale_ = timeScale;
}

void HostedInstance::setDownsample(PF_RationalScale ratio) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    downsample_ = ratio;
}

void HostedInstance::setPixelFormat(PF_PixelFormat format) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    format_ = format;
}

PF_PixelFormat HostedInstance::pixelFormat() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return format_;
}

PF_Handle HostedInstance::sequenceData() const {
    std::lock_guard<std::mutex> lock(commandMutex_);
    return sequence_;
}

void HostedInstance::setSequenceData(PF_Handle handle) {
    std::lock_guard<std::mutex> lock(commandMutex_);
    sequence_ = handle;
}

std::vector<uint8_t> HostedInstance::sequenceBytes() const {
    std::lock_guard<std::mutex> lock(commandMutex_);
    return host_.handles().contents(sequence_);
}

// ---- in record and commands --------------------------------------------------------------------

PF_InData HostedInstance::inData(int32_t time, PF_ProgPtr effectRef) const {
    PF_InData in = host_.baseInData();
    in.inter.add_param = &HostedInstance::addParam;
    in.inter.checkout_param = &HostedInstance::checkoutParam;
    in.inter.checkin_param = &HostedInstance::checkinParam;
    in.effect_ref = effectRef;
    in.current_time = time;
    // Must come before the lock below: layerAt takes stateMutex_ itself and would deadlock under
    // it.
    const auto input = layerAt(0, time);
    std::lock_guard<std::mutex> lock(stateMutex_);
    in.time_step = timeStep_;
    in.time_scale = timeScale_;
    in.width = input ? input->width : width_;
    in.height = input ? input->height : height_;
    in.downsample_x = downsample_;
    in.downsample_y = downsample_;
    return in;
}

CommandResult HostedInstance::sendSequenceCommand(PF_Cmd cmd, void* extra, int32_t time) {
    // Held while the effect runs, so a callback must not use sequenceData, setSequenceData or
    // sequenceBytes, which take the same mutex.
    std::lock_guard<std::mutex> lock(commandMutex_);
    PF_InData in = inData(time, commandRef());
    in.sequence_data = sequence_;
    CommandResult result;
    // Filled in beforehand so that an effect which leaves the field alone keeps its current
    // handle.
    result.out.sequence_data = sequence_;
    result.err = host_.entry()(cmd, &in, &result.out, nullptr, nullptr, extra);
    switch (cmd) {
        case PF_Cmd_SEQUENCE_SETUP:
        case PF_Cmd_SEQUENCE_RESETUP:
        // The returned handle is taken over even when the command reports an error, and the
        // previous one is not disposed here.
        case PF_Cmd_SEQUENCE_SETDOWN: sequence_ = result.out.sequence_data; break;
        case PF_Cmd_SEQUENCE_FLATTEN:
            // An effect that flattens in place returns the same handle, which must then stay
            // alive.
            if (result.out.sequence_data != sequence_) {
                // The host keeps the flat copy; the unflat one is its own to free.
                if (sequence_ != nullptr && host_.handles().isLive(sequence_)) host_.handles().dispose(sequence_);
                sequence_ = result.out.sequence_data;
            }
            break;
        default: break;
    }
    return result;
}

CommandResult HostedInstance::paramsSetup() { return sendSequenceCommand(PF_Cmd_PARAMS_SETUP, nullptr, 0); }
CommandResult HostedInstance::sequenceSetup() { return sendSequenceCommand(PF_Cmd_SEQUENCE_SETUP, nullptr, 0); }
CommandResult HostedInstance::sequenceResetup() { return sendSequenceCommand(PF_Cmd_SEQUENCE_RESETUP, nullptr, 0); }
CommandResult HostedInstance::sequenceFlatten() { return sendSequenceCommand(PF_Cmd_SEQUENCE_FLATTEN, nullptr, 0); }
CommandResult HostedInstance::sequenceSetdown() { return sendSequenceCommand(PF_Cmd_SEQUENCE_SETDOWN, nullptr, 0); }

CommandResult HostedInstance::userChangedParam(int32_t index, int32_t time) {
    PF_UserChangedParamExtra extra{index};
    return sendSequenceCommand(PF_Cmd_USER_CHANGED_PARAM, &extra, time);
}

// ---- frames ------------------------------------------------------------------------------------

FrameResult HostedInstance::renderFrame(int32_t time, const FrameOptions& options) {
    FrameResult result;
    FrameCall call(options, result);
    // Each frame has its own context on the stack, so callbacks of frames rendered at the same
    // time reach separate state. The reference is valid only until this method returns.
    CallContext context{this, &call};
    const auto ref = reinterpret_cast<PF_ProgPtr>(&context);
    HostHandleSuite& handles = host_.handles();

    // Render threads work on a copy of the sequence data, so a main-thread command may write the
    // instance's own block meanwhile.
    PF_Handle sequence = nullptr;
    bool sequenceIsCopy = false;
    if (options.withSequenceData) {
        // Held only while copying, so a frame waits for a running command but does not block
        // commands while it renders.
        std::lock_guard<std::mutex> lock(commandMutex_);
        if (sequence_ != nullptr && handles.isLive(sequence_)) {
            sequence = handles.create(handles.contents(sequence_));
            sequenceIsCopy = true;
        } else {
            sequence = sequence_;  // null, or a handle the host does not know: passed as it is
        }
    }

    PF_InData in = inData(time, ref);
    in.sequence_data = sequence;
    // Read once, so the announced bit depth and the output image agree even if setPixelFormat is
    // called during the frame.
    const PF_PixelFormat format = pixelFormat();

    PF_PreRenderInput preInput{};
    preInput.output_request.rect = PF_LRect{0, 0, in.width, in.height};
    preInput.output_request.channel_mask = 0xF;
    if (options.request) preInput.output_request = *options.request;
    preInput.bitdepth = bitDepthOf(format);
    PF_PreRenderOutput preOutput{};
    const PF_PreRenderCallbacks preCallbacks{&HostedInstance::checkoutLayer};
    PF_PreRenderExtra preExtra{&preInput, &preOutput, &preCallbacks};
    PF_OutData preOut{};
    preOut.sequence_data = sequence;
    result.preRenderErr = host_.entry()(PF_Cmd_SMART_PRE_RENDER, &in, &preOut, nullptr, nullptr, &preExtra);
    result.resultRect = preOutput.result_rect;
    result.maxResultRect = preOutput.max_result_rect;
    result.outputFlags = preOutput.flags;
    // strnlen stops at the end of the array if the effect wrote no terminator. This text remains
    // only when no render follows.
    result.message = std::string(preOut.return_msg, strnlen(preOut.return_msg, sizeof preOut.return_msg));

    if (result.preRenderErr == PF_Err_NONE && preOutput.pre_render_data != nullptr && options.render) {
        const PF_LRect& r = preOutput.result_rect;
        // Widened before subtracting so that extreme edges cannot overflow. An inverted rectangle
        // counts as empty: left 10 and right 4 give width 0.
        const int64_t w = std::max<int64_t>(int64_t{r.right} - r.left, 0);
        const int64_t h = std::max<int64_t>(int64_t{r.bottom} - r.top, 0);
        // Above the limit the render command is still sent, but with no output world to check out.
        if (w * h <= kMaxOutputPixels) {
            result.output = HostImage::make(static_cast<int32_t>(w), static_cast<int32_t>(h), format);
            std::fill(result.output.pixels.begin(), result.output.pixels.end(), options.outputFillByte);
            // The world points into result.output.pixels, so that vector must not be resized or
            // replaced from here until render returns.
            call.outputWorld = std::make_unique<HostWorld>(result.output);
        }
        PF_SmartRenderInput renderInput{};
        renderInput.output_request = preInput.output_request;
        renderInput.bitdepth = preInput.bitdepth;
        renderInput.pre_render_data = preOutput.pre_render_data;
        const PF_SmartRenderCallbacks renderCallbacks{&HostedInstance::checkoutLayerPixels,
                                                      &HostedInstance::checkinLayerPixels,
                                                      &HostedInstance::checkoutOutput};
        PF_SmartRenderExtra renderExtra{&renderInput, &renderCallbacks};
        PF_OutData renderOut{};
        renderOut.sequence_data = sequence;
        result.renderErr = host_.entry()(PF_Cmd_SMART_RENDER, &in, &renderOut, nullptr, nullptr, &renderExtra);
        result.rendered = true;
        result.message = std::string(renderOut.return_msg, strnlen(renderOut.return_msg, sizeof renderOut.return_msg));
        result.outFlags = renderOut.out_flags;
        result.diagnostics = host_.takeFrameReport(ref);
    }
    // Once handed over, the record is the host's to free, whatever happened after.
    if (preOutput.pre_render_data != nullptr && preOutput.delete_pre_render_data_func != nullptr) {
        preOutput.delete_pre_render_data_func(preOutput.pre_render_data);
        result.preRenderDataDisposed = true;
    }
    // A handle that was passed through unchanged still belongs to the instance and is left alone.
    if (sequenceIsCopy) handles.dispose(sequence);
    return result;
}

// ---- callbacks ---------------------------------------------------------------------------------

namespace {

// The cast is unchecked: ref must be null or the address of a CallContext, as made by commandRef
// or renderFrame.
template <typename Context>
Context* contextOf(PF_ProgPtr ref) {
    return reinterpret_cast<Context*>(ref);
}

}  // namespace

PF_Err HostedInstance::addParam(PF_ProgPtr ref, int32_t index, const PF_ParamDef* def) {
    auto* context = contextOf<CallContext>(ref);
    if (context == nullptr || def == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return context->instance->params_.add(index, *def);
}

// The step and scale arguments are ignored; the value depends on index and time.
PF_Err HostedInstance::checkoutParam(PF_ProgPtr ref, int32_t index, int32_t time, int32_t, uint32_t,
                                     PF_ParamDef* param) {
    auto* context = contextOf<CallContext>(ref);
    if (context == nullptr || param == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return context->instance->params_.checkout(index, time, *param);
}

PF_Err HostedInstance::checkinParam(PF_ProgPtr ref, PF_ParamDef* param) {
    auto* context = contextOf<CallContext>(ref);
    if (context == nullptr || param == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return context->instance->params_.checkin(*param);
}

PF_Err HostedInstance::checkoutLayer(PF_ProgPtr ref, int32_t index, int32_t checkoutID,
                                     const PF_RenderRequest* request, int32_t time, int32_t step, uint32_t scale,
                                     PF_CheckoutResult* result) {
    auto* context = contextOf<CallContext>(ref);
    if (context == nullptr || context->frame == nullptr || request == nullptr || result == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // The frame's state has no lock of its own, so callbacks of one frame must not overlap each
    // other.
    FrameCall& call = *context->frame;
    LayerCheckoutCall record{index, checkoutID, time, step, scale, *request, {}};
    PF_Err err = PF_Err_NONE;
    // On an injected error the effect's result is left untouched, nothing is announced, and the
    // call is still recorded with a zeroed answer.
    if (const auto fault = call.options.layerCheckoutErrors.find(checkoutID);
        fault != call.options.layerCheckoutErrors.end()) {
        err = fault->second;
    } else {
        // A missing layer is not an error: the effect gets success with empty rectangles, and a
        // later pixel checkout for this ID is refused.
        std::memset(result, 0, sizeof *result);
        if (auto image = context->instance->layerAt(index, time)) {
            std::array<int32_t, 2> origin{0, 0};
            {
                std::lock_guard<std::mutex> lock(context->instance->stateMutex_);
                if (const auto it = context->instance->origins_.find(index); it != context->instance->origins_.end())
                    origin = it->second;
            }
            // A layer placed near the end of the 32-bit plane ends at its edge.
            const auto end = [](int32_t from, int32_t size) {
                // For example, 2147483000 plus a width of 1920 would pass the 32-bit limit and
                // becomes 2147483647.
                return static_cast<int32_t>(std::min<int64_t>(int64_t{from} + size, std::numeric_limits<int32_t>::max()));
            };
            result->result_rect = PF_LRect{origin[0], origin[1], end(origin[0], image->width), end(origin[1], image->height)};
            result->max_result_rect = result->result_rect;
            // Moved only after the size has been read above. Reusing a checkout ID replaces the
            // image announced under it.
            call.announced[checkoutID] = FrameCall::Announced{std::move(image)};
        }
        record.result = *result;
    }
    call.result.layerCheckouts.push_back(record);
    return err;
}

PF_Err HostedInstance::checkoutLayerPixels(PF_ProgPtr ref, int32_t checkoutID, PF_EffectWorld** pixels) {
    auto* context = contextOf<CallContext>(ref);
    if (context == nullptr || context->frame == nullptr || pixels == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    FrameCall& call = *context->frame;
    *pixels = nullptr;
    // Tested before the lookup, so an injected error also applies to an ID that was not announced.
    if (const auto fault = call.options.pixelCheckoutErrors.find(checkoutID);
        fault != call.options.pixelCheckoutErrors.end()) {
        return fault->second;
    }
    const auto announced = call.announced.find(checkoutID);
    if (announced == call.announced.end()) return PF_Err_BAD_CALLBACK_PARAM;  // never checked out in pre-render
    // Success with a null world. Nothing is counted as lent, so there is nothing for the effect to
    // check in.
    if (call.options.nullPixelWorlds.count(checkoutID) != 0) return PF_Err_NONE;
    // Each checkout gets a world of its own, even for a repeated ID, and keeps it until the frame
    // ends; a check-in only changes the counts.
    call.worlds.emplace_back(*announced->second.image);
    *pixels = &call.worlds.back().world;
    call.result.pixelCheckouts.push_back(checkoutID);
    ++call.outstanding[checkoutID];
    return PF_Err_NONE;
}

PF_Err HostedInstance::checkinLayerPixels(PF_ProgPtr ref, int32_t checkoutID) {
    auto* context = contextOf<CallContext>(ref);
    if (context == nullptr || context->frame == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    FrameCall& call = *context->frame;
    call.result.pixelCheckins.push_back(checkoutID);
    // An ID without an entry starts at 0, so returning it drops to -1 and is refused, though it is
    // already listed in pixelCheckins.
    if (--call.outstanding[checkoutID] < 0) return PF_Err_BAD_CALLBACK_PARAM;  // nothing to give back
    return PF_Err_NONE;
}

PF_Err HostedInstance::checkoutOutput(PF_ProgPtr ref, PF_EffectWorld** output) {
    auto* context = contextOf<CallContext>(ref);
    if (context == nullptr || context->frame == nullptr || output == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    FrameCall& call = *context->frame;
    *output = nullptr;
    if (call.options.outputCheckoutError != PF_Err_NONE) return call.options.outputCheckoutError;
    if (call.outputWorld == nullptr) return PF_Err_OUT_OF_MEMORY;
    // Set even when the null-world option withholds the pointer below, since the effect's checkout
    // did succeed.
    call.result.outputCheckedOut = true;
    if (!call.options.nullOutputWorld) *output = &call.outputWorld->world;
    return PF_Err_NONE;
}

}  // namespace curlweave::inprocess
