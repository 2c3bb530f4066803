// The records the kernels share with the CPU have the same layout on both sides: the C++ side
// is fixed by static_asserts (node_record.h, kernel_uniforms.h); here a probe kernel compiled
// with the program's kernel source reports sizes and offsets as the device compiler sees them,
// and echoes uniform records passed by value, so a field out of place shows up by name.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/node_record.h"
#include "gpu/gpu_test_support.h"
#include "gpu/kernel_source.h"
#include "gpu/kernel_uniforms.h"

namespace curlweave {
namespace {

// Writes 59 ints in a fixed order: size and offsets of each record, then the values received. The
// test's table is matched by position, so a field added here needs its entry at the same place
// there. OFF subtracts addresses within a private instance, so it shows the device compiler's own
// padding.
constexpr const char kProbe[] = R"CLC(
#define OFF(s, f) ((int)((__private char*)&s.f - (__private char*)&s))
__kernel void probe_layout(__global int* out, __global const NodeRecord* node, const RelaxUniforms u,
                           const OpticalFlowUniforms f) {
    NodeRecord n;
    RelaxUniforms r;
    OpticalFlowUniforms o;
    int i = 0;
    out[i++] = (int)sizeof(NodeRecord);
    out[i++] = OFF(n, x); out[i++] = OFF(n, y); out[i++] = OFF(n, dx); out[i++] = OFF(n, dy);
    out[i++] = OFF(n, r); out[i++] = OFF(n, g); out[i++] = OFF(n, b); out[i++] = OFF(n, age);
    out[i++] = OFF(n, prevNode); out[i++] = OFF(n, nextNode); out[i++] = OFF(n, loopID); out[i++] = OFF(n, flags);
    out[i++] = (int)sizeof(RelaxUniforms);
    out[i++] = OFF(r, nodeCount); out[i++] = OFF(r, gridCols); out[i++] = OFF(r, gridRows); out[i++] = OFF(r, width);
    out[i++] = OFF(r, height); out[i++] = OFF(r, nearl); out[i++] = OFF(r, farl); out[i++] = OFF(r, stepSize);
    out[i++] = OFF(r, wallMargin); out[i++] = OFF(r, wallRepulsion); out[i++] = OFF(r, hasSDF);
    out[i++] = OFF(r, hasInterference); out[i++] = OFF(r, boilAmount); out[i++] = OFF(r, boilPhase);
    out[i++] = (int)sizeof(OpticalFlowUniforms);
    out[i++] = OFF(o, width); out[i++] = OFF(o, height);
    // The values as they arrive, field by field.
    out[i++] = u.nodeCount; out[i++] = u.gridCols; out[i++] = u.gridRows; out[i++] = u.width; out[i++] = u.height;
    out[i++] = as_int(u.nearl); out[i++] = as_int(u.farl); out[i++] = as_int(u.stepSize);
    out[i++] = as_int(u.wallMargin); out[i++] = as_int(u.wallRepulsion); out[i++] = u.hasSDF;
    out[i++] = u.hasInterference; out[i++] = as_int(u.boilAmount); out[i++] = as_int(u.boilPhase);
    out[i++] = f.width; out[i++] = f.height;
    out[i++] = as_int(node->x); out[i++] = as_int(node->y); out[i++] = as_int(node->dx); out[i++] = as_int(node->dy);
    out[i++] = as_int(node->r); out[i++] = as_int(node->g); out[i++] = as_int(node->b); out[i++] = as_int(node->age);
    out[i++] = node->prevNode; out[i++] = node->nextNode; out[i++] = node->loopID; out[i++] = (int)node->flags;
}
)CLC";

// The host's counterpart of as_int in the probe: floats travel as their bits and are compared
// exactly, with no tolerance. 1.5f becomes 1069547520. Copying with memcpy avoids the undefined
// behaviour of reading a float through an int pointer.
int32_t bitsOf(float v) {
    int32_t i;
    std::memcpy(&i, &v, sizeof i);
    return i;
}

// Checks layout in two ways: offsets computed on the device, and known values sent through a
// buffer and through by-value arguments. The second would also catch a record that is laid out
// alike but passed wrongly.
TEST(KernelLayout, DeviceCompilerSeesTheWireFormats) {
    CURLWEAVE_REQUIRE_COMPUTE_DEVICE();
    // The probe is appended to the program's source so that it uses the struct definitions the
    // real kernels use, not copies of them.
    test::KernelRunner runner(std::string(curlweaveKernelSource()) + kProbe, "probe_layout");
    ASSERT_TRUE(runner.ok());

    // Values within each record differ from one another, so two swapped fields cannot cancel out
    // and pass.
    NodeRecord node{1.5f, 2.5f, 3.5f, 4.5f, 0.1f, 0.2f, 0.3f, 0.4f, 11, 12, 13, Active | Pinned};
    const RelaxUniforms u{512, 7, 9, 640, 360, 4.0f, 22.0f, 0.45f, 6.0f, 1.25f, 1, 0, 0.75f, 2.5f};
    const OpticalFlowUniforms f{1920, 1080};
    // Room for 64 ints, of which the probe fills 59. More than five further entries need a larger
    // buffer.
    std::unique_ptr<compute::Buffer> out = runner.device().newBuffer(64 * sizeof(int32_t));
    std::unique_ptr<compute::Buffer> nodeBuffer = runner.device().newBufferWithBytes(&node, sizeof node);
    compute::Encoder& encoder = runner.begin();
    // Argument indices follow the parameter order of probe_layout: out, node, u, f.
    encoder.setBuffer(*out, 0, 0, out->length());
    encoder.setBuffer(*nodeBuffer, 0, 1);
    encoder.setBytes(&u, sizeof u, 2);
    encoder.setBytes(&f, sizeof f, 3);
    // A single thread, since the probe writes from one running index and more threads would write
    // the same slots.
    encoder.dispatchThreads({1, 1, 1}, {1, 1, 1});
    // Fatal, because the buffer holds nothing worth comparing if the dispatch failed.
    ASSERT_TRUE(runner.finish());
    const auto* got = static_cast<const int32_t*>(out->contents());

    struct Expect {
        const char* what;
        int32_t value;
    };
    // Offsets step by 4 because each field is four bytes with no padding: 12 fields make 48 bytes,
    // 14 make 56. Order must match the probe's writes exactly, as the names serve only the failure
    // message.
    const Expect expected[] = {
        {"sizeof NodeRecord", 48}, {"x", 0}, {"y", 4}, {"dx", 8}, {"dy", 12}, {"r", 16}, {"g", 20}, {"b", 24},
        {"age", 28}, {"prevNode", 32}, {"nextNode", 36}, {"loopID", 40}, {"flags", 44},
        {"sizeof RelaxUniforms", 56}, {"nodeCount", 0}, {"gridCols", 4}, {"gridRows", 8}, {"width", 12},
        {"height", 16}, {"nearl", 20}, {"farl", 24}, {"stepSize", 28}, {"wallMargin", 32}, {"wallRepulsion", 36},
        {"hasSDF", 40}, {"hasInterference", 44}, {"boilAmount", 48}, {"boilPhase", 52},
        {"sizeof OpticalFlowUniforms", 8}, {"flow width", 0}, {"flow height", 4},
        {"u.nodeCount", 512}, {"u.gridCols", 7}, {"u.gridRows", 9}, {"u.width", 640}, {"u.height", 360},
        {"u.nearl", bitsOf(4.0f)}, {"u.farl", bitsOf(22.0f)}, {"u.stepSize", bitsOf(0.45f)},
        {"u.wallMargin", bitsOf(6.0f)}, {"u.wallRepulsion", bitsOf(1.25f)}, {"u.hasSDF", 1},
        {"u.hasInterference", 0}, {"u.boilAmount", bitsOf(0.75f)}, {"u.boilPhase", bitsOf(2.5f)},
        {"f.width", 1920}, {"f.height", 1080},
        {"node.x", bitsOf(1.5f)}, {"node.y", bitsOf(2.5f)}, {"node.dx", bitsOf(3.5f)}, {"node.dy", bitsOf(4.5f)},
        {"node.r", bitsOf(0.1f)}, {"node.g", bitsOf(0.2f)}, {"node.b", bitsOf(0.3f)}, {"node.age", bitsOf(0.4f)},
        {"node.prevNode", 11}, {"node.nextNode", 12}, {"node.loopID", 13}, {"node.flags", 3},
    };
    // EXPECT rather than ASSERT, so one run lists each field that is out of place.
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(got[i], expected[i].value) << expected[i].what;
}

}  // namespace
}  // namespace curlweave
