/*
 * Puts a switchable recorder between the plug-in and the engine, and gives each host test a clean
 * plug-in to start from. An evaluateFrame call arrives in wrappedEvaluateFrame, which passes it to
 * the recorder in gRecorder, or straight to the engine when there is none. The recorder copies the
 * arguments, then throws, accepts or calls the engine as its mode says, and stores the frame under
 * a mutex. The remaining helpers read and write stored sequence data, compare parameter records
 * and build a collider image.
 */
#include "host_test_support.h"

#include <chrono>
#include <cstring>
#include <new>
#include <stdexcept>

#include "host/lent_threads.h"
#include "host/plugin_instance_manager.h"
#include "host/sequence_data.h"

namespace curlweave::test {
namespace {

// Atomic because a render may run on another thread than the test. The pointer is not owned and
// nothing waits for a call in progress, so a recorder must outlive the renders it observes.
std::atomic<FrameRecorder*> gRecorder{nullptr};

}  // namespace

// The two ends of the linker's --wrap: the plug-in's calls to CurlweaveEngine::evaluateFrame land
// in wrappedEvaluateFrame, and realEvaluateFrame is the engine's own. A member function is called
// like a free function taking `this` first.
// Does not compile when the engine has no evaluateFrame of the wrapped form: then update the
// wrapped symbol in tests/host/CMakeLists.txt and the functions below.
[[maybe_unused]] constexpr bool (CurlweaveEngine::*kWrappedEvaluateFrame)(
    const EngineParams&, const LayerBufferView&, const LayerBufferView*, const LayerBufferView*, OutputBufferView&,
    EngineDiagnostics*, const LayerBufferView*, const HostThreads&) = &CurlweaveEngine::evaluateFrame;
// Declared but never defined: the linker resolves the __real_ name to the engine's function. It
// does not compare types, so the parameters here must follow the member function exactly.
bool realEvaluateFrame(CurlweaveEngine* engine, const EngineParams& params, const LayerBufferView& source,
                       const LayerBufferView* prevCollider, const LayerBufferView* collider, OutputBufferView& output,
                       EngineDiagnostics* diagnostics, const LayerBufferView* interference,
                       const HostThreads& threads) __asm__("__real_" CURLWEAVE_EVALUATE_FRAME_SYMBOL);
// Declared apart from its definition because the compiler accepts an assembler name on a
// declaration only.
bool wrappedEvaluateFrame(CurlweaveEngine* engine, const EngineParams& params, const LayerBufferView& source,
                          const LayerBufferView* prevCollider, const LayerBufferView* collider,
                          OutputBufferView& output, EngineDiagnostics* diagnostics, const LayerBufferView* interference,
                          const HostThreads& threads) __asm__("__wrap_" CURLWEAVE_EVALUATE_FRAME_SYMBOL);

bool wrappedEvaluateFrame(CurlweaveEngine* engine, const EngineParams& params, const LayerBufferView& source,
                          const LayerBufferView* prevCollider, const LayerBufferView* collider,
                          OutputBufferView& output, EngineDiagnostics* diagnostics, const LayerBufferView* interference,
                          const HostThreads& threads) {
    // Loaded once, so the test for null and the call use the same pointer even if the recorder is
    // removed in between.
    if (FrameRecorder* recorder = gRecorder.load()) {
        return recorder->evaluate(*engine, params, source, prevCollider, collider, output, diagnostics, interference,
                                  threads);
    }
    return realEvaluateFrame(engine, params, source, prevCollider, collider, output, diagnostics, interference,
                             threads);
}

void HostTest::SetUp() {
    gRecorder.store(nullptr);
    PluginInstanceManager::instance().clearAll();
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs on a
    // plug-in that failed to start.
    ASSERT_EQ(host.globalSetup().err, PF_Err_NONE);
}

void HostTest::TearDown() {
    gRecorder.store(nullptr);
    // Clears the registry directly instead of sending a command, so a test that stopped halfway
    // leaves no instance to the next one.
    PluginInstanceManager::instance().clearAll();
}

std::unique_ptr<inprocess::HostedInstance> HostTest::makeInstance(int32_t width, int32_t height,
                                                                PF_PixelFormat format) {
    auto instance = std::make_unique<inprocess::HostedInstance>(host, width, height, format);
    // EXPECT and not ASSERT: the latter returns without a value, which a function with a result
    // cannot do.
    EXPECT_EQ(instance->paramsSetup().err, PF_Err_NONE);
    EXPECT_EQ(instance->sequenceSetup().err, PF_Err_NONE);
    return instance;
}

uint32_t HostTest::storedID(const inprocess::HostedInstance& instance) {
    const auto bytes = instance.sequenceBytes();
    // Data of another size, such as none at all, gives 0 instead of a read past its end.
    return bytes.size() == sizeof(SequenceData) ? readSequenceData(bytes.data()).instanceID : 0;
}

uint32_t HostTest::storedResetCounter(const inprocess::HostedInstance& instance) {
    const auto bytes = instance.sequenceBytes();
    return bytes.size() == sizeof(SequenceData) ? readSequenceData(bytes.data()).resetCounter : 0;
}

PF_Handle HostTest::storedHandle(uint32_t instanceID, uint32_t resetCounter) {
    std::vector<uint8_t> bytes(sizeof(SequenceData));
    // Goes through the plug-in's own writer, so the bytes keep the layout that its reader expects.
    writeSequenceData(bytes.data(), SequenceData{instanceID, resetCounter});
    return host.handles().create(bytes);
}

FrameRecorder::FrameRecorder(Mode mode) : mode_(mode) { gRecorder.store(this); }

FrameRecorder::~FrameRecorder() { gRecorder.store(nullptr); }

bool FrameRecorder::evaluate(CurlweaveEngine& engine, const EngineParams& params, const LayerBufferView& source,
                             const LayerBufferView* prevCollider, const LayerBufferView* collider,
                             OutputBufferView& output, EngineDiagnostics* diagnostics,
                             const LayerBufferView* interference, const HostThreads& threads) {
    RecordedFrame frame;
    frame.engine = &engine;
    frame.threads = threads;
    frame.params = params;
    frame.source = source;
    // A null pointer leaves the optional empty, so a test can tell an absent layer from one that
    // was passed.
    if (prevCollider != nullptr) frame.prevCollider = *prevCollider;
    if (collider != nullptr) frame.collider = *collider;
    if (interference != nullptr) frame.interference = *interference;
    frame.output = output;
    // The throwing modes leave before the frame is stored, so a failed evaluation does not appear
    // in frames() or count().
    switch (mode_) {
        case Mode::ThrowStd: throw std::runtime_error("engine failure");
        case Mode::ThrowBadAlloc: throw std::bad_alloc();
        case Mode::ThrowNonStandard: throw 7;
        case Mode::SpreadThenPassThrough: frame.spread = spreadOver(threads); [[fallthrough]];
        case Mode::PassThrough:
            frame.result = realEvaluateFrame(&engine, params, source, prevCollider, collider, output, diagnostics,
                                             interference, threads);
            break;
        case Mode::Record: frame.result = true; break;
    }
    // Locked only after the evaluation, so concurrent renders are not forced into a queue. Frames
    // are therefore stored in the order they finish, which may differ from the order they began.
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back(frame);
    return frame.result;
}

SpreadJobs FrameRecorder::spreadOver(const HostThreads& threads) {
    SpreadJobs seen;
    seen.runs.assign(kSpreadJobs, 0);
    // One flag per possible thread index, 1 while a job is running on it.
    std::array<std::atomic<int>, LentThreads::kMaxThreads> busy{};
    std::atomic<int> badIndex{0};
    std::atomic<int> sharedIndex{0};
    ParallelRunner runner;
    runner.lend(threads);
    runner.forEach(kSpreadJobs, [&](int job, int thread) {
        // Must come before the index is used on the array. A rejected job returns at once, so its
        // entry in runs stays 0.
        if (thread < 0 || thread >= runner.threadCount()) {
            badIndex.fetch_add(1);
            return;
        }
        // exchange returns the old value. If two jobs overlap on index 2, the first gets 0 and the
        // second gets 1, which raises sharedIndex to 1.
        if (busy[static_cast<size_t>(thread)].exchange(1) != 0) sharedIndex.fetch_add(1);
        // Long enough that jobs on different threads overlap; each writes only its own entry,
        // as a stage's jobs do.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        while (std::chrono::steady_clock::now() < until) {
        }
        // A plain increment is enough as long as no job is run twice at once; a job repeated later
        // would show as 2.
        seen.runs[static_cast<size_t>(job)] += 1;
        // Released last, so the index counts as held for the job's whole run.
        busy[static_cast<size_t>(thread)].store(0);
    });
    seen.threadCount = runner.threadCount();
    seen.badIndex = badIndex.load();
    seen.sharedIndex = sharedIndex.load();
    return seen;
}

std::vector<RecordedFrame> FrameRecorder::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, which later frames cannot change.
    return frames_;
}

RecordedFrame FrameRecorder::last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frames_.empty()) {
        // Marks the test as failed but lets it go on, so an empty frame is returned instead of
        // calling back() on an empty vector.
        ADD_FAILURE() << "no frame reached the engine";
        return RecordedFrame{};
    }
    return frames_.back();
}

size_t FrameRecorder::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
}

std::vector<std::string> differingFields(const EngineParams& a, const EngineParams& b) {
    std::vector<std::string> names;
// Expanded once for each field in the engine's parameter list, so a new field is compared without
// a change here. The comparison is by bytes: 0.0f and -0.0f count as different, and two NaNs with
// the same bits as equal.
#define CURLWEAVE_COMPARE_FIELD(type, name, hash, memo, ...) \
    if (std::memcmp(&a.name, &b.name, sizeof a.name) != 0) names.push_back(#name);
    CURLWEAVE_ENGINE_PARAMS(CURLWEAVE_COMPARE_FIELD)
#undef CURLWEAVE_COMPARE_FIELD
    return names;
}

std::string joinedNames(const std::vector<std::string>& names) {
    std::string s;
    // The separator goes before every name but the first, so an empty list gives an empty string.
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

inprocess::HostImage discLayer(int32_t width, int32_t height, PF_PixelFormat format, float radius) {
    inprocess::HostImage image = inprocess::HostImage::make(width, height, format);
    image.fillDisc(radius, {1.0f, 0.8f, 0.5f, 0.3f});
    return image;
}

}  // namespace curlweave::test
