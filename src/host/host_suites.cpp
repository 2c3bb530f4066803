/*
 * Acquires the host's function suites by name and version and ties each release to an object's
 * lifetime. A required suite that is absent or lacks a function leaves a message for the user and
 * throws, while an optional one merely stays empty. A handle lock builds on the handle suite, so
 * that suite must outlive the lock.
 */
#include "host/host_suites.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/effect_diagnostics_suite.h"
#include "platform/effect_iterate_suite.h"

namespace curlweave {
namespace {

// These overloads test the function pointers once, at acquisition, so that later calls need no
// null checks.
bool isComplete(const PF_HandleSuite2& s) {
    return s.host_new_handle != nullptr && s.host_lock_handle != nullptr && s.host_unlock_handle != nullptr &&
           s.host_dispose_handle != nullptr && s.host_get_handle_size != nullptr;
}

bool isComplete(const PF_WorldSuite2& s) { return s.PF_GetPixelFormat != nullptr; }
bool isComplete(const CurlweaveDiagnosticsSuite1& s) { return s.ReportFrame != nullptr; }
bool isComplete(const PF_IterateSuite1& s) { return s.num_threads != nullptr && s.iterate_generic != nullptr; }

}  // namespace

void setReturnMessage(PF_OutData& out_data, const char* text) {
    const size_t capacity = sizeof out_data.return_msg;
    // Longer text is cut to leave room for the terminator, which memcpy does not add. The text
    // itself must not be null.
    const size_t length = std::min(std::strlen(text), capacity - 1);
    std::memcpy(out_data.return_msg, text, length);
    out_data.return_msg[length] = '\0';
}

void raiseMissingSuite(PF_OutData* out_data) {
    // Without an output record the message is dropped, but the throw still happens, so callers
    // never continue without the suite.
    if (out_data != nullptr) {
        out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
        setReturnMessage(*out_data, "Not able to acquire AEFX Suite.");
    }
    throw MissingSuiteError{};
}

template <typename Suite>
ScopedSuite<Suite>::ScopedSuite(const PF_InData* in_data, PF_OutData* out_data, const char* name, int32_t version)
    : name_(name), version_(version) {
    const SPBasicSuite* basic = in_data != nullptr ? in_data->pica_basicP : nullptr;
    if (basic == nullptr || basic->AcquireSuite == nullptr || basic->ReleaseSuite == nullptr) {
        raiseMissingSuite(out_data);
    }
    const void* acquired = nullptr;
    if (basic->AcquireSuite(basic, name, version, &acquired) != 0 || acquired == nullptr) {
        raiseMissingSuite(out_data);
    }
    const auto* suite = static_cast<const Suite*>(acquired);
    if (!isComplete(*suite)) {
        // A constructor that throws gets no destructor call, so the suite just acquired has to be
        // given back by hand.
        basic->ReleaseSuite(basic, name, version);
        raiseMissingSuite(out_data);
    }
    basic_ = basic;
    suite_ = suite;
}

template <typename Suite>
ScopedSuite<Suite>::~ScopedSuite() {
    if (basic_ != nullptr) basic_->ReleaseSuite(basic_, name_, version_);
}

// The member bodies are in this source file, so other files can link only against the suite types
// instantiated here; a new one needs its own line.
template class ScopedSuite<PF_HandleSuite2>;
template class ScopedSuite<PF_WorldSuite2>;

template <typename Suite>
OptionalSuite<Suite>::OptionalSuite(const PF_InData* in_data, const char* name, int32_t version)
    : name_(name), version_(version) {
    const SPBasicSuite* basic = in_data != nullptr ? in_data->pica_basicP : nullptr;
    if (basic == nullptr || basic->AcquireSuite == nullptr || basic->ReleaseSuite == nullptr) return;
    const void* acquired = nullptr;
    if (basic->AcquireSuite(basic, name, version, &acquired) != 0 || acquired == nullptr) return;
    // Set before the completeness test, so the destructor also releases a suite that was acquired
    // but found incomplete, while suite_ stays unset.
    basic_ = basic;
    const auto* suite = static_cast<const Suite*>(acquired);
    if (isComplete(*suite)) suite_ = suite;
}

template <typename Suite>
OptionalSuite<Suite>::~OptionalSuite() {
    if (basic_ != nullptr) basic_->ReleaseSuite(basic_, name_, version_);
}

template class OptionalSuite<CurlweaveDiagnosticsSuite1>;
template class OptionalSuite<PF_IterateSuite1>;

HandleSuite acquireHandleSuite(const PF_InData* in_data, PF_OutData* out_data) {
    // The object is built directly in the caller's storage, so no temporary is destroyed and one
    // acquisition meets one release.
    return HandleSuite(in_data, out_data, PF_HANDLE_SUITE_NAME, PF_HANDLE_SUITE_VERSION);
}

WorldSuite acquireWorldSuite(const PF_InData* in_data, PF_OutData* out_data) {
    return WorldSuite(in_data, out_data, PF_WORLD_SUITE_NAME, PF_WORLD_SUITE_VERSION);
}

ScopedHandleLock::ScopedHandleLock(const PF_HandleSuite2& suite, PF_Handle handle, uint64_t expectedSize)
    : suite_(suite), handle_(handle) {
    // A handle of another size is not ours (or is damaged): its bytes are neither read nor written.
    if (handle == nullptr || suite.host_get_handle_size(&suite, handle) != expectedSize) return;
    // The lock can itself yield null, so a caller has to check for bytes even when the size
    // matched.
    bytes_ = suite.host_lock_handle(&suite, handle);
}

ScopedHandleLock::~ScopedHandleLock() {
    // A handle that was refused or failed to lock was never locked, so it must not be unlocked.
    if (bytes_ != nullptr) suite_.host_unlock_handle(&suite_, handle_);
}

}  // namespace curlweave
