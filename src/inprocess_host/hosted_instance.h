#pragma once
// One effect instance as the host holds it: its parameter list, its layers (which may change
// from frame to frame), its timing and pixel depth, and the sequence data the effect gave it.
// Commands of the host's main thread are serialised per instance; frames may be rendered from
// several threads at once, each on its own copy of the sequence data, as a threaded host does.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "inprocess_host/effect_host.h"
#include "inprocess_host/host_image.h"
#include "inprocess_host/parameter_store.h"

namespace curlweave::inprocess {

// Choices and faults for one frame.
struct FrameOptions {
    bool withSequenceData = true;              // false: the host passes no sequence data
    std::optional<PF_RenderRequest> request;   // default: the whole input layer
    std::map<int32_t, PF_Err> layerCheckoutErrors;  // pre-render checkout_layer, by checkout id
    std::map<int32_t, PF_Err> pixelCheckoutErrors;  // render checkout_layer_pixels, by checkout id
    std::set<int32_t> nullPixelWorlds;         // checkout_layer_pixels succeeds without a world
    PF_Err outputCheckoutError = PF_Err_NONE;
    bool nullOutputWorld = false;
    uint8_t outputFillByte = 0;                // what the output holds before the effect draws
    bool render = true;                        // false: pre-render only
};

struct LayerCheckoutCall {
    int32_t index = 0;
    int32_t checkoutID = 0;
    int32_t time = 0;
    int32_t timeStep = 0;
    uint32_t timeScale = 0;
    PF_RenderRequest request{};
    PF_CheckoutResult result{};  // what the host answered
};

struct FrameResult {
    PF_Err preRenderErr = PF_Err_NONE;
    PF_Err renderErr = PF_Err_NONE;
    bool rendered = false;             // the render command was sent
    bool preRenderDataDisposed = false;
    PF_LRect resultRect{};             // pre-render's answer
    PF_LRect maxResultRect{};
    int32_t outputFlags = 0;
    std::vector<LayerCheckoutCall> layerCheckouts;  // pre-render, in call order
    std::vector<int32_t> pixelCheckouts;            // render: ids whose world was handed out
    std::vector<int32_t> pixelCheckins;             // render: ids given back
    bool outputCheckedOut = false;
    HostImage output;                  // the output world after render
    std::string message;               // return_msg of the render call
    uint32_t outFlags = 0;             // out_flags of the render call
    std::string diagnostics;           // the line the effect reported about the frame, if any

    // Handed-out worlds not given back.
    int64_t outstandingPixelCheckouts() const;
    bool checkedOutLayer(int32_t checkoutID) const;  // announced in pre-render
    const LayerCheckoutCall* layerCheckout(int32_t checkoutID) const;
};

class HostedInstance {
public:
    HostedInstance(EffectHost& host, int32_t width, int32_t height, PF_PixelFormat format = PF_PixelFormat_ARGB32);
    ~HostedInstance();  // disposes the sequence data the host still holds
    HostedInstance(const HostedInstance&) = delete;
    HostedInstance& operator=(const HostedInstance&) = delete;

    EffectHost& host() { return host_; }
    ParameterStore& params() { return params_; }

    // Layers by parameter index (0 is the input). An explicit layer holds at every time, or from
    // a time on; a removed layer is none. A layer parameter nobody set follows its registered
    // default: the input layer for "this layer", none otherwise.
    void setLayer(int32_t index, const HostImage& image);
    void setLayerAt(int32_t index, int32_t time, const HostImage& image);
    // The same without a copy: the host keeps the image alive for as long as it serves it.
    void setLayerAt(int32_t index, int32_t time, std::shared_ptr<const HostImage> image);
    void removeLayer(int32_t index);
    std::shared_ptr<const HostImage> layerAt(int32_t index, int32_t time) const;
    // Where a layer's top-left corner lies in the input layer's coordinates, as a host places a
    // layer of another size; (0, 0) unless set. Checkouts report the layer's rectangle there.
    void setLayerOrigin(int32_t index, int32_t x, int32_t y);

    // Set between calls.
    void setTiming(int32_t timeStep, uint32_t timeScale);
    void setDownsample(PF_RationalScale ratio);
    void setPixelFormat(PF_PixelFormat format);  // of the output world (and the default input)
    PF_PixelFormat pixelFormat() const;

    PF_Handle sequenceData() const;
    void setSequenceData(PF_Handle handle);  // the host's copy; the old one is not disposed
    std::vector<uint8_t> sequenceBytes() const;

    // Commands of the host's main thread.
    CommandResult paramsSetup();
    CommandResult sequenceSetup();
    CommandResult sequenceResetup();
    CommandResult sequenceFlatten();  // keeps the flat handle, disposes the one it replaces
    CommandResult sequenceSetdown();
    CommandResult userChangedParam(int32_t index, int32_t time);
    // Pre-render then render of the frame at time (host time units). Thread-safe.
    FrameResult renderFrame(int32_t time, const FrameOptions& options = {});

    // An in record for this instance at time, with callbacks bound to effectRef (a context the
    // instance made; see makeCommandRef).
    PF_InData inData(int32_t time, PF_ProgPtr effectRef) const;
    // A reference for calls without a frame; valid as long as the instance.
    PF_ProgPtr commandRef() { return reinterpret_cast<PF_ProgPtr>(&commandContext_); }

private:
    struct FrameCall;
    struct CallContext {
        HostedInstance* instance = nullptr;
        FrameCall* frame = nullptr;
    };
    struct LayerTrack {
        std::optional<std::shared_ptr<const HostImage>> always;  // a null pointer: none
        std::map<int32_t, std::shared_ptr<const HostImage>> from;  // time → layer from then on
    };

    CommandResult sendSequenceCommand(PF_Cmd cmd, void* extra, int32_t time);

    static PF_Err addParam(PF_ProgPtr ref, int32_t index, const PF_ParamDef* def);
    static PF_Err checkoutParam(PF_ProgPtr ref, int32_t index, int32_t time, int32_t step, uint32_t scale,
                                PF_ParamDef* param);
    static PF_Err checkinParam(PF_ProgPtr ref, PF_ParamDef* param);
    static PF_Err checkoutLayer(PF_ProgPtr ref, int32_t index, int32_t checkoutID, const PF_RenderRequest* request,
                                int32_t time, int32_t step, uint32_t scale, PF_CheckoutResult* result);
    static PF_Err checkoutLayerPixels(PF_ProgPtr ref, int32_t checkoutID, PF_EffectWorld** pixels);
    static PF_Err checkinLayerPixels(PF_ProgPtr ref, int32_t checkoutID);
    static PF_Err checkoutOutput(PF_ProgPtr ref, PF_EffectWorld** output);

    EffectHost& host_;
    ParameterStore params_;
    CallContext commandContext_;

    mutable std::mutex stateMutex_;  // layers, timing, format
    std::map<int32_t, LayerTrack> layers_;
    std::map<int32_t, std::array<int32_t, 2>> origins_;  // index → x, y
    int32_t width_;
    int32_t height_;
    int32_t timeStep_ = 1;
    uint32_t timeScale_ = 24;
    PF_RationalScale downsample_{1, 1};
    PF_PixelFormat format_;

    // Held for a whole main-thread command, and while a frame copies the sequence data.
    mutable std::mutex commandMutex_;
    PF_Handle sequence_ = nullptr;
};

}  // namespace curlweave::inprocess
