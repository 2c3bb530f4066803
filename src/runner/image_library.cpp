/*
 * Sets up the image library once for the process and prepares its errors and format names for
 * messages.
 */
#include "runner/image_library.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <mutex>

#include "runner/image_io.h"

namespace curlweave::runner {

void prepareImageLibrary() {
    static std::once_flag once;
    // Threads that arrive during the first call wait for it, so none returns before the settings
    // are in place.
    std::call_once(once, [] {
        OIIO::attribute("threads", 1);
        OIIO::attribute("exr_threads", -1);  // no OpenEXR thread pool: decode on the calling thread
        OIIO::attribute("try_all_readers", 0);
    });
}

std::string imageLibraryError(std::string message) {
    std::replace(message.begin(), message.end(), '\n', ' ');
    while (!message.empty() && message.back() == ' ') message.pop_back();
    // "bad header\n" becomes "bad header"; a message of nothing but newlines and spaces ends up
    // empty and gets the fallback.
    return message.empty() ? "unknown error" : message;
}

std::string formatNameOf(const std::string& path) {
    switch (fileKindOf(path)) {
        case FileKind::Png: return "PNG";
        case FileKind::Exr: return "EXR";
        case FileKind::Tiff: return "TIFF";
        case FileKind::Dpx: return "DPX";
        case FileKind::Jpeg: return "JPEG";
        // Video and unknown kinds share this general word.
        default: return "image";
    }
}

}  // namespace curlweave::runner
