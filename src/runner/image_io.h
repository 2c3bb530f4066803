#pragma once
// Image files through OpenImageIO, by extension: PNG (8/16-bit), EXR (half or float), TIFF
// (8/16-bit or float), DPX (10-bit; any depth in), JPEG (8-bit). Reads name the file in their
// errors; writes go through a temporary name and a rename.

#include <array>
#include <string>
#include <vector>

#include "runner/file_image.h"

namespace curlweave::runner {

class PendingFile;

enum class FileKind { Png, Exr, Tiff, Dpx, Jpeg, Mp4, Mov, Gif, VideoInput, Unknown };

// By extension, case-insensitive. Mp4, Mov and Gif are the video outputs; those and .mkv,
// .webm, .avi, .m4v are accepted as video inputs through ffmpeg.
FileKind fileKindOf(const std::string& path);
bool isImageFileKind(FileKind kind);
bool isVideoInputPath(const std::string& path);

// What a file says beside its pixels.
struct StoredImage {
    FileImage image;                     // the data window, with its place in the display window
    std::string colourSpace;             // as the file (or the library, from its tags) names it
    std::vector<float> chromaticities;   // EXR: 8 values when present
    std::string compression;             // as the library names it ("zip", "piz", ...)
    int bitsPerSample = 0;               // as stored (10 for a 10-bit DPX, 16 for half)
};

// The file as stored: its data window and metadata. Throws RunnerError (InputFile) for a
// missing or non-regular file, an unknown extension or a bad image.
StoredImage readStoredImage(const std::string& path);
// The file as a layer: the display window, with the data window's pixels at their place in it
// (pixels outside the display window are left out, the rest is transparent).
FileImage readImageFile(const std::string& path);

// How a file is written beyond its pixels.
struct ImageWriteOptions {
    std::string colourSpace;             // the space's name, in the file where it has a place (EXR: colorSpace)
    bool srgb = false;                   // PNG: sRGB chunk (with gAMA and cHRM)
    bool linear = false;                 // PNG: gAMA 1.0
    bool hasChromaticities = false;      // EXR: chromaticities attribute
    std::array<float, 8> chromaticities{};
    bool half = false;                   // EXR: 16-bit half float samples
    std::string exrCompression = "zip";  // none, rle, zips, zip, piz, pxr24, b44, b44a, dwaa, dwab
};

// The EXR compressions, as --exr-compression names them.
const std::vector<std::string>& exrCompressions();

// Writes an image atomically. PNG and JPEG take U8/U16 images (JPEG stores 8 bits), TIFF any
// sample type, EXR F32, DPX U16 (stored in 10 bits). DPX and JPEG keep no alpha: their colour
// is written as given, so callers pass it premultiplied (the frame over black). Throws
// RunnerError.
void writeImageFile(const std::string& finalPath, const FileImage& image, const ImageWriteOptions& options = {});

// The same without the rename: the image goes under pending's temporary name, and the caller
// commits it (frames written on worker threads are moved into place in frame order).
void writeImageUncommitted(const PendingFile& pending, const FileImage& image, const ImageWriteOptions& options = {});

}  // namespace curlweave::runner
