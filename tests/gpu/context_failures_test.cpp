// The GPU context's set-up and its failures: no device (none found, none allowed, no OpenCL
// library at all), a source that does not compile, a source without the relaxation kernel.
// Every failure leaves the context invalid, and an invalid context declines both dispatches
// without touching their outputs, so that callers run their CPU paths.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "gpu/curlweave_metal.h"
#include "gpu/gpu_test_support.h"
#include "gpu/kernel_source.h"
#include "platform/compute.h"
#include "support/log_capture.h"
#include "support/sim_builders.h"

namespace curlweave {
namespace {

// Puts the GPU context through its set-up outcomes, then compares the captured log, isValid() and
// the dispatch results with what each outcome promises. Set-up messages are logged while a
// CurlweaveMetal is constructed, so a LogCapture has to be open before that. The tests for invalid
// contexts end in one shared check that both dispatches decline. Tests that need working hardware
// start with CURLWEAVE_REQUIRE_COMPUTE_DEVICE; the others pass a null device or steer the choice
// through the process environment, which ScopedEnv restores.
const char* const kNoDevice = "MetalContext: MTLCreateSystemDefaultDevice returned nil, using CPU fallback";

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied into a string before setenv, which may invalidate the pointer getenv returned. A
        // variable that was unset leaves old_ empty, which differs from one set to "".
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly over a newer value.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Kept as a bare pointer, so the name must outlive the object; the callers here pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

// The inputs are large enough and consistent, so only the context's state can explain a refusal:
// the nodes are well past the 512 records where relaxation starts, and 128 × 128 = 16384 pixels is
// past the 4096 the flow needs.
void expectBothDispatchesDecline(CurlweaveMetal& metal) {
    std::vector<NodeRecord> nodes;
    for (int i = 0; i < 1000; ++i) test::appendLine(nodes, {{1.0f * i, 2}, {1.0f * i, 5}}, false, i);
    for (NodeRecord& n : nodes) {
        // Non-zero displacements, so that a dispatch which merely cleared them would change the
        // hash.
        n.dx = 0.25f;
        n.dy = -0.5f;
    }
    const uint64_t before = test::hashNodes(nodes);
    // 64 heads match the 8 × 8 grid passed below, with one link per node and -1 marking empty;
    // arrays that were too short would be declined for that reason instead.
    const std::vector<int32_t> heads(64, -1), next(nodes.size(), -1);
    const std::vector<float> sdf(64 * 64 * 4, 1.0f);
    EXPECT_FALSE(metal.dispatchRelaxForces(nodes, heads, next, sdf, 8, 8, 64, 64, 4, 22, 0.45f, 6, 1, true, false, 0, 0));
    EXPECT_EQ(test::hashNodes(nodes), before);

    const std::vector<float> prev(128 * 128 * 4, 0.5f), curr(128 * 128 * 4, 0.25f);
    // 7 is a sentinel: a zeroed flow would be noticed too.
    std::vector<float> flow(128 * 128 * 2, 7.0f);
    EXPECT_FALSE(metal.dispatchOpticalFlow(prev, curr, 128, 128, flow));
    for (float v : flow) ASSERT_EQ(v, 7.0f);
}

TEST(GpuContext, WithoutADeviceItIsInvalidSaysSoOnceAndDeclines) {
    test::LogCapture log;
    CurlweaveMetal metal(nullptr, curlweaveKernelSource());
    EXPECT_FALSE(metal.isValid());
    EXPECT_EQ(log.count(kNoDevice), 1);
    EXPECT_EQ(log.count("[WARN ]"), 1);
    EXPECT_EQ(log.count("MetalContext initialized"), 0);
    expectBothDispatchesDecline(metal);
    metal.ensureBuffers(100, 50, 1000);  // nothing on an invalid context
    // On a valid context the same request gives the floor of 16384 records, so 0 shows that
    // nothing was allocated.
    EXPECT_EQ(metal.relaxBufferSizes().nodeCapacity, 0u);
}

TEST(GpuContext, TheEnvironmentCanForbidEveryDevice) {
    const ScopedEnv env("CURLWEAVE_COMPUTE_DEVICE", "none");
    EXPECT_EQ(compute::deviceKindFromEnvironment().kind, compute::DeviceKind::none);
    test::LogCapture log;
    // The default constructor picks its device from the environment, so the variable must already
    // be set here.
    CurlweaveMetal metal;
    EXPECT_FALSE(metal.isValid());
    EXPECT_EQ(log.count(kNoDevice), 1);
    expectBothDispatchesDecline(metal);
}

TEST(GpuContext, EnvironmentValues) {
    struct Case {
        const char* value;  // null: unset
        compute::DeviceKind kind;
        bool unknown;
    };
    // An empty value counts as unset rather than unknown. Matching is case-sensitive: "CPU" is
    // unknown and falls back to gpu, not cpu.
    const Case cases[] = {{nullptr, compute::DeviceKind::gpu, false}, {"", compute::DeviceKind::gpu, false},
                          {"gpu", compute::DeviceKind::gpu, false},   {"cpu", compute::DeviceKind::cpu, false},
                          {"none", compute::DeviceKind::none, false}, {"CPU", compute::DeviceKind::gpu, true},
                          {"fast", compute::DeviceKind::gpu, true}};
    // The loop changes the variable directly; this guard exists for its destructor, which puts
    // back the value from before the test.
    const ScopedEnv restore("CURLWEAVE_COMPUTE_DEVICE", "");
    for (const Case& c : cases) {
        if (c.value == nullptr) ::unsetenv("CURLWEAVE_COMPUTE_DEVICE");
        else ::setenv("CURLWEAVE_COMPUTE_DEVICE", c.value, 1);
        const compute::DeviceKindSetting s = compute::deviceKindFromEnvironment();
        EXPECT_EQ(s.kind, c.kind) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(s.unknown, c.unknown) << (c.value ? c.value : "(unset)");
    }
    // A value it does not know is said once, and the default (gpu) is used.
    ::setenv("CURLWEAVE_COMPUTE_DEVICE", "fast", 1);
    // Opened after the table loop, so only the construction below is counted. Validity is not
    // checked, since the machine may have no device.
    test::LogCapture log;
    CurlweaveMetal metal;
    EXPECT_EQ(log.count("CURLWEAVE_COMPUTE_DEVICE='fast' is not cpu, gpu or none; using gpu"), 1);
}

TEST(GpuContext, WithoutTheOpenCLLibraryThereIsNoDevice) {
    // A library that is not there, and one that is there but is not OpenCL.
    for (const char* library : {"libcurlweave-no-such-opencl.so.1", "libm.so.6"}) {
        for (compute::DeviceKind kind : {compute::DeviceKind::gpu, compute::DeviceKind::cpu}) {
            EXPECT_EQ(compute::createDefaultDevice(kind, library), nullptr) << library;
        }
        test::LogCapture log;
        CurlweaveMetal metal(compute::createDefaultDevice(compute::DeviceKind::cpu, library), curlweaveKernelSource());
        EXPECT_FALSE(metal.isValid());
        EXPECT_EQ(log.count(kNoDevice), 1);
        expectBothDispatchesDecline(metal);
    }
    // Uses the default library, so the kind alone rules out a device even where OpenCL is
    // installed.
    EXPECT_EQ(compute::createDefaultDevice(compute::DeviceKind::none), nullptr);
}

TEST(GpuContext, ASyntaxErrorIsOneErrorLineWithTheCompilersText) {
    CURLWEAVE_REQUIRE_COMPUTE_DEVICE();
    // The shipped kernels stay intact in front; one bad function is enough to fail the whole
    // program.
    const std::string source = std::string(curlweaveKernelSource()) +
                               "\n__kernel void broken(__global int* p) { p[0] = undeclared_thing + ; }\n";
    test::LogCapture log;
    CurlweaveMetal metal(test::environmentDevice(), source);
    EXPECT_FALSE(metal.isValid());
    EXPECT_EQ(log.count("[ERROR]"), 1);
    EXPECT_EQ(log.count("MetalContext: shader compilation failed: "), 1);
    EXPECT_TRUE(log.contains("undeclared_thing")) << log.text();  // the compiler's own words
    EXPECT_EQ(log.count("MetalContext initialized"), 0);
    // One line: the compiler's several lines are joined.
    const std::string text = log.text();
    const size_t at = text.find("shader compilation failed");
    // The first newline after the message must be the log's last character, which also proves that
    // nothing was logged afterwards.
    EXPECT_EQ(text.find('\n', at), text.size() - 1) << text;
    expectBothDispatchesDecline(metal);
}

TEST(GpuContext, ASourceWithoutTheRelaxationKernelStillBuildsTheFlowPipeline) {
    CURLWEAVE_REQUIRE_COMPUTE_DEVICE();
    std::string source(curlweaveKernelSource());
    const std::string name = "void kernel_relax_forces(";
    // Only the name changes, so the source still compiles and the failure comes from looking the
    // kernel up.
    source.replace(source.find(name), name.size(), "void kernel_relax_forces_elsewhere(");
    const std::string deviceName = test::environmentDevice()->name();
    test::LogCapture log;
    CurlweaveMetal metal(test::environmentDevice(), source);
    EXPECT_FALSE(metal.isValid());
    EXPECT_EQ(log.count("[ERROR]"), 1);
    EXPECT_EQ(log.count("MetalContext: missing kernel function kernel_relax_forces"), 1);
    EXPECT_EQ(log.count("kernel_lucas_kanade_flow"), 0);  // its pipeline was built
    // Unlike a missing device or a failed compilation, this path still reaches the initialized
    // line, with valid=0.
    EXPECT_EQ(log.count("MetalContext initialized on device '" + deviceName + "' (valid=0)"), 1);
    // The flow declines as well, although its pipeline exists: validity covers the whole context.
    expectBothDispatchesDecline(metal);
}

TEST(GpuContext, ADispatchThatCannotRunDeclinesAndSaysSoOnce) {
    // A relaxation kernel with an argument the dispatch does not bind compiles, but cannot be
    // enqueued: the dispatch declines with the nodes untouched, as if there were no GPU.
    CURLWEAVE_REQUIRE_COMPUTE_DEVICE();
    std::string source(curlweaveKernelSource());
    const size_t kernel = source.find("void kernel_relax_forces(");
    const std::string last = "const RelaxUniforms u)";
    // The search starts at the relaxation kernel, so its own parameter list is the one extended.
    // OpenCL refuses to enqueue a kernel with an unset argument.
    source.replace(source.find(last, kernel), last.size(), "const RelaxUniforms u, __global int* unbound)");
    CurlweaveMetal metal(test::environmentDevice(), source);
    ASSERT_TRUE(metal.isValid());
    test::LogCapture log;
    std::vector<NodeRecord> nodes;
    for (int i = 0; i < 600; ++i) test::appendLine(nodes, {{2.0f + 0.1f * i, 3}, {2.0f + 0.1f * i, 6}}, false, i);
    for (NodeRecord& n : nodes) n.dx = 0.25f;
    const uint64_t before = test::hashNodes(nodes);
    const std::vector<int32_t> heads(64, -1), next(nodes.size(), -1);
    const std::vector<float> sdf(64 * 64 * 4, 1.0f);
    // The second attempt must decline again without adding another error line.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(metal.dispatchRelaxForces(nodes, heads, next, sdf, 8, 8, 64, 64, 4, 22, 0.45f, 6, 1, true, false, 0, 0));
        EXPECT_EQ(test::hashNodes(nodes), before);
    }
    EXPECT_EQ(log.count("MetalContext: dispatch of kernel_relax_forces failed: "), 1);
    EXPECT_EQ(log.count("[ERROR]"), 1);
    // The other kernel is not affected.
    const std::vector<float> image(64 * 64 * 4, 0.5f);
    std::vector<float> flow(64 * 64 * 2, 7.0f);
    // 64 × 64 is exactly the 4096-pixel minimum. Identical images give zero flow, so 0 in place of
    // the sentinel 7 shows that the kernel ran.
    EXPECT_TRUE(metal.dispatchOpticalFlow(image, image, 64, 64, flow));
    EXPECT_EQ(flow[0], 0.0f);
}

TEST(GpuContext, AValidContextNamesItsDevice) {
    CURLWEAVE_REQUIRE_COMPUTE_DEVICE();
    const std::string deviceName = test::environmentDevice()->name();
    EXPECT_FALSE(deviceName.empty());
    test::LogCapture log;
    CurlweaveMetal metal;
    EXPECT_TRUE(metal.isValid());
    EXPECT_EQ(log.count("MetalContext initialized on device '" + deviceName + "' (valid=1)"), 1);
    EXPECT_EQ(log.count("[ERROR]") + log.count("[WARN ]"), 0);
}

}  // namespace
}  // namespace curlweave
