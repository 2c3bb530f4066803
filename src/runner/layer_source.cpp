/*
 * Supplies a layer's picture by frame number, from a single image, numbered image files, a video
 * or a drawing function. openLayerSource() picks among the first three by path. Sequence and
 * generated frames pass through cached() and come back as references into its small store, so a
 * caller must not keep one across many later requests; a video leaves its frames to its
 * VideoReader.
 */
#include "runner/layer_source.h"

#include <algorithm>
#include <filesystem>

#include "runner/image_io.h"
#include "runner/pending_file.h"
#include "runner/runner_error.h"
#include "runner/video_io.h"

namespace curlweave::runner {
namespace {

constexpr size_t kRecentFrames = 2;  // a frame and the one before it (the previous collider)

// Eviction follows load order and a hit does not refresh an entry: with 5 and 6 held, loading 7
// drops 5. References to 6 stay valid, since a deque leaves its other elements in place. If load()
// throws, nothing is added.
template <typename Load>
const FileImage& cached(std::deque<std::pair<int, FileImage>>& recent, int frame, Load load) {
    for (const auto& [n, image] : recent)
        if (n == frame) return image;
    recent.emplace_back(frame, load());
    if (recent.size() > kRecentFrames) recent.pop_front();
    return recent.back().second;
}

}  // namespace

StillImageSource::StillImageSource(std::string path) : path_(std::move(path)), image_(readImageFile(path_)) {}

SequenceSource::SequenceSource(const std::string& pattern) : pattern_(parseSequencePattern(pattern)) {}

bool SequenceSource::hasFrame(int frame) { return fileExists(frameFileName(pattern_, frame)); }

const FileImage& SequenceSource::frame(int frame) {
    return cached(recent_, frame, [&] {
        const std::string name = frameFileName(pattern_, frame);
        if (!fileExists(name))
            throw RunnerError(ExitStatus::InputFile, "sequence '" + pattern_.text + "' has no frame " + std::to_string(frame) +
                                                         " ('" + name + "': no such file)");
        return readImageFile(name);
    });
}

std::vector<int> SequenceSource::availableFrames() {
    std::vector<int> frames;
    const std::filesystem::path prefix(pattern_.prefix);
    // For "shots/a." the folder is "shots" and the name prefix "a."; for "shots/" the name prefix
    // is empty.
    const std::filesystem::path folder = prefix.has_filename() ? prefix.parent_path() : prefix;
    // The folder part of the prefix never holds the placeholder, so names compare as text.
    const std::string namePrefix = pattern_.prefix.substr(pattern_.prefix.size() - prefix.filename().string().size());
    // With ec, a folder that cannot be opened gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
        const std::string name = entry.path().filename().string();
        // At least one character must remain for the number; this also keeps the suffix position
        // below from wrapping under zero.
        if (name.size() <= namePrefix.size() + pattern_.suffix.size()) continue;
        if (name.compare(0, namePrefix.size(), namePrefix) != 0) continue;
        if (name.compare(name.size() - pattern_.suffix.size(), pattern_.suffix.size(), pattern_.suffix) != 0) continue;
        const std::string digits = name.substr(namePrefix.size(), name.size() - namePrefix.size() - pattern_.suffix.size());
        const bool negative = !digits.empty() && digits[0] == '-';
        // Nine digits at most, plus a sign, so std::stoi cannot overflow an int; a lone "-" is
        // dropped.
        if (digits.size() > 9 + (negative ? 1u : 0u) || digits.size() == (negative ? 1u : 0u)) continue;
        if (!std::all_of(digits.begin() + (negative ? 1 : 0), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        const int frame = std::stoi(digits);
        // Keeps a file only if the pattern writes its number the same way, so frame() will find
        // each listed frame by name.
        if (frameFileName(pattern_, frame) == (folder.empty() ? name : (folder / name).string())) frames.push_back(frame);
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

VideoSource::VideoSource(const std::string& ffmpegPath, std::string path)
    : path_(std::move(path)), reader_(std::make_unique<VideoReader>(ffmpegPath, path_)) {}

VideoSource::~VideoSource() = default;

bool VideoSource::hasFrame(int frame) { return reader_->hasFrame(frame); }
const FileImage& VideoSource::frame(int frame) { return reader_->frame(frame); }

std::vector<int> VideoSource::availableFrames() {
    std::vector<int> frames;
    // Video frames count from 1, and the list ends at the first one the reader lacks.
    for (int f = 1; reader_->hasFrame(f); ++f) frames.push_back(f);
    return frames;
}

const FileImage& GeneratedSource::frame(int frame) {
    // Every request shares entry 0, so a still drawing is not drawn again for each frame.
    if (still_) frame = 0;
    return cached(recent_, frame, [&] { return draw_(frame); });
}

std::unique_ptr<LayerSource> openLayerSource(const std::string& path) {
    // Tested before the pattern, so a video path is never taken for a sequence.
    if (isVideoInputPath(path)) return std::make_unique<VideoSource>(requireFfmpeg("the video input '" + path + "'"), path);
    const SequencePattern pattern = parseSequencePattern(path);
    if (pattern.isSequence) return std::make_unique<SequenceSource>(path);
    return std::make_unique<StillImageSource>(path);
}

}  // namespace curlweave::runner
