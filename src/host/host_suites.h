#pragma once
// Scoped access to the host's suites and handles: a suite acquired here is released on every
// exit, exceptions included, and a locked handle is unlocked.

#include <cstdint>

#include "platform/effect_entry.h"

namespace curlweave {

// Thrown when a suite cannot be acquired. Deliberately not a std::exception: the entry point
// reports it as an unknown exception, after return_msg already carries the user's message.
struct MissingSuiteError {
    PF_Err code = A_Err_MISSING_SUITE;
};

// Sets PF_OutFlag_DISPLAY_ERROR_MESSAGE, puts "Not able to acquire AEFX Suite." into return_msg
// (when out_data is there) and throws MissingSuiteError.
[[noreturn]] void raiseMissingSuite(PF_OutData* out_data);

// Copies text into return_msg, cut to its size.
void setReturnMessage(PF_OutData& out_data, const char* text);

template <typename Suite>
class ScopedSuite {
public:
    // Acquires name/version from in_data's basic suite, or raises the missing-suite error. A suite
    // whose functions are not all filled in counts as missing.
    ScopedSuite(const PF_InData* in_data, PF_OutData* out_data, const char* name, int32_t version);
    ~ScopedSuite();
    ScopedSuite(const ScopedSuite&) = delete;
    ScopedSuite& operator=(const ScopedSuite&) = delete;

    const Suite& operator*() const { return *suite_; }
    const Suite* operator->() const { return suite_; }

private:
    const SPBasicSuite* basic_ = nullptr;
    const char* name_;
    int32_t version_;
    const Suite* suite_ = nullptr;
};

// A suite the effect can do without: get() is null when the host has none (or one lacking a
// function); released on every exit when acquired.
template <typename Suite>
class OptionalSuite {
public:
    OptionalSuite(const PF_InData* in_data, const char* name, int32_t version);
    ~OptionalSuite();
    OptionalSuite(const OptionalSuite&) = delete;
    OptionalSuite& operator=(const OptionalSuite&) = delete;

    const Suite* get() const { return suite_; }

private:
    const SPBasicSuite* basic_ = nullptr;
    const char* name_;
    int32_t version_;
    const Suite* suite_ = nullptr;
};

using HandleSuite = ScopedSuite<PF_HandleSuite2>;
using WorldSuite = ScopedSuite<PF_WorldSuite2>;

HandleSuite acquireHandleSuite(const PF_InData* in_data, PF_OutData* out_data);
WorldSuite acquireWorldSuite(const PF_InData* in_data, PF_OutData* out_data);

// A handle locked for the scope. bytes() is null when the handle is null, is not exactly
// expectedSize bytes long, or the host gives no bytes; nothing is then unlocked either.
class ScopedHandleLock {
public:
    ScopedHandleLock(const PF_HandleSuite2& suite, PF_Handle handle, uint64_t expectedSize);
    ~ScopedHandleLock();
    ScopedHandleLock(const ScopedHandleLock&) = delete;
    ScopedHandleLock& operator=(const ScopedHandleLock&) = delete;

    void* bytes() const { return bytes_; }

private:
    const PF_HandleSuite2& suite_;
    PF_Handle handle_;
    void* bytes_ = nullptr;
};

}  // namespace curlweave
