#include "runner/output_targets.h"

#include "runner/runner_error.h"

namespace curlweave::runner {

std::vector<OutputTarget> parseOutputTargets(const std::vector<std::string>& outputs, size_t frameCount, int depth) {
    std::vector<OutputTarget> targets;
    for (const std::string& text : outputs) {
        OutputTarget target;
        target.text = text;
        target.fileKind = fileKindOf(text);
        if (target.fileKind == FileKind::Mp4 || target.fileKind == FileKind::Gif) {
            target.kind = OutputTarget::Kind::Video;
            if (parseSequencePattern(text).isSequence)
                throw RunnerError(ExitStatus::Usage, "output '" + text + "': a video is one file; drop the frame-number placeholder");
        } else if (target.fileKind == FileKind::Png || target.fileKind == FileKind::Exr) {
            target.pattern = parseSequencePattern(text);
            if (!target.pattern.isSequence && frameCount > 1)
                throw RunnerError(ExitStatus::Usage, "output '" + text + "' names one file, but " + std::to_string(frameCount) +
                                                         " frames are rendered; add a frame-number placeholder (%04d or ####)");
            if (target.fileKind == FileKind::Exr) {
                target.sampleType = SampleType::F32;
                target.premultiplied = true;
            } else {
                target.sampleType = depth == 16 || depth == 32 ? SampleType::U16 : SampleType::U8;
            }
        } else {
            throw RunnerError(ExitStatus::Usage, "output '" + text + "': unknown file type (use .png, .exr, .mp4 or .gif)");
        }
        targets.push_back(target);
    }
    return targets;
}

int renderDepthFor(const std::vector<OutputTarget>& targets, int depth) {
    if (depth != 0) return depth;
    for (const OutputTarget& t : targets)
        if (t.fileKind == FileKind::Exr) return 32;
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
