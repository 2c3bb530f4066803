// kernel_relax_forces through CurlweaveMetal::dispatchRelaxForces against the GPU force law
// written out on the CPU (gpu_force_law.h), on random tangles with walls, interference, boil,
// pinned and inactive nodes and a cell whose list runs past the 256-entry cap.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>

#include "engine/simulation_scratch.h"
#include "engine/sub_step_phases.h"
#include "gpu/curlweave_metal.h"
#include "gpu/gpu_force_law.h"
#include "gpu/gpu_test_support.h"
#include "gpu/kernel_source.h"
#include "support/sim_builders.h"

namespace curlweave {
namespace {

constexpr int kW = 220;
// Differs from the width, so a mix-up of rows and columns would read other pixels.
constexpr int kH = 170;

// Single-precision sums of up to a few hundred terms, each a handful of correctly rounded
// operations, plus sin and cos, which OpenCL allows 4 ulp. Both sides add in the same order, so
// what remains is those ulps carried through the sums and the clamp: well below 1e-5 of the
// displacement's scale (nearl, a few pixels), and far below anything a wrong term would give.
constexpr float kAbsTolerance = 2e-5f;
// Added to the absolute part: a displacement of 1.8 may differ by 5.6e-5 in either component.
constexpr float kRelTolerance = 2e-5f;

// One parameter set for the comparison. The lengths and boil settings are inputs to
// deriveSubStepQuantities, and what the kernel receives are the quantities derived from them.
struct LawCase {
    const char* name;
    bool hasSDF;
    bool interference;
    float boilAmount;
    float boilSpeed;
    float nearl;
    float farl;
    float stepSize;
    bool stripes;  // walls everywhere instead of a few circles
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const LawCase& c, std::ostream* os) { *os << c.name; }

class RelaxKernel : public ::testing::TestWithParam<LawCase> {};

// Random loops (shuffled indices), open lines with pinned ends, some inactive and pinned
// records, and 300 isolated nodes crowded into one grid cell.
std::vector<NodeRecord> randomTangle(std::mt19937& rng, float cellSize) {
    // The order matters: loops and lines come first, then flags are changed at random, and the
    // crowd is added last so that all 300 of its nodes stay active.
    std::vector<NodeRecord> nodes;
    test::appendRandomLoops(nodes, rng, kW, kH, 26, 20, 90, 3.5f);
    std::uniform_real_distribution<float> ux(5.0f, kW - 5.0f), uy(5.0f, kH - 5.0f), step(-4.0f, 4.0f);
    for (int line = 0; line < 6; ++line) {
        test::Points points;
        float x = ux(rng), y = uy(rng);
        for (int i = 0; i < 25; ++i) {
            // Only the stored point is clamped while x and y walk on, so a line that leaves the
            // frame continues along its edge.
            points.emplace_back(std::clamp(x, 2.0f, kW - 3.0f), std::clamp(y, 2.0f, kH - 3.0f));
            x += 3.0f + step(rng) * 0.3f;
            y += step(rng);
        }
        test::appendLine(nodes, points, false, 40 + line);
    }
    std::uniform_int_distribution<int> pick(0, 99);
    for (NodeRecord& n : nodes) {
        // About 4 in 100 records become inactive and 3 in 100 pinned. Links stay as they are, so
        // live nodes keep neighbours of both kinds.
        const int r = pick(rng);
        if (r < 4) n.flags = 0;                    // dead, still linked
        else if (r < 7) n.flags = Active | Pinned;
        n.dx = 99.0f;                              // stale values the pass must replace
        n.dy = -99.0f;
    }
    // Starting at 3.1 and 2.1 cells with a spread of at most 0.8 keeps the crowd below 3.9 and
    // 2.9, inside column 3 and row 2 whatever the cell size.
    const float x0 = 3.1f * cellSize;
    const float y0 = 2.1f * cellSize;
    std::uniform_real_distribution<float> inCell(0.0f, std::min(0.8f * cellSize, 8.0f));
    for (int i = 0; i < 300; ++i) {
        NodeRecord n{};
        n.x = x0 + inCell(rng);
        n.y = y0 + inCell(rng);
        n.flags = Active;
        n.loopID = 77;
        nodes.push_back(n);
    }
    return nodes;
}

// Each seed builds one scene, runs the kernel and the reference on copies of it, and compares node
// by node. Both get the same grid arrays, which matters beyond the inputs being equal: past the
// 256-entry cap, list order decides which neighbours count.
TEST_P(RelaxKernel, MatchesTheGpuLawOnRandomTangles) {
    CURLWEAVE_REQUIRE_COMPUTE_DEVICE();
    const LawCase& c = GetParam();
    CurlweaveMetal metal;
    ASSERT_TRUE(metal.isValid());

    for (uint32_t seed = 1; seed <= 4; ++seed) {
        // A fixed seed per round makes a failure repeatable from the seed number in its message.
        std::mt19937 rng(seed * 7919u);
        EngineParams params;
        params.nearl = c.nearl;
        params.farl = c.farl;
        params.stepSize = c.stepSize;
        params.hasInterference = c.interference;
        params.interferenceStrength = 1.0f;
        params.boilAmount = c.boilAmount;
        params.boilSpeed = c.boilSpeed;
        // Moves the boil to another phase for each seed.
        params.timeSeconds = 1.37f * static_cast<float>(seed);
        std::vector<float> field;
        if (c.stripes) test::fillStripeField(field, rng, kW, kH);
        else test::fillRandomField(field, rng, kW, kH, c.interference);
        const int step = static_cast<int>(seed) * 3;
        // Called with no nodes just to learn the cell size, which randomTangle needs to place its
        // crowd. The quantities used for the run are derived again below, once the node count is
        // known.
        const float cellSize = deriveSubStepQuantities(params, kW, kH, step, 0, c.hasSDF, field.size()).cellSize;
        std::vector<NodeRecord> nodes = randomTangle(rng, cellSize);
        const SubStepQuantities qn = deriveSubStepQuantities(params, kW, kH, step, nodes.size(), c.hasSDF, field.size());
        SpatialGrid grid;
        buildSpatialGrid(nodes, qn, grid);
        // Confirms that the scene really reaches the cap. Without this, a change to the builder or
        // the cell size could leave that branch untested while the test still passes.
        size_t biggestCell = 0;
        for (int32_t head : grid.cellHeads) {
            size_t length = 0;
            for (int32_t k = head; k >= 0; k = grid.nodeNextInCell[static_cast<size_t>(k)]) ++length;
            biggestCell = std::max(biggestCell, length);
        }
        ASSERT_GT(biggestCell, 256u);

        // Copies, so that nodes keeps the input for the checks of untouched fields and of flags.
        std::vector<NodeRecord> gpu = nodes;
        ASSERT_TRUE(metal.dispatchRelaxForces(gpu, grid.cellHeads, grid.nodeNextInCell, field, qn.gridCols, qn.gridRows,
                                              kW, kH, qn.nearEff, qn.cellSize, qn.stepEff, params.wallMargin,
                                              params.wallRepulsion, c.hasSDF, qn.interferenceActive, qn.boilAmp,
                                              qn.boilPhase));
        // Must mirror the arguments of the dispatch above one for one, or the two sides compute
        // different problems. farl takes the derived cell size because the reference finds its
        // cells by dividing by farl.
        RelaxUniforms u;
        u.nodeCount = static_cast<int32_t>(nodes.size());
        u.gridCols = qn.gridCols;
        u.gridRows = qn.gridRows;
        u.width = kW;
        u.height = kH;
        u.nearl = qn.nearEff;
        u.farl = qn.cellSize;
        u.stepSize = qn.stepEff;
        u.wallMargin = params.wallMargin;
        u.wallRepulsion = params.wallRepulsion;
        u.hasSDF = c.hasSDF;
        u.hasInterference = qn.interferenceActive;
        u.boilAmount = qn.boilAmp;
        u.boilPhase = qn.boilPhase;
        std::vector<NodeRecord> cpu = nodes;
        test::gpuRelaxForcesReference(cpu, grid.cellHeads, grid.nodeNextInCell, field, u);

        float worst = 0.0f;
        for (size_t i = 0; i < nodes.size(); ++i) {
            // Only dx, dy come back.
            const NodeRecord& a = gpu[i];
            // Exact equality, since these fields are not computed but should come back unchanged.
            ASSERT_EQ(a.x, nodes[i].x);
            ASSERT_EQ(a.flags, nodes[i].flags);
            ASSERT_EQ(a.prevNode, nodes[i].prevNode);
            const float ex = std::fabs(a.dx - cpu[i].dx);
            const float ey = std::fabs(a.dy - cpu[i].dy);
            // The larger component sets the scale for both, because rounding in the clamp's shared
            // length affects the small component as well.
            const float scale = std::max(std::fabs(cpu[i].dx), std::fabs(cpu[i].dy));
            worst = std::max({worst, ex, ey});
            // Phrased as a condition that must hold, so a NaN from the kernel fails it.
            ASSERT_TRUE(ex <= kAbsTolerance + kRelTolerance * scale && ey <= kAbsTolerance + kRelTolerance * scale)
                << c.name << " seed " << seed << ": first differing node " << i << " (flags " << nodes[i].flags << ", at "
                << nodes[i].x << ", " << nodes[i].y << "): GPU (" << a.dx << ", " << a.dy << ") law (" << cpu[i].dx
                << ", " << cpu[i].dy << ")";
            // Stricter than the tolerance above, which would let a tiny non-zero value through for
            // nodes that must not move.
            if (!isActive(nodes[i]) || isPinned(nodes[i])) {
                ASSERT_EQ(a.dx, 0.0f) << i;
                ASSERT_EQ(a.dy, 0.0f) << i;
            }
        }
        char text[32];
        std::snprintf(text, sizeof text, "%.3g", static_cast<double>(worst));
        // The seed is part of the key because a repeated key would keep just the last value.
        RecordProperty(std::string("worst_difference_seed_") + std::to_string(seed), text);
    }
}

// Uses KernelRunner directly so that the test chooses the buffer size, the thread count and the
// group size itself.
TEST(RelaxKernelGrid, SurplusThreadsOfTheLastGroupTouchNothing) {
    // 600 records in a buffer of 1024, dispatched as 3 groups of 256: threads 600 to 767 must
    // return at once, so the records past the count keep their bytes.
    CURLWEAVE_REQUIRE_COMPUTE_DEVICE();
    test::KernelRunner runner(curlweaveKernelSource(), "kernel_relax_forces");
    ASSERT_TRUE(runner.ok());
    std::vector<NodeRecord> nodes(1024);
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].x = 10.0f + static_cast<float>(i % 40) * 3.0f;
        nodes[i].y = 10.0f + static_cast<float>(i / 40) * 3.0f;
        // A marker: the first 600 must lose it, which shows their threads ran, and the rest must
        // keep it.
        nodes[i].dx = nodes[i].dy = 42.0f;
        // The surplus records are active too, so being skipped as inactive cannot explain why they
        // stay unchanged.
        nodes[i].flags = Active;
    }
    // One grid cell with an empty list, so no repulsion is found for any node.
    const std::vector<int32_t> heads(1, -1), next(1024, -1);
    // A single zero pixel fills the argument slot, as walls and interference are both switched off
    // in the uniforms.
    const std::vector<float> field(4, 0.0f);
    auto nodeBuffer = runner.device().newBufferWithBytes(nodes.data(), nodes.size() * sizeof(NodeRecord));
    auto headBuffer = runner.device().newBufferWithBytes(heads.data(), heads.size() * sizeof(int32_t));
    auto nextBuffer = runner.device().newBufferWithBytes(next.data(), next.size() * sizeof(int32_t));
    auto fieldBuffer = runner.device().newBufferWithBytes(field.data(), field.size() * sizeof(float));
    // nodeCount is 600, below both the 768 threads and the 1024 records, and is the only thing
    // telling a thread that it is surplus.
    const RelaxUniforms u{600, 1, 1, 1, 1, 4.0f, 22.0f, 0.45f, 6.0f, 1.0f, 0, 0, 0.0f, 0.0f};
    compute::Encoder& encoder = runner.begin();
    encoder.setBuffer(*nodeBuffer, 0, 0, nodeBuffer->length());
    encoder.setBuffer(*headBuffer, 0, 1);
    encoder.setBuffer(*nextBuffer, 0, 2);
    encoder.setBuffer(*fieldBuffer, 0, 3);
    encoder.setBytes(&u, sizeof u, 4);
    encoder.dispatchThreads({768, 1, 1}, {256, 1, 1});
    ASSERT_TRUE(runner.finish());
    const auto* out = static_cast<const NodeRecord*>(nodeBuffer->contents());
    for (size_t i = 0; i < 600; ++i) ASSERT_EQ(out[i].dx, 0.0f) << i;  // nothing near: no force
    // Covers records 600 to 767, which have a thread, and 768 to 1023, which have none. Comparing
    // bytes catches a write to any field, not only to dx and dy.
    for (size_t i = 600; i < nodes.size(); ++i) {
        ASSERT_EQ(std::memcmp(&out[i], &nodes[i], sizeof(NodeRecord)), 0) << "record " << i << " written";
    }
}

// Terms are switched on one at a time before being combined, so the name of a failing case points
// to the term at fault. smallLengths is the one case with interference but no walls. The last
// argument turns each name into part of the test's name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Laws, RelaxKernel,
    ::testing::Values(LawCase{"plain", false, false, 0.0f, 0.0f, 4.0f, 22.0f, 0.45f, false},
                      LawCase{"walls", true, false, 0.0f, 0.0f, 4.0f, 22.0f, 0.45f, false},
                      LawCase{"stripes", true, false, 0.0f, 0.0f, 3.0f, 14.0f, 0.8f, true},
                      LawCase{"interference", true, true, 0.0f, 0.0f, 4.0f, 22.0f, 0.45f, false},
                      LawCase{"boil", true, false, 0.8f, 1.5f, 4.0f, 22.0f, 0.45f, false},
                      LawCase{"everything", true, true, 1.2f, 2.5f, 5.0f, 12.0f, 1.3f, false},
                      LawCase{"smallLengths", false, true, 0.5f, 1.0f, 1.0f, 2.0f, 3.0f, false}),
    [](const ::testing::TestParamInfo<LawCase>& info) { return info.param.name; });

}  // namespace
}  // namespace curlweave
