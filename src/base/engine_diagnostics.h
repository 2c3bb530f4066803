#pragma once
// Counters of one frame evaluation.

#include <cstdint>

namespace curlweave {

struct EngineDiagnostics {
    int32_t activeNodes = 0;    // nodes flagged Active after the frame
    int32_t loops = 0;          // distinct loopID values among active nodes
    int32_t islands = 0;        // island records built for the frame
    int32_t seededIslands = 0;  // loops spawned by dynamic island seeding in this evaluation
    int32_t splits = 0;
    int32_t collapses = 0;
    int32_t pinches = 0;
    int32_t outsideNodes = 0;   // active nodes whose pixel lies below -1.5 signed distance
    bool cacheHit = false;      // restored from an exact snapshot, not simulated
    bool gpuActive = false;     // the GPU compute context is valid
    // Facts that explain a picture a user might take for a fault (the host may tell them):
    bool colliderOpaque = false;  // the collider layer has no pixel below the alpha threshold
    bool settled = false;         // a temporal frame that settled: no split, though room to grow
    double elapsedMs = 0.0;     // wall-clock duration of the evaluation
};

}  // namespace curlweave
