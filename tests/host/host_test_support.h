#pragma once
// Shared pieces of the host adapter tests: a host bound to the linked-in plug-in, and a frame
// recorder that stands in front of the engine to see what render hands it.
//
// The recorder needs no hook in the plug-in: this executable is linked with --wrap on
// CurlweaveEngine::evaluateFrame (see CMakeLists.txt), so the plug-in's call to it comes here
// first and goes on to the engine unless a recorder is installed.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/curlweave_engine.h"
#include "inprocess_host/effect_host.h"
#include "inprocess_host/hosted_instance.h"
#include "platform/effect_entry.h"

namespace curlweave::test {

// Every host test starts and ends with an empty registry and no frame recorder.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An instance with its parameters registered and its sequence data set up.
    std::unique_ptr<inprocess::HostedInstance> makeInstance(int32_t width = 64, int32_t height = 48,
                                                          PF_PixelFormat format = PF_PixelFormat_ARGB32);
    // The identifier stored in an instance's sequence data.
    static uint32_t storedID(const inprocess::HostedInstance& instance);
    static uint32_t storedResetCounter(const inprocess::HostedInstance& instance);
    // A handle holding the 8 bytes of a stored instance (a project being reopened).
    PF_Handle storedHandle(uint32_t instanceID, uint32_t resetCounter);

    inprocess::EffectHost host{&EffectMain};
};

// What jobs spread over the threads a frame was lent saw (FrameRecorder's SpreadThenPassThrough).
struct SpreadJobs {
    std::vector<int> runs;  // per job: how often it ran
    int threadCount = 0;    // the runner's, with the threads lent
    int badIndex = 0;       // jobs given a thread index outside [0, threadCount)
    int sharedIndex = 0;    // jobs that started on an index another running job held
};
constexpr int kSpreadJobs = 96;

struct RecordedFrame {
    const CurlweaveEngine* engine = nullptr;
    HostThreads threads;  // what the plug-in lent the engine
    SpreadJobs spread;
    EngineParams params;
    LayerBufferView source;
    std::optional<LayerBufferView> prevCollider;
    std::optional<LayerBufferView> collider;
    std::optional<LayerBufferView> interference;
    OutputBufferView output;
    bool result = false;  // what the evaluation returned
};

// Stands in front of the engine for its lifetime (one at a time).
class FrameRecorder {
public:
    enum class Mode {
        Record,             // record, touch nothing, accept
        PassThrough,        // record, then let the engine evaluate
        SpreadThenPassThrough,  // as PassThrough, after running kSpreadJobs jobs on the lent threads
        ThrowStd,           // throw std::runtime_error("engine failure")
        ThrowBadAlloc,      // throw std::bad_alloc
        ThrowNonStandard,   // throw an int
    };
    explicit FrameRecorder(Mode mode = Mode::Record);
    ~FrameRecorder();
    FrameRecorder(const FrameRecorder&) = delete;
    FrameRecorder& operator=(const FrameRecorder&) = delete;

    std::vector<RecordedFrame> frames() const;
    RecordedFrame last() const;  // fails the test when nothing was recorded
    size_t count() const;

    // Receives the plug-in's evaluateFrame call while this recorder is installed.
    bool evaluate(CurlweaveEngine& engine, const EngineParams& params, const LayerBufferView& source,
                  const LayerBufferView* prevCollider, const LayerBufferView* collider, OutputBufferView& output,
                  EngineDiagnostics* diagnostics, const LayerBufferView* interference, const HostThreads& threads);

private:
    static SpreadJobs spreadOver(const HostThreads& threads);

    Mode mode_;
    mutable std::mutex mutex_;
    std::vector<RecordedFrame> frames_;
};

// The names of the record fields whose bytes differ, in declaration order.
std::vector<std::string> differingFields(const EngineParams& a, const EngineParams& b);
std::string joinedNames(const std::vector<std::string>& names);  // "a, b, c"

// A 64×48 collider: an opaque disc on transparent ground.
inprocess::HostImage discLayer(int32_t width, int32_t height, PF_PixelFormat format, float radius);

}  // namespace curlweave::test
