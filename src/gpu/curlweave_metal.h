#pragma once
// GPU compute context of one engine: device, queue, compiled kernels and reusable buffers.
// Set-up never throws; when it fails the context is invalid and every dispatch declines
// without touching its outputs, so callers run their CPU paths.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/node_record.h"

namespace curlweave {

namespace compute {
class Device;
}

class CurlweaveMetal {
public:
    // The default device the environment allows (CURLWEAVE_COMPUTE_DEVICE), with the program's
    // kernel source.
    CurlweaveMetal();
    // A given device (null: none) and kernel source: the same set-up, logs and checks.
    CurlweaveMetal(std::unique_ptr<compute::Device> device, std::string_view kernelSource);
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

    // The frame driver's word on the field it passes to dispatchRelaxForces: while a non-zero
    // generation stays the same, so do the field's values, and the copy on the device is
    // reused instead of uploaded again. 0 (the start) promises nothing: every dispatch uploads.
    void setFieldGeneration(uint64_t generation);

    // Grows the relaxation buffers for n node records, c grid cells and p pixels (node and cell
    // capacity doubled with a floor of 16384, pixel capacity exact with a floor of 65536); the
    // relaxation dispatch calls it itself. Nothing happens on an invalid context.
    void ensureBuffers(uint64_t nodeCount, uint64_t cellCount, uint64_t pixelCount);

    struct BufferSizes {
        uint64_t nodeCapacity = 0;
        uint64_t cellCapacity = 0;
        uint64_t pixelCapacity = 0;
        size_t nodeBytes = 0;  // of the buffers, 0 when absent
        size_t cellHeadsBytes = 0;
        size_t nodeNextBytes = 0;
        size_t sdfBytes = 0;
    };
    BufferSizes relaxBufferSizes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace curlweave
