/*
 * Reads and writes OpenEXR images through the library's frame buffer, which maps each named
 * channel onto one interleaved float array. Reading accepts colour or grey files and always yields
 * four channels; writing expects that same layout. Library exceptions are turned into RunnerErrors
 * that name the file.
 */
#include "runner/exr_io.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>

#include <exception>

#include "runner/image_limits.h"
#include "runner/runner_error.h"

namespace curlweave::runner {

FileImage readExr(const std::string& path) {
    try {
        Imf::InputFile file(path.c_str());
        const Imath::Box2i dw = file.header().dataWindow();
        // The window's corners are inclusive, so 0 to 1919 is 1920 pixels. The sum is done in 64
        // bits because extreme corners in a file's header could overflow 32.
        const int64_t w = int64_t{dw.max.x} - dw.min.x + 1;
        const int64_t h = int64_t{dw.max.y} - dw.min.y + 1;
        // Must come before the buffer is allocated, since the size is taken from the file's
        // header.
        if (w < 1 || h < 1 || !imageSizeAcceptable(static_cast<uint64_t>(w), static_cast<uint64_t>(h)))
            throw RunnerError(ExitStatus::InputFile, "'" + path + "': EXR data window of " + std::to_string(w) + "x" +
                                                         std::to_string(h) + " pixels is unusable or too large");
        const Imf::ChannelList& channels = file.header().channels();
        // Colour needs all three channels. A file with only some of them is read through Y if it
        // has one and refused otherwise; when both sets exist, RGB wins.
        const bool hasRGB = channels.findChannel("R") && channels.findChannel("G") && channels.findChannel("B");
        const bool hasY = channels.findChannel("Y") != nullptr;
        if (!hasRGB && !hasY)
            throw RunnerError(ExitStatus::InputFile, "'" + path + "': EXR has neither R, G, B nor Y channels");

        FileImage image;
        image.width = static_cast<int32_t>(w);
        image.height = static_cast<int32_t>(h);
        image.sampleType = SampleType::F32;
        image.premultiplied = true;
        image.f32.assign(image.sampleCount(), 0.0f);

        // Slices address the data window: pixel (dw.min.x, dw.min.y) lands at element 0.
        constexpr size_t xStride = 4 * sizeof(float);
        // A pixel takes 16 bytes, so a row of 1920 takes 30720. Each channel's slice starts one
        // float further in and uses the same strides.
        const size_t yStride = xStride * static_cast<size_t>(w);
        Imf::FrameBuffer frame;
        const char* names[3] = {"R", "G", "B"};
        for (int c = 0; c < 3; ++c) {
            const char* source = hasRGB ? names[c] : "Y";
            // Several slices may not read one channel, so grey fills red and is copied below.
            if (!hasRGB && c > 0) break;
            frame.insert(source, Imf::Slice::Make(Imf::FLOAT, image.f32.data() + c, dw, xStride, yStride));
        }
        // The last argument is the fill value the library uses when the file has no such channel,
        // so images without alpha become opaque.
        frame.insert("A", Imf::Slice::Make(Imf::FLOAT, image.f32.data() + 3, dw, xStride, yStride, 1, 1, 1.0));
        file.setFrameBuffer(frame);
        // The range covers the data window's own rows, which need not start at 0.
        file.readPixels(dw.min.y, dw.max.y);
        if (!hasRGB)
            for (size_t i = 0; i < image.f32.size(); i += 4) image.f32[i + 1] = image.f32[i + 2] = image.f32[i];
        return image;
    } catch (const RunnerError&) {
        // Stands ahead of the general handler so that the errors thrown above keep their own
        // wording.
        throw;
    } catch (const std::exception& e) {
        throw RunnerError(ExitStatus::InputFile, "'" + path + "': cannot read EXR: " + e.what());
    }
}

void writeExr(const std::string& path, const FileImage& image, const std::string& displayName) {
    // Sits outside the try block, so a wrong sample type is reported as an internal error and not
    // as a failed write.
    if (image.sampleType != SampleType::F32)
        throw RunnerError(ExitStatus::Internal, "'" + displayName + "': EXR output expects float samples");
    try {
        Imf::Header header(image.width, image.height);
        header.compression() = Imf::ZIP_COMPRESSION;
        const char* names[4] = {"R", "G", "B", "A"};
        for (const char* name : names) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        Imf::OutputFile file(path.c_str(), header);
        Imf::FrameBuffer frame;
        constexpr size_t xStride = 4 * sizeof(float);
        const size_t yStride = xStride * static_cast<size_t>(image.width);
        // The cast is needed because a slice takes a writable pointer for reading and writing
        // alike; writePixels only reads from it.
        for (int c = 0; c < 4; ++c)
            frame.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(const_cast<float*>(image.f32.data() + c)),
                                              xStride, yStride));
        file.setFrameBuffer(frame);
        file.writePixels(image.height);
    } catch (const std::exception& e) {
        throw RunnerError(ExitStatus::OutputWrite, "'" + displayName + "': cannot write EXR: " + e.what());
    }
}

}  // namespace curlweave::runner
