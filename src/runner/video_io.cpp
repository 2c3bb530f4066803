#include "runner/video_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/image_io.h"
#include "runner/image_limits.h"
#include "runner/interrupt.h"
#include "runner/pending_file.h"
#include "runner/runner_error.h"

namespace curlweave::runner {

std::string requireFfmpeg(const std::string& purpose) {
    const std::string path = findOnPath("ffmpeg");
    if (path.empty())
        throw RunnerError(ExitStatus::FfmpegMissing, purpose + " needs the ffmpeg program, and none was found on PATH "
                                                               "(install it, e.g. apt-get install ffmpeg)");
    return path;
}

// ---- input ----------------------------------------------------------------------------------

namespace {

// One header line of a PAM file: "KEY value" up to a newline.
bool readLine(ChildProcess& process, std::string& line) {
    line.clear();
    char c = 0;
    for (;;) {
        const long n = process.readSome(&c, 1);
        if (n <= 0) return false;
        if (c == '\n') return true;
        if (line.size() > 256) return false;
        line.push_back(c);
    }
}

}  // namespace

bool readPamImage(ChildProcess& process, FileImage& image, const std::string& name) {
    std::string line;
    if (!readLine(process, line)) return false;  // clean end of stream
    if (line != "P7") throw RunnerError(ExitStatus::FfmpegFailed, "'" + name + "': ffmpeg sent no PAM image");
    long width = 0, height = 0, depth = 0, maxval = 0;
    for (;;) {
        if (!readLine(process, line)) throw RunnerError(ExitStatus::FfmpegFailed, "'" + name + "': truncated PAM header");
        if (line == "ENDHDR") break;
        char key[32] = {0};
        long value = 0;
        if (std::sscanf(line.c_str(), "%31s %ld", key, &value) == 2) {
            const std::string k = key;
            if (k == "WIDTH") width = value;
            else if (k == "HEIGHT") height = value;
            else if (k == "DEPTH") depth = value;
            else if (k == "MAXVAL") maxval = value;
        }
    }
    if (depth != 4 || maxval != 255 || width < 1 || height < 1 ||
        !imageSizeAcceptable(static_cast<uint64_t>(width), static_cast<uint64_t>(height)))
        throw RunnerError(ExitStatus::FfmpegFailed, "'" + name + "': unexpected PAM frame from ffmpeg");
    image = FileImage{};
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    image.sampleType = SampleType::U8;
    image.u8.resize(image.sampleCount());
    if (!process.readExact(image.u8.data(), image.u8.size()))
        throw RunnerError(ExitStatus::FfmpegFailed, "'" + name + "': truncated frame from ffmpeg");
    return true;
}

VideoReader::VideoReader(std::string ffmpegPath, std::string videoPath)
    : ffmpegPath_(std::move(ffmpegPath)), videoPath_(std::move(videoPath)) {
    if (!fileExists(videoPath_)) throw RunnerError(ExitStatus::InputFile, "'" + videoPath_ + "': no such file");
}

void VideoReader::restart() {
    decoder_.reset();
    decoder_ = std::make_unique<ChildProcess>(
        // The scaler to RGB follows the stream's colour tags (a BT.709 video by its matrix);
        // accurate rounding and full chroma keep a flat colour within one step.
        std::vector<std::string>{ffmpegPath_, "-v", "error", "-nostdin", "-i", videoPath_, "-an", "-sws_flags",
                                 "accurate_rnd+full_chroma_int", "-f", "image2pipe", "-c:v", "pam", "-pix_fmt", "rgba", "-"},
        ChildProcess::PipeTo::Stdout);
    nextFrame_ = 1;
}

bool VideoReader::decodeNext() {
    if (!decoder_) restart();
    FileImage image;
    bool decoded = false;
    try {
        decoded = readPamImage(*decoder_, image, videoPath_);
    } catch (const RunnerError&) {
        if (stopRequested()) throw interruptedError("'" + videoPath_ + "': ffmpeg was decoding it");
        throw;
    }
    if (!decoded) {
        if (stopRequested()) throw interruptedError("'" + videoPath_ + "': ffmpeg was decoding it");
        const int status = decoder_->finish();
        if (status != 0) {
            const std::string why = decoder_->lastErrorLine();
            decoder_.reset();
            throw RunnerError(ExitStatus::FfmpegFailed, "'" + videoPath_ + "': ffmpeg could not decode it" +
                                                            (why.empty() ? std::string() : ": " + why));
        }
        endFrame_ = nextFrame_;
        decoder_.reset();
        return false;
    }
    recent_.emplace_back(nextFrame_++, std::move(image));
    if (recent_.size() > 3) recent_.pop_front();
    return true;
}

bool VideoReader::hasFrame(int frameNumber) {
    if (frameNumber < 1) return false;
    if (endFrame_ > 0 && frameNumber >= endFrame_) return false;
    for (const auto& [n, image] : recent_)
        if (n == frameNumber) return true;
    if (!decoder_ || frameNumber < nextFrame_) restart();
    while (nextFrame_ <= frameNumber)
        if (!decodeNext()) return false;
    return true;
}

const FileImage& VideoReader::frame(int frameNumber) {
    if (!hasFrame(frameNumber)) {
        const std::string length = endFrame_ > 0 ? "it has " + std::to_string(endFrame_ - 1) + " frames" : "it is too short";
        throw RunnerError(ExitStatus::InputFile, "'" + videoPath_ + "': no frame " + std::to_string(frameNumber) + " (" + length +
                                                     ", numbered from 1)");
    }
    for (const auto& [n, image] : recent_)
        if (n == frameNumber) return image;
    throw RunnerError(ExitStatus::Internal, "'" + videoPath_ + "': decoded frame lost");
}

// ---- output ---------------------------------------------------------------------------------

namespace {

// Y'CbCr by the BT.709 matrix in video range, and the stream says so: without both, ffmpeg
// converts with BT.601 and leaves the stream untagged, and a BT.709 player shifts every colour
// (#3080C0 played as #277BC3). The frames carry the tags (setparams) because the ProRes encoder
// takes them from the frames, not from the options. Accurate rounding and full chroma keep a
// flat colour within one step of its RGB value.
void appendBt709(std::vector<std::string>& args, const char* pixelFormat, const char* pad) {
    std::string filter = pad;
    filter += "setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709,";
    filter += "scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,format=";
    filter += pixelFormat;
    args.insert(args.end(), {"-vf", filter, "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                             "-color_range", "tv"});
}

}  // namespace

int createStashFile(const std::string& forWhat) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {  // a file system without unnamed files: a random name, removed at once
        std::string name = folder + "/curlweave-stash-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0)
        throw RunnerError(ExitStatus::OutputWrite, "'" + forWhat + "': cannot create a temporary file for frames in '" + folder +
                                                       "': " + std::strerror(errno));
    return fd;
}

VideoWriter::VideoWriter(std::string ffmpegPath, std::string finalPath, int32_t width, int32_t height, double fps, int frameCount)
    : ffmpegPath_(std::move(ffmpegPath)),
      finalPath_(std::move(finalPath)),
      file_(finalPath_),
      width_(width),
      height_(height),
      sampleType_(fileKindOf(finalPath_) == FileKind::Mov ? SampleType::U16 : SampleType::U8),
      frameCount_(frameCount) {
    char fpsText[32];
    std::snprintf(fpsText, sizeof(fpsText), "%.6g", fps);
    std::vector<std::string> args = {ffmpegPath_, "-v", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt",
                                     sampleType_ == SampleType::U16 ? "rgba64le" : "rgba", "-s",
                                     std::to_string(width) + "x" + std::to_string(height), "-framerate", fpsText, "-i", "-"};
    const FileKind kind = fileKindOf(finalPath_);
    if (kind == FileKind::Gif) {
        args.insert(args.end(), {"-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse", "-loop", "0", "-f", "gif"});
    } else if (kind == FileKind::Mov) {
        // ProRes 422 HQ, 10-bit 4:2:2, as editorial takes plates and previews.
        appendBt709(args, "yuv422p10le", "pad=ceil(iw/2)*2:ih,");
        args.insert(args.end(), {"-c:v", "prores_ks", "-profile:v", "3", "-vendor", "apl0", "-f", "mov"});
    } else {
        // H.264 in 4:2:0 needs even sizes; pad by at most one black row and column.
        appendBt709(args, "yuv420p", "pad=ceil(iw/2)*2:ceil(ih/2)*2,");
        args.insert(args.end(), {"-c:v", "libx264", "-crf", "18", "-movflags", "+faststart", "-f", "mp4"});
    }
    // ffmpeg writes the file created for it, through the descriptor it inherits, and never
    // opens a name of its own in the output folder. The container is named above, since this
    // name has no extension; MP4's faststart pass opens the same path again to read it back,
    // which a regular file's descriptor allows.
    args.push_back("/dev/fd/3");
    encoder_ = std::make_unique<ChildProcess>(args, ChildProcess::PipeTo::Stdin, file_.fd());
}

VideoWriter::~VideoWriter() {
    encoder_.reset();
    if (stashFd_ >= 0) ::close(stashFd_);
}

void VideoWriter::stash(int position, const std::vector<uint8_t>& rgba) {
    if (stashFd_ < 0) stashFd_ = createStashFile(finalPath_);
    const off_t at = static_cast<off_t>(position) * static_cast<off_t>(rgba.size());
    for (size_t done = 0; done < rgba.size();) {
        const ssize_t n = ::pwrite(stashFd_, rgba.data() + done, rgba.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw RunnerError(ExitStatus::OutputWrite, "'" + finalPath_ + "': cannot keep a frame that came early in the temporary "
                                                       "folder: " + std::strerror(n < 0 ? errno : ENOSPC));
        done += static_cast<size_t>(n);
    }
    stashed_[position] = true;
}

std::vector<uint8_t> VideoWriter::unstash(int position) {
    const size_t bytes = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4 * (sampleType_ == SampleType::U16 ? 2 : 1);
    std::vector<uint8_t> rgba(bytes);
    const off_t at = static_cast<off_t>(position) * static_cast<off_t>(bytes);
    for (size_t done = 0; done < bytes;) {
        const ssize_t n = ::pread(stashFd_, rgba.data() + done, bytes - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw RunnerError(ExitStatus::OutputWrite, "'" + finalPath_ + "': cannot read back a frame kept in the temporary folder");
        done += static_cast<size_t>(n);
    }
    // The room goes back at once (where the file system can punch holes), as a frame is sent.
    ::fallocate(stashFd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(bytes));
    stashed_.erase(position);
    return rgba;
}

void VideoWriter::send(const std::vector<uint8_t>& rgba) {
    if (abandoned_) return;
    if (!encoder_->writeAll(rgba.data(), rgba.size())) {
        // A stop request (or the terminal's Ctrl-C ending ffmpeg too): the video is given up.
        if (stopRequested()) {
            abandoned_ = true;
            return;
        }
        const int status = encoder_->finish();
        const std::string why = encoder_->lastErrorLine();
        throw RunnerError(ExitStatus::FfmpegFailed, "'" + finalPath_ + "': ffmpeg stopped taking frames (status " +
                                                        std::to_string(status) + ")" + (why.empty() ? "" : ": " + why));
    }
}

void VideoWriter::addFrame(int position, const FileImage& image) {
    if (stopRequested() || abandoned_) return;
    if (image.sampleType != sampleType_ || image.width != width_ || image.height != height_)
        throw RunnerError(ExitStatus::Internal, "'" + finalPath_ + "': video frames must be of one size and sample type");
    // Video has no alpha: composite over black (straight colour times alpha), rounded.
    std::vector<uint8_t> rgba;
    if (sampleType_ == SampleType::U16) {
        std::vector<uint16_t> samples(image.u16.size());
        for (size_t i = 0; i < samples.size(); i += 4) {
            const uint64_t a = image.u16[i + 3];
            for (int c = 0; c < 3; ++c) samples[i + c] = static_cast<uint16_t>((image.u16[i + c] * a + 32767) / 65535);
            samples[i + 3] = 65535;
        }
        // rgba64le: little-endian samples, whatever this machine's order.
        rgba.resize(samples.size() * 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            rgba[i * 2] = static_cast<uint8_t>(samples[i] & 0xFF);
            rgba[i * 2 + 1] = static_cast<uint8_t>(samples[i] >> 8);
        }
    } else {
        rgba.resize(image.u8.size());
        for (size_t i = 0; i < rgba.size(); i += 4) {
            const uint32_t a = image.u8[i + 3];
            for (int c = 0; c < 3; ++c) rgba[i + c] = static_cast<uint8_t>((image.u8[i + c] * a + 127) / 255);
            rgba[i + 3] = 255;
        }
    }
    if (position != nextPosition_) {
        stash(position, rgba);
        return;
    }
    send(rgba);
    ++nextPosition_;
    while (!abandoned_ && stashed_.count(nextPosition_)) send(unstash(nextPosition_++));
}

void VideoWriter::finish() {
    if (nextPosition_ != frameCount_)
        throw RunnerError(ExitStatus::Internal, "'" + finalPath_ + "': " + std::to_string(frameCount_ - nextPosition_) +
                                                    " frames never arrived");
    const int status = encoder_->finish();
    if (stopRequested()) throw interruptedError("'" + finalPath_ + "': ffmpeg was finishing the video");
    if (status != 0) {
        const std::string why = encoder_->lastErrorLine();
        throw RunnerError(ExitStatus::FfmpegFailed, "'" + finalPath_ + "': ffmpeg failed (status " + std::to_string(status) + ")" +
                                                        (why.empty() ? "" : ": " + why));
    }
    struct stat written {};
    if (::fstat(file_.fd(), &written) != 0 || written.st_size == 0)
        throw RunnerError(ExitStatus::FfmpegFailed, "'" + finalPath_ + "': ffmpeg finished without writing the file");
    file_.commit();
}

}  // namespace curlweave::runner
