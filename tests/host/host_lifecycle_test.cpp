// One instance through the whole order a host uses, from global set-up to global set-down.

#include <gtest/gtest.h>

#include <string>

#include "host/param_conversion.h"
#include "host/plugin_instance_manager.h"
#include "host_test_support.h"
#include "support/log_capture.h"

namespace curlweave::test {
namespace {

class HostLifecycleTest : public HostTest {};

TEST_F(HostLifecycleTest, HostOrderFromSetupToSetdown) {
    LogCapture log;
    ASSERT_EQ(host.globalSetup().err, PF_Err_NONE);
    inprocess::HostedInstance instance(host, 64, 48);
    ASSERT_EQ(instance.paramsSetup().err, PF_Err_NONE);
    ASSERT_EQ(instance.sequenceSetup().err, PF_Err_NONE);
    // Kept to compare with the identifier that the reopened instance restores.
    const uint32_t id = storedID(instance);
    instance.setLayer(kParamColliderLayer, discLayer(64, 48, PF_PixelFormat_ARGB32, 16));
    for (int32_t t = 0; t < 4; ++t) {
        const auto frame = instance.renderFrame(t);
        ASSERT_EQ(frame.preRenderErr, PF_Err_NONE) << t;
        ASSERT_EQ(frame.renderErr, PF_Err_NONE) << t;
        EXPECT_TRUE(frame.preRenderDataDisposed);
        EXPECT_EQ(frame.outstandingPixelCheckouts(), 0);
    }
    // Of these two changes only the reset raises the stored counter, which is why 1 and not 2 is
    // expected after reopening.
    ASSERT_EQ(instance.userChangedParam(kParamLineWidth, 2).err, PF_Err_NONE);
    ASSERT_EQ(instance.userChangedParam(kParamResetSimulation, 2).err, PF_Err_NONE);
    ASSERT_EQ(instance.sequenceFlatten().err, PF_Err_NONE);
    // Taken after flattening and before the global set-down, as a host would when it writes the
    // project.
    const auto saved = instance.sequenceBytes();

    // The project is saved and reopened: the stored bytes come back through re-set-up.
    ASSERT_EQ(host.globalSetdown().err, PF_Err_NONE);
    ASSERT_EQ(host.globalSetup().err, PF_Err_NONE);
    inprocess::HostedInstance reopened(host, 64, 48);
    ASSERT_EQ(reopened.paramsSetup().err, PF_Err_NONE);
    // The bytes go into a new handle, so the reopened instance shares no memory with the first
    // one.
    reopened.setSequenceData(host.handles().create(saved));
    ASSERT_EQ(reopened.sequenceResetup().err, PF_Err_NONE);
    // The registry was emptied in between, so the identifier can only have come from the stored
    // bytes.
    EXPECT_EQ(storedID(reopened), id);
    EXPECT_EQ(storedResetCounter(reopened), 1u);
    EXPECT_TRUE(log.contains("SequenceResetup: restored instanceID=" + std::to_string(id) + " resetCounter=1"));
    EXPECT_EQ(reopened.renderFrame(0).renderErr, PF_Err_NONE);

    ASSERT_EQ(reopened.sequenceSetdown().err, PF_Err_NONE);
    // The first instance still holds its sequence handle, although global set-down dropped its
    // state. Both must be set down before the handle count can reach zero.
    ASSERT_EQ(instance.sequenceSetdown().err, PF_Err_NONE);
    ASSERT_EQ(host.globalSetdown().err, PF_Err_NONE);
    EXPECT_EQ(PluginInstanceManager::instance().size(), 0u);
    EXPECT_EQ(host.handles().liveCount(), 0u);
    EXPECT_EQ(host.handles().outstandingLocks(), 0);
    EXPECT_EQ(host.handles().unknownHandleCalls(), 0);
    EXPECT_EQ(host.outstandingSuites(), 0);
    EXPECT_EQ(instance.params().outstandingCheckouts(), 0);
    // Guards the check above: zero outstanding checkouts would prove nothing if no parameter had
    // ever been checked out.
    EXPECT_GT(instance.params().checkouts(), 0);
}

}  // namespace
}  // namespace curlweave::test
