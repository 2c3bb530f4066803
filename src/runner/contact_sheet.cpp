/*
 * Collects evenly spaced small copies of a render's frames and lays them out as one image with a
 * grid of cells. The constructor fixes a stride from the frame count, and both the query and the
 * storing step use it, so a caller can skip making thumbnails that would be dropped. Thumbnails
 * sit in a map keyed by position, so they may arrive in any order and still come out in frame
 * order when the sheet is written.
 */
#include "runner/contact_sheet.h"

#include <algorithm>
#include <utility>

#include "runner/image_io.h"
#include "runner/pixel_conversion.h"
#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

constexpr int kGap = 4;
constexpr uint8_t kGround[3] = {40, 40, 40};

}  // namespace

// The stride is the frame count divided by the thumbnail limit, rounded up: 100 frames give (100 +
// 47) / 48 = 3, which keeps positions 0, 3 ... 99, 34 thumbnails. The floor of 1 keeps the modulo
// in wants defined when the count is zero.
ContactSheet::ContactSheet(int frameCount)
    : stride_(std::max(1, (frameCount + kMaxThumbnails - 1) / kMaxThumbnails)) {}

bool ContactSheet::wants(int position) const { return position % stride_ == 0; }

void ContactSheet::add(int position, const HostImage& frame) {
    if (wants(position)) add(position, thumbnailOf(frame));
}

// The factor is rounded up so that the copy is aimed at no more than the thumbnail width: 1920
// pixels give 8, 1000 give 5. Frames narrower than the limit keep factor 1. An empty frame yields
// an empty image, which add then ignores.
FileImage ContactSheet::thumbnailOf(const HostImage& frame, const ColourConversion* colour) {
    if (frame.width < 1 || frame.height < 1) return FileImage{};
    const int factor = std::max(1, (frame.width + kThumbnailWidth - 1) / kThumbnailWidth);
    return hostToFile(downsampleBox(frame, factor), SampleType::U8, false, nullptr, colour);
}

// Checks the stride again, so callers may offer every frame. A second thumbnail for the same
// position replaces the first.
void ContactSheet::add(int position, FileImage thumbnail) {
    if (!wants(position) || thumbnail.width < 1 || thumbnail.height < 1) return;
    thumbnails_[position] = std::move(thumbnail);
}

void ContactSheet::write(const std::string& path) const {
    if (thumbnails_.empty()) throw RunnerError(ExitStatus::Internal, "'" + path + "': no frames for the contact sheet");
    int cellW = 0, cellH = 0;
    // Cells take the largest width and height found, so thumbnails of different sizes still fit
    // without overlapping.
    for (const auto& [position, image] : thumbnails_) {
        cellW = std::max(cellW, image.width);
        cellH = std::max(cellH, image.height);
    }
    const int count = static_cast<int>(thumbnails_.size());
    const int columns = std::min(count, 8);
    const int rows = (count + columns - 1) / columns;
    FileImage sheet;
    // One gap more than there are cells, because the ground also borders the outer edges. Ten
    // thumbnails make 8 columns and 2 rows, with 9 gaps across and 3 down.
    sheet.width = columns * cellW + (columns + 1) * kGap;
    sheet.height = rows * cellH + (rows + 1) * kGap;
    sheet.sampleType = SampleType::U8;
    sheet.u8.resize(sheet.sampleCount());
    for (size_t i = 0; i < sheet.u8.size(); i += 4) {
        sheet.u8[i] = kGround[0];
        sheet.u8[i + 1] = kGround[1];
        sheet.u8[i + 2] = kGround[2];
        sheet.u8[i + 3] = 255;
    }
    int cell = 0;
    for (const auto& [position, image] : thumbnails_) {
        const int x0 = kGap + (cell % columns) * (cellW + kGap);
        const int y0 = kGap + (cell / columns) * (cellH + kGap);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const uint8_t* s = image.u8.data() + (static_cast<size_t>(y) * image.width + x) * 4;
                uint8_t* d = sheet.u8.data() + (static_cast<size_t>(y0 + y) * sheet.width + x0 + x) * 4;
                // Transparent parts show the ground, as a viewer would.
                const uint32_t a = s[3];
                // Adding 127 before the division rounds to nearest. A sample of 200 at alpha 128
                // over ground 40 gives (25600 + 5080 + 127) / 255 = 120. The sheet's own alpha
                // stays 255.
                for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * a + d[c] * (255 - a) + 127) / 255);
            }
        ++cell;
    }
    ImageWriteOptions srgb;
    srgb.srgb = true;  // thumbnails are converted to sRGB on the way in
    writeImageFile(path, sheet, srgb);
}

}  // namespace curlweave::runner
