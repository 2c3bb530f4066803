// The rules of the lines: sound arrays pass, each kind of broken one is reported at its first
// fault, and the debug builds stop at a topology event that leaves a broken array.

#include <gtest/gtest.h>

#include <cstdlib>

#include <functional>
#include <vector>

#include "base/check.h"
#include "engine/curlweave_engine.h"
#include "engine/line_validation.h"
#include "support/sim_builders.h"

namespace curlweave {
namespace {

// Records 0-4 a ring (line 1), 5-7 an open line (line 2), 8 a dead record whose links name
// nothing that exists.
std::vector<NodeRecord> soundLines() {
    std::vector<NodeRecord> nodes;
    test::appendLine(nodes, test::circlePoints(50, 50, 20, 5), true, 1);
    test::appendLine(nodes, {{10, 10}, {20, 10}, {30, 10}}, false, 2);
    NodeRecord dead{};
    dead.prevNode = 42;
    dead.nextNode = -7;
    nodes.push_back(dead);
    return nodes;
}

TEST(LineValidation, SoundLinesPass) {
    std::vector<NodeRecord> nodes = soundLines();
    EXPECT_FALSE(findLineFault(nodes));
    EXPECT_TRUE(validateLines(nodes));
    // The smallest lines, a dissolved ring that kept its links, and a second line that shares
    // an identifier with the first.
    test::appendLine(nodes, test::circlePoints(80, 80, 5, 3), true, 3);
    test::appendLine(nodes, {{40, 40}, {45, 40}}, false, 4);
    const int dissolved = test::appendLine(nodes, test::circlePoints(20, 80, 5, 3), true, 5);
    for (int i = dissolved; i < dissolved + 3; ++i) nodes[static_cast<size_t>(i)].flags = 0;
    test::appendLine(nodes, test::circlePoints(80, 20, 5, 4), true, 1);
    EXPECT_FALSE(findLineFault(nodes));
    EXPECT_TRUE(validateLines(std::vector<NodeRecord>{}));
}

struct FaultCase {
    const char* name;
    std::function<void(std::vector<NodeRecord>&)> breakLines;
    LineFaultKind kind;
    int32_t node;
    int32_t link;
};

class LineFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LineFaultTest, IsReportedAtItsFirstRecord) {
    const FaultCase& c = GetParam();
    std::vector<NodeRecord> nodes = soundLines();
    c.breakLines(nodes);
    const LineFault fault = findLineFault(nodes);
    EXPECT_EQ(fault.kind, c.kind);
    EXPECT_EQ(fault.node, c.node);
    EXPECT_EQ(fault.link, c.link);
}

NodeRecord activeNode(int32_t prev, int32_t next, int32_t loopID) {
    NodeRecord n{};
    n.prevNode = prev;
    n.nextNode = next;
    n.loopID = loopID;
    n.flags = Active;
    return n;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineFaultTest,
    ::testing::Values(
        FaultCase{"RingBrokenOpen",
                  [](auto& n) {
                      n[2].nextNode = -1;
                      n[3].prevNode = -1;
                  },
                  LineFaultKind::UnpinnedEnd, 2, -1},
        FaultCase{"LinkThatSkipsANode", [](auto& n) { n[2].nextNode = 4; }, LineFaultKind::OneWayLink, 2, 4},
        FaultCase{"LinkBackLost", [](auto& n) { n[3].prevNode = 1; }, LineFaultKind::OneWayLink, 2, 3},
        FaultCase{"MismatchedLoopId", [](auto& n) { n[3].loopID = 9; }, LineFaultKind::LoopIdMismatch, 2, 3},
        FaultCase{"DanglingLinkToADeadNode", [](auto& n) { n[4].flags = 0; }, LineFaultKind::LinkToDeadNode, 0, 4},
        FaultCase{"LinkPastTheArray", [](auto& n) { n[6].nextNode = 99; }, LineFaultKind::LinkOutOfRange, 6, 99},
        FaultCase{"NegativeLink", [](auto& n) { n[0].prevNode = -3; }, LineFaultKind::LinkOutOfRange, 0, -3},
        FaultCase{"OpenEndWithoutPinned", [](auto& n) { n[7].flags = Active; }, LineFaultKind::UnpinnedEnd, 7, -1},
        FaultCase{"PinnedInsideAnOpenLine", [](auto& n) { n[6].flags |= Pinned; }, LineFaultKind::PinnedInterior, 6,
                  -1},
        FaultCase{"PinnedOnARing", [](auto& n) { n[1].flags |= Pinned; }, LineFaultKind::PinnedInterior, 1, -1},
        FaultCase{"LoneNode", [](auto& n) { n.push_back(activeNode(-1, -1, 3)); }, LineFaultKind::TooShort, 9, -1},
        FaultCase{"RingOfTwo",
                  [](auto& n) {
                      n.push_back(activeNode(10, 10, 3));
                      n.push_back(activeNode(9, 9, 3));
                  },
                  LineFaultKind::TooShort, 9, -1},
        FaultCase{"RingOfOne", [](auto& n) { n.push_back(activeNode(9, 9, 3)); }, LineFaultKind::TooShort, 9, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineValidation, DescribesTheFault) {
    EXPECT_EQ(describeLineFault({LineFaultKind::LinkToDeadNode, 0, 4}), "node 0: link 4 leads to a dead record");
    EXPECT_EQ(describeLineFault({LineFaultKind::UnpinnedEnd, 2, -1}), "node 2: an open end without Pinned");
    EXPECT_EQ(describeLineFault({LineFaultKind::LoopIdMismatch, 2, 3}), "node 2: link 3 has another loop identifier");
}

class LineValidationDeathTest : public ::testing::Test {
protected:
    // Forks and re-runs the test binary: safe with the sanitizers' threads. Under user-mode
    // emulation the binary cannot be re-run, so the cross build asks for plain forks through
    // GTEST_DEATH_TEST_STYLE.
    void SetUp() override {
        if (std::getenv("GTEST_DEATH_TEST_STYLE") == nullptr) GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(LineValidationDeathTest, ACheckOfBrokenLinesStopsWithTheFault) {
    std::vector<NodeRecord> nodes = soundLines();
    nodes[3].loopID = 9;
    EXPECT_DEATH(CURLWEAVE_CHECK(validateLines(nodes)),
                 "validateLines: node 2: link 3 has another loop identifier\n.*Check failed: validateLines\\(nodes\\)");
}

#if defined(CURLWEAVE_DEBUG_CHECKS)

// Restoring a snapshot is one of the topology events after which the debug builds check.
TEST_F(LineValidationDeathTest, DebugBuildsCheckTheLinesAfterATopologyEvent) {
    CurlweaveEngine engine;
    CachedFrameSnapshot snapshot;
    snapshot.nodes = soundLines();
    engine.restoreFromSnapshot(snapshot, 100, 100);
    EXPECT_EQ(engine.nodes.size(), snapshot.nodes.size());
    snapshot.nodes[4].flags = 0;
    EXPECT_DEATH(engine.restoreFromSnapshot(snapshot, 100, 100), "validateLines: node 0: link 4 leads to a dead record");
}

#endif

}  // namespace
}  // namespace curlweave
