#pragma once
// Work memory of the frame driver, the advection and the render stages, owned by the engine and
// reused from frame to frame so that steady-state evaluations allocate little.

#include <cstdint>
#include <vector>

#include "engine/collider_field_memo.h"
#include "engine/timeline_cache.h"
#include "fields/collider_sdf.h"
#include "fields/interference_field.h"
#include "render/render_scratch.h"

namespace curlweave {

struct FrameDriverScratch {
    std::vector<float> trail;       // the advected trail while it is being built
    std::vector<int32_t> loopIds;   // for counting distinct lines
    ColliderFieldMemo fields;       // lets an unchanged collider keep its distance field
    SimulatedLayers collider;       // the collider's part of the layers, while it is unchanged
    bool colliderKnown = false;     // `collider` describes the collider colliderRGBA holds
    bool colliderOpaque = false;    // with the kept domain decision: no collider pixel below the threshold
    ColliderFieldScratch colliderField;  // work arrays of the distance field and island search
    InterferenceScratch interference;    // work arrays of the interference potential
    RenderScratch render;                // work arrays of the render stages and the trail stamp
    CachedFrameSnapshot restored;        // a snapshot on its way out of the cache into the engine
};

}  // namespace curlweave
