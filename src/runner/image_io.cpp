#include "runner/image_io.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "runner/exr_io.h"
#include "runner/pending_file.h"
#include "runner/png_io.h"
#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

}  // namespace

FileKind fileKindOf(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext == ".png") return FileKind::Png;
    if (ext == ".exr") return FileKind::Exr;
    if (ext == ".mp4") return FileKind::Mp4;
    if (ext == ".gif") return FileKind::Gif;
    if (ext == ".mov" || ext == ".mkv" || ext == ".webm" || ext == ".avi" || ext == ".m4v") return FileKind::VideoInput;
    return FileKind::Unknown;
}

bool isVideoInputPath(const std::string& path) {
    const FileKind kind = fileKindOf(path);
    return kind == FileKind::Mp4 || kind == FileKind::Gif || kind == FileKind::VideoInput;
}

FileImage readImageFile(const std::string& path) {
    const FileKind kind = fileKindOf(path);
    if (kind != FileKind::Png && kind != FileKind::Exr)
        throw RunnerError(ExitStatus::InputFile, "'" + path + "': unsupported image type (use .png or .exr)");
    if (!fileExists(path)) throw RunnerError(ExitStatus::InputFile, "'" + path + "': no such file");
    if (kind == FileKind::Exr) return readExr(path);
    return decodePng(readWholeFile(path), path);
}

void writeImageFile(const std::string& finalPath, const FileImage& image) {
    PendingFile pending(finalPath);
    writeImageUncommitted(pending, image);
    pending.commit();
}

void writeImageUncommitted(const PendingFile& pending, const FileImage& image) {
    const std::string& finalPath = pending.finalPath();
    const FileKind kind = fileKindOf(finalPath);
    if (kind == FileKind::Png) {
        writeWholeFile(pending.temporaryPath(), encodePng(image, finalPath), finalPath);
    } else if (kind == FileKind::Exr) {
        writeExr(pending.temporaryPath(), image, finalPath);
    } else {
        throw RunnerError(ExitStatus::Usage, "'" + finalPath + "': unsupported output image type (use .png or .exr)");
    }
}

}  // namespace curlweave::runner
