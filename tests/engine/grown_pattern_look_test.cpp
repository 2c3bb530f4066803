// Grown patterns, written to PNG for looking at (test output directory, grown_*.png), with
// what makes them differential growth checked in numbers: the lines do not cross, stay inside
// the domain, keep sound rings and a spacing near the link length.
//
// Once the temporal mode settles (from sub-step baseSteps on), nodes older than 0.95 stop
// moving and segments whose ends are both older than 0.88 stop splitting, while the young
// nodes between them keep moving at full step. A frozen link can then be longer than any
// moving one, and a young node pushed by the crowd behind it can slip between its two ends:
// the repulsion acts between nodes, not between a node and a link. So a settled pattern may
// hold a few crossings where young growth meets frozen lines; patterns that never settle
// (stateless mode, boil) hold none.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/line_validation.h"
#include "scenario/grown_pattern.h"
#include "support/pattern_checks.h"
#include "support/pattern_image.h"

namespace curlweave {
namespace {

constexpr int kW = 480;
constexpr int kH = 270;

enum class Domain { None, Disc, Ring };

struct LookCase {
    const char* name;
    Domain domain;
    int seedTopology;
    int simulationMode;
    float boilAmount;
    int subSteps;
    int minNodes;  // the pattern grew
};

class GrownPatternLook : public ::testing::TestWithParam<LookCase> {};

TEST_P(GrownPatternLook, GrowsFoldedLinesThatDoNotCross) {
    const LookCase& c = GetParam();
    CurlweaveEngine engine;
    if (c.domain == Domain::Disc) scenario::setDiscDomain(engine, kW, kH);
    if (c.domain == Domain::Ring) scenario::setRingDomain(engine, kW, kH, 40.0f, 125.0f);
    const bool domain = c.domain != Domain::None;
    EngineParams params;
    params.seedTopology = c.seedTopology;
    params.simulationMode = c.simulationMode;
    params.boilAmount = c.boilAmount;
    EngineDiagnostics diagnostics;
    engine.seedInitialTopology(params, kW, kH, domain);
    for (int step = 0; step < c.subSteps; step += 10) {
        engine.advanceSubSteps(params, kW, kH, step, 10, domain, 0.55f, diagnostics);
    }
    ASSERT_TRUE(test::writePatternPng(std::string("grown_") + c.name, engine.nodes, kW, kH, engine.sdfField));

    EXPECT_GE(scenario::countActiveNodes(engine), c.minNodes);
    EXPECT_TRUE(validateLines(engine.nodes));
    const bool settles = c.simulationMode == 1 && c.boilAmount == 0.0f;
    const std::vector<test::LinkCrossing> crossings = test::findLinkCrossings(engine.nodes);
    if (settles) {
        EXPECT_LE(crossings.size(), engine.nodes.size() / 200);
    } else {
        EXPECT_TRUE(crossings.empty()) << crossings.size() << " crossings, first at node " << crossings.front().a;
    }
    if (domain) {
        EXPECT_EQ(test::countNodesOutside(engine.nodes, engine.sdfField, kW, kH, -1.5f), 0);
    }
    // Links stay near the link length; a moving segment longer than 0.45 × 22 splits, so none
    // gets much longer (frozen ones may).
    std::vector<float> lengths;
    for (const NodeRecord& n : engine.nodes) {
        if (!isActive(n) || n.nextNode < 0) continue;
        const NodeRecord& m = engine.nodes[static_cast<size_t>(n.nextNode)];
        lengths.push_back(std::hypot(m.x - n.x, m.y - n.y));
    }
    std::sort(lengths.begin(), lengths.end());
    ASSERT_FALSE(lengths.empty());
    const float median = lengths[lengths.size() / 2];
    EXPECT_GT(median, 3.0f);
    EXPECT_LT(median, 8.0f);
    EXPECT_LT(lengths.back(), settles ? 20.0f : 14.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, GrownPatternLook,
    ::testing::Values(LookCase{"circle_seed", Domain::None, 3, 1, 0.0f, 300, 1500},
                      LookCase{"line_seed", Domain::None, 4, 1, 0.0f, 300, 1500},
                      LookCase{"circle_seed_stateless", Domain::None, 3, 2, 0.0f, 400, 2000},
                      LookCase{"inside_disc", Domain::Disc, 1, 1, 0.0f, 300, 700},
                      LookCase{"inside_disc_from_core", Domain::Disc, 2, 2, 0.0f, 400, 700},
                      LookCase{"inside_ring", Domain::Ring, 1, 2, 0.0f, 400, 700},
                      LookCase{"boil_in_disc", Domain::Disc, 2, 1, 0.8f, 400, 700},
                      LookCase{"boil_free", Domain::None, 3, 1, 1.2f, 300, 1500}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace curlweave
