#include "runner/output_targets.h"

#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

// What an image file stores at the asked depth (8, 16, 32 or 0 for the type's own).
SampleType sampleTypeFor(FileKind kind, int depth) {
    switch (kind) {
        case FileKind::Exr: return SampleType::F32;
        case FileKind::Dpx: return SampleType::U16;  // written in 10 bits
        case FileKind::Jpeg: return SampleType::U8;
        case FileKind::Tiff: return depth == 32 ? SampleType::F32 : depth == 16 ? SampleType::U16 : SampleType::U8;
        default: return depth == 16 || depth == 32 ? SampleType::U16 : SampleType::U8;
    }
}

}  // namespace

std::vector<OutputTarget> parseOutputTargets(const std::vector<std::string>& outputs, size_t frameCount, int depth) {
    std::vector<OutputTarget> targets;
    for (const std::string& text : outputs) {
        OutputTarget target;
        target.text = text;
        target.fileKind = fileKindOf(text);
        if (target.fileKind == FileKind::Mp4 || target.fileKind == FileKind::Mov || target.fileKind == FileKind::Gif) {
            target.kind = OutputTarget::Kind::Video;
            if (parseSequencePattern(text).isSequence)
                throw RunnerError(ExitStatus::Usage, "output '" + text + "': a video is one file; drop the frame-number placeholder");
            // ProRes stores 10 bits: the frames go to it in 16.
            target.sampleType = target.fileKind == FileKind::Mov ? SampleType::U16 : SampleType::U8;
        } else if (isImageFileKind(target.fileKind)) {
            target.pattern = parseSequencePattern(text);
            if (!target.pattern.isSequence && frameCount > 1)
                throw RunnerError(ExitStatus::Usage, "output '" + text + "' names one file, but " + std::to_string(frameCount) +
                                                         " frames are rendered; add a frame-number placeholder (%04d or ####)");
            target.sampleType = sampleTypeFor(target.fileKind, depth);
            target.premultiplied = target.fileKind == FileKind::Exr || target.fileKind == FileKind::Dpx ||
                                   target.fileKind == FileKind::Jpeg;
        } else {
            throw RunnerError(ExitStatus::Usage, "output '" + text +
                                                     "': unknown file type (use .png, .exr, .tif, .dpx, .jpg, .mp4, .mov or .gif)");
        }
        targets.push_back(target);
    }
    return targets;
}

int renderDepthFor(const std::vector<OutputTarget>& targets, int depth) {
    if (depth != 0) return depth;
    for (const OutputTarget& t : targets)
        if (t.fileKind == FileKind::Exr) return 32;
    for (const OutputTarget& t : targets)
        if (t.fileKind == FileKind::Dpx) return 16;
    return 8;
}

std::vector<std::string> finalPathsOf(const std::vector<OutputTarget>& targets, const std::vector<int>& frames) {
    std::vector<std::string> paths;
    for (const OutputTarget& t : targets) {
        if (t.kind == OutputTarget::Kind::Video) {
            paths.push_back(t.text);
            continue;
        }
        for (int f : frames) paths.push_back(frameFileName(t.pattern, f));
    }
    return paths;
}

}  // namespace curlweave::runner
