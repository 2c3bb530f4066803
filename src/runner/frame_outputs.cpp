/*
 * Takes each rendered frame to its image files, videos and contact sheet. The costly conversion is
 * done by a const step that stores its results in the frame itself, so several frames can be
 * encoded together. The second step consumes those results and changes the shared state, so it
 * must run on one thread, in frame order, after the frame's encode. Videos are closed once the
 * last frame is through.
 */
#include "runner/frame_outputs.h"

#include <utility>

#include "runner/image_io.h"
#include "runner/pixel_conversion.h"

namespace curlweave::runner {

// Targets and progress are held by reference and the sheet by pointer, so all three must outlive
// this object. The video slots start out null, one per target.
FrameOutputs::FrameOutputs(const std::vector<OutputTarget>& targets, std::string ffmpeg, double fps, int frameCount,
                           ContactSheet* sheet, ProgressReporter& progress, ColourConversion sheetColour)
    : targets_(targets),
      ffmpeg_(std::move(ffmpeg)),
      fps_(fps),
      frameCount_(frameCount),
      sheet_(sheet),
      progress_(progress),
      sheetColour_(std::move(sheetColour)),
      videos_(targets.size()) {}

void FrameOutputs::encode(RenderedFrame& rendered) const {
    if (!rendered.written) return;
    const HostImage& image = *rendered.image;
    // Both lists are as long as the target list, so one index serves target, file and video frame
    // alike; the slot a target doesn't use stays empty.
    rendered.files.resize(targets_.size());
    rendered.videoFrames.resize(targets_.size());
    for (size_t i = 0; i < targets_.size(); ++i) {
        const OutputTarget& t = targets_[i];
        if (t.kind == OutputTarget::Kind::Images) {
            auto pending = std::make_unique<PendingFile>(frameFileName(t.pattern, rendered.frame));
            FileImage file = hostToFile(image, t.sampleType, t.premultiplied, nullptr, &t.fromWorking);
            file.originX = rendered.originX;
            file.originY = rendered.originY;
            file.displayWidth = rendered.frameWidth;
            file.displayHeight = rendered.frameHeight;
            writeImageUncommitted(*pending, file, t.write);
            rendered.files[i] = std::move(pending);
        } else {
            rendered.videoFrames[i] = hostToFile(image, t.sampleType, false, nullptr, &t.fromWorking);
        }
    }
    // Asking the sheet here is compatible with finish adding to it on another thread, because
    // wants reads only the stride, which is fixed at construction.
    if (sheet_ && sheet_->wants(static_cast<int>(rendered.position)))
        rendered.thumbnail = ContactSheet::thumbnailOf(image, &sheetColour_);
}

// Call once per frame, since warnings and thumbnail are moved out. A frame that isn't written is
// still reported, with its time and warnings but no files.
void FrameOutputs::finish(RenderedFrame& rendered) {
    FrameProgress report;
    report.frame = rendered.frame;
    report.written = rendered.written;
    report.warnings = std::move(rendered.warnings);
    for (size_t i = 0; i < targets_.size() && rendered.written; ++i) {
        const OutputTarget& t = targets_[i];
        if (t.kind == OutputTarget::Kind::Images) {
            rendered.files[i]->commit();
            report.files.push_back(rendered.files[i]->finalPath());
            progress_.detail("frame " + std::to_string(rendered.frame) + ": wrote " + rendered.files[i]->finalPath());
            continue;
        }
        // The writer is created at the first written frame because the video's size is taken from
        // that frame's image.
        if (!videos_[i])
            videos_[i] = std::make_unique<VideoWriter>(ffmpeg_, t.text, rendered.image->width, rendered.image->height,
                                                       fps_, frameCount_);
        videos_[i]->addFrame(static_cast<int>(rendered.position), rendered.videoFrames[i]);
    }
    // For frames the sheet didn't want, the thumbnail is still empty and add ignores it.
    if (sheet_ && rendered.written) sheet_->add(static_cast<int>(rendered.position), std::move(rendered.thumbnail));
    // A frame's time is the wall time since the frame before it was done: frames overlap.
    const auto now = std::chrono::steady_clock::now();
    // If two frames finish 2.0 and 2.5 seconds after construction, they report 2.0 and 0.5, so the
    // times add up to the elapsed time.
    report.seconds = std::chrono::duration<double>(now - lastFinished_).count();
    progress_.frameDone(report);
    lastFinished_ = now;
}

void FrameOutputs::closeVideos() {
    // A slot is still null for image targets, and for a video that never received a frame.
    for (auto& video : videos_)
        if (video) video->finish();
}

}  // namespace curlweave::runner
