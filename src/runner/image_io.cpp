/*
 * Sorts paths into file kinds by extension alone, without opening the file, and wraps the image
 * writer in a write-then-commit step. The image and video tests build on the same kinds, so a new
 * extension is added in one place.
 */
#include "runner/image_io.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "runner/pending_file.h"

namespace curlweave::runner {
namespace {

// The unsigned char parameter matters: std::tolower is undefined for negative values other than
// EOF. Only the last extension counts, so "shot.0001.EXR" gives ".exr", and a file named just
// ".png" has none.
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
    if (ext == ".tif" || ext == ".tiff") return FileKind::Tiff;
    if (ext == ".dpx") return FileKind::Dpx;
    if (ext == ".jpg" || ext == ".jpeg") return FileKind::Jpeg;
    if (ext == ".mp4") return FileKind::Mp4;
    if (ext == ".mov") return FileKind::Mov;
    if (ext == ".gif") return FileKind::Gif;
    if (ext == ".mkv" || ext == ".webm" || ext == ".avi" || ext == ".m4v") return FileKind::VideoInput;
    return FileKind::Unknown;
}

bool isImageFileKind(FileKind kind) {
    return kind == FileKind::Png || kind == FileKind::Exr || kind == FileKind::Tiff || kind == FileKind::Dpx ||
           kind == FileKind::Jpeg;
}

bool isVideoInputPath(const std::string& path) {
    const FileKind kind = fileKindOf(path);
    // GIF counts as video here and not as an image file.
    return kind == FileKind::Mp4 || kind == FileKind::Mov || kind == FileKind::Gif || kind == FileKind::VideoInput;
}

const std::vector<std::string>& exrCompressions() {
    static const std::vector<std::string> names = {"none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"};
    return names;
}

void writeImageFile(const std::string& finalPath, const FileImage& image, const ImageWriteOptions& options) {
    PendingFile pending(finalPath);
    writeImageUncommitted(pending, image, options);
    // Reached only if the write did not throw, so a failed write is never committed.
    pending.commit();
}

}  // namespace curlweave::runner
