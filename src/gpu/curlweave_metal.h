#pragma once
// GPU compute context of one engine: device, queue, compiled kernels and reusable buffers.
// Set-up never throws; when it fails the context is invalid and every dispatch declines
// without touching its outputs, so callers run their CPU path.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/node_record.h"

namespace curlweave {

class CurlweaveMetal {
public:
    CurlweaveMetal();
    ~CurlweaveMetal();
    CurlweaveMetal(const CurlweaveMetal&) = delete;
    CurlweaveMetal& operator=(const CurlweaveMetal&) = delete;

    bool isValid() const;

    // Dense optical flow of the collider: fills flow (W × H × 2, already sized) and returns true,
    // or returns false and leaves flow untouched.
    bool dispatchOpticalFlow(const std::vector<float>& previous, const std::vector<float>& current, int width,
                             int height, std::vector<float>& flow);

    // Relaxation force pass: on true the nodes' dx, dy hold the GPU's result; on false nothing
    // was touched.
    bool dispatchRelaxForces(std::vector<NodeRecord>& nodes, const std::vector<int32_t>& cellHeads,
                             const std::vector<int32_t>& nodeNextInCell, const std::vector<float>& sdf, int gridCols,
                             int gridRows, int width, int height, float nearl, float farl, float stepSize,
                             float wallMargin, float wallRepulsion, bool hasSDF, bool hasInterference,
                             float boilAmount, float boilPhase);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace curlweave
