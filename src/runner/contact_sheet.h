#pragma once
// A contact sheet: small copies of the rendered frames in frame order on one 8-bit PNG, for a
// quick look at a whole render (a preview that needs no ffmpeg).

#include <map>
#include <string>

#include "runner/colour_conversion.h"
#include "runner/file_image.h"
#include "runner/host_pixels.h"

namespace curlweave::runner {

class ContactSheet {
public:
    // frameCount frames will be offered; at most kMaxThumbnails of them, evenly spread, are kept.
    explicit ContactSheet(int frameCount);
    static constexpr int kMaxThumbnails = 48;
    static constexpr int kThumbnailWidth = 240;

    bool wants(int position) const;
    // position: the frame's place in frame order. Keeps a small copy.
    void add(int position, const HostImage& frame);
    // The same in two steps: the small copy (any thread), then keeping it.
    static FileImage thumbnailOf(const HostImage& frame, const ColourConversion* colour = nullptr);
    void add(int position, FileImage thumbnail);
    // Frames left to right, top to bottom, on a dark grey ground; written atomically.
    void write(const std::string& path) const;

private:
    int stride_;
    std::map<int, FileImage> thumbnails_;  // by position, 8-bit straight RGBA
};

}  // namespace curlweave::runner
