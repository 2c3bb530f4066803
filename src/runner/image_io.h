#pragma once
// Image files by extension: .png (8/16-bit) and .exr (float). Reads name the file in their
// errors; writes go through a temporary name and a rename.

#include <string>

#include "runner/file_image.h"

namespace curlweave::runner {

class PendingFile;

enum class FileKind { Png, Exr, Mp4, Gif, VideoInput, Unknown };

// By extension, case-insensitive. Mp4/Gif are the video outputs; .mov, .mkv, .webm, .avi (and
// .mp4/.gif again) are accepted as video inputs through ffmpeg.
FileKind fileKindOf(const std::string& path);
bool isVideoInputPath(const std::string& path);

// Throws RunnerError (InputFile) for a missing file, an unknown extension or a bad image.
FileImage readImageFile(const std::string& path);

// Writes an image atomically. PNG takes U8/U16 images, EXR F32. Throws RunnerError.
void writeImageFile(const std::string& finalPath, const FileImage& image);

// The same without the rename: the image goes under pending's temporary name, and the caller
// commits it (frames written on worker threads are moved into place in frame order).
void writeImageUncommitted(const PendingFile& pending, const FileImage& image);

}  // namespace curlweave::runner
