// The four sequence-data commands and the parameter-change notice. Every one reaches the
// handle through the host's handle suite, held for the command's scope.

#include <cstring>

#include "host/param_conversion.h"
#include "host/effect_handlers.h"
#include "host/host_suites.h"
#include "host/plugin_instance_manager.h"
#include "host/sequence_data.h"
#include "log/curlweave_logger.h"

namespace curlweave {
namespace {

// Used both to allocate handles and as the exact size a lock demands, so a stored handle of any
// other size yields null bytes and is not read.
constexpr uint64_t kSequenceDataBytes = sizeof(SequenceData);

// A handle this command created; disposed again unless it was handed to the host.
class NewHandle {
public:
    NewHandle(const PF_HandleSuite2& suite, PF_Handle handle) : suite_(suite), handle_(handle) {}
    // Runs on early returns and exceptions too; a null handle, from a failed allocation or after
    // release(), is skipped.
    ~NewHandle() {
        if (handle_ != nullptr) suite_.host_dispose_handle(&suite_, handle_);
    }
    NewHandle(const NewHandle&) = delete;
    NewHandle& operator=(const NewHandle&) = delete;
    PF_Handle get() const { return handle_; }
    // Gives up ownership: clearing handle_ keeps the destructor from disposing of a handle the
    // host now holds.
    PF_Handle release() {
        PF_Handle h = handle_;
        handle_ = nullptr;
        return h;
    }

private:
    const PF_HandleSuite2& suite_;
    PF_Handle handle_;
};

}  // namespace

// Creates the sequence data of a newly applied effect: allocates a handle, writes a fresh
// identifier with a zero reset counter into it, and creates the matching registry state.
PF_Err SequenceSetup(PF_InData* in_data, PF_OutData* out_data) {
    if (in_data == nullptr || out_data == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // Throws when the suite is missing, so nothing below runs without it. Declared before the
    // handle guard, it is also released after it, and the guard's disposal can still call the
    // suite.
    const auto suite = acquireHandleSuite(in_data, out_data);
    NewHandle handle(*suite, suite->host_new_handle(&*suite, kSequenceDataBytes));
    if (handle.get() == nullptr) {
        CURLWEAVE_LOG_AS(ERROR, "SequenceSetup", "SequenceSetup: failed to allocate sequence_data handle");
        return PF_Err_OUT_OF_MEMORY;
    }
    {
        // The inner block ends the lock before the handle goes to the host.
        ScopedHandleLock lock(*suite, handle.get(), kSequenceDataBytes);
        if (lock.bytes() != nullptr) {
            auto& registry = PluginInstanceManager::instance();
            SequenceData data;
            data.instanceID = registry.allocateInstanceID();
            data.resetCounter = 0;
            writeSequenceData(lock.bytes(), data);
            // Builds the engine now rather than on first use; should that throw, the guard
            // disposes of the handle.
            registry.getOrCreate(data.instanceID);
            CURLWEAVE_LOG_AS(INFO, "SequenceSetup", "SequenceSetup: allocated instanceID=%u", data.instanceID);
        }
    }
    out_data->sequence_data = handle.release();
    return PF_Err_NONE;
}

// Reconnects stored sequence data with the registry, reusing the host's handle instead of
// allocating another. Without stored data it is an ordinary set-up.
PF_Err SequenceResetup(PF_InData* in_data, PF_OutData* out_data) {
    if (in_data == nullptr || out_data == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (in_data->sequence_data == nullptr) return SequenceSetup(in_data, out_data);
    const auto suite = acquireHandleSuite(in_data, out_data);
    {
        ScopedHandleLock lock(*suite, in_data->sequence_data, kSequenceDataBytes);
        if (lock.bytes() != nullptr) {
            auto& registry = PluginInstanceManager::instance();
            SequenceData data = readSequenceData(lock.bytes());
            // Zero marks data without an identifier, such as the zeros SequenceFlatten may leave.
            // The new one is written back so that later commands on this handle find the same
            // state.
            if (data.instanceID == 0) {
                data.instanceID = registry.allocateInstanceID();
                writeSequenceData(lock.bytes(), data);
            } else {
                // Must precede further allocations: after restoring 7, the next new identifier is
                // at least 8.
                registry.reserveInstanceID(data.instanceID);
            }
            registry.getOrCreate(data.instanceID);
            CURLWEAVE_LOG_AS(DEBUG, "SequenceResetup", "SequenceResetup: restored instanceID=%u resetCounter=%u",
                             data.instanceID, data.resetCounter);
        }
    }
    out_data->sequence_data = in_data->sequence_data;
    return PF_Err_NONE;
}

// Copies the sequence data into a newly allocated handle and hands that one to the host; with no
// data there is nothing to flatten.
PF_Err SequenceFlatten(PF_InData* in_data, PF_OutData* out_data) {
    if (in_data == nullptr || out_data == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (in_data->sequence_data == nullptr) return PF_Err_NONE;
    const auto suite = acquireHandleSuite(in_data, out_data);
    NewHandle flat(*suite, suite->host_new_handle(&*suite, kSequenceDataBytes));
    if (flat.get() == nullptr) return PF_Err_OUT_OF_MEMORY;
    {
        // Both locks end with this block, before the new handle is released to the host.
        ScopedHandleLock from(*suite, in_data->sequence_data, kSequenceDataBytes);
        ScopedHandleLock to(*suite, flat.get(), kSequenceDataBytes);
        if (from.bytes() != nullptr && to.bytes() != nullptr) {
            std::memcpy(to.bytes(), from.bytes(), kSequenceDataBytes);
            CURLWEAVE_LOG_AS(DEBUG, "SequenceFlatten", "SequenceFlatten: preserved instanceID=%u",
                             readSequenceData(to.bytes()).instanceID);
        } else if (to.bytes() != nullptr) {
            // Zeros make the next re-set-up allocate a fresh identifier instead of reading
            // whatever the host's new block held.
            std::memset(to.bytes(), 0, kSequenceDataBytes);
        }
    }
    out_data->sequence_data = flat.release();
    return PF_Err_NONE;
}

// Frees the handle but does not touch the registry: the state leaves the map only through eviction
// or clearAll.
PF_Err SequenceSetdown(PF_InData* in_data, PF_OutData* out_data) {
    if (in_data == nullptr || out_data == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (in_data->sequence_data != nullptr) {
        const auto suite = acquireHandleSuite(in_data, out_data);
        suite->host_dispose_handle(&*suite, in_data->sequence_data);
        // Both records are cleared so that neither still points to the disposed handle.
        in_data->sequence_data = nullptr;
        out_data->sequence_data = nullptr;
    }
    CURLWEAVE_LOG_AS(DEBUG, "SequenceSetdown",
                     "SequenceSetdown: disposed sequence_data handle (kept engine alive in PluginInstanceManager)");
    return PF_Err_NONE;
}

// Reacts to a changed parameter or a pressed button: a reset restarts the simulation, and any
// other change drops cached results from the current frame on. A call without extra, or without
// readable sequence data, changes nothing.
PF_Err UserChangedParam(PF_InData* in_data, PF_OutData* out_data, const PF_UserChangedParamExtra* extra) {
    if (extra == nullptr) return PF_Err_NONE;
    if (in_data == nullptr || out_data == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    CURLWEAVE_LOG_AS(INFO, "UserChangedParam", "UserChangedParam: param_index=%d", extra->param_index);
    if (in_data->sequence_data == nullptr) return PF_Err_NONE;

    const auto suite = acquireHandleSuite(in_data, out_data);
    std::shared_ptr<InstanceState> state;  // dropped after the unlock, before the suite release
    ScopedHandleLock lock(*suite, in_data->sequence_data, kSequenceDataBytes);
    if (lock.bytes() == nullptr) return PF_Err_NONE;

    SequenceData data = readSequenceData(lock.bytes());
    state = PluginInstanceManager::instance().getOrCreate(data.instanceID);
    if (extra->param_index == kParamResetSimulation) {
        // The count is kept twice: in the handle, which carries it along with the sequence data,
        // and in the state, where pre-render reads it. A stored 4 becomes 5 in both.
        data.resetCounter += 1u;  // unsigned: wraps at 2^32
        writeSequenceData(lock.bytes(), data);
        state->resetCounter.store(data.resetCounter);
        // No renderMutex: the engine's own lock orders the reset with a running evaluation.
        state->engine->resetSimulation();
        CURLWEAVE_LOG_AS(INFO, "UserChangedParam",
                         "UserChangedParam: Reset Simulation button pressed -> resetCounter=%u", data.resetCounter);
    } else {
        const int32_t step = in_data->time_step;
        // Time 1000 at step 100 invalidates from frame 10. A step below 1 gives no usable frame
        // number, so invalidation starts at frame 0.
        const int frame = step < 1 ? 0 : static_cast<int>(in_data->current_time / step);
        state->engine->cache.invalidateFrom(frame);
    }
    // Added with |= so that flags already set survive; both branches need the new render.
    out_data->out_flags |= PF_OutFlag_FORCE_RERENDER;
    return PF_Err_NONE;
}

}  // namespace curlweave
