#include "gpu/curlweave_metal.h"

#include "log/curlweave_logger.h"

namespace curlweave {

namespace {
// Below these sizes the transfer costs more than the GPU saves.
constexpr size_t kMinRelaxNodes = 512;
constexpr size_t kMinFlowPixels = 4096;
}  // namespace

// No compute back end is wired in yet: the context finds no device, says so once, and every
// dispatch declines so that the CPU paths run. A back end adds its device, queue, compiled
// library, both pipelines and the reusable relaxation buffers here, sets `valid` once both
// pipelines exist, and does the work behind the checks in the two dispatches; the engine only
// ever sees this class's public operations.
struct CurlweaveMetal::Impl {
    bool valid = false;
};

CurlweaveMetal::CurlweaveMetal() : impl(std::make_unique<Impl>()) {
    CURLWEAVE_LOG(WARN, "MetalContext: MTLCreateSystemDefaultDevice returned nil, using CPU fallback");
}

CurlweaveMetal::~CurlweaveMetal() = default;

bool CurlweaveMetal::isValid() const { return impl != nullptr && impl->valid; }

bool CurlweaveMetal::dispatchOpticalFlow(const std::vector<float>&, const std::vector<float>&, int width, int height,
                                         std::vector<float>&) {
    if (!isValid() || width < 1 || height < 1 ||
        static_cast<size_t>(width) * static_cast<size_t>(height) < kMinFlowPixels) {
        return false;
    }
    return false;  // no back end
}

bool CurlweaveMetal::dispatchRelaxForces(std::vector<NodeRecord>& nodes, const std::vector<int32_t>&,
                                         const std::vector<int32_t>&, const std::vector<float>&, int, int, int, int,
                                         float, float, float, float, float, bool, bool, float, float) {
    if (!isValid() || nodes.size() < kMinRelaxNodes) return false;
    return false;  // no back end
}

}  // namespace curlweave
