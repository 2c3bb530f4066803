// Sequence data through EffectMain: set-up, re-set-up, flattening, set-down, and the
// parameter-change notice (the Reset Simulation button and snapshot invalidation).

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/param_conversion.h"
#include "host/plugin_instance_manager.h"
#include "host/sequence_data.h"
#include "host_test_support.h"
#include "support/log_capture.h"

namespace curlweave::test {
namespace {

// Sends sequence and parameter-change commands through EffectMain and checks both places where an
// instance leaves its mark. One is the host-owned handle of 8 bytes, an identifier followed by a
// reset counter; the other is the process-wide registry, which maps the identifier to a state with
// its engine. Set-up and re-set-up tie the two together, flattening copies the bytes, and set-down
// drops the handle but not the state. Checks on the registry size need it to be empty when a test
// starts.
class SequenceDataTest : public HostTest {
protected:
    // The same object the commands use, so the tests see their effect directly. Note that
    // getOrCreate also creates, so a check for presence has to use contains.
    PluginInstanceManager& registry = PluginInstanceManager::instance();
};

TEST_F(SequenceDataTest, SetupAllocatesConsecutiveIdentifiers) {
    LogCapture log;
    auto a = makeInstance();
    auto b = makeInstance();
    const uint32_t first = storedID(*a);
    EXPECT_NE(first, 0u);
    // Only the distance between the identifiers is fixed, not their values, so the test does not
    // depend on where the counter stands.
    EXPECT_EQ(storedID(*b), first + 1);
    EXPECT_EQ(storedResetCounter(*a), 0u);
    EXPECT_EQ(storedResetCounter(*b), 0u);
    EXPECT_EQ(a->sequenceBytes().size(), 8u);
    EXPECT_TRUE(registry.contains(first));
    EXPECT_TRUE(registry.contains(first + 1));
    EXPECT_EQ(registry.size(), 2u);
    EXPECT_TRUE(log.contains("[SequenceSetup:"));
    // The newline closes the match; without it, identifier 1 would also be found in a line about
    // 12.
    EXPECT_TRUE(log.contains("SequenceSetup: allocated instanceID=" + std::to_string(first) + "\n"));
    // Locks and suites taken during the commands must be given back by the time they return.
    EXPECT_EQ(host.handles().outstandingLocks(), 0);
    EXPECT_EQ(host.outstandingSuites(), 0);
}

TEST_F(SequenceDataTest, SetupWithoutAHandleIsOutOfMemory) {
    inprocess::HostedInstance instance(host, 64, 48);
    ASSERT_EQ(instance.paramsSetup().err, PF_Err_NONE);
    // Switched on only after parameter set-up and off right after the call, so the fault touches
    // this one command.
    host.handles().failNewHandle = true;
    LogCapture log;
    const auto r = instance.sequenceSetup();
    host.handles().failNewHandle = false;
    EXPECT_EQ(r.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(r.out.sequence_data, nullptr);
    EXPECT_TRUE(log.contains("[ERROR] "));
    EXPECT_TRUE(log.contains("SequenceSetup: failed to allocate sequence_data handle"));
    // A failed set-up must not leave a state behind, since no handle would ever refer to it.
    EXPECT_EQ(registry.size(), 0u);
    EXPECT_EQ(host.outstandingSuites(), 0);
}

TEST_F(SequenceDataTest, SetupWithAnUnlockableHandleStillHandsItOver) {
    inprocess::HostedInstance instance(host, 64, 48);
    ASSERT_EQ(instance.paramsSetup().err, PF_Err_NONE);
    host.handles().failLock = true;
    const auto r = instance.sequenceSetup();
    host.handles().failLock = false;
    EXPECT_EQ(r.err, PF_Err_NONE);
    // The block was allocated before the lock failed, so it still has to reach the host, which
    // owns it from then on; otherwise nobody could free it.
    EXPECT_NE(instance.sequenceData(), nullptr);
    EXPECT_EQ(registry.size(), 0u);  // nothing was read or written, no state created
}

TEST_F(SequenceDataTest, ResetupOfZeroAllocatesAndStores) {
    inprocess::HostedInstance instance(host, 64, 48);
    ASSERT_EQ(instance.paramsSetup().err, PF_Err_NONE);
    // Identifier 0 means that none has been assigned. Re-set-up must replace it inside the block
    // while keeping the counter of 4.
    instance.setSequenceData(storedHandle(0, 4));
    LogCapture log;
    EXPECT_EQ(instance.sequenceResetup().err, PF_Err_NONE);
    const uint32_t id = storedID(instance);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(storedResetCounter(instance), 4u);
    EXPECT_TRUE(registry.contains(id));
    EXPECT_TRUE(log.contains("[SequenceResetup:"));
    EXPECT_TRUE(log.contains("SequenceResetup: restored instanceID=" + std::to_string(id) + " resetCounter=4"));
}

TEST_F(SequenceDataTest, ResetupOfAStoredIdentifierRecreatesItsState) {
    inprocess::HostedInstance instance(host, 64, 48);
    ASSERT_EQ(instance.paramsSetup().err, PF_Err_NONE);
    const PF_Handle handle = storedHandle(7, 3);
    instance.setSequenceData(handle);
    LogCapture log;
    const auto r = instance.sequenceResetup();
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.out.sequence_data, handle);  // the same handle comes back
    EXPECT_TRUE(log.contains("[DEBUG] "));
    EXPECT_TRUE(log.contains("SequenceResetup: restored instanceID=7 resetCounter=3"));
    // Asked before the next line, because getOrCreate would quietly create a missing state and
    // hide the failure.
    ASSERT_TRUE(registry.contains(7));
    EXPECT_EQ(registry.getOrCreate(7)->resetCounter.load(), 0u);  // a fresh state; the handle keeps 3
    EXPECT_EQ(storedResetCounter(instance), 3u);
}

TEST_F(SequenceDataTest, ResetupWithoutSequenceDataRunsSetup) {
    inprocess::HostedInstance instance(host, 64, 48);
    ASSERT_EQ(instance.paramsSetup().err, PF_Err_NONE);
    LogCapture log;
    // With no handle to restore from, re-set-up falls back to the set-up path, as the log line of
    // that path shows.
    EXPECT_EQ(instance.sequenceResetup().err, PF_Err_NONE);
    EXPECT_NE(storedID(instance), 0u);
    EXPECT_TRUE(log.contains("SequenceSetup: allocated instanceID="));
}

// A reopened project brings its identifiers back; instances applied afterwards must never be
// given one of them, or two instances would share one engine.
TEST_F(SequenceDataTest, RestoredIdentifiersAreNeverAllocatedAgain) {
    auto probe = makeInstance();
    const uint32_t next = storedID(*probe) + 1;  // what the counter would hand out now

    inprocess::HostedInstance reopened(host, 64, 48);
    ASSERT_EQ(reopened.paramsSetup().err, PF_Err_NONE);
    // Two above the next free identifier. If the counter stands at 2, the stored one is 4: without
    // a reservation the four instances below would get 2, 3, 4 and 5 and collide on the third.
    // With it they get 5 to 8.
    reopened.setSequenceData(storedHandle(next + 2, 0));
    ASSERT_EQ(reopened.sequenceResetup().err, PF_Err_NONE);

    std::vector<uint32_t> fresh;
    std::vector<std::unique_ptr<inprocess::HostedInstance>> applied;
    for (int i = 0; i < 4; ++i) {
        applied.push_back(makeInstance());
        fresh.push_back(storedID(*applied.back()));
    }
    for (const uint32_t id : fresh) {
        EXPECT_NE(id, next + 2);
        EXPECT_GT(id, next + 2);
    }
    // An older identifier does not pull the counter back down.
    inprocess::HostedInstance older(host, 64, 48);
    ASSERT_EQ(older.paramsSetup().err, PF_Err_NONE);
    // Identifier 1 lies below the counter, so restoring it must change nothing; in the example
    // above the next instance gets 9.
    older.setSequenceData(storedHandle(1, 0));
    ASSERT_EQ(older.sequenceResetup().err, PF_Err_NONE);
    EXPECT_EQ(storedID(*makeInstance()), fresh.back() + 1);
    // The stored format is unchanged: 8 bytes, identifier then counter.
    const auto bytes = reopened.sequenceBytes();
    // Has to stop the test on a wrong size, since the copy below reads 8 bytes regardless.
    ASSERT_EQ(bytes.size(), 8u);
    uint32_t words[2];
    std::memcpy(words, bytes.data(), 8);
    EXPECT_EQ(words[0], next + 2);
    EXPECT_EQ(words[1], 0u);
}

TEST_F(SequenceDataTest, FlattenCopiesIntoANewHandle) {
    auto instance = makeInstance();
    const PF_Handle before = instance->sequenceData();
    const auto bytes = instance->sequenceBytes();
    LogCapture log;
    const auto r = instance->sequenceFlatten();
    EXPECT_EQ(r.err, PF_Err_NONE);
    // The old handle is still alive while its bytes are copied, so the new one cannot have the
    // same value.
    EXPECT_NE(r.out.sequence_data, before);
    EXPECT_EQ(instance->sequenceBytes(), bytes);
    EXPECT_TRUE(log.contains("[SequenceFlatten:"));
    EXPECT_TRUE(log.contains("SequenceFlatten: preserved instanceID=" + std::to_string(storedID(*instance))));
    EXPECT_EQ(host.handles().liveCount(), 1u);  // the host freed the unflat handle
    EXPECT_EQ(host.handles().outstandingLocks(), 0);
}

TEST_F(SequenceDataTest, FlattenEdgeCases) {
    auto instance = makeInstance();
    const auto bytes = instance->sequenceBytes();
    {
        host.handles().failNewHandle = true;
        LogCapture log;
        EXPECT_EQ(instance->sequenceFlatten().err, PF_Err_OUT_OF_MEMORY);
        host.handles().failNewHandle = false;
        EXPECT_EQ(log.text(), "");
        // After a failed allocation the host keeps the old handle, and its contents must be intact
        // so that nothing is lost.
        EXPECT_EQ(instance->sequenceBytes(), bytes);
    }
    {
        // The old block cannot be read: the new one holds zeros, so the next re-set-up
        // allocates a fresh identifier rather than reading leftover bytes.
        inprocess::HostedInstance damaged(host, 64, 48);
        // Four bytes are too few for the two stored words.
        damaged.setSequenceData(host.handles().create({1, 2, 3, 4}));
        EXPECT_EQ(damaged.sequenceFlatten().err, PF_Err_NONE);
        EXPECT_EQ(damaged.sequenceBytes(), std::vector<uint8_t>(8, 0));
    }
    {
        inprocess::HostedInstance none(host, 64, 48);
        // No data to flatten is not an error, and no handle is made up for it.
        EXPECT_EQ(none.sequenceFlatten().err, PF_Err_NONE);
        EXPECT_EQ(none.sequenceData(), nullptr);
    }
}

TEST_F(SequenceDataTest, SetdownDisposesOnlyTheHandle) {
    auto instance = makeInstance();
    // Read in advance, because the identifier is stored in the handle that set-down disposes of.
    const uint32_t id = storedID(*instance);
    LogCapture log;
    const auto r = instance->sequenceSetdown();
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.out.sequence_data, nullptr);
    EXPECT_EQ(host.handles().liveCount(), 0u);
    EXPECT_TRUE(registry.contains(id));  // the engine lives on in the registry
    EXPECT_TRUE(log.contains("[SequenceSetdown:"));
    EXPECT_TRUE(log.contains(
        "SequenceSetdown: disposed sequence_data handle (kept engine alive in PluginInstanceManager)"));
    // Again without a handle: still the line.
    LogCapture again;
    EXPECT_EQ(instance->sequenceSetdown().err, PF_Err_NONE);
    EXPECT_EQ(again.count("SequenceSetdown: disposed sequence_data handle"), 1);
}

TEST_F(SequenceDataTest, RenderAfterSetdownUsesTheLatestInstance) {
    auto first = makeInstance();
    auto second = makeInstance();
    const uint32_t firstID = storedID(*first);
    FrameRecorder recorder;
    // Without this frame the second instance, created last, would itself be the latest, and the
    // test could not tell the fallback from its own engine.
    ASSERT_EQ(first->renderFrame(0).renderErr, PF_Err_NONE);  // first is now the latest used
    ASSERT_EQ(second->sequenceSetdown().err, PF_Err_NONE);
    const auto frame = second->renderFrame(0);
    EXPECT_EQ(frame.preRenderErr, PF_Err_NONE);
    EXPECT_EQ(frame.renderErr, PF_Err_NONE);
    ASSERT_EQ(recorder.count(), 2u);
    // Compares engine addresses: the frame of the second instance must have run on the engine of
    // the first.
    EXPECT_EQ(recorder.last().engine, registry.getOrCreate(firstID)->engine.get());
}

TEST_F(SequenceDataTest, ResetButtonTwice) {
    auto instance = makeInstance();
    const uint32_t id = storedID(*instance);
    LogCapture log;
    // Counting from 1 lets the loop variable serve as the expected counter after that press.
    for (uint32_t press = 1; press <= 2; ++press) {
        const auto r = instance->userChangedParam(kParamResetSimulation, 0);
        EXPECT_EQ(r.err, PF_Err_NONE);
        EXPECT_NE(r.out.out_flags & PF_OutFlag_FORCE_RERENDER, 0u) << press;
        // The counter exists twice, in the handle and in the registry state. This reads the
        // handle; the state is checked after the loop.
        EXPECT_EQ(storedResetCounter(*instance), press);
        EXPECT_TRUE(log.contains("UserChangedParam: Reset Simulation button pressed -> resetCounter=" +
                                 std::to_string(press)));
    }
    EXPECT_EQ(log.count("UserChangedParam: param_index=38"), 2);
    EXPECT_EQ(log.count("CurlweaveEngine::resetSimulation completed"), 2);
    EXPECT_TRUE(log.contains("[UserChangedParam:"));
    EXPECT_EQ(registry.getOrCreate(id)->resetCounter.load(), 2u);

    // The counter enters the frame's record, and from there the structural hash.
    FrameRecorder recorder;
    ASSERT_EQ(instance->renderFrame(0).renderErr, PF_Err_NONE);
    EXPECT_EQ(recorder.last().params.resetCounter, 2u);
}

TEST_F(SequenceDataTest, OtherChangesInvalidateFromTheCurrentFrame) {
    struct Case {
        int32_t time;
        int32_t step;
        int firstDropped;
    };
    // The frame is the time divided by the step, truncated toward zero: 48 / 2 gives 24 and -5 / 2
    // gives -2, not -3. A step of 0 cannot be divided by and counts as frame 0.
    for (const Case c : {Case{48, 2, 24}, Case{48, 0, 0}, Case{-5, 2, -2}, Case{7, 1, 7}}) {
        auto instance = makeInstance();
        auto state = registry.getOrCreate(storedID(*instance));
        // The frames lie on both sides of the expected limits, such as 23 and 24, 6 and 7, or -3
        // and -2, so a limit that is off by one shows up.
        for (const int frame : {-3, -2, 0, 6, 7, 23, 24, 30}) {
            CachedFrameSnapshot snapshot;
            snapshot.frame = frame;
            state->engine->cache.storeSnapshot(frame, snapshot, false);
        }
        instance->setTiming(c.step, 24);
        LogCapture log;
        const auto r = instance->userChangedParam(kParamWallMargin, c.time);
        EXPECT_TRUE(log.contains("invalidated snapshots from frame >= " + std::to_string(c.firstDropped) + "\n"));
        EXPECT_EQ(r.err, PF_Err_NONE);
        EXPECT_NE(r.out.out_flags & PF_OutFlag_FORCE_RERENDER, 0u);
        for (const int frame : {-3, -2, 0, 6, 7, 23, 24, 30}) {
            // Checks both directions at once: frames before the limit must survive and the rest
            // must be gone. For a limit of -2 only frame -3 remains.
            EXPECT_EQ(state->engine->cache.contains(frame), frame < c.firstDropped)
                << "time " << c.time << " step " << c.step << " frame " << frame;
        }
    }
}

TEST_F(SequenceDataTest, ChangeNoticesWithoutWhatTheyNeed) {
    auto instance = makeInstance();
    {
        LogCapture log;
        PF_InData in = instance->inData(0, instance->commandRef());
        PF_OutData out{};
        // Called directly with a null extra. Without it the changed parameter is unknown, so the
        // command returns before it logs.
        EXPECT_EQ(EffectMain(PF_Cmd_USER_CHANGED_PARAM, &in, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
        EXPECT_EQ(log.text(), "");
    }
    {
        LogCapture log;
        PF_InData in = instance->inData(0, instance->commandRef());  // no sequence data
        PF_OutData out{};
        PF_UserChangedParamExtra extra{kParamResetSimulation};
        EXPECT_EQ(EffectMain(PF_Cmd_USER_CHANGED_PARAM, &in, &out, nullptr, nullptr, &extra), PF_Err_NONE);
        // The notice is logged before the sequence data is needed, so this line appears even
        // though the reset itself is skipped and no new render is requested.
        EXPECT_TRUE(log.contains("UserChangedParam: param_index=38"));
        EXPECT_FALSE(log.contains("Reset Simulation button pressed"));
        EXPECT_EQ(out.out_flags & PF_OutFlag_FORCE_RERENDER, 0u);
    }
}

// Handles that are not 8 readable bytes are neither read nor written, by any command.
TEST_F(SequenceDataTest, DamagedHandlesAreLeftAlone) {
    inprocess::HostedInstance instance(host, 64, 48);
    ASSERT_EQ(instance.paramsSetup().err, PF_Err_NONE);
    const std::vector<uint8_t> shortBytes{9, 9, 9, 9};
    const PF_Handle shortHandle = host.handles().create(shortBytes);
    // Just a number cast to a handle. Following it as a pointer would read an arbitrary address,
    // so the commands have to let the host tell whether it is valid.
    const PF_Handle foreign = reinterpret_cast<PF_Handle>(uintptr_t{0x1000});  // not the host's
    for (const PF_Handle handle : {shortHandle, foreign}) {
        instance.setSequenceData(handle);
        EXPECT_EQ(instance.sequenceResetup().err, PF_Err_NONE);
        // One ordinary parameter and the reset button are both sent, since they take different
        // paths and both look at the handle.
        EXPECT_EQ(instance.userChangedParam(kParamResetSimulation, 0).err, PF_Err_NONE);
        EXPECT_EQ(instance.userChangedParam(kParamWallMargin, 0).err, PF_Err_NONE);
        FrameRecorder recorder;
        // Rendering must succeed even though no identifier can be read from the handle.
        const auto frame = instance.renderFrame(0);
        EXPECT_EQ(frame.preRenderErr, PF_Err_NONE);
        EXPECT_EQ(frame.renderErr, PF_Err_NONE);
    }
    // Unchanged bytes show that no command wrote an identifier or counter into the short block.
    EXPECT_EQ(host.handles().contents(shortHandle), shortBytes);
    EXPECT_EQ(host.handles().outstandingLocks(), 0);
    EXPECT_EQ(host.outstandingSuites(), 0);
    // The loop ends with the foreign value set, so this leaves the instance holding a handle the
    // host did create when it goes out of scope.
    instance.setSequenceData(shortHandle);
}

}  // namespace
}  // namespace curlweave::test
