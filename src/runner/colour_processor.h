#pragma once
// The OpenColorIO processor behind a ColourConversion; included only by the colour files, so
// the library's headers stay out of the rest of the renderer.

#include <OpenColorIO/OpenColorIO.h>

namespace OCIO = OCIO_NAMESPACE;

namespace curlweave::runner {

struct ColourProcessor {
    OCIO::ConstCPUProcessorRcPtr cpu;
};

}  // namespace curlweave::runner
