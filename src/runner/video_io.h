#pragma once
// Video through the ffmpeg program, found on PATH at run time (no link dependency). Input: a
// video file decoded into frames, the first video frame being frame 1 (as in the image files
// ffmpeg extracts). Output: MP4 (H.264), MOV (ProRes 422 HQ) or GIF made from the rendered
// frames, in frame order whatever order they were rendered in. MP4 and MOV are converted to
// Y'CbCr with the BT.709 matrix and tagged BT.709 (primaries, transfer, matrix, video range),
// so a BT.709 player shows the frames' sRGB values as they are.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runner/child_process.h"
#include "runner/file_image.h"
#include "runner/pending_file.h"

namespace curlweave::runner {

// The ffmpeg to use; throws RunnerError (FfmpegMissing) naming what needs it.
std::string requireFfmpeg(const std::string& purpose);

// Reads frames of a video in any order; consecutive requests stream, a request for an earlier
// frame than the last one restarts the decoder. The last few frames are kept.
class VideoReader {
public:
    VideoReader(std::string ffmpegPath, std::string videoPath);
    // Frame number 1 is the video's first frame. Throws RunnerError: InputFile when the video
    // ends before the frame, FfmpegFailed when ffmpeg fails.
    const FileImage& frame(int frameNumber);
    // True when the video has the frame (decodes up to it).
    bool hasFrame(int frameNumber);

private:
    void restart();
    bool decodeNext();  // false at the end of the stream

    std::string ffmpegPath_;
    std::string videoPath_;
    std::unique_ptr<ChildProcess> decoder_;
    int nextFrame_ = 1;        // frame number the decoder delivers next
    int endFrame_ = 0;         // first frame past the end once known, else 0
    std::deque<std::pair<int, FileImage>> recent_;
};

// Parses one PAM image (as ffmpeg's pam encoder writes: RGB_ALPHA, MAXVAL 255) from a reader
// callback. Returns false at a clean end of stream; throws RunnerError on a bad header.
bool readPamImage(ChildProcess& process, FileImage& image, const std::string& name);

class VideoWriter {
public:
    // finalPath ends in .mp4, .mov or .gif; frames are RGBA of one size, composited over black:
    // 16-bit for .mov (ProRes keeps 10 bits), 8-bit otherwise.
    VideoWriter(std::string ffmpegPath, std::string finalPath, int32_t width, int32_t height, double fps, int frameCount);
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // position: the frame's place in frame order, 0 .. frameCount - 1. Frames that arrive early
    // wait in the stash until their turn. After a stop request frames are dropped: the video
    // will not be finished. Throws RunnerError (FfmpegFailed, OutputWrite).
    void addFrame(int position, const FileImage& image);
    // Closes the stream, waits for ffmpeg and moves the file into place. Throws RunnerError
    // (status 128 + the signal when a stop request cuts the wait short).
    void finish();

private:
    void send(const std::vector<uint8_t>& rgba);
    void stash(int position, const std::vector<uint8_t>& rgba);
    std::vector<uint8_t> unstash(int position);

    std::string ffmpegPath_;
    std::string finalPath_;
    PendingFile file_;  // ffmpeg writes it through the descriptor it inherits
    int32_t width_, height_;
    SampleType sampleType_;
    int frameCount_;
    int nextPosition_ = 0;
    std::map<int, bool> stashed_;
    // Frames rendered ahead of their turn, each at its place (position × frame size) in one
    // file without a name in the temporary folder: whatever way the process ends, the system
    // takes the room back, and no name is left to remove.
    int stashFd_ = -1;
    std::unique_ptr<ChildProcess> encoder_;
    bool abandoned_ = false;  // stopped: the frames go nowhere
};

// The file frames of a video rendered out of order wait in: open, without a name, in $TMPDIR
// (default /tmp). Throws RunnerError (OutputWrite) naming what it was for.
int createStashFile(const std::string& forWhat);

}  // namespace curlweave::runner
