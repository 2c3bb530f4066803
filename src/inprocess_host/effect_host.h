#pragma once
// An in-process effect host: the host side of the effect-SDK interface, for tests and the
// headless renderer. It holds the effect by its entry-point function pointer (linked in, or
// found with dlsym in a loaded plug-in), serves the basic, handle and world suites, and drives
// the effect through EffectMain in the order a host uses: global set-up, then per instance
// parameter set-up, sequence set-up, frames (pre-render then render), parameter changes,
// flattening, re-set-up and set-down, and finally global set-down. It also lends its worker
// threads to the effect through the iterate suite.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "inprocess_host/host_handles.h"
#include "inprocess_host/host_iterate_suite.h"
#include "inprocess_host/worker_threads.h"
#include "platform/effect_diagnostics_suite.h"
#include "platform/effect_entry.h"

namespace curlweave::inprocess {

// What one command returned: its error code and the whole out record.
struct CommandResult {
    PF_Err err = PF_Err_NONE;
    PF_OutData out{};
    std::string message() const;  // return_msg as text
};

class EffectHost {
public:
    // threadCount: the worker threads lent to the effect; <= 0 for every core.
    explicit EffectHost(PF_EffectMainFunc entry, int threadCount = 0);
    EffectHost(const EffectHost&) = delete;
    EffectHost& operator=(const EffectHost&) = delete;

    PF_EffectMainFunc entry() const { return entry_; }
    HostHandleSuite& handles() { return handles_; }
    const SPBasicSuite* basicSuite() const { return &basic_; }
    const PF_UtilCallbacks* utils() const { return &utils_; }
    // Shared by the iterate suite and whatever else the host runs in parallel.
    WorkerThreads& threads() { return threads_; }

    // Global commands, on an in record with no instance.
    CommandResult about();
    CommandResult globalSetup();
    CommandResult globalSetdown();
    // Any command without instance and extra (the ones the effect ignores, for one).
    CommandResult send(PF_Cmd cmd);

    // Suite bookkeeping: acquisitions not yet released.
    int64_t outstandingSuites() const { return acquired_.load() - released_.load(); }
    int64_t suiteAcquisitions() const { return acquired_.load(); }

    // Faults and choices, set between calls.
    void setSuiteMissing(const std::string& name, bool missing);  // AcquireSuite refuses it
    std::atomic<bool> incompleteHandleSuite{false};  // the handle suite lacks a function
    std::atomic<bool> provideBasicSuite{true};       // in_data->pica_basicP null when false
    std::atomic<bool> provideUtils{true};            // in_data->utils null when false
    std::atomic<bool> abortIterations{false};        // the iterate suite stops early (a cancel)

    // An in record as the host fills it for a call without instance state.
    PF_InData baseInData() const;

    // The line the effect reported through the diagnostics suite during the call of effect_ref
    // (empty when none); taking it forgets it.
    std::string takeFrameReport(PF_ProgPtr effectRef);

private:
    static int32_t acquireSuite(const SPBasicSuite* self, const char* name, int32_t version, const void** suite);
    static int32_t releaseSuite(const SPBasicSuite* self, const char* name, int32_t version);
    static PF_Err getPixelFormat(const PF_WorldSuite2* self, const PF_EffectWorld* world, PF_PixelFormat* format);
    static void reportFrame(const CurlweaveDiagnosticsSuite1* self, PF_ProgPtr effectRef, const char* line);

    PF_EffectMainFunc entry_;
    WorkerThreads threads_;
    HostIterateSuite iterateSuite_;
    HostHandleSuite handles_;
    SPBasicSuite basic_{};
    PF_WorldSuite2 worldSuite_{};
    CurlweaveDiagnosticsSuite1 diagnosticsSuite_{};
    PF_HandleSuite2 incompleteHandles_{};
    PF_UtilCallbacks utils_{};
    mutable std::mutex faultsMutex_;
    std::set<std::string> missingSuites_;
    std::mutex reportsMutex_;
    std::map<PF_ProgPtr, std::string> frameReports_;
    std::atomic<int64_t> acquired_{0};
    std::atomic<int64_t> released_{0};
};

}  // namespace curlweave::inprocess
