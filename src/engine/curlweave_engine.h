#pragma once
// The per-instance simulation: lines of linked nodes grown by differential growth inside the
// collider's domain, carried from frame to frame in the temporal mode. Every frame enters
// through evaluateFrame, which holds `mutex` for the whole call.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/buffer_views.h"
#include "base/engine_diagnostics.h"
#include "base/engine_params.h"
#include "base/parallel_for.h"
#include "engine/frame_context.h"
#include "engine/frame_driver_scratch.h"
#include "engine/frame_schedule.h"
#include "engine/stateless_resume.h"
#include "base/node_record.h"
#include "engine/timeline_cache.h"
#include "base/island_info.h"
#include "gpu/curlweave_metal.h"

namespace curlweave {

struct SimulationScratch;  // per-sub-step work arrays, owned and reused (simulation code)

class CurlweaveEngine {
public:
    static constexpr int kNoFrame = -999999;

    CurlweaveEngine();
    ~CurlweaveEngine();
    CurlweaveEngine(const CurlweaveEngine&) = delete;
    CurlweaveEngine& operator=(const CurlweaveEngine&) = delete;

    // ---- frame driver --------------------------------------------------------------------
    // False (and nothing else happens) when the output view is unusable.
    bool evaluateFrame(const EngineParams& params, const LayerBufferView& source, const LayerBufferView* prevCollider,
                       const LayerBufferView* collider, OutputBufferView& output, EngineDiagnostics* diagnostics,
                       const LayerBufferView* interference);
    // The same with the host's threads lent to the frame's stages for this call only; the
    // result is the same for any number of threads.
    bool evaluateFrame(const EngineParams& params, const LayerBufferView& source, const LayerBufferView* prevCollider,
                       const LayerBufferView* collider, OutputBufferView& output, EngineDiagnostics* diagnostics,
                       const LayerBufferView* interference, const HostThreads& threads);

    void resetSimulation();

    // Threads for the public stage entry points below (tests and benchmarks of single stages),
    // until reclaimed or the next evaluateFrame, which lends its own and reclaims them when it
    // returns. Not while another thread evaluates a frame of this engine. The results are the
    // same for any number of them.
    void lendThreads(const HostThreads& threads) { parallel_.lend(threads); }
    void reclaimThreads() { parallel_.reclaim(); }

    // ---- lines -----------------------------------------------------------------------------
    void spawnLoopFromPoints(const std::vector<std::pair<float, float>>& points, bool closed,
                             const EngineParams& params, int width, int height);
    void compactNodes();

    // ---- seeding ---------------------------------------------------------------------------
    void seedInitialTopology(const EngineParams& params, int width, int height, bool useAlphaDomain);
    void spawnLoopForIsland(const IslandInfo& island, const EngineParams& params, int width, int height);
    int seedDynamicUnpopulatedIslands(const EngineParams& params, int width, int height);
    void projectNodeIntoDomain(NodeRecord& node, const EngineParams& params, int width, int height,
                               float targetDistance, int maxRounds,
                               std::optional<std::pair<float, float>> referencePoint = std::nullopt) const;

    // ---- sub-steps -------------------------------------------------------------------------
    void runSimulationSubStep(const EngineParams& params, int width, int height, int stepIndex, bool useAlphaDomain,
                              EngineDiagnostics& diagnostics);
    // The same with a promise: fieldKept says that sdfField is as the engine last used it (no
    // hand writes since), so what the sub-step derived from it then may be kept.
    void runSimulationSubStep(const EngineParams& params, int width, int height, int stepIndex, bool useAlphaDomain,
                              EngineDiagnostics& diagnostics, bool fieldKept);
    void advanceSubSteps(const EngineParams& params, int width, int height, int firstStep, int stepCount,
                         bool useAlphaDomain, float stampWeight, EngineDiagnostics& diagnostics);

    // ---- temporal coherence ----------------------------------------------------------------
    void restoreFromSnapshot(const CachedFrameSnapshot& snapshot, int width, int height);
    // The same taking the arrays: the snapshot is left with the engine's old ones, for reuse.
    void restoreFromSnapshot(CachedFrameSnapshot&& snapshot, int width, int height);
    void computeOpticalFlow(int width, int height);
    void advectNodesAndTrail(const EngineParams& params, int width, int height, bool hasFlow);

    // ---- state (declaration order is part of the design; tests set fields by hand) ----------
    std::unique_ptr<CurlweaveMetal> metal;   // never null after construction, possibly invalid
    TimelineCacheManager cache;
    std::mutex mutex;                        // serialises evaluateFrame and resetSimulation
    std::vector<NodeRecord> nodes;
    int lastEvaluatedFrame = kNoFrame;
    uint64_t lastStructuralHash = 0;
    int nextLoopId = 1;
    int trailWidth = 0;
    int trailHeight = 0;
    std::vector<float> trail;                // 4 floats per pixel
    std::vector<float> sourceRGBA;           // unpacked input layer
    std::vector<float> prevColliderRGBA;     // previous frame's collider, unpacked only when flow needs it
    std::vector<float> colliderRGBA;         // collider, or the input layer when absent
    std::vector<float> sdfField;             // signed distance, inward x, inward y, interference
    std::vector<float> flowField;            // 2 floats per pixel
    std::vector<float> effectRGBA;           // rendered effect
    std::vector<IslandInfo> islands;
    // The most sub-steps one stateless evaluation runs (tests lower it to reach it quickly).
    int maxStatelessSubSteps = kMaxStatelessSubSteps;

private:
    // evaluateFrame's work, with the mutex held and the threads lent.
    bool evaluateLockedFrame(const EngineParams& params, const LayerBufferView& source,
                             const LayerBufferView* prevCollider, const LayerBufferView* collider,
                             OutputBufferView& output, EngineDiagnostics* diagnostics,
                             const LayerBufferView* interference);
    // Before the frame's context exists: the images and fields it will refer to.
    bool prepareColliderImage(const LayerBufferView& view, bool isSource, int width, int height);
    void buildFields(const EngineParams& params, bool colliderKept, const LayerBufferView* interference, int width,
                     int height, bool useAlphaDomain);
    // The context over the engine's images as they are now; valid until one of them is resized.
    FrameContext frameContext(int width, int height, bool useAlphaDomain, EngineDiagnostics& diagnostics,
                              uint64_t fieldGeneration = 0);

    // ---- the frame's phases, and the context-taking forms of the entry points above ----------
    // `layers` fingerprints every layer the stateless sub-steps read (see statelessLayers).
    void runStatelessPath(const FrameContext& frame, const EngineParams& params, const FrameStepBudget& budget,
                          uint64_t layers);
    uint64_t statelessLayers(const EngineParams& params, const LayerBufferView& source,
                             const LayerBufferView& collider, const LayerBufferView* interference, int width,
                             int height) const;
    void runTemporalPath(const FrameContext& frame, const EngineParams& params, const LayerBufferView* prevCollider,
                         uint64_t hash, const FrameStepBudget& budget, const SimulatedLayers& layers);
    // The layers a temporal frame is simulated against (the collider's part kept while the
    // collider is unchanged); the interference layer counts only where it pushes the lines.
    SimulatedLayers simulatedLayers(const EngineParams& params, const LayerBufferView& collider,
                                    const LayerBufferView* interference, int width, int height);
    // Sets the flow field to the collider's centroid shift from one mass to the other; false
    // (field untouched) when there is none to carry lines by.
    bool prepareCarry(const FrameContext& frame, const AlphaMass& from, const AlphaMass& to);
    void simulateTemporalFrame(const FrameContext& frame, const EngineParams& params, int frameIndex,
                               const FrameStepBudget& budget);
    void computeRequestedFrameFlow(const FrameContext& frame, const LayerBufferView& prevCollider);
    void storeFrameSnapshot(const FrameContext& frame, int frameIndex, uint64_t hash, int renderStyle,
                            bool discardLater, const SimulatedLayers& layers, bool caughtUp);
    void resetTrail(const FrameContext& frame);
    void countNodes(const FrameContext& frame);
    // After the frame's counts: its own sub-steps ran under the temporal mode's settling rule and
    // split nothing, though the node budget had room, so the pattern has stopped growing.
    bool frameSettled(const FrameContext& frame, const EngineParams& params, const FrameStepBudget& budget) const;

    void spawnLoopFromPoints(const FrameContext& frame, const std::vector<std::pair<float, float>>& points,
                             bool closed, const EngineParams& params);
    void seedInitialTopology(const FrameContext& frame, const EngineParams& params);
    // False when the island has no room for a loop and is left empty on purpose (too thin for
    // a seed circle, or a halo contour that runs only into walls).
    bool spawnLoopForIsland(const FrameContext& frame, const IslandInfo& island, const EngineParams& params);
    int seedDynamicUnpopulatedIslands(const FrameContext& frame, const EngineParams& params);
    void runSimulationSubStep(const FrameContext& frame, const EngineParams& params, int stepIndex);
    // Without compactAtEnd the records stay as the last sub-step left them (the caller compacts).
    void advanceSubSteps(const FrameContext& frame, const EngineParams& params, int firstStep, int stepCount,
                         float stampWeight, bool compactAtEnd = true);
    void advectNodesAndTrail(const FrameContext& frame, const EngineParams& params, bool hasFlow);

    std::unique_ptr<SimulationScratch> scratch_;
    FrameDriverScratch driverScratch_;
    ParallelRunner parallel_;  // the host's threads while a frame is evaluated; inline otherwise
    uint64_t fieldGeneration_ = 0;  // counts the writes of sdfField the engine knows of (GPU upload,
                                    // kept wall tiles)
    StatelessResumePoint statelessResume_;  // the last stateless frame's state, to continue from
};

}  // namespace curlweave
