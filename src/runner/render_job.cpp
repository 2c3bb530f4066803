// `curlweave render`: layers from files (or the default scene) through the plug-in to files.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "runner/commands.h"
#include "runner/contact_sheet.h"
#include "runner/default_scene.h"
#include "runner/effect_session.h"
#include "runner/frame_range.h"
#include "runner/frame_rate.h"
#include "runner/interrupt.h"
#include "runner/output_targets.h"
#include "runner/pending_file.h"
#include "runner/pixel_conversion.h"
#include "runner/plugin_library.h"
#include "runner/preset_file.h"
#include "runner/progress.h"
#include "runner/runner_error.h"
#include "runner/video_io.h"

namespace curlweave::runner {
namespace {

constexpr int32_t kInputLayer = 0;
constexpr int32_t kMaxOffset = 1 << 20;  // far beyond any frame; keeps rectangles inside int32

PF_PixelFormat formatForDepth(int depth) {
    return depth == 32 ? PF_PixelFormat_ARGB128 : depth == 16 ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB32;
}

// Offsets are given in full-resolution pixels; at a lower resolution the host scales them too.
int32_t scaledOffset(int32_t offset, int factor) {
    return static_cast<int32_t>(std::floor(static_cast<double>(offset) / factor));
}

// A layer of the effect: where its frames come from, and how it is handed to the host.
struct Layer {
    std::string role;                      // "source", "collider", "interference"
    std::unique_ptr<LayerSource> source;   // null: not given
    bool none = false;                     // explicitly no layer ("none")
    int32_t offsetX = 0, offsetY = 0;      // full-resolution pixels
    // The last two frames in host pixels (a frame is asked for again as the next one's
    // previous frame); a still keeps one under frame 0.
    std::deque<std::pair<int, HostImage>> converted;
};

Layer openLayer(const std::string& role, const LayerOption& option) {
    Layer layer;
    layer.role = role;
    if (std::abs(option.offsetX) > kMaxOffset || std::abs(option.offsetY) > kMaxOffset)
        throw RunnerError(ExitStatus::Usage, role + " offset is beyond " + std::to_string(kMaxOffset) + " pixels");
    layer.offsetX = option.offsetX;
    layer.offsetY = option.offsetY;
    if (option.path == "none") layer.none = true;
    else if (!option.path.empty()) layer.source = openLayerSource(option.path);
    return layer;
}

// A sequence that lacks a frame of the range is a short sequence: say which frame and file.
void requireFrames(Layer& layer, const std::vector<int>& frames) {
    if (!layer.source) return;
    for (int f : frames) {
        if (layer.source->hasFrame(f)) continue;
        std::string detail;
        try {
            layer.source->frame(f);
        } catch (const RunnerError& e) {
            detail = std::string(": ") + e.what();
        }
        throw RunnerError(ExitStatus::InputFile, "the " + layer.role + " '" + layer.source->describe() +
                                                     "' is shorter than the frame range: no frame " + std::to_string(f) + detail);
    }
}

class RenderJob {
public:
    explicit RenderJob(const RenderOptions& options) : options_(options), rate_(parseFrameRate(options.fps)) {}
    int run();

private:
    void openLayers();
    void chooseFrames();
    void checkOutputs(const std::vector<OutputTarget>& targets);
    void refuseOutputsOverInputs(const std::vector<std::string>& outputs);
    const HostImage& hostFrame(Layer& layer, int frame, bool checkSize);
    void handLayersOver(int frame, int32_t time);
    void writeFrame(size_t position, int frame, const HostImage& image);

    const RenderOptions& options_;
    FrameRate rate_;
    Layer source_, collider_, interference_;
    bool defaultScene_ = false;
    std::vector<int> frames_;
    std::vector<OutputTarget> targets_;
    PF_PixelFormat format_ = PF_PixelFormat_ARGB32;
    int32_t fullWidth_ = 0, fullHeight_ = 0;  // the source's size before downsampling
    std::unique_ptr<PluginLibrary> plugin_;    // declared before the session: outlives it
    std::unique_ptr<EffectSession> session_;
    std::string ffmpeg_;
    std::vector<std::unique_ptr<VideoWriter>> videos_;  // per target; null for images
    std::unique_ptr<ContactSheet> sheet_;
    std::unique_ptr<ProgressReporter> progress_;
};

void RenderJob::openLayers() {
    defaultScene_ = options_.source.path.empty();
    if (!defaultScene_ && options_.sceneSizeGiven)
        throw RunnerError(ExitStatus::Usage, "--size sets the default scene's size; a --source brings its own");
    if (defaultScene_) {
        source_.role = "source";
        source_.source = makeDefaultSceneSource(options_.sceneWidth, options_.sceneHeight);
    } else {
        source_ = openLayer("source", options_.source);
        if (source_.none) throw RunnerError(ExitStatus::Usage, "the source layer cannot be none");
    }
    collider_ = openLayer("collider", options_.collider);
    if (defaultScene_ && !collider_.source && !collider_.none)
        collider_.source = makeDefaultSceneCollider(options_.sceneWidth, options_.sceneHeight);
    interference_ = openLayer("interference", options_.interference);
}

void RenderJob::chooseFrames() {
    // Without --frames: the frames the source has on disk; for a still or the default scene,
    // frame 1 alone when every output names one image, else 1-48.
    bool singleImage = true;
    for (const std::string& o : options_.outputs)
        singleImage = singleImage && (fileKindOf(o) == FileKind::Png || fileKindOf(o) == FileKind::Exr) &&
                      !parseSequencePattern(o).isSequence;
    if (!options_.frames.empty()) frames_ = parseFrameList(options_.frames);
    else if (frames_ = source_.source->availableFrames(); frames_.empty()) frames_ = parseFrameList(singleImage ? "1" : "1-48");
    requireFrames(source_, frames_);
    requireFrames(collider_, frames_);
    requireFrames(interference_, frames_);
}

// An output that is also an input would be overwritten while later frames still read it (the
// previous frame of a sequence is read again for the next frame).
void RenderJob::refuseOutputsOverInputs(const std::vector<std::string>& outputs) {
    std::map<std::string, std::string> inputs;  // canonical path → what reads it
    for (Layer* layer : {&source_, &collider_, &interference_}) {
        if (!layer->source) continue;
        for (int f : frames_)
            for (int g : {f - 1, f}) {
                const std::string file = layer->source->fileOf(g);
                if (!file.empty() && fileExists(file))
                    inputs.emplace(std::filesystem::weakly_canonical(file).string(),
                                   "the " + layer->role + "'s frame " + std::to_string(g));
            }
    }
    for (const std::string& p : outputs) {
        std::error_code ec;
        const auto it = inputs.find(std::filesystem::weakly_canonical(p, ec).string());
        if (it != inputs.end())
            throw RunnerError(ExitStatus::Usage, "output '" + p + "' is also an input (" + it->second + "); write the frames elsewhere");
    }
}

void RenderJob::checkOutputs(const std::vector<OutputTarget>& targets) {
    std::vector<std::string> paths = finalPathsOf(targets, frames_);
    if (!options_.contactSheet.empty()) paths.push_back(options_.contactSheet);
    refuseOutputsOverInputs(paths);
    if (!options_.overwrite) {
        std::vector<std::string> existing;
        for (const std::string& p : paths)
            if (fileExists(p)) existing.push_back(p);
        if (!existing.empty())
            throw RunnerError(ExitStatus::OutputExists,
                              "output '" + existing.front() + "' exists" +
                                  (existing.size() > 1 ? " (and " + std::to_string(existing.size() - 1) + " more)" : std::string()) +
                                  "; add -y to overwrite");
    }
    for (const OutputTarget& t : targets)
        if (t.kind == OutputTarget::Kind::Video && ffmpeg_.empty()) ffmpeg_ = requireFfmpeg("the output '" + t.text + "'");
    for (const std::string& p : paths) ensureParentFolder(p);
}

const HostImage& RenderJob::hostFrame(Layer& layer, int frame, bool checkSize) {
    const int key = layer.source->isStill() ? 0 : frame;
    for (const auto& [n, image] : layer.converted)
        if (n == key) return image;
    const FileImage& file = layer.source->frame(frame);
    if (checkSize && (file.width != fullWidth_ || file.height != fullHeight_))
        throw RunnerError(ExitStatus::InputFile, "frame " + std::to_string(frame) + " of the source '" + layer.source->describe() +
                                                     "' is " + std::to_string(file.width) + "x" + std::to_string(file.height) +
                                                     ", unlike the " + std::to_string(fullWidth_) + "x" +
                                                     std::to_string(fullHeight_) + " of its first frame");
    layer.converted.emplace_back(key, downsampleBox(fileToHost(file, format_), options_.downsample));
    if (layer.converted.size() > 2) layer.converted.pop_front();
    return layer.converted.back().second;
}

// The layers at the frame's time and one frame step earlier (the previous-frame collider),
// the way a host serves a checkout at any time of a layer's timeline.
void RenderJob::handLayersOver(int frame, int32_t time) {
    inprocess::HostedInstance& instance = session_->instance();
    const int32_t previous = time - rate_.timeStep;
    instance.removeLayer(kInputLayer);
    instance.setLayerAt(kInputLayer, time, hostFrame(source_, frame, true));
    if (source_.source->hasFrame(frame - 1)) instance.setLayerAt(kInputLayer, previous, hostFrame(source_, frame - 1, true));
    const auto place = [&](int32_t index, Layer& layer) {
        if (layer.none) {
            instance.removeLayer(index);
        } else if (layer.source) {
            instance.removeLayer(index);
            instance.setLayerAt(index, time, hostFrame(layer, frame, false));
            if (layer.source->hasFrame(frame - 1)) instance.setLayerAt(index, previous, hostFrame(layer, frame - 1, false));
        }
        // Neither: the parameter keeps its registered default (the source itself for the collider).
    };
    place(session_->paramIndex("Collider Layer"), collider_);
    place(session_->paramIndex("Interference Layer"), interference_);
}

void RenderJob::writeFrame(size_t position, int frame, const HostImage& image) {
    for (size_t i = 0; i < targets_.size(); ++i) {
        const OutputTarget& t = targets_[i];
        if (t.kind == OutputTarget::Kind::Images) {
            const std::string path = frameFileName(t.pattern, frame);
            writeImageFile(path, hostToFile(image, t.sampleType, t.premultiplied));
            progress_->detail("frame " + std::to_string(frame) + ": wrote " + path);
            continue;
        }
        if (!videos_[i])
            videos_[i] = std::make_unique<VideoWriter>(ffmpeg_, t.text, image.width, image.height, rate_.fps(),
                                                       static_cast<int>(frames_.size()));
        videos_[i]->addFrame(static_cast<int>(position), hostToFile(image, SampleType::U8, false));
    }
    if (sheet_) sheet_->add(static_cast<int>(position), image);
}

int RenderJob::run() {
    installInterruptHandlers();
    openLayers();
    chooseFrames();
    targets_ = parseOutputTargets(options_.outputs, frames_.size(), options_.depth);
    format_ = formatForDepth(renderDepthFor(targets_, options_.depth));
    const std::vector<int> resets = options_.resetAt.empty() ? std::vector<int>{} : parseFrameList(options_.resetAt);

    const FileImage& first = source_.source->frame(frames_.front());
    fullWidth_ = first.width;
    fullHeight_ = first.height;
    const int32_t width = (fullWidth_ + options_.downsample - 1) / options_.downsample;
    const int32_t height = (fullHeight_ + options_.downsample - 1) / options_.downsample;

    plugin_ = std::make_unique<PluginLibrary>(options_.pluginPath.empty() ? defaultPluginPath() : options_.pluginPath);
    session_ = std::make_unique<EffectSession>(plugin_->entry(), width, height, format_, options_.threads);
    ParamSettings settings;
    for (const std::string& preset : options_.presets) applyPresetFile(preset, session_->params(), settings);
    for (const Assignment& a : options_.assignments)
        settings.assignFromText(session_->params(), a.text, a.kind != Assignment::Kind::Set,
                                a.kind == Assignment::Kind::Hold ? Interpolation::Hold : Interpolation::Linear);
    const int32_t resetButton = resets.empty() ? -1 : session_->paramIndex("Reset Simulation");

    checkOutputs(targets_);
    videos_.resize(targets_.size());
    if (!options_.contactSheet.empty()) sheet_ = std::make_unique<ContactSheet>(static_cast<int>(frames_.size()));

    inprocess::HostedInstance& instance = session_->instance();
    instance.setTiming(rate_.timeStep, rate_.timeScale);
    instance.setDownsample(PF_RationalScale{1, static_cast<uint32_t>(options_.downsample)});
    instance.setPixelFormat(format_);
    instance.setLayerOrigin(session_->paramIndex("Collider Layer"), scaledOffset(collider_.offsetX, options_.downsample),
                            scaledOffset(collider_.offsetY, options_.downsample));
    instance.setLayerOrigin(session_->paramIndex("Interference Layer"), scaledOffset(interference_.offsetX, options_.downsample),
                            scaledOffset(interference_.offsetY, options_.downsample));
    session_->startSequence();
    session_->applyConstantSettings(settings);

    const std::vector<int> order = options_.shuffled ? shuffledOrder(frames_, options_.seed) : frames_;
    progress_ = std::make_unique<ProgressReporter>(progressModeFor(stderr, options_.quiet), options_.verbose, stderr,
                                                   static_cast<int>(order.size()));
    progress_->detail("rendering on " + std::to_string(session_->threads().count()) + " threads");
    const std::set<int> resetSet(resets.begin(), resets.end());
    const auto started = std::chrono::steady_clock::now();
    for (int frame : order) {
        if (stopRequested()) break;
        const auto frameStart = std::chrono::steady_clock::now();
        const int32_t time = hostTimeOfFrame(frame, rate_);
        if (resetSet.count(frame)) {
            session_->pressButton(resetButton, time, frame);
            progress_->detail("frame " + std::to_string(frame) + ": pressed Reset Simulation");
        }
        handLayersOver(frame, time);
        session_->applyKeyedSettingsAt(settings, frame, time);
        if (options_.verbose) progress_->detail("frame " + std::to_string(frame) + ": " + session_->describeChangedParams(time));
        const inprocess::FrameResult result = session_->render(time, frame);
        const PF_LRect& r = result.resultRect;
        HostImage image = result.output;
        if (!result.rendered) image = HostImage::make(width, height, format_);  // nothing to render: transparent
        else if (!options_.fullExtent) image = cropImage(result.output, -r.left, -r.top, width - r.left, height - r.top);
        const double renderMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count();
        progress_->detail("frame " + std::to_string(frame) + ": rendered in " + std::to_string(static_cast<int>(renderMs)) +
                          " ms, effect rectangle (" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
                          std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")");
        if (!result.diagnostics.empty()) progress_->detail("frame " + std::to_string(frame) + ": " + result.diagnostics);
        const size_t position = static_cast<size_t>(std::lower_bound(frames_.begin(), frames_.end(), frame) - frames_.begin());
        writeFrame(position, frame, image);
        progress_->frameDone(frame, std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count());
    }
    progress_->finish();
    if (stopRequested()) {
        progress_->message("interrupted after " + std::to_string(progress_->framesDone()) + " of " + std::to_string(order.size()) +
                           " frames; every frame written is complete");
        return 128 + stopSignal();
    }
    for (auto& video : videos_)
        if (video) video->finish();
    if (sheet_) sheet_->write(options_.contactSheet);

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char summary[160];
    std::snprintf(summary, sizeof(summary), "rendered %zu frames at %dx%d in %.2f s (%.3f s per frame)", order.size(), width,
                  height, seconds, seconds / static_cast<double>(order.size()));
    progress_->message(summary);
    for (const OutputTarget& t : targets_) progress_->message("frames: " + t.text);
    if (!options_.contactSheet.empty()) progress_->message("contact sheet: " + options_.contactSheet);
    return 0;
}

}  // namespace

int runRender(const RenderOptions& options) {
    RenderJob job(options);
    return job.run();
}

}  // namespace curlweave::runner
