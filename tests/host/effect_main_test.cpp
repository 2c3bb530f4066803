// The entry point: global commands, ignored commands, bad pointers and the catch-all.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/plugin_instance_manager.h"
#include "host_test_support.h"
#include "support/log_capture.h"

namespace curlweave::test {
namespace {

using inprocess::CommandResult;

// The inherited SetUp has already served one global set-up and emptied the instance registry, so
// these tests send their commands to a plug-in that is set up.
class EffectMainTest : public HostTest {};

// This is the second global set-up of the test, after the fixture's own; the log capture starts in
// between, so it holds the lines of this call alone.
TEST_F(EffectMainTest, GlobalSetupDeclaresVersionAndFlags) {
    LogCapture log;
    const CommandResult r = host.globalSetup();
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.out.my_version, 0x80001u);
    EXPECT_EQ(r.out.out_flags, 0x2000406u);
    EXPECT_EQ(r.out.out_flags2, 0x8001400u);
    // The literal above already fixes the value; this ties it to the header's named flag, so the
    // two cannot drift apart.
    EXPECT_NE(r.out.out_flags2 & PF_OutFlag2_SUPPORTS_THREADED_RENDERING, 0u);
    EXPECT_TRUE(log.contains("[INFO ] [T:"));
    EXPECT_TRUE(log.contains("[GlobalSetup:"));
    // The closing newline is part of the match: nothing may follow out_flags2 on the line.
    EXPECT_TRUE(log.contains("GlobalSetup completed: version=0x80001 out_flags=0x2000406 out_flags2=0x8001400\n"));
}

TEST_F(EffectMainTest, AboutFormatsIntoReturnMessageWithinItsSize) {
    LogCapture log;
    const CommandResult r = host.about();
    EXPECT_EQ(r.err, PF_Err_NONE);
    // rfind with position 0 can only match at the very start, so the result is 0 for a message
    // with this prefix and npos for others.
    EXPECT_EQ(r.message().rfind("Curlweave v1.0\n", 0), 0u) << r.message();
    EXPECT_TRUE(log.contains("[About:"));
    EXPECT_TRUE(log.contains("About invoked"));
}

// A host's formatter that records the bound it was given.
size_t gSprintfBound = 0;
// A plain function pointer carries no context, hence the global for the bound. vsnprintf cuts the
// text to the bound but returns the length the whole text would have had, so the result can exceed
// what was written.
int32_t recordingSprintf(char* buffer, size_t size, const char* format, ...) {
    gSprintfBound = size;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

TEST_F(EffectMainTest, AboutHandsTheHostTheBufferSize) {
    const PF_UtilCallbacks utils{&recordingSprintf};
    PF_InData in = host.baseInData();
    in.utils = &utils;
    PF_OutData out{};
    // Cleared first, so that a bound left by an earlier call cannot satisfy the check below.
    gSprintfBound = 0;
    EXPECT_EQ(EffectMain(PF_Cmd_ABOUT, &in, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
    EXPECT_EQ(gSprintfBound, static_cast<size_t>(PF_RETURN_MSG_SIZE));
    // A length below the buffer size means the terminator lies inside the buffer.
    EXPECT_LT(std::strlen(out.return_msg), static_cast<size_t>(PF_RETURN_MSG_SIZE));
}

TEST_F(EffectMainTest, AboutWithoutFormatterOnlyLogs) {
    const PF_UtilCallbacks noSprintf{nullptr};
    for (const PF_UtilCallbacks* utils : {static_cast<const PF_UtilCallbacks*>(nullptr), &noSprintf}) {
        LogCapture log;
        PF_InData in = host.baseInData();
        in.utils = utils;
        PF_OutData out{};
        // Filled with a visible letter, so that even a lone terminator written at the start would
        // show in the checks of the first and last bytes.
        std::memset(out.return_msg, 'x', sizeof out.return_msg);
        EXPECT_EQ(EffectMain(PF_Cmd_ABOUT, &in, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
        EXPECT_EQ(out.return_msg[0], 'x');
        EXPECT_EQ(out.return_msg[PF_RETURN_MSG_SIZE - 1], 'x');
        EXPECT_EQ(log.count("About invoked"), 1);
    }
}

TEST_F(EffectMainTest, CommandsNotServedDoNothing) {
    // Naming the element type lets the plain integers 99 and -1 stand beside the named commands. A
    // new command that gets served has to leave this list.
    for (const PF_Cmd cmd : std::initializer_list<PF_Cmd>{PF_Cmd_UNUSED_0, PF_Cmd_DO_DIALOG, PF_Cmd_FRAME_SETUP, PF_Cmd_RENDER,
                             PF_Cmd_UPDATE_PARAMS_UI, PF_Cmd_EVENT, PF_Cmd_SMART_RENDER_GPU, 99, -1}) {
        LogCapture log;
        PF_InData in = host.baseInData();
        PF_OutData out;
        // A non-zero pattern, because clearing a field that was already zero would go unnoticed.
        std::memset(&out, 0x5C, sizeof out);
        PF_OutData before = out;
        EXPECT_EQ(EffectMain(cmd, &in, &out, nullptr, nullptr, nullptr), PF_Err_NONE) << cmd;
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0) << cmd;
        // An ignored command must not log either, or a host that sends events often would fill the
        // log.
        EXPECT_EQ(log.text(), "") << cmd;
    }
}

// No command may crash on null records; each answers with a defined code.
TEST_F(EffectMainTest, NullRecordsGiveErrorCodes) {
    struct Case {
        PF_Cmd cmd;
        PF_Err expected;
    };
    const Case cases[] = {
        {PF_Cmd_ABOUT, PF_Err_NONE},
        {PF_Cmd_GLOBAL_SETUP, PF_Err_BAD_CALLBACK_PARAM},
        {PF_Cmd_GLOBAL_SETDOWN, PF_Err_NONE},
        {PF_Cmd_PARAMS_SETUP, PF_Err_BAD_CALLBACK_PARAM},
        {PF_Cmd_SEQUENCE_SETUP, PF_Err_BAD_CALLBACK_PARAM},
        {PF_Cmd_SEQUENCE_RESETUP, PF_Err_BAD_CALLBACK_PARAM},
        {PF_Cmd_SEQUENCE_FLATTEN, PF_Err_BAD_CALLBACK_PARAM},
        {PF_Cmd_SEQUENCE_SETDOWN, PF_Err_BAD_CALLBACK_PARAM},
        {PF_Cmd_USER_CHANGED_PARAM, PF_Err_NONE},  // no extra: nothing to do
        {PF_Cmd_SMART_PRE_RENDER, PF_Err_BAD_CALLBACK_PARAM},
        {PF_Cmd_SMART_RENDER, PF_Err_BAD_CALLBACK_PARAM},
    };
    // All five pointers are null here, so the command number alone decides the answer.
    for (const Case& c : cases) {
        EXPECT_EQ(EffectMain(c.cmd, nullptr, nullptr, nullptr, nullptr, nullptr), c.expected) << c.cmd;
    }
    // With records but without callbacks or suites.
    PF_InData in{};
    PF_OutData out{};
    EXPECT_EQ(EffectMain(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    // With both records present, parameter set-up and sequence set-up part ways: the first still
    // reports a bad callback parameter, while the second fails for want of a suite and ends with
    // the code that the next test checks in full.
    EXPECT_EQ(EffectMain(PF_Cmd_SEQUENCE_SETUP, &in, &out, nullptr, nullptr, nullptr), PF_Err_INTERNAL_STRUCT_DAMAGED);
    PF_UserChangedParamExtra change{5};
    // The same command returned no error in the table, where it had no extra. Here there is a
    // change to handle but no output record, and that is an error.
    EXPECT_EQ(EffectMain(PF_Cmd_USER_CHANGED_PARAM, &in, nullptr, nullptr, nullptr, &change),
              PF_Err_BAD_CALLBACK_PARAM);
}

TEST_F(EffectMainTest, MissingHandleSuiteBecomes512WithMessage) {
    // The fault is a plain function pointer; the lambdas below convert to it because they capture
    // nothing.
    struct Fault {
        const char* what;
        void (*apply)(inprocess::EffectHost&);
    };
    const Fault faults[] = {
        {"suite refused", [](inprocess::EffectHost& h) { h.setSuiteMissing(PF_HANDLE_SUITE_NAME, true); }},
        {"suite incomplete", [](inprocess::EffectHost& h) { h.incompleteHandleSuite = true; }},
        {"no basic suite", [](inprocess::EffectHost& h) { h.provideBasicSuite = false; }},
    };
    for (const Fault& fault : faults) {
        // A host of its own for each fault: a broken setting cannot reach the next round, and the
        // suite and handle counts below start from zero.
        inprocess::EffectHost faulty(&EffectMain);
        inprocess::HostedInstance instance(faulty, 64, 48);
        ASSERT_EQ(instance.paramsSetup().err, PF_Err_NONE);
        // Applied after parameter set-up has succeeded, so that sequence set-up is the first
        // command to meet the fault.
        fault.apply(faulty);
        LogCapture log;
        const CommandResult r = instance.sequenceSetup();
        EXPECT_EQ(r.err, PF_Err_INTERNAL_STRUCT_DAMAGED) << fault.what;
        EXPECT_EQ(r.message(), "Not able to acquire AEFX Suite.") << fault.what;
        EXPECT_NE(r.out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0u) << fault.what;
        EXPECT_TRUE(log.contains("[ERROR] ")) << fault.what;
        EXPECT_TRUE(log.contains("[EffectMain:")) << fault.what;
        // The log names the command as well as its number, which shows that the failure came up
        // through the entry point's catch-all.
        EXPECT_TRUE(log.contains("EffectMain unknown exception on cmd=PF_Cmd_SEQUENCE_SETUP (5)")) << fault.what;
        // The failed command must give back what it took before failing: no suite stays acquired
        // and no handle stays allocated.
        EXPECT_EQ(faulty.outstandingSuites(), 0) << fault.what;
        EXPECT_EQ(faulty.handles().liveCount(), 0u) << fault.what;
    }
}

TEST_F(EffectMainTest, GlobalSetdownDropsEveryInstance) {
    auto a = makeInstance();
    auto b = makeInstance();
    // Sequence set-up, run inside makeInstance, is what registers an instance, so two calls give
    // two entries.
    ASSERT_EQ(PluginInstanceManager::instance().size(), 2u);
    LogCapture log;
    EXPECT_EQ(host.globalSetdown().err, PF_Err_NONE);
    EXPECT_TRUE(log.contains("[GlobalSetdown:"));
    EXPECT_TRUE(log.contains("GlobalSetdown invoked"));
    EXPECT_TRUE(log.contains("[clearAll:"));
    EXPECT_TRUE(log.contains("PluginInstanceManager: releasing all 2 instances on GlobalSetdown"));
    EXPECT_EQ(PluginInstanceManager::instance().size(), 0u);

    // A later frame of a dropped instance creates its state again, empty.
    const uint32_t id = storedID(*a);
    // The default mode accepts the frame without running the engine; only the creation of the
    // state matters here.
    FrameRecorder recorder;
    const auto frame = a->renderFrame(0);
    EXPECT_EQ(frame.renderErr, PF_Err_NONE);
    // One active instance, not two: b has not rendered since the set-down, so its state stays
    // dropped.
    EXPECT_TRUE(log.contains("PluginInstanceManager: created instanceID=" + std::to_string(id) +
                             " (active instances=1)"));
}

}  // namespace
}  // namespace curlweave::test
