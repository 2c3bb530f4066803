// The frame's diagnostics line: sent after each drawn frame to a host that offers the
// diagnostics suite (ours), and nothing at all where the host has none (the compositing host).

#include <gtest/gtest.h>

#include <string>

#include "host/frame_report.h"
#include "host_test_support.h"
#include "platform/effect_diagnostics_suite.h"

namespace curlweave::test {
namespace {

using FrameReport = HostTest;

// Goes through a real render, with no recorder installed, so the line comes from the engine's own
// counters.
TEST_F(FrameReport, ADrawnFrameIsReportedOnOneLine) {
    auto instance = makeInstance(96, 72);
    const inprocess::FrameResult frame = instance->renderFrame(0);
    ASSERT_EQ(frame.renderErr, PF_Err_NONE);
    // The tests run with CURLWEAVE_COMPUTE_DEVICE=none: the context is not usable.
    EXPECT_NE(frame.diagnostics.find("activeNodes="), std::string::npos) << frame.diagnostics;
    // The spaces on both sides make this match the whole field, with other fields before and after
    // it.
    EXPECT_NE(frame.diagnostics.find(" gpuActive=0 "), std::string::npos) << frame.diagnostics;
    EXPECT_EQ(frame.diagnostics.find('\n'), std::string::npos);
    EXPECT_EQ(host.outstandingSuites(), 0);
    EXPECT_EQ(host.takeFrameReport(nullptr), "");  // nothing left behind
}

// The two instances share size, default parameters and host, so the missing suite is the only
// intended difference between the frames.
TEST_F(FrameReport, AHostWithoutTheSuiteRendersTheSameAndHearsNothing) {
    auto with = makeInstance(96, 72);
    const inprocess::FrameResult reported = with->renderFrame(0);
    // Switched off only after the first frame, which needs the suite to serve as the reported one.
    host.setSuiteMissing(CURLWEAVE_DIAGNOSTICS_SUITE_NAME, true);
    auto without = makeInstance(96, 72);
    const inprocess::FrameResult silent = without->renderFrame(0);
    ASSERT_EQ(silent.renderErr, PF_Err_NONE);
    EXPECT_EQ(silent.diagnostics, "");
    EXPECT_EQ(silent.message, "");  // no missing-suite error either
    // Equal pixels show that reporting has no influence on the drawing.
    EXPECT_EQ(silent.output.pixels, reported.output.pixels);
    EXPECT_EQ(host.outstandingSuites(), 0);
}

TEST_F(FrameReport, TheLineCarriesEveryCounter) {
    EngineDiagnostics d;
    d.activeNodes = 812;
    d.loops = 3;
    d.islands = 2;
    d.seededIslands = 1;
    d.splits = 40;
    d.collapses = 5;
    d.pinches = 1;
    d.outsideNodes = 0;
    d.cacheHit = true;
    d.gpuActive = true;
    // Printed with two decimals, so 12.345 becomes 12.35; the two flags above print as 1.
    d.elapsedMs = 12.345;
    char text[256];
    formatFrameReport(d, text, sizeof text);
    EXPECT_STREQ(text, "activeNodes=812 loops=3 islands=2 seededIslands=1 splits=40 collapses=5 pinches=1 "
                       "outsideNodes=0 cacheHit=1 gpuActive=1 elapsedMs=12.35");
}

TEST_F(FrameReport, NotesFollowTheCountersAndATightBufferCutsThemCleanly) {
    EngineDiagnostics d;
    char plain[kFrameReportSize];
    // A default record sets no note flag, so this line is the bare counters. It also serves as the
    // expected start of the line with notes.
    formatFrameReport(d, plain, sizeof plain);
    EXPECT_EQ(std::string(plain).find("note"), std::string::npos);

    // Neither flag is a counter: they add notes at the end and leave the part before them
    // unchanged.
    d.colliderOpaque = true;
    d.settled = true;
    char text[kFrameReportSize];
    formatFrameReport(d, text, sizeof text);
    const std::string line = text;
    EXPECT_EQ(line.rfind(plain, 0), 0u);  // the counters first, as before
    const size_t opaque = line.find("; note: the collider has no transparent pixel");
    const size_t settled = line.find("; note: no split this frame: the temporal mode has settled");
    ASSERT_NE(opaque, std::string::npos) << line;
    ASSERT_NE(settled, std::string::npos) << line;
    // The order of the notes is fixed too: the collider's first, then the temporal mode's.
    EXPECT_LT(opaque, settled);
    EXPECT_NE(line.find("(Max Nodes does not)"), std::string::npos) << line;
    EXPECT_LT(line.size(), kFrameReportSize);

    char tight[120];
    formatFrameReport(d, tight, sizeof tight);
    // 120 bytes hold 119 characters and the terminator, so the short text must equal the first 119
    // characters of the full line, with no note dropped or reworded to fit.
    EXPECT_EQ(std::string(tight), line.substr(0, sizeof tight - 1));
}

}  // namespace
}  // namespace curlweave::test
