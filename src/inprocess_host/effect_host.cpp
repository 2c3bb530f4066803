/*
 * Plays the host's part for an effect that is reached only through its entry function. The
 * constructor fills suite tables with static functions, and each table's host_context leads them
 * back to the object that serves them. Commands start from baseInData, which offers the basic
 * suite; the effect then asks acquireSuite for the others by name and version. Fault settings,
 * frame reports and the acquire and release counts are shared state, held under mutexes or in
 * atomics because calls may come from several threads.
 */
#include "inprocess_host/effect_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "inprocess_host/host_image.h"

namespace curlweave::inprocess {
namespace {

// Output is cut to the buffer, but the result is the full length: 12345 printed with "%d" into 4
// bytes stores "123" and returns 5.
int32_t boundedSprintf(char* buffer, size_t bufferSize, const char* format, ...) {
    if (buffer == nullptr || bufferSize == 0 || format == nullptr) return -1;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, bufferSize, format, args);
    va_end(args);
    return n;
}

}  // namespace

// The length is bounded by the array, so a message that fills it without a terminator is not read
// past its end.
std::string CommandResult::message() const {
    return std::string(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg));
}

// The tables keep pointers into this object, so it must outlive any use of them. iterateSuite_
// takes references to threads_ and abortIterations, and both are declared before it in the class.
EffectHost::EffectHost(PF_EffectMainFunc entry, int threadCount)
    : entry_(entry), threads_(threadCount), iterateSuite_(threads_, abortIterations) {
    basic_.host_context = this;
    basic_.AcquireSuite = &EffectHost::acquireSuite;
    basic_.ReleaseSuite = &EffectHost::releaseSuite;
    worldSuite_.host_context = this;
    worldSuite_.PF_GetPixelFormat = &EffectHost::getPixelFormat;
    diagnosticsSuite_.host_context = this;
    diagnosticsSuite_.ReportFrame = &EffectHost::reportFrame;
    // A copy of the complete table with one function removed. Its host_context is unchanged, so
    // the remaining functions work on the same blocks as the full suite.
    incompleteHandles_ = *handles_.suite();
    incompleteHandles_.host_dispose_handle = nullptr;
    utils_.sprintf = &boundedSprintf;
}

void EffectHost::setSuiteMissing(const std::string& name, bool missing) {
    std::lock_guard<std::mutex> lock(faultsMutex_);
    if (missing) {
        missingSuites_.insert(name);
    } else {
        missingSuites_.erase(name);
    }
}

int32_t EffectHost::acquireSuite(const SPBasicSuite* self, const char* name, int32_t version, const void** suite) {
    if (self == nullptr || name == nullptr || suite == nullptr) return A_Err_MISSING_SUITE;
    auto& host = *static_cast<EffectHost*>(self->host_context);
    {
        std::lock_guard<std::mutex> lock(host.faultsMutex_);
        // A suite marked missing is refused before its name or version is looked at. A refusal
        // leaves *suite unwritten and is not counted.
        if (host.missingSuites_.count(name) != 0) return A_Err_MISSING_SUITE;
    }
    if (std::strcmp(name, PF_HANDLE_SUITE_NAME) == 0 && version == PF_HANDLE_SUITE_VERSION) {
        *suite = host.incompleteHandleSuite.load() ? &host.incompleteHandles_ : host.handles_.suite();
    } else if (std::strcmp(name, PF_WORLD_SUITE_NAME) == 0 && version == PF_WORLD_SUITE_VERSION) {
        *suite = &host.worldSuite_;
    } else if (std::strcmp(name, PF_ITERATE_SUITE_NAME) == 0 && version == PF_ITERATE_SUITE_VERSION) {
        *suite = host.iterateSuite_.suite();
    } else if (std::strcmp(name, CURLWEAVE_DIAGNOSTICS_SUITE_NAME) == 0 && version == CURLWEAVE_DIAGNOSTICS_SUITE_VERSION) {
        *suite = &host.diagnosticsSuite_;
    } else {
        return A_Err_MISSING_SUITE;
    }
    // Only successful acquisitions count, so one release for each brings outstandingSuites back to
    // 0.
    host.acquired_.fetch_add(1);
    return 0;
}

int32_t EffectHost::releaseSuite(const SPBasicSuite* self, const char*, int32_t) {
    if (self == nullptr) return A_Err_MISSING_SUITE;
    static_cast<EffectHost*>(self->host_context)->released_.fetch_add(1);
    return 0;
}

PF_Err EffectHost::getPixelFormat(const PF_WorldSuite2*, const PF_EffectWorld* world, PF_PixelFormat* format) {
    // host_ref must point to a HostWorld, since the cast below cannot check it.
    if (world == nullptr || format == nullptr || world->host_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *format = static_cast<const HostWorld*>(world->host_ref)->format;
    return PF_Err_NONE;
}

void EffectHost::reportFrame(const CurlweaveDiagnosticsSuite1* self, PF_ProgPtr effectRef, const char* line) {
    if (self == nullptr || line == nullptr) return;
    auto& host = *static_cast<EffectHost*>(self->host_context);
    std::lock_guard<std::mutex> lock(host.reportsMutex_);
    // The text is copied, so the effect may reuse its buffer. A second report under the same
    // effect_ref replaces the first.
    host.frameReports_[effectRef] = line;
}

std::string EffectHost::takeFrameReport(PF_ProgPtr effectRef) {
    std::lock_guard<std::mutex> lock(reportsMutex_);
    const auto it = frameReports_.find(effectRef);
    if (it == frameReports_.end()) return {};
    // Moved out before the erase, which destroys the stored string.
    std::string line = std::move(it->second);
    frameReports_.erase(it);
    return line;
}

// Fields not set here are zero or null. The suite pointers refer to members of this host.
PF_InData EffectHost::baseInData() const {
    PF_InData in{};
    in.time_step = 1;
    in.time_scale = 24;
    in.downsample_x = PF_RationalScale{1, 1};
    in.downsample_y = PF_RationalScale{1, 1};
    in.pica_basicP = provideBasicSuite.load() ? &basic_ : nullptr;
    in.utils = provideUtils.load() ? &utils_ : nullptr;
    return in;
}

CommandResult EffectHost::send(PF_Cmd cmd) {
    PF_InData in = baseInData();
    CommandResult result;
    // The last three arguments are null, so this suits only commands that need no parameters,
    // output world or extra record.
    result.err = entry_(cmd, &in, &result.out, nullptr, nullptr, nullptr);
    return result;
}

CommandResult EffectHost::about() { return send(PF_Cmd_ABOUT); }
CommandResult EffectHost::globalSetup() { return send(PF_Cmd_GLOBAL_SETUP); }
CommandResult EffectHost::globalSetdown() { return send(PF_Cmd_GLOBAL_SETDOWN); }

}  // namespace curlweave::inprocess
