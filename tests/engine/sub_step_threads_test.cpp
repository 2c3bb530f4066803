// The sub-step's spread stages (force pass, integration, the growth surveys) on lent threads:
// every output byte the same as inline, for any number of threads, on grown patterns, on frames
// of awkward sizes and on input too small to spread. Also the wall tiles kept from one sub-step
// to the next against the ones read anew.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/curlweave_engine.h"
#include "engine/sub_step_phases.h"
#include "scenario/grown_pattern.h"
#include "support/sim_builders.h"
#include "support/test_threads.h"

namespace curlweave {
namespace {

struct SubStepCase {
    const char* name;
    int width, height;
    bool disc;          // a disc domain (else none: the band confines)
    bool boil;          // boil and an interference potential, so that every term takes part
    int targetNodes;    // grown to about this many (0: a hand-made line instead)
};

struct Outcome {
    std::vector<NodeRecord> nodes;
    EngineDiagnostics diagnostics;
};

// The engine of a case, grown to its start state.
struct GrownEngine {
    CurlweaveEngine engine;
    EngineParams params;
    std::vector<NodeRecord> start;

    explicit GrownEngine(const SubStepCase& c) {
        params.simulationMode = 2;  // keeps moving and growing
        params.maxNodes = 100000;
        params.nearl = 3.0f;
        if (c.boil) {
            params.boilAmount = 0.5f;
            params.hasInterference = true;
        }
        if (c.disc) {
            scenario::setDiscDomain(engine, c.width, c.height);
            if (c.boil) {
                for (size_t p = 0; p < engine.sdfField.size(); p += 4) {
                    const size_t pixel = p / 4;
                    const float x = static_cast<float>(pixel % static_cast<size_t>(c.width));
                    const float y = static_cast<float>(pixel / static_cast<size_t>(c.width));
                    engine.sdfField[p + 3] = 0.4f * std::sin(0.05f * x) * std::cos(0.07f * y);
                }
            }
        }
        if (c.targetNodes > 0) {
            scenario::growPattern(engine, params, c.width, c.height, c.targetNodes, c.disc);
        } else if (c.targetNodes == 0) {
            // A wiggly open line across the frame, every node on its one row band.
            test::Points points;
            for (int i = 0; i < 60; ++i) points.emplace_back(3.0f + 2.5f * static_cast<float>(i), 2.0f);
            test::appendLine(engine.nodes, points, false, 1);
        }
        start = engine.nodes;
    }

    // steps sub-steps from the start state on the threads given (none: inline).
    Outcome run(const SubStepCase& c, int steps, HostThreads threads, bool fieldKept) {
        engine.nodes = start;
        Outcome out;
        engine.lendThreads(threads);
        for (int s = 0; s < steps; ++s) {
            engine.runSimulationSubStep(params, c.width, c.height, 5000 + s, c.disc, out.diagnostics,
                                        fieldKept && s > 0);
        }
        engine.reclaimThreads();
        out.nodes = engine.nodes;
        return out;
    }
};

void expectSameOutcome(const Outcome& expected, const Outcome& actual, const char* what) {
    ASSERT_EQ(expected.nodes.size(), actual.nodes.size()) << what;
    EXPECT_TRUE(expected.nodes.empty() || std::memcmp(expected.nodes.data(), actual.nodes.data(),
                                                      expected.nodes.size() * sizeof(NodeRecord)) == 0)
        << what;
    EXPECT_EQ(expected.diagnostics.splits, actual.diagnostics.splits) << what;
    EXPECT_EQ(expected.diagnostics.collapses, actual.diagnostics.collapses) << what;
    EXPECT_EQ(expected.diagnostics.pinches, actual.diagnostics.pinches) << what;
}

class SubStepThreadsTest : public ::testing::TestWithParam<SubStepCase> {};

TEST_P(SubStepThreadsTest, EveryThreadCountGivesTheInlineBytes) {
    const SubStepCase& c = GetParam();
    GrownEngine grown(c);
    const Outcome inline_ = grown.run(c, 6, HostThreads{}, false);
    if (c.targetNodes > 0) {
        ASSERT_GE(grown.start.size(), static_cast<size_t>(c.targetNodes));  // several jobs of every stage
        EXPECT_GT(inline_.diagnostics.splits, 0);    // growth took part
    }
    for (const int count : {2, 7, 15}) {
        test::TestThreads threads(count, static_cast<uint32_t>(count));
        const Outcome spread = grown.run(c, 6, threads.lent(), false);
        expectSameOutcome(inline_, spread, "threads");
        if (c.targetNodes > 0) {
            EXPECT_GT(threads.dispatches(), 0);  // the stages did spread
        }
    }
}

// The wall tiles read once for a field and kept while it stays give what reading them anew
// every sub-step gives.
TEST_P(SubStepThreadsTest, KeptFieldGivesTheBytesOfAFieldTakenAnew) {
    const SubStepCase& c = GetParam();
    GrownEngine grown(c);
    const Outcome anew = grown.run(c, 6, HostThreads{}, false);
    expectSameOutcome(anew, grown.run(c, 6, HostThreads{}, true), "kept inline");
    test::TestThreads threads(7);
    expectSameOutcome(anew, grown.run(c, 6, threads.lent(), true), "kept on 7 threads");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SubStepThreadsTest,
    ::testing::Values(SubStepCase{"discBoil", 641, 359, true, true, 2200},
                      SubStepCase{"largeDisc", 903, 509, true, false, 4600},  // several jobs of 4096
                      SubStepCase{"disc", 641, 359, true, false, 2200},
                      SubStepCase{"noDomain", 401, 233, false, false, 1800},
                      SubStepCase{"onePixelHigh", 157, 1, false, false, 0},
                      SubStepCase{"empty", 64, 48, true, false, -1}),
    [](const ::testing::TestParamInfo<SubStepCase>& info) { return std::string(info.param.name); });

// A field changed by hand between sub-steps (not promised kept) is read anew: the kept tiles
// of the old one must not decide the new one's walls.
TEST(SubStepThreads, FieldWrittenByHandIsReadAnew) {
    const SubStepCase c{"disc", 641, 359, true, false, 2200};
    GrownEngine grown(c);
    EngineDiagnostics diagnostics;
    grown.engine.nodes = grown.start;
    grown.engine.runSimulationSubStep(grown.params, c.width, c.height, 7000, true, diagnostics, false);
    const std::vector<NodeRecord> afterFirst = grown.engine.nodes;
    const int loopIdAfterFirst = grown.engine.nextLoopId;
    // Stripes of outside pixels over the disc: walls between many pairs of neighbours.
    std::vector<float> striped = grown.engine.sdfField;
    for (size_t p = 0; p < striped.size(); p += 4) {
        if ((p / 4) % static_cast<size_t>(c.width) % 9 == 0) striped[p] = -2.0f;
    }
    grown.engine.sdfField = striped;
    grown.engine.runSimulationSubStep(grown.params, c.width, c.height, 7001, true, diagnostics, false);
    const std::vector<NodeRecord> changed = grown.engine.nodes;

    CurlweaveEngine fresh;
    fresh.sdfField = striped;
    fresh.islands = grown.engine.islands;
    fresh.nodes = afterFirst;
    fresh.nextLoopId = loopIdAfterFirst;
    fresh.runSimulationSubStep(grown.params, c.width, c.height, 7001, true, diagnostics);
    ASSERT_EQ(fresh.nodes.size(), changed.size());
    EXPECT_TRUE(std::memcmp(fresh.nodes.data(), changed.data(), changed.size() * sizeof(NodeRecord)) == 0);
}

}  // namespace
}  // namespace curlweave
