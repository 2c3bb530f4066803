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
#include "engine/frame_driver_scratch.h"
#include "engine/frame_schedule.h"
#include "base/node_record.h"
#include "engine/timeline_cache.h"
#include "base/island_info.h"
#include "gpu/curlweave_metal.h"

namespace curlweave {

struct SimulationScratch;  // per-sub-step work arrays, owned and reused (simulation code)

// One advanceSubSteps call made by the frame driver, as seen by a test (see subStepTrace).
struct SubStepCall {
    int frameIndex = 0;
    float timeSeconds = 0.0f;
    float stepSize = 0.0f;
    float splitRate = 0.0f;
    int firstStep = 0;
    int stepCount = 0;
    float stampWeight = 0.0f;
};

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

    void resetSimulation();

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
    void advanceSubSteps(const EngineParams& params, int width, int height, int firstStep, int stepCount,
                         bool useAlphaDomain, float stampWeight, EngineDiagnostics& diagnostics);

    // ---- temporal coherence ----------------------------------------------------------------
    void restoreFromSnapshot(const CachedFrameSnapshot& snapshot, int width, int height);
    void restoreFromSnapshot(CachedFrameSnapshot&& snapshot, int width, int height);  // same, moving the arrays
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

    // Tests only: when set, the frame driver appends every advanceSubSteps call it makes, so the
    // sub-step numbering and the per-frame parameter copies can be checked. Null in production.
    std::vector<SubStepCall>* subStepTrace = nullptr;

private:
    bool prepareColliderImage(const LayerBufferView& view, bool isSource, int width, int height);
    void buildFields(const EngineParams& params, bool colliderKept, const LayerBufferView* interference, int width,
                     int height, bool useAlphaDomain);
    void runStatelessPath(const EngineParams& params, int width, int height, bool useAlphaDomain,
                          const FrameStepBudget& budget, EngineDiagnostics& diagnostics);
    void runTemporalPath(const EngineParams& params, int width, int height, bool useAlphaDomain,
                         const LayerBufferView* prevCollider, uint64_t hash, const FrameStepBudget& budget,
                         EngineDiagnostics& diagnostics);
    void simulateTemporalFrame(const EngineParams& params, int frame, int width, int height, bool useAlphaDomain,
                               const FrameStepBudget& budget, EngineDiagnostics& diagnostics);
    void runDriverSubSteps(const EngineParams& params, int width, int height, int firstStep, int stepCount,
                           bool useAlphaDomain, float stampWeight, EngineDiagnostics& diagnostics);
    void computeRequestedFrameFlow(const LayerBufferView& prevCollider, int width, int height);
    void storeFrameSnapshot(int frame, uint64_t hash, int renderStyle, bool discardLater);
    void resetTrail(int width, int height);
    void countNodes(int width, int height, bool useAlphaDomain, EngineDiagnostics& diagnostics);

    std::unique_ptr<SimulationScratch> scratch_;
    FrameDriverScratch driverScratch_;
    uint64_t fieldGeneration_ = 0;  // counts the frame driver's writes of sdfField (GPU upload)
};

}  // namespace curlweave
