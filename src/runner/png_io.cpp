/*
 * Turns PNG bytes in memory into a FileImage and back with libspng; reading and writing the file
 * itself is left to the caller. Decoding settles size and format from the header before it
 * allocates samples, and each depth fills its own array, u8 or u16. Encoding sets options and
 * header first, then compresses into a buffer that libspng allocates. Context frees the libspng
 * state on each way out, including the throws.
 */
#include "runner/png_io.h"

#include <spng.h>

#include <cstdlib>
#include <memory>

#include "runner/image_limits.h"
#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

struct ContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// For libspng error codes only: err goes through spng_strerror. Being noreturn, it lets callers
// carry on after the check without an else.
[[noreturn]] void fail(ExitStatus status, const std::string& name, const char* what, int err) {
    throw RunnerError(status, "'" + name + "': " + what + ": " + spng_strerror(err));
}

}  // namespace

FileImage decodePng(const std::vector<uint8_t>& bytes, const std::string& name) {
    Context ctx(spng_ctx_new(0));
    if (!ctx) throw RunnerError(ExitStatus::Internal, "'" + name + "': cannot create a PNG decoder");
    // The limits are set before the header is read, so libspng applies them while parsing it. They
    // bound each side by itself; imageSizeAcceptable then judges width and height together, before
    // the casts to int32_t and before the sample array is allocated.
    int err = spng_set_image_limits(ctx.get(), kMaxImageSide, kMaxImageSide);
    if (err == 0) err = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    if (err != 0) fail(ExitStatus::InputFile, name, "not a readable PNG", err);

    spng_ihdr ihdr{};
    err = spng_get_ihdr(ctx.get(), &ihdr);
    if (err != 0) fail(ExitStatus::InputFile, name, "not a readable PNG", err);
    if (!imageSizeAcceptable(ihdr.width, ihdr.height))
        throw RunnerError(ExitStatus::InputFile, "'" + name + "': image of " + std::to_string(ihdr.width) + "x" +
                                                     std::to_string(ihdr.height) + " pixels is too large");

    FileImage image;
    image.width = static_cast<int32_t>(ihdr.width);
    image.height = static_cast<int32_t>(ihdr.height);
    image.premultiplied = false;
    // Lower depths, palettes and grey images are all expanded to 8-bit RGBA; only 16-bit files
    // keep 16 bits.
    const bool sixteen = ihdr.bit_depth == 16;
    const int format = sixteen ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    size_t size = 0;
    err = spng_decoded_image_size(ctx.get(), format, &size);
    if (err != 0) fail(ExitStatus::InputFile, name, "cannot decode PNG", err);
    // size is in bytes and sampleCount() in samples, hence the factor 2. A 100 × 50 image has
    // 20000 samples, so 40000 bytes at 16 bits. The decoder writes size bytes into the array, so a
    // mismatch has to stop here.
    if (size != image.sampleCount() * (sixteen ? 2u : 1u))
        throw RunnerError(ExitStatus::Internal, "'" + name + "': unexpected decoded PNG size");
    // SPNG_DECODE_TRNS turns a tRNS chunk into alpha; gamma is left alone (values as stored).
    if (sixteen) {
        image.sampleType = SampleType::U16;  // libspng hands 16-bit samples over in host order
        image.u16.resize(image.sampleCount());
        err = spng_decode_image(ctx.get(), image.u16.data(), size, format, SPNG_DECODE_TRNS);
    } else {
        image.sampleType = SampleType::U8;
        image.u8.resize(image.sampleCount());
        err = spng_decode_image(ctx.get(), image.u8.data(), size, format, SPNG_DECODE_TRNS);
    }
    if (err != 0) fail(ExitStatus::InputFile, name, "cannot decode PNG", err);
    return image;
}

// PNG defines its colour as straight, and premultiplied is not looked at here: the samples are
// stored as given, so the caller has to pass straight colour.
std::vector<uint8_t> encodePng(const FileImage& image, const std::string& name) {
    if (image.sampleType == SampleType::F32)
        throw RunnerError(ExitStatus::Internal, "'" + name + "': PNG holds 8 or 16 bits per channel, not float");
    Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) throw RunnerError(ExitStatus::Internal, "'" + name + "': cannot create a PNG encoder");
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // Writing dominated a frame with the defaults (zlib level 6, all five filters tried per row:
    // 165 ms for a rendered 1920 × 1080 frame). Level 3 with the sub and up filters takes 60 ms
    // for files 7 % larger.
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 3);
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB | SPNG_FILTER_CHOICE_UP);

    // The zeroed fields left alone mean no interlacing and PNG's standard compression and filter
    // methods.
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(image.width);
    ihdr.height = static_cast<uint32_t>(image.height);
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    ihdr.bit_depth = image.sampleType == SampleType::U16 ? 16 : 8;
    int err = spng_set_ihdr(ctx.get(), &ihdr);
    if (err != 0) fail(ExitStatus::OutputWrite, name, "cannot encode PNG", err);

    // The encoder takes 16-bit samples in host order and writes them big-endian, as PNG stores them.
    if (image.sampleType == SampleType::U16)
        err = spng_encode_image(ctx.get(), image.u16.data(), image.u16.size() * 2, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    else
        err = spng_encode_image(ctx.get(), image.u8.data(), image.u8.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    // SPNG_ENCODE_FINALIZE has ended the PNG within the same call, so the buffer can be fetched as
    // a complete file.
    if (err != 0) fail(ExitStatus::OutputWrite, name, "cannot encode PNG", err);

    size_t length = 0;
    void* buffer = spng_get_png_buffer(ctx.get(), &length, &err);
    if (buffer == nullptr || err != 0) fail(ExitStatus::OutputWrite, name, "cannot encode PNG", err);
    // The buffer now belongs to the caller and came from malloc, so it is copied into the vector
    // and released with free, not delete.
    std::vector<uint8_t> out(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length);
    std::free(buffer);
    return out;
}

}  // namespace curlweave::runner
