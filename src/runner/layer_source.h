#pragma once
// Where a layer's frames come from: one still image (the same at every frame), an image
// sequence ("%04d" or "####"), a video through ffmpeg, or pixels made in code (the default
// scene). Frames are file images; the render job converts them to the host's pixels.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runner/file_image.h"
#include "runner/sequence_pattern.h"

namespace curlweave::runner {

class VideoReader;

class LayerSource {
public:
    virtual ~LayerSource() = default;
    virtual bool hasFrame(int frame) = 0;
    // Throws RunnerError (InputFile) naming the file and frame when it has none.
    virtual const FileImage& frame(int frame) = 0;
    // The frames on disk, ascending (sequences and videos); empty for stills and generators.
    virtual std::vector<int> availableFrames() { return {}; }
    virtual std::string describe() const = 0;
    // The same pixels at every frame (so work done on them can be kept).
    virtual bool isStill() const { return false; }
    // The file a frame is read from; empty for pixels made in code.
    virtual std::string fileOf(int frame) const = 0;
};

class StillImageSource : public LayerSource {
public:
    explicit StillImageSource(std::string path);  // reads the file now (errors early)
    bool hasFrame(int) override { return true; }
    const FileImage& frame(int) override { return image_; }
    std::string describe() const override { return path_; }
    bool isStill() const override { return true; }
    std::string fileOf(int) const override { return path_; }

private:
    std::string path_;
    FileImage image_;
};

class SequenceSource : public LayerSource {
public:
    explicit SequenceSource(const std::string& pattern);
    bool hasFrame(int frame) override;
    const FileImage& frame(int frame) override;
    // Numbers of the files in the pattern's folder that match it.
    std::vector<int> availableFrames() override;
    std::string describe() const override { return pattern_.text; }
    std::string fileOf(int frame) const override { return frameFileName(pattern_, frame); }

private:
    SequencePattern pattern_;
    std::deque<std::pair<int, FileImage>> recent_;  // the last two frames read
};

class VideoSource : public LayerSource {
public:
    VideoSource(const std::string& ffmpegPath, std::string path);
    ~VideoSource() override;
    bool hasFrame(int frame) override;
    const FileImage& frame(int frame) override;
    std::vector<int> availableFrames() override;  // decodes the whole video once
    std::string describe() const override { return path_; }
    std::string fileOf(int) const override { return path_; }

private:
    std::string path_;
    std::unique_ptr<VideoReader> reader_;
};

// Frames drawn by a function of the frame number.
class GeneratedSource : public LayerSource {
public:
    GeneratedSource(std::string name, std::function<FileImage(int)> draw, bool still = false)
        : name_(std::move(name)), draw_(std::move(draw)), still_(still) {}
    bool hasFrame(int) override { return true; }
    const FileImage& frame(int frame) override;
    std::string describe() const override { return name_; }
    bool isStill() const override { return still_; }
    std::string fileOf(int) const override { return {}; }

private:
    std::string name_;
    std::function<FileImage(int)> draw_;
    bool still_;
    std::deque<std::pair<int, FileImage>> recent_;
};

// A still, a sequence or a video, chosen by the path: a frame-number placeholder makes a
// sequence, a video extension a video (which needs ffmpeg). Throws RunnerError.
std::unique_ptr<LayerSource> openLayerSource(const std::string& path);

}  // namespace curlweave::runner
