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

#include "runner/colour_plan.h"
#include "runner/commands.h"
#include "runner/contact_sheet.h"
#include "runner/default_scene.h"
#include "runner/effect_session.h"
#include "runner/frame_outputs.h"
#include "runner/frame_range.h"
#include "runner/frame_rate.h"
#include "runner/image_io.h"
#include "runner/interrupt.h"
#include "runner/missing_frames.h"
#include "runner/ordered_writes.h"
#include "runner/parameter_options.h"
#include "runner/output_targets.h"
#include "runner/pending_file.h"
#include "runner/pixel_conversion.h"
#include "runner/plugin_library.h"
#include "runner/progress.h"
#include "runner/runner_error.h"
#include "runner/video_io.h"

namespace curlweave::runner {
namespace {

constexpr int32_t kInputLayer = 0;
constexpr int32_t kMaxOffset = 1 << 20;  // far beyond any frame; keeps rectangles inside int32
constexpr double kTemporalMode = 1.0;     // Simulation Mode's item "Advected Temporal (Moving Collider)"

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
    LayerColour colour;                    // its files' colour spaces to the working space
    // The last two frames in host pixels (a frame is asked for again as the next one's
    // previous frame); a still keeps one under frame 0. Shared with the host, which serves them
    // without a copy.
    std::deque<std::pair<int, std::shared_ptr<const HostImage>>> converted;
};

// What the host serves of one layer for a frame.
struct LayerFrames {
    bool given = false;                         // false: the parameter keeps its registered default
    std::shared_ptr<const HostImage> now;       // null: no layer ("none")
    std::shared_ptr<const HostImage> previous;  // one frame step earlier; null when there is none
};

// A frame's layers, made ready on a worker thread while the frame before renders.
struct FrameInputs {
    LayerFrames source, collider, interference;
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

// A sequence or video that lacks frames of those rendered: an error naming them, or filled in as
// --missing says.
void settleMissingFrames(Layer& layer, const std::vector<int>& needed, MissingFrames policy) {
    if (!layer.source) return;
    const std::vector<int> missing = missingFramesOf(*layer.source, needed);
    layer.source = fillMissingFrames(std::move(layer.source), missing, policy, "the " + layer.role);
}

// The plug-in's notes on a frame ("...; note: the collider has no transparent pixel ...").
std::vector<std::string> notesOf(const std::string& diagnostics) {
    static const std::string kNote = "; note: ";
    std::vector<std::string> notes;
    for (size_t at = diagnostics.find(kNote); at != std::string::npos;) {
        const size_t from = at + kNote.size();
        at = diagnostics.find(kNote, from);
        notes.push_back(diagnostics.substr(from, at == std::string::npos ? std::string::npos : at - from));
    }
    return notes;
}

class RenderJob {
public:
    explicit RenderJob(const RenderOptions& options) : options_(options), rate_(parseFrameRate(options.fps)) {}
    // Reports an error as JSON progress too, when that is asked for.
    int run();

private:
    int render();
    void openLayers();
    void chooseFrames();
    void checkOutputs(const std::vector<OutputTarget>& targets);
    void refuseOutputsOverInputs(const std::vector<std::string>& outputs);
    std::shared_ptr<const HostImage> hostFrame(Layer& layer, int frame, bool checkSize);
    FrameInputs prepareInputs(int frame);
    void handLayersOver(const FrameInputs& inputs, int32_t time);
    std::shared_ptr<const HostImage> pictureOf(inprocess::FrameResult& result) const;
    std::vector<int> renderOrder();
    void renderFrames(const std::vector<int>& order, const std::set<int>& resets, int32_t resetButton);

    const RenderOptions& options_;
    FrameRate rate_;
    Layer source_, collider_, interference_;
    bool defaultScene_ = false;
    std::vector<int> frames_;
    std::string framesFrom_;                   // where the frames were taken from without --frames
    std::vector<OutputTarget> targets_;
    PF_PixelFormat format_ = PF_PixelFormat_ARGB32;
    int32_t fullWidth_ = 0, fullHeight_ = 0;  // the source's size before downsampling
    std::unique_ptr<PluginLibrary> plugin_;    // declared before the session: outlives it
    std::unique_ptr<EffectSession> session_;
    std::string ffmpeg_;
    std::unique_ptr<ContactSheet> sheet_;
    std::unique_ptr<JsonProgress> json_;       // declared before the reporter: outlives it
    std::unique_ptr<ProgressReporter> progress_;
    std::unique_ptr<ColourPlan> colour_;
    int32_t width_ = 0, height_ = 0;           // the render resolution
    ParamSettings settings_;
    std::unique_ptr<FrameOutputs> outputs_;
    // Last: destroyed first, while the session's threads and everything its work refers to live.
    std::unique_ptr<OrderedWrites> writes_;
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
    // Without --frames: from the first to the last frame the source has on disk, or (a still or
    // the default scene) the collider, or the interference layer; with none of them, frame 1
    // alone when every output names one image, else 1-48.
    bool singleImage = true;
    for (const std::string& o : options_.outputs)
        singleImage = singleImage && isImageFileKind(fileKindOf(o)) && !parseSequencePattern(o).isSequence;
    if (!options_.frames.empty()) frames_ = parseFrameList(options_.frames);
    for (Layer* layer : {&source_, &collider_, &interference_}) {
        if (!frames_.empty() || !layer->source) continue;
        const std::vector<int> onDisk = layer->source->availableFrames();
        if (onDisk.empty()) continue;
        frames_ = parseFrameList(std::to_string(onDisk.front()) + "-" + std::to_string(onDisk.back()));
        framesFrom_ = "the " + layer->role + "'s frames on disk";
    }
    if (frames_.empty()) frames_ = parseFrameList(singleImage ? "1" : "1-48");
    for (Layer* layer : {&source_, &collider_, &interference_}) settleMissingFrames(*layer, frames_, options_.missing);
    if (options_.shotStart) {
        const int start = *options_.shotStart;
        if (start > frames_.front())
            throw RunnerError(ExitStatus::Usage, "--shot-start " + std::to_string(start) + " comes after the first frame " +
                                                     std::to_string(frames_.front()) + "; a shot starts at or before the frames rendered");
        if (options_.shuffled)
            throw RunnerError(ExitStatus::Usage, "--shot-start plays the shot forward from its start; drop --order shuffled");
        if (static_cast<long long>(frames_.back()) - start >= static_cast<long long>(kMaxFrames))
            throw RunnerError(ExitStatus::Usage, "--shot-start " + std::to_string(start) + ": more than " +
                                                     std::to_string(kMaxFrames) + " frames from the shot's start to frame " +
                                                     std::to_string(frames_.back()));
    }
}

// The frames in the order they are evaluated. With a shot start, the temporal mode's frames
// depend on every frame before them, so every frame from the shot's start to the last one
// rendered is evaluated in order and only those asked for are written: a chunk of the shot is
// then the same frames as a render of the whole shot. Stateless frames depend on nothing
// before them and are evaluated alone.
std::vector<int> RenderJob::renderOrder() {
    if (options_.shuffled) return shuffledOrder(frames_, options_.seed);
    if (!options_.shotStart) return frames_;
    // A plug-in without the mode is taken to remember its frames.
    const auto mode = std::find_if(session_->params().begin(), session_->params().end(),
                                   [](const ParamInfo& p) { return p.name == "Simulation Mode"; });
    std::vector<int> order;
    bool temporal = mode == session_->params().end();
    for (int f = *options_.shotStart; f <= frames_.back(); ++f) {
        order.push_back(f);
        temporal = temporal || settings_.valueAt(*mode, f).number == kTemporalMode;
    }
    if (!temporal) {
        progress_->detail("--shot-start: stateless frames depend on no frame before them; none is evaluated unwritten");
        return frames_;
    }
    for (Layer* layer : {&source_, &collider_, &interference_}) settleMissingFrames(*layer, order, options_.missing);
    return order;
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
    refuseSharedOutputFiles(targets, frames_, options_.contactSheet);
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

std::shared_ptr<const HostImage> RenderJob::hostFrame(Layer& layer, int frame, bool checkSize) {
    const int key = layer.source->isStill() ? 0 : frame;
    // The one asked for least recently goes first: a frame's previous frame is asked for before
    // the frame itself, so each frame of a sequence is read, drawn and converted once.
    for (auto it = layer.converted.begin(); it != layer.converted.end(); ++it) {
        if (it->first != key) continue;
        auto entry = std::move(*it);
        layer.converted.erase(it);
        layer.converted.push_back(std::move(entry));
        return layer.converted.back().second;
    }
    const FileImage& file = layer.source->frame(frame);
    if (checkSize && (file.width != fullWidth_ || file.height != fullHeight_))
        throw RunnerError(ExitStatus::InputFile, "frame " + std::to_string(frame) + " of the source '" + layer.source->describe() +
                                                     "' is " + std::to_string(file.width) + "x" + std::to_string(file.height) +
                                                     ", unlike the " + std::to_string(fullWidth_) + "x" +
                                                     std::to_string(fullHeight_) + " of its first frame");
    inprocess::WorkerThreads* threads = &session_->threads();
    HostImage host = fileToHost(file, format_, threads, &layer.colour.forFile(file));
    if (options_.downsample > 1) host = downsampleBox(host, options_.downsample, threads);
    layer.converted.emplace_back(key, std::make_shared<const HostImage>(std::move(host)));
    if (layer.converted.size() > 2) layer.converted.pop_front();
    return layer.converted.back().second;
}

// Touches the layer sources only (not the host), so it may run while the frame before renders.
FrameInputs RenderJob::prepareInputs(int frame) {
    const auto framesOf = [&](Layer& layer, bool isSource) {
        LayerFrames frames;
        if (layer.none) {
            frames.given = true;
        } else if (layer.source) {
            frames.given = true;
            if (layer.source->hasFrame(frame - 1)) frames.previous = hostFrame(layer, frame - 1, isSource);
            frames.now = hostFrame(layer, frame, isSource);
        }
        // Neither: the parameter keeps its registered default (the source itself for the collider).
        return frames;
    };
    FrameInputs inputs;
    inputs.source = framesOf(source_, true);
    inputs.collider = framesOf(collider_, false);
    inputs.interference = framesOf(interference_, false);
    return inputs;
}

// The layers at the frame's time and one frame step earlier (the previous-frame collider),
// the way a host serves a checkout at any time of a layer's timeline.
void RenderJob::handLayersOver(const FrameInputs& inputs, int32_t time) {
    inprocess::HostedInstance& instance = session_->instance();
    const int32_t previous = time - rate_.timeStep;
    const auto place = [&](int32_t index, const LayerFrames& frames) {
        if (!frames.given) return;
        instance.removeLayer(index);
        if (frames.now) instance.setLayerAt(index, time, frames.now);
        if (frames.now && frames.previous) instance.setLayerAt(index, previous, frames.previous);
    };
    place(kInputLayer, inputs.source);
    place(session_->paramIndex("Collider Layer"), inputs.collider);
    place(session_->paramIndex("Interference Layer"), inputs.interference);
}

// The frame as it is written: the layer's rectangle of the effect's output (all of it with
// --full-extent).
std::shared_ptr<const HostImage> RenderJob::pictureOf(inprocess::FrameResult& result) const {
    const PF_LRect r = result.resultRect;
    if (!result.rendered)  // nothing to render: transparent
        return std::make_shared<const HostImage>(HostImage::make(width_, height_, format_));
    if (options_.fullExtent ||
        (r.left == 0 && r.top == 0 && result.output.width == width_ && result.output.height == height_))
        return std::make_shared<const HostImage>(std::move(result.output));
    return std::make_shared<const HostImage>(cropImage(result.output, -r.left, -r.top, width_ - r.left, height_ - r.top));
}

// The next frame's layers are made ready and the last frames written on the host's worker
// threads while this frame renders; frames are finished (moved into place, fed to videos,
// reported) in render order. An error ends the loop after the frames rendered before it are
// finished, as they would have been one after another.
void RenderJob::renderFrames(const std::vector<int>& order, const std::set<int>& resets, int32_t resetButton) {
    inprocess::WorkerThreads& threads = session_->threads();
    outputs_ = std::make_unique<FrameOutputs>(targets_, ffmpeg_, rate_.fps(), static_cast<int>(frames_.size()),
                                              sheet_.get(), *progress_, sheet_ ? colour_->toSrgb() : ColourConversion{});
    writes_ = std::make_unique<OrderedWrites>(threads, static_cast<size_t>(std::clamp(threads.count() - 1, 1, 4)));
    FrameInputs nextInputs;
    std::unique_ptr<inprocess::BackgroundTask> preparing;
    const auto prepareAhead = [&](size_t k) {
        if (k >= order.size()) return;
        const int frame = order[k];
        preparing = threads.start([this, frame, &nextInputs] { nextInputs = prepareInputs(frame); });
    };
    try {
        prepareAhead(0);
        for (size_t k = 0; k < order.size(); ++k) {
            if (stopRequested()) break;
            const int frame = order[k];
            const auto frameStart = std::chrono::steady_clock::now();
            const int32_t time = hostTimeOfFrame(frame, rate_);
            preparing->wait();
            preparing.reset();
            const FrameInputs inputs = std::move(nextInputs);
            if (resets.count(frame)) {
                session_->pressButton(resetButton, time, frame);
                progress_->detail("frame " + std::to_string(frame) + ": pressed Reset Simulation");
            }
            handLayersOver(inputs, time);
            prepareAhead(k + 1);
            session_->applyKeyedSettingsAt(settings_, frame, time);
            if (options_.verbose)
                progress_->detail("frame " + std::to_string(frame) + ": " + session_->describeChangedParams(time));
            inprocess::FrameResult result = session_->render(time, frame);
            const PF_LRect r = result.resultRect;
            auto rendered = std::make_shared<RenderedFrame>();
            rendered->frame = frame;
            const auto position = std::lower_bound(frames_.begin(), frames_.end(), frame);
            rendered->position = static_cast<size_t>(position - frames_.begin());
            rendered->written = position != frames_.end() && *position == frame;
            if (rendered->written) {
                if (result.rendered && (options_.fullExtent || (r.left == 0 && r.top == 0 &&
                                                                result.output.width == width_ &&
                                                                result.output.height == height_))) {
                    rendered->originX = r.left;  // the halo's extra pixels lie left of and above the frame
                    rendered->originY = r.top;
                    rendered->frameWidth = width_;
                    rendered->frameHeight = height_;
                }
                rendered->image = pictureOf(result);
            }
            const double renderMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count();
            progress_->detail("frame " + std::to_string(frame) + ": rendered in " +
                              std::to_string(static_cast<int>(renderMs)) + " ms, effect rectangle (" +
                              std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) +
                              ", " + std::to_string(r.bottom) + ")");
            if (!result.diagnostics.empty())
                progress_->detail("frame " + std::to_string(frame) + ": " + result.diagnostics);
            rendered->warnings = notesOf(result.diagnostics);
            writes_->submit([this, rendered] { outputs_->encode(*rendered); },
                            [this, rendered] { outputs_->finish(*rendered); });
            writes_->finishReady();
        }
        preparing.reset();  // a frame made ready after a stop is not needed
        writes_->finishAll();
    } catch (...) {
        preparing.reset();
        writes_->finishAll();  // a failure among the earlier frames is the one reported
        throw;
    }
}

int RenderJob::run() {
    try {
        return render();
    } catch (const RunnerError& e) {
        if (json_) json_->error(exitCode(e.status()), e.what());
        throw;
    }
}

int RenderJob::render() {
    if (options_.jsonProgress) json_ = std::make_unique<JsonProgress>(options_.progressFile);
    installInterruptHandlers();
    openLayers();
    chooseFrames();
    targets_ = parseOutputTargets(options_.outputs, frames_.size(), options_.depth);
    format_ = formatForDepth(renderDepthFor(targets_, options_.depth));
    colour_ = std::make_unique<ColourPlan>(options_);
    colour_->assignOutputs(targets_);
    source_.colour = colour_->forLayer("source", options_.source, defaultScene_);
    collider_.colour = colour_->forLayer("collider", options_.collider, defaultScene_ && options_.collider.path.empty());
    interference_.colour = colour_->forLayer("interference", options_.interference, false);
    const std::vector<int> resets = options_.resetAt.empty() ? std::vector<int>{} : parseFrameList(options_.resetAt);

    const FileImage& first = source_.source->frame(frames_.front());
    fullWidth_ = first.width;
    fullHeight_ = first.height;
    width_ = (fullWidth_ + options_.downsample - 1) / options_.downsample;
    height_ = (fullHeight_ + options_.downsample - 1) / options_.downsample;

    plugin_ = std::make_unique<PluginLibrary>(options_.pluginPath.empty() ? defaultPluginPath() : options_.pluginPath);
    session_ = std::make_unique<EffectSession>(plugin_->entry(), width_, height_, format_, options_.threads);
    applyParameterOptions(options_, session_->params(), settings_);
    const int32_t resetButton = resets.empty() ? -1 : session_->paramIndex("Reset Simulation");

    checkOutputs(targets_);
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
    session_->applyConstantSettings(settings_);

    progress_ = std::make_unique<ProgressReporter>(progressModeFor(stderr, options_.quiet), options_.verbose, stderr, 0,
                                                   json_.get());
    const std::vector<int> order = renderOrder();
    progress_->setTotal(static_cast<int>(order.size()));
    progress_->detail("plug-in " + plugin_->path() + ", rendering on " + std::to_string(session_->threads().count()) +
                      " threads");
    if (!framesFrom_.empty()) progress_->detail("frames " + describeFrames(frames_) + ": " + framesFrom_);
    progress_->detail(colour_->describe());
    for (const Layer* layer : {&source_, &collider_, &interference_})
        if (layer->source) progress_->detail(layer->role + " colour: " + layer->colour.integer.describe() +
                                             (layer->colour.floating.describe() == layer->colour.integer.describe()
                                                  ? std::string()
                                                  : " (float files: " + layer->colour.floating.describe() + ")"));
    for (const OutputTarget& t : targets_) progress_->detail("output '" + t.text + "' colour: " + t.colourSpace);
    if (json_)
        json_->start(static_cast<int>(frames_.size()), static_cast<int>(order.size()), width_, height_,
                     session_->threads().count());
    const auto started = std::chrono::steady_clock::now();
    renderFrames(order, std::set<int>(resets.begin(), resets.end()), resetButton);
    progress_->finish();
    if (stopRequested()) {
        progress_->message("interrupted after " + std::to_string(progress_->framesDone()) + " of " + std::to_string(order.size()) +
                           " frames; every frame written is complete");
        if (json_) json_->interrupted(progress_->framesDone(), static_cast<int>(order.size()), 128 + stopSignal());
        return 128 + stopSignal();
    }
    outputs_->closeVideos();
    if (sheet_) sheet_->write(options_.contactSheet);

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char summary[224];
    char evaluated[64] = "";
    if (order.size() > frames_.size())
        std::snprintf(evaluated, sizeof(evaluated), " (and evaluated %zu from the shot start %d)", order.size() - frames_.size(),
                      order.front());
    std::snprintf(summary, sizeof(summary), "rendered %zu frames%s at %dx%d in %.2f s (%.3f s per frame)", frames_.size(),
                  evaluated, width_, height_, seconds, seconds / static_cast<double>(order.size()));
    progress_->message(summary);
    for (const OutputTarget& t : targets_) progress_->message("frames: " + t.text);
    if (!options_.contactSheet.empty()) progress_->message("contact sheet: " + options_.contactSheet);
    if (json_) {
        std::vector<std::string> outputs;
        for (const OutputTarget& t : targets_) outputs.push_back(t.text);
        if (!options_.contactSheet.empty()) outputs.push_back(options_.contactSheet);
        json_->done(static_cast<int>(frames_.size()), seconds, outputs);
    }
    return 0;
}

}  // namespace

int runRender(const RenderOptions& options) {
    RenderJob job(options);
    return job.run();
}

}  // namespace curlweave::runner
