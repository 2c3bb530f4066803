#pragma once
// Where rendered frames go: image sequences (PNG 8/16-bit, EXR half or float, TIFF 8/16-bit or
// float, DPX 10-bit, JPEG), a single image when one frame is rendered, or a video (.mp4, .mov,
// .gif) through ffmpeg; each with the colour space it is written in.

#include <string>
#include <vector>

#include "runner/colour_conversion.h"
#include "runner/file_image.h"
#include "runner/image_io.h"
#include "runner/sequence_pattern.h"

namespace curlweave::runner {

struct OutputTarget {
    enum class Kind { Images, Video } kind = Kind::Images;
    std::string text;           // as given
    SequencePattern pattern;    // images: the file name of each frame
    FileKind fileKind = FileKind::Unknown;
    SampleType sampleType = SampleType::U8;  // what the file (or the video's frames) store
    bool premultiplied = false;              // EXR; DPX and JPEG (over black, they keep no alpha)
    std::string colourSpace;                 // canonical; set by the colour plan
    ColourConversion fromWorking;            // the working space to colourSpace
    ImageWriteOptions write;                 // images: metadata, half, compression
};

// Throws RunnerError (Usage) for an unknown type, or a name without a frame-number placeholder
// when more than one frame is rendered. depth: 8, 16, 32 or 0 (by type).
std::vector<OutputTarget> parseOutputTargets(const std::vector<std::string>& outputs, size_t frameCount, int depth);

// The host pixel depth to render at: the asked depth, else float when an EXR is written, else
// 16 when a DPX is, else 8.
int renderDepthFor(const std::vector<OutputTarget>& targets, int depth);

// Every final file the targets will create for these frames, in frame order.
std::vector<std::string> finalPathsOf(const std::vector<OutputTarget>& targets, const std::vector<int>& frames);

// Throws RunnerError (Usage) when two outputs (the targets for these frames, and the contact
// sheet unless empty) would write one file, however its path is spelled: the second would
// replace or corrupt the first.
void refuseSharedOutputFiles(const std::vector<OutputTarget>& targets, const std::vector<int>& frames,
                             const std::string& contactSheet);

}  // namespace curlweave::runner
