// The GPU context without a device: one WARN line, invalid, and both dispatches decline without
// touching their outputs, so that callers run their CPU paths.

#include <gtest/gtest.h>

#include "gpu/curlweave_metal.h"
#include "support/log_capture.h"
#include "support/sim_builders.h"

namespace curlweave {
namespace {

TEST(CurlweaveMetal, WithoutADeviceItIsInvalidAndSaysSoOnce) {
    test::LogCapture log;
    CurlweaveMetal metal;
    EXPECT_FALSE(metal.isValid());
    EXPECT_EQ(log.count("MetalContext: MTLCreateSystemDefaultDevice returned nil, using CPU fallback"), 1);
    EXPECT_EQ(log.count("[WARN ]"), 1);
    EXPECT_EQ(log.count("MetalContext initialized"), 0);
}

TEST(CurlweaveMetal, DispatchesDeclineAndLeaveTheirOutputsAlone) {
    CurlweaveMetal metal;
    std::vector<NodeRecord> nodes;
    for (int i = 0; i < 1000; ++i) test::appendLine(nodes, {{1.0f * i, 2}, {1.0f * i, 5}}, false, i);
    for (NodeRecord& n : nodes) {
        n.dx = 0.25f;
        n.dy = -0.5f;
    }
    const uint64_t before = test::hashNodes(nodes);
    const std::vector<int32_t> heads(64, -1), next(nodes.size(), -1);
    const std::vector<float> sdf(64 * 64 * 4, 1.0f);
    EXPECT_FALSE(metal.dispatchRelaxForces(nodes, heads, next, sdf, 8, 8, 64, 64, 4, 22, 0.45f, 6, 1, true, false, 0, 0));
    EXPECT_EQ(test::hashNodes(nodes), before);

    const std::vector<float> prev(128 * 128 * 4, 0.5f), curr(128 * 128 * 4, 0.25f);
    std::vector<float> flow(128 * 128 * 2, 7.0f);
    EXPECT_FALSE(metal.dispatchOpticalFlow(prev, curr, 128, 128, flow));
    for (float v : flow) ASSERT_EQ(v, 7.0f);
}

}  // namespace
}  // namespace curlweave
