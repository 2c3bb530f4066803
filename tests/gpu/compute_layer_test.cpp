// The compute layer's buffer contract on the OpenCL back end: what the CPU marks as modified
// reaches the device, what a binding declares written comes back, nothing else travels; and a
// dispatch that cannot run says so and leaves the queue usable.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "gpu/gpu_test_support.h"

namespace curlweave {
namespace {

constexpr const char kCopy[] = R"CLC(
__kernel void add_one(__global const int* in, __global int* out) {
    const size_t i = get_global_id(0);
    out[i] = in[i] + 1;
}
)CLC";

constexpr size_t kCount = 64;

class ComputeLayer : public ::testing::Test {
protected:
    void SetUp() override {
        CURLWEAVE_REQUIRE_COMPUTE_DEVICE();
        runner = std::make_unique<test::KernelRunner>(kCopy, "add_one");
        ASSERT_TRUE(runner->ok());
        in = runner->device().newBuffer(kCount * sizeof(int32_t));
        out = runner->device().newBuffer(kCount * sizeof(int32_t));
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
    }
    int32_t* inData() { return static_cast<int32_t*>(in->contents()); }
    int32_t* outData() { return static_cast<int32_t*>(out->contents()); }
    bool addOne(size_t writtenBytes, size_t grid = kCount, size_t group = 16) {
        compute::Encoder& e = runner->begin();
        e.setBuffer(*in, 0, 0);
        e.setBuffer(*out, 0, 1, writtenBytes);
        e.dispatchThreads({grid, 1, 1}, {group, 1, 1});
        e.endEncoding();
        return runner->finish();
    }
    std::unique_ptr<test::KernelRunner> runner;
    std::unique_ptr<compute::Buffer> in, out;
};

TEST_F(ComputeLayer, ModifiedRangesGoUpAndWrittenBytesComeBack) {
    std::iota(inData(), inData() + kCount, 100);
    in->didModifyRange(0, kCount * sizeof(int32_t));
    ASSERT_TRUE(addOne(kCount * sizeof(int32_t)));
    for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(outData()[i], static_cast<int32_t>(101 + i)) << i;

    // Change everything on the CPU, mark only entries 8..15: the device sees only those.
    for (size_t i = 0; i < kCount; ++i) inData()[i] = -1000;
    in->didModifyRange(8 * sizeof(int32_t), 8 * sizeof(int32_t));
    ASSERT_TRUE(addOne(kCount * sizeof(int32_t)));
    for (size_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(outData()[i], (i >= 8 && i < 16) ? -999 : static_cast<int32_t>(101 + i)) << i;
    }
}

TEST_F(ComputeLayer, OnlyTheDeclaredBytesComeBack) {
    std::iota(inData(), inData() + kCount, 0);
    in->didModifyRange(0, kCount * sizeof(int32_t));
    std::fill(outData(), outData() + kCount, 7);
    ASSERT_TRUE(addOne(10 * sizeof(int32_t)));
    for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(outData()[i], i < 10 ? static_cast<int32_t>(i + 1) : 7) << i;
}

TEST_F(ComputeLayer, AGridThatIsNotWholeGroupsFailsAndTheQueueGoesOn) {
    std::iota(inData(), inData() + kCount, 0);
    in->didModifyRange(0, kCount * sizeof(int32_t));
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(addOne(kCount * sizeof(int32_t), 60, 16)), "whole number of groups");
    ASSERT_TRUE(addOne(kCount * sizeof(int32_t)));
    EXPECT_EQ(outData()[63], 64);
}

TEST_F(ComputeLayer, BuffersFromBytesHoldACopy) {
    int32_t values[kCount];
    std::iota(values, values + kCount, 5);
    in = runner->device().newBufferWithBytes(values, sizeof values);
    values[0] = 99;  // the copy was taken at the call
    ASSERT_TRUE(addOne(kCount * sizeof(int32_t)));
    EXPECT_EQ(outData()[0], 6);
    EXPECT_EQ(outData()[63], 69);
    EXPECT_EQ(runner->device().newBuffer(0)->length(), 0u);  // empty buffers exist too
}

}  // namespace
}  // namespace curlweave
