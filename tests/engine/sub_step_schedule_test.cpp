// The sub-step loop: numbering, trail stamps, compaction thresholds; and the simulation as a
// whole: bit-identical results from run to run and between builds, no allocation in steady
// state.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/curlweave_engine.h"
#include "engine/line_validation.h"
#include "scenario/grown_pattern.h"
#include "support/allocation_counter.h"
#include "support/pattern_checks.h"
#include "support/sim_builders.h"

namespace curlweave {
namespace {

// records (even) spread over a frame as short open lines of two nodes.
void fillRecords(CurlweaveEngine& engine, int records) {
    for (int i = 0; i + 1 < records; i += 2) {
        const float x = 10.0f + static_cast<float>((i / 2) % 60) * 15.0f;
        const float y = 10.0f + static_cast<float>((i / 2) / 60) * 15.0f;
        test::appendLine(engine.nodes, {{x, y}, {x + 3.0f, y}}, false, 1 + i);
    }
}

// Ends the two-node line that starts at record first, as a dissolved ring ends: both records
// at once, their links left as they were.
void endLine(std::vector<NodeRecord>& nodes, size_t first) {
    nodes[first].flags = 0;
    nodes[first + 1].flags = 0;
}

int countDead(const std::vector<NodeRecord>& nodes) {
    int dead = 0;
    for (const NodeRecord& n : nodes) dead += isActive(n) ? 0 : 1;
    return dead;
}

class ScheduleTest : public ::testing::Test {
protected:
    CurlweaveEngine engine;
    EngineParams params;
    EngineDiagnostics diagnostics;
    void SetUp() override {
        params.splitRate = 0.0f;  // the record count stays as built
        params.compressionCollapse = false;
        params.pinchSplitLoops = false;
    }
};

TEST_F(ScheduleTest, NearTheNodeLimitCompactionFollowsTheSubStep) {
    fillRecords(engine, 800);
    for (size_t i = 0; i < 100; ++i) endLine(engine.nodes, i * 8);
    params.maxNodes = 1000;  // 800 ≥ 1000 − 256
    engine.advanceSubSteps(params, 1000, 200, 0, 1, false, 0.5f, diagnostics);
    EXPECT_EQ(engine.nodes.size(), 600u);
    EXPECT_EQ(countDead(engine.nodes), 0);
}

TEST_F(ScheduleTest, OtherwiseOnlyTheLastSubStepOfALargeCallCompacts) {
    fillRecords(engine, 600);
    for (size_t i = 0; i < 50; ++i) endLine(engine.nodes, i * 8);
    engine.advanceSubSteps(params, 1000, 200, 0, 3, false, 0.5f, diagnostics);
    EXPECT_EQ(engine.nodes.size(), 600u);  // 600 records: never compacted

    CurlweaveEngine large;
    fillRecords(large, 1022);
    test::appendLine(large.nodes, {{500, 190}, {503, 190}, {506, 190}}, false, 5000);  // 1025 records
    for (size_t i = 0; i < 25; ++i) endLine(large.nodes, i * 8);
    large.advanceSubSteps(params, 1000, 200, 0, 3, false, 0.5f, diagnostics);
    EXPECT_EQ(large.nodes.size(), 975u);
}

TEST_F(ScheduleTest, NoStepsDoNothingAtAll) {
    fillRecords(engine, 40);
    engine.nodes[0].flags = 0;
    params.renderStyle = 3;
    const uint64_t before = test::hashNodes(engine.nodes);
    for (int count : {0, -3}) engine.advanceSubSteps(params, 200, 200, 0, count, false, 0.5f, diagnostics);
    EXPECT_EQ(test::hashNodes(engine.nodes), before);
    EXPECT_TRUE(engine.trail.empty());
    EXPECT_EQ(engine.trailWidth, 0);
}

TEST_F(ScheduleTest, TrailStyleStampsEverySubStep) {
    test::appendLine(engine.nodes, {{20, 20}, {30, 20}, {40, 20}}, false, 1);
    params.renderStyle = 3;
    // A first stamp sizes the trail; mark a pixel far from the line with full coverage.
    engine.advanceSubSteps(params, 100, 100, 0, 1, false, 0.5f, diagnostics);
    ASSERT_EQ(engine.trail.size(), 100u * 100u * 4u);
    const size_t marked = (80 * 100 + 80) * 4 + 3;
    engine.trail[marked] = 1.0f;
    engine.advanceSubSteps(params, 100, 100, 1, 7, false, 0.5f, diagnostics);
    float expected = 1.0f;
    for (int i = 0; i < 7; ++i) expected *= 0.975f;
    EXPECT_EQ(engine.trail[marked], expected);
    EXPECT_GT(engine.trail[(20 * 100 + 30) * 4 + 3], 0.5f);  // the line's ink

    // Any other style leaves the trail alone.
    params.renderStyle = 1;
    const std::vector<float> trail = engine.trail;
    engine.advanceSubSteps(params, 100, 100, 8, 5, false, 0.5f, diagnostics);
    EXPECT_EQ(engine.trail, trail);
}

TEST_F(ScheduleTest, SubStepsAreNumberedFromFirstStep) {
    // Settling starts at baseSteps: one sub-step before it ages by 0.015, one from it on by 0.008.
    test::appendLine(engine.nodes, {{20, 20}, {30, 20}, {40, 20}}, false, 1);
    params.baseSteps = 60;
    engine.advanceSubSteps(params, 100, 100, 59, 2, false, 0.5f, diagnostics);
    EXPECT_FLOAT_EQ(engine.nodes[1].age, 0.015f + 0.008f);
}

// ---- the simulation as a whole --------------------------------------------------------------

// 300 sub-steps in a disc of a 480 × 270 frame, in the temporal mode's frame pattern (a pre-roll,
// then frames of three), with boil and interference on so that every term takes part.
std::vector<NodeRecord> simulateReferenceRun() {
    constexpr int w = 480, h = 270;
    CurlweaveEngine engine;
    scenario::setDiscDomain(engine, w, h);
    for (size_t p = 0; p < engine.sdfField.size(); p += 4) {
        const size_t pixel = p / 4;
        const float x = static_cast<float>(pixel % w), y = static_cast<float>(pixel / w);
        engine.sdfField[p + 3] = 0.4f * std::sin(0.05f * x) * std::cos(0.07f * y);
    }
    EngineParams params;
    params.boilAmount = 0.4f;
    params.hasInterference = true;
    params.wallMargin = 4.0f;
    EngineDiagnostics diagnostics;
    engine.seedInitialTopology(params, w, h, true);
    engine.advanceSubSteps(params, w, h, 0, params.baseSteps, true, 0.55f, diagnostics);
    for (int frame = 1; frame <= 80; ++frame) {
        engine.advanceSubSteps(params, w, h, params.baseSteps + frame * 3, 3, true, 0.65f, diagnostics);
    }
    EXPECT_GT(diagnostics.splits, 500);
    EXPECT_GT(diagnostics.collapses, 50);
    EXPECT_TRUE(validateLines(engine.nodes));
    return engine.nodes;
}

TEST(Determinism, SameInputsGiveBitIdenticalNodesAndTheRecordedValue) {
    const std::vector<NodeRecord> first = simulateReferenceRun();
    const std::vector<NodeRecord> second = simulateReferenceRun();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(test::hashNodes(first), test::hashNodes(second));
    // Recorded from a release build; the debug and sanitizer builds must reach the same bits.
    // A change of this value means the simulation's arithmetic changed: on purpose or not.
    EXPECT_EQ(first.size(), 919u);
    EXPECT_EQ(test::hashNodes(first), 11354170146029336607ull);
}

TEST(SteadyState, SubStepsAllocateNothing) {
    // Grow to the node budget, where growth only refills the slots that collapses free.
    constexpr int w = 320, h = 180;
    CurlweaveEngine engine;
    scenario::setDiscDomain(engine, w, h);
    EngineParams params;
    params.simulationMode = 2;  // keeps moving and growing
    params.maxNodes = 400;      // the disc holds some 450 at the natural spacing
    params.renderStyle = 3;     // stamps too
    scenario::growPattern(engine, params, w, h, 380, true);
    ASSERT_GE(engine.nodes.size(), 380u);
    EngineDiagnostics diagnostics;
    engine.advanceSubSteps(params, w, h, 1000, 20, true, 0.6f, diagnostics);  // warm the scratch
    const int splitsBefore = diagnostics.splits;
    test::AllocationCounter counter;
    engine.advanceSubSteps(params, w, h, 1020, 40, true, 0.6f, diagnostics);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_GT(diagnostics.splits, splitsBefore);  // the sub-steps did real work
}

}  // namespace
}  // namespace curlweave
