#pragma once
// One rendered frame's way to every output target, in two steps. encode (any thread, several
// frames at once) converts the frame for each target and writes its image files under their
// temporary names; finish (the render thread, in frame order) moves those files into place,
// feeds the videos and the contact sheet, and reports the frame done.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "runner/contact_sheet.h"
#include "runner/output_targets.h"
#include "runner/pending_file.h"
#include "runner/progress.h"
#include "runner/video_io.h"

namespace curlweave::runner {

struct RenderedFrame {
    size_t position = 0;  // in frame order, among the frames written
    int frame = 0;
    bool written = true;  // false: evaluated only for the frames after it; nothing is written
    std::shared_ptr<const HostImage> image;
    std::vector<std::string> warnings;  // the plug-in's notes on the frame
    // Where the image lies in the frame (--full-extent: the halo's extra pixels start left of
    // and above it) and the frame's size; EXR files keep both as their data and display windows.
    int32_t originX = 0, originY = 0;
    int32_t frameWidth = 0, frameHeight = 0;  // 0: the image is the frame
    // Filled by encode, per target: the written file (images) or the 8-bit frame (videos).
    std::vector<std::unique_ptr<PendingFile>> files;
    std::vector<FileImage> videoFrames;
    FileImage thumbnail;  // when the contact sheet wants the frame
};

class FrameOutputs {
public:
    // sheet may be null. ffmpeg: the program videos are made with (empty when none is wanted).
    // sheetColour: the working space to the contact sheet's sRGB.
    FrameOutputs(const std::vector<OutputTarget>& targets, std::string ffmpeg, double fps, int frameCount,
                 ContactSheet* sheet, ProgressReporter& progress, ColourConversion sheetColour = {});

    // Reads only the frame and the targets, so frames may be encoded at the same time.
    void encode(RenderedFrame& rendered) const;
    void finish(RenderedFrame& rendered);
    // Ends every video (after the last frame is finished).
    void closeVideos();

private:
    const std::vector<OutputTarget>& targets_;
    std::string ffmpeg_;
    double fps_;
    int frameCount_;
    ContactSheet* sheet_;
    ProgressReporter& progress_;
    ColourConversion sheetColour_;
    std::vector<std::unique_ptr<VideoWriter>> videos_;  // per target; null for images
    std::chrono::steady_clock::time_point lastFinished_ = std::chrono::steady_clock::now();
};

}  // namespace curlweave::runner
