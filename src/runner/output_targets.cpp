/*
 * Turns the output paths given by the user into typed targets, picks the depth to render at, and
 * expands targets and frame numbers into the files to be written. parseOutputTargets comes first,
 * since the other functions work on its result. A target is either a video, written as one file
 * under its own text, or an image, whose pattern gives a name for each frame. Bad or clashing
 * outputs are reported as usage errors.
 */
#include "runner/output_targets.h"

#include <filesystem>
#include <map>
#include <utility>

#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

// What an image file stores at the asked depth (8, 16, 32 or 0 for the type's own).
SampleType sampleTypeFor(FileKind kind, int depth) {
    // EXR, DPX and JPEG ignore the asked depth. TIFF can hold 32-bit floats, but the default
    // branch stores both 16 and 32 as 16-bit integers. Depth 0 falls through to 8 bits for TIFF
    // and the default branch.
    switch (kind) {
        case FileKind::Exr: return SampleType::F32;
        case FileKind::Dpx: return SampleType::U16;  // written in 10 bits
        case FileKind::Jpeg: return SampleType::U8;
        case FileKind::Tiff: return depth == 32 ? SampleType::F32 : depth == 16 ? SampleType::U16 : SampleType::U8;
        default: return depth == 16 || depth == 32 ? SampleType::U16 : SampleType::U8;
    }
}

// One file's identity, however its path is spelled: the folder as the system resolves it (links,
// "." and ".." in the part that exists, the rest by its text) and the name in it. The name's
// own link, if any, is not followed: the rename that puts a file in place replaces the link.
std::string fileIdentity(const std::string& path) {
    // Only the parent folder is resolved here, which is what keeps a link in the last component
    // unfollowed.
    const std::filesystem::path p(path);
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::absolute(p.parent_path(), ec), ec);
    // The name goes back on after resolving, so "x/./a.png" and "x/a.png" compare equal.
    return (folder / p.filename()).lexically_normal().string();
}

}  // namespace

// Gives one target per output, in the order given, and throws at the first one it cannot accept.
std::vector<OutputTarget> parseOutputTargets(const std::vector<std::string>& outputs, size_t frameCount, int depth) {
    std::vector<OutputTarget> targets;
    for (const std::string& text : outputs) {
        OutputTarget target;
        target.text = text;
        target.fileKind = fileKindOf(text);
        // GIF is handled as a video here: one file holding all the frames.
        if (target.fileKind == FileKind::Mp4 || target.fileKind == FileKind::Mov || target.fileKind == FileKind::Gif) {
            target.kind = OutputTarget::Kind::Video;
            if (parseSequencePattern(text).isSequence)
                throw RunnerError(ExitStatus::Usage, "output '" + text + "': a video is one file; drop the frame-number placeholder");
            // ProRes stores 10 bits: the frames go to it in 16.
            target.sampleType = target.fileKind == FileKind::Mov ? SampleType::U16 : SampleType::U8;
        } else if (isImageFileKind(target.fileKind)) {
            // Set for image targets only; later code must check kind before using the pattern.
            target.pattern = parseSequencePattern(text);
            // A plain name is accepted for a single frame; with more, each frame would write over
            // the one before.
            if (!target.pattern.isSequence && frameCount > 1)
                throw RunnerError(ExitStatus::Usage, "output '" + text + "' names one file, but " + std::to_string(frameCount) +
                                                         " frames are rendered; add a frame-number placeholder (%04d or ####)");
            target.sampleType = sampleTypeFor(target.fileKind, depth);
            // The other image types keep the field's default. JPEG has no alpha channel, so
            // premultiplied colour amounts to the picture over black.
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

// An explicit depth wins. Otherwise the choice depends on which types are present, not on their
// order: DPX, PNG and EXR together give 32, DPX and PNG give 16, PNG alone gives 8.
int renderDepthFor(const std::vector<OutputTarget>& targets, int depth) {
    if (depth != 0) return depth;
    // A full pass for EXR comes before the one for DPX, so a DPX listed first cannot hold the
    // depth at 16.
    for (const OutputTarget& t : targets)
        if (t.fileKind == FileKind::Exr) return 32;
    for (const OutputTarget& t : targets)
        if (t.fileKind == FileKind::Dpx) return 16;
    return 8;
}

// Paths come target by target, then in frame order. One video and one image sequence over three
// frames give four paths.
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

// Compares the files that would be written rather than the texts typed, so "a_%04d.png" and
// "a_####.png" clash at frame 1 although they are spelled differently.
void refuseSharedOutputFiles(const std::vector<OutputTarget>& targets, const std::vector<int>& frames,
                             const std::string& contactSheet) {
    std::vector<std::pair<std::string, std::string>> files;  // (path, the output that writes it)
    for (const OutputTarget& t : targets) {
        if (t.kind == OutputTarget::Kind::Video) files.emplace_back(t.text, t.text);
        else
            for (int f : frames) files.emplace_back(frameFileName(t.pattern, f), t.text);
    }
    // The contact sheet joins the check as an output of its own, so it cannot land on a frame or a
    // video.
    if (!contactSheet.empty()) files.emplace_back(contactSheet, contactSheet);
    std::map<std::string, size_t> seen;  // identity → index in files
    for (size_t i = 0; i < files.size(); ++i) {
        // emplace leaves an existing entry alone, so on a clash the iterator leads to the earlier
        // writer of that file, which the message names first.
        const auto [it, fresh] = seen.emplace(fileIdentity(files[i].first), i);
        if (fresh) continue;
        const auto& [firstPath, firstOutput] = files[it->second];
        const auto& [path, output] = files[i];
        // Identical text and path mean a repeated output. Anything else is two spellings or
        // patterns meeting in one file, and the message then names both.
        if (firstOutput == output && firstPath == path)
            throw RunnerError(ExitStatus::Usage, "output '" + output + "' is given twice; give each output once");
        throw RunnerError(ExitStatus::Usage, "outputs '" + firstOutput + "' and '" + output + "' both write '" + path +
                                                 "' (one file); give each output a file of its own");
    }
}

}  // namespace curlweave::runner
