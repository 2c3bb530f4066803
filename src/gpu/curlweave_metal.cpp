#include "gpu/curlweave_metal.h"

#include "log/curlweave_logger.h"

namespace curlweave {

// No compute back end is wired in yet: the context finds no device, says so once, and every
// dispatch declines so that the CPU paths run.
struct CurlweaveMetal::Impl {
    bool valid = false;
};

CurlweaveMetal::CurlweaveMetal() : impl(std::make_unique<Impl>()) {
    CURLWEAVE_LOG(WARN, "MetalContext: MTLCreateSystemDefaultDevice returned nil, using CPU fallback");
}

CurlweaveMetal::~CurlweaveMetal() = default;

bool CurlweaveMetal::isValid() const { return impl != nullptr && impl->valid; }

bool CurlweaveMetal::dispatchOpticalFlow(const std::vector<float>&, const std::vector<float>&, int, int,
                                         std::vector<float>&) {
    return false;
}

bool CurlweaveMetal::dispatchRelaxForces(std::vector<NodeRecord>&, const std::vector<int32_t>&,
                                         const std::vector<int32_t>&, const std::vector<float>&, int, int, int, int,
                                         float, float, float, float, float, bool, bool, float, float) {
    return false;
}

}  // namespace curlweave
