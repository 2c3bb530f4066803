// The dispatches' size thresholds, the relaxation buffers' capacities, and the uploads they are
// allowed to skip: the field while the frame driver's generation holds, the flow's buffers while
// the frame size does. Skipping must give exactly what uploading every time gives.

#include <gtest/gtest.h>

#include <random>

#include "engine/simulation_scratch.h"
#include "engine/sub_step_phases.h"
#include "gpu/curlweave_metal.h"
#include "gpu/gpu_force_law.h"
#include "gpu/gpu_test_support.h"
#include "support/sim_builders.h"

namespace curlweave {
namespace {

constexpr int kW = 160;
constexpr int kH = 120;

// A relaxation input: loops on a field, the grid built as a sub-step builds it.
struct RelaxInput {
    std::vector<NodeRecord> nodes;
    SpatialGrid grid;
    SubStepQuantities q;
    EngineParams params;
    std::vector<float> field;
    bool hasSDF = true;

    RelaxInput(uint32_t seed, int loops, int width = kW, int height = kH) {
        std::mt19937 rng(seed);
        test::appendRandomLoops(nodes, rng, width, height, loops, 30, 60, 3.5f);
        params.hasInterference = true;
        params.interferenceStrength = 1.0f;
        test::fillRandomField(field, rng, width, height, true);
        q = deriveSubStepQuantities(params, width, height, 5, nodes.size(), hasSDF, field.size());
        buildSpatialGrid(nodes, q, grid);
    }
    bool dispatch(CurlweaveMetal& metal, std::vector<NodeRecord>& out, bool fieldOn = true) const {
        return metal.dispatchRelaxForces(out, grid.cellHeads, grid.nodeNextInCell, field, q.gridCols, q.gridRows,
                                         q.width, q.height, q.nearEff, q.cellSize, q.stepEff, params.wallMargin,
                                         params.wallRepulsion, fieldOn && hasSDF, fieldOn && q.interferenceActive,
                                         q.boilAmp, q.boilPhase);
    }
};

void expectSameDisplacements(const std::vector<NodeRecord>& a, const std::vector<NodeRecord>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].dx, b[i].dx) << what << " node " << i;
        ASSERT_EQ(a[i].dy, b[i].dy) << what << " node " << i;
    }
}

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        CURLWEAVE_REQUIRE_COMPUTE_DEVICE();
        ASSERT_TRUE(metal.isValid());
    }
    CurlweaveMetal metal;
};

TEST_F(DispatchTest, RelaxationRunsFrom512RecordsOn) {
    RelaxInput input(3, 30);
    ASSERT_GT(input.nodes.size(), 600u);
    for (const size_t count : {size_t{511}, size_t{512}}) {
        // The first `count` records, links beyond them cut, and their grid.
        std::vector<NodeRecord> nodes(input.nodes.begin(), input.nodes.begin() + static_cast<long>(count));
        for (NodeRecord& n : nodes) {
            if (n.prevNode >= static_cast<int32_t>(count)) n.prevNode = -1;
            if (n.nextNode >= static_cast<int32_t>(count)) n.nextNode = -1;
            n.dx = n.dy = 5.0f;
        }
        const SubStepQuantities q = deriveSubStepQuantities(input.params, kW, kH, 5, count, true, input.field.size());
        SpatialGrid grid;
        buildSpatialGrid(nodes, q, grid);
        const uint64_t before = test::hashNodes(nodes);
        const bool ran = metal.dispatchRelaxForces(nodes, grid.cellHeads, grid.nodeNextInCell, input.field, q.gridCols,
                                                   q.gridRows, kW, kH, q.nearEff, q.cellSize, q.stepEff, 6.0f, 1.0f,
                                                   true, q.interferenceActive, 0.0f, 0.0f);
        EXPECT_EQ(ran, count == 512) << count;
        if (ran) {
            EXPECT_NE(test::hashNodes(nodes), before);
        } else {
            EXPECT_EQ(test::hashNodes(nodes), before) << "a declined dispatch touched the nodes";
        }
    }
}

TEST_F(DispatchTest, FlowRunsFrom4096PixelsOn) {
    struct Case {
        int w, h;
        bool runs;
    };
    for (const Case c : {Case{64, 63, false}, Case{64, 64, true}, Case{4095, 1, false}, Case{4096, 1, true}}) {
        const size_t n = static_cast<size_t>(c.w) * c.h;
        std::vector<float> prev(n * 4, 0.5f), curr(n * 4, 0.5f), flow(n * 2, 9.0f);
        EXPECT_EQ(metal.dispatchOpticalFlow(prev, curr, c.w, c.h, flow), c.runs) << c.w << "x" << c.h;
        const float expected = c.runs ? 0.0f : 9.0f;  // identical images: zero flow
        for (float v : flow) ASSERT_EQ(v, expected) << c.w << "x" << c.h;
    }
}

TEST_F(DispatchTest, BuffersGrowWithTheirFloorsAndNeverShrink) {
    struct Step {
        uint64_t nodes, cells, pixels;
        uint64_t nodeCapacity, cellCapacity, pixelCapacity;
    };
    const Step steps[] = {
        {100, 50, 1000, 16384, 16384, 65536},
        {20000, 50, 1000, 40000, 16384, 65536},
        {20000, 50, 100000, 40000, 16384, 100000},  // pixels exactly, not doubled
        {10, 10, 10, 40000, 16384, 100000},         // never smaller
        {40000, 16385, 100000, 40000, 32770, 100000},
    };
    for (const Step& s : steps) {
        metal.ensureBuffers(s.nodes, s.cells, s.pixels);
        const CurlweaveMetal::BufferSizes b = metal.relaxBufferSizes();
        EXPECT_EQ(b.nodeCapacity, s.nodeCapacity) << s.nodes;
        EXPECT_EQ(b.cellCapacity, s.cellCapacity) << s.cells;
        EXPECT_EQ(b.pixelCapacity, s.pixelCapacity) << s.pixels;
        EXPECT_EQ(b.nodeBytes, s.nodeCapacity * 48);
        EXPECT_EQ(b.nodeNextBytes, s.nodeCapacity * 4);
        EXPECT_EQ(b.cellHeadsBytes, s.cellCapacity * 4);
        EXPECT_EQ(b.sdfBytes, s.pixelCapacity * 16);
    }
    const CurlweaveMetal::BufferSizes first = CurlweaveMetal().relaxBufferSizes();
    EXPECT_EQ(first.nodeBytes + first.sdfBytes, 0u);  // nothing before the first request
}

TEST_F(DispatchTest, FirstBuffersHaveTheFloorSizes) {
    metal.ensureBuffers(100, 50, 1000);
    const CurlweaveMetal::BufferSizes b = metal.relaxBufferSizes();
    EXPECT_EQ(b.nodeBytes, 786432u);
    EXPECT_EQ(b.cellHeadsBytes, 65536u);
    EXPECT_EQ(b.nodeNextBytes, 65536u);
    EXPECT_EQ(b.sdfBytes, 1048576u);
}

TEST_F(DispatchTest, KeepingTheFieldOnTheDeviceGivesWhatUploadingEveryTimeGives) {
    // The same sequence of dispatches on two contexts: one uploads the field every time, the
    // other is told a generation and keeps it while the generation holds. Between them the
    // field changes with a new generation, the frame size changes under an unchanged one, and a
    // dispatch with the field off passes a field that must not be sent.
    CurlweaveMetal everyTime;
    ASSERT_TRUE(everyTime.isValid());
    const RelaxInput a(11, 24), b(12, 24), big(13, 40, 300, 260);
    struct Call {
        const RelaxInput* input;
        uint64_t generation;
        bool fieldOn;
    };
    const Call calls[] = {{&a, 1, true}, {&a, 1, true}, {&b, 2, true}, {&b, 2, true},  {&b, 2, false},
                          {&b, 2, true}, {&big, 3, true}, {&a, 3, true}, {&a, 0, true}, {&b, 4, true}};
    int step = 0;
    for (const Call& c : calls) {
        metal.setFieldGeneration(c.generation);
        std::vector<NodeRecord> kept = c.input->nodes, sent = c.input->nodes;
        ASSERT_TRUE(c.input->dispatch(metal, kept, c.fieldOn));
        ASSERT_TRUE(c.input->dispatch(everyTime, sent, c.fieldOn));
        expectSameDisplacements(kept, sent, ("call " + std::to_string(step++)).c_str());
    }
    // The generation 3 call on `a` (after `big` under generation 3) is where a stale field
    // would show: `big` has another size, so the field went again.
}

TEST_F(DispatchTest, WithTheFieldOffNoFieldIsNeeded) {
    // No alpha domain, no interference: the kernel does not read the field, so any array (here
    // an empty one) will do, and the result is the law without walls.
    RelaxInput input(21, 24);
    input.field.clear();
    input.q = deriveSubStepQuantities(input.params, kW, kH, 5, input.nodes.size(), false, 0);
    std::vector<NodeRecord> gpu = input.nodes;
    ASSERT_TRUE(input.dispatch(metal, gpu, false));
    RelaxUniforms u{static_cast<int32_t>(gpu.size()), input.q.gridCols, input.q.gridRows, kW, kH, input.q.nearEff,
                    input.q.cellSize, input.q.stepEff, input.params.wallMargin, input.params.wallRepulsion, 0, 0,
                    input.q.boilAmp, input.q.boilPhase};
    std::vector<NodeRecord> law = input.nodes;
    test::gpuRelaxForcesReference(law, input.grid.cellHeads, input.grid.nodeNextInCell, input.field, u);
    for (size_t i = 0; i < gpu.size(); ++i) {
        ASSERT_NEAR(gpu[i].dx, law[i].dx, 1e-4f) << i;
        ASSERT_NEAR(gpu[i].dy, law[i].dy, 1e-4f) << i;
    }
}

TEST_F(DispatchTest, ArraysShorterThanTheirDescriptionStayOnTheCpu) {
    // The kernel trusts the grid, links and field to cover what the uniforms say; a dispatch
    // that could read past them declines instead and leaves the nodes alone.
    const RelaxInput input(31, 24);
    const uint64_t before = test::hashNodes(input.nodes);
    const auto& q = input.q;
    std::vector<int32_t> shortHeads(input.grid.cellHeads.begin(), input.grid.cellHeads.end() - 1);
    std::vector<int32_t> shortNext(input.grid.nodeNextInCell.begin(), input.grid.nodeNextInCell.end() - 1);
    std::vector<float> shortField(input.field.begin(), input.field.end() - 4);
    std::vector<NodeRecord> nodes = input.nodes;
    EXPECT_FALSE(metal.dispatchRelaxForces(nodes, shortHeads, input.grid.nodeNextInCell, input.field, q.gridCols,
                                           q.gridRows, kW, kH, q.nearEff, q.cellSize, q.stepEff, 6, 1, true, true, 0, 0));
    EXPECT_FALSE(metal.dispatchRelaxForces(nodes, input.grid.cellHeads, shortNext, input.field, q.gridCols, q.gridRows,
                                           kW, kH, q.nearEff, q.cellSize, q.stepEff, 6, 1, true, true, 0, 0));
    EXPECT_FALSE(metal.dispatchRelaxForces(nodes, input.grid.cellHeads, input.grid.nodeNextInCell, shortField,
                                           q.gridCols, q.gridRows, kW, kH, q.nearEff, q.cellSize, q.stepEff, 6, 1, true,
                                           false, 0, 0));
    EXPECT_EQ(test::hashNodes(nodes), before);

    std::vector<float> prev(64 * 64 * 4, 0.5f), curr(64 * 64 * 4 - 1, 0.5f), flow(64 * 64 * 2, 3.0f);
    EXPECT_FALSE(metal.dispatchOpticalFlow(prev, curr, 64, 64, flow));
    for (float v : flow) ASSERT_EQ(v, 3.0f);
}

TEST_F(DispatchTest, KeptFlowBuffersGiveWhatFreshOnesGive) {
    // One context through a run of frames of two sizes, each call against a fresh context.
    struct Frame {
        int w, h;
        uint32_t seed;
    };
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (const Frame f : {Frame{96, 64, 1}, Frame{96, 64, 2}, Frame{128, 80, 3}, Frame{96, 64, 4}}) {
        const size_t n = static_cast<size_t>(f.w) * f.h;
        std::vector<float> prev(n * 4), curr(n * 4);
        for (float& v : prev) v = u(rng);
        for (float& v : curr) v = u(rng);
        std::vector<float> kept(n * 2, 1.0f), fresh(n * 2, 2.0f);
        ASSERT_TRUE(metal.dispatchOpticalFlow(prev, curr, f.w, f.h, kept));
        CurlweaveMetal other;
        ASSERT_TRUE(other.dispatchOpticalFlow(prev, curr, f.w, f.h, fresh));
        for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], fresh[i]) << "frame " << f.seed << " at " << i;
    }
}

}  // namespace
}  // namespace curlweave
