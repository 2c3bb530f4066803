#include "fields/contour_trace.h"

#include <algorithm>
#include <cstddef>

#include "fields/shape_mask.h"

namespace curlweave {
namespace {

// Directions clockwise on screen (y grows downwards), starting east.
constexpr int kDirX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDirY[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kWest = 4, kNorth = 6, kEast = 0, kSouth = 2;

constexpr size_t kClosingPoints = 12;    // earliest return to the start that closes a walk
constexpr size_t kMinWalkPoints = 16;    // shorter closed walks are discarded
constexpr size_t kMinContourPoints = 6;  // after thinning
constexpr int64_t kMaxStepLimit = 16383;

struct Walker {
    const ContourTraceInput& in;
    int32_t islandId;

    size_t index(int x, int y) const { return static_cast<size_t>(y) * static_cast<size_t>(in.width) + static_cast<size_t>(x); }
    bool inMask(int x, int y) const { return (in.flags[index(x, y)] & kShapeContour) != 0; }

    // A walk may step onto contour pixels of this island that are not on the outermost ring.
    bool canStep(int x, int y) const {
        if (x < 1 || x >= in.width - 1 || y < 1 || y >= in.height - 1) return false;
        // The label first: the flags of another island's pixels may be changing meanwhile (its
        // walks run on other threads), its labels do not.
        const size_t i = index(x, y);
        return in.labels[i] == islandId &&
               (in.flags[i] & (kShapeContour | kShapeLabelled)) == (kShapeContour | kShapeLabelled);
    }

    void markTraced(int x, int y) {
        in.flags[index(x, y)] |= kShapeTraced;
        // The 4-neighbours in the mask too, so that pixels along a walked edge start no second
        // walk of the same edge.
        const int nx[4] = {x + 1, x, x - 1, x};
        const int ny[4] = {y, y + 1, y, y - 1};
        for (int k = 0; k < 4; ++k) {
            if (inMask(nx[k], ny[k])) in.flags[index(nx[k], ny[k])] |= kShapeTraced;
        }
    }

    // For a pixel that mayStartWalk: the direction of its first 4-neighbour outside the mask
    // (west, north, east, south), or −1 when a walk has already passed it.
    int startDirection(int x, int y) const {
        if ((in.flags[index(x, y)] & kShapeTraced) != 0) return -1;
        for (int d : {kWest, kNorth, kEast, kSouth}) {
            if (!inMask(x + kDirX[d], y + kDirY[d])) return d;
        }
        return -1;
    }

    // True with a closed walk in `walk`.
    bool walkFrom(int startX, int startY, int startDir, int64_t stepLimit, ContourPoints& walk) {
        walk.clear();
        int x = startX;
        int y = startY;
        int firstDir = (startDir + 1) & 7;
        int64_t moves = 0;
        for (;;) {
            markTraced(x, y);
            walk.emplace_back(static_cast<float>(x), static_cast<float>(y));
            int found = -1;
            for (int k = 0; k < 8; ++k) {
                const int d = (firstDir + k) & 7;
                if (canStep(x + kDirX[d], y + kDirY[d])) {
                    found = d;
                    break;
                }
            }
            if (found < 0) return false;
            const int nx = x + kDirX[found];
            const int ny = y + kDirY[found];
            if (nx == startX && ny == startY && walk.size() >= kClosingPoints) return true;
            if (++moves > stepLimit) return false;
            x = nx;
            y = ny;
            firstDir = (found + 6) & 7;
        }
    }
};

// Two passes of (0.25, 0.5, 0.25) around the closed walk.
void smoothClosed(const ContourPoints& source, ContourPoints& scratch, ContourPoints& target) {
    const size_t n = source.size();
    const ContourPoints* from = &source;
    ContourPoints* passes[2] = {&scratch, &target};
    for (ContourPoints* to : passes) {
        to->resize(n);
        for (size_t i = 0; i < n; ++i) {
            const auto& p = (*from)[i];
            const auto& prev = (*from)[i == 0 ? n - 1 : i - 1];
            const auto& next = (*from)[i + 1 == n ? 0 : i + 1];
            (*to)[i].first = 0.5f * p.first + 0.25f * prev.first + 0.25f * next.first;
            (*to)[i].second = 0.5f * p.second + 0.25f * prev.second + 0.25f * next.second;
        }
        from = to;
    }
}

inline float squaredDistance(const std::pair<float, float>& a, const std::pair<float, float>& b) {
    const float dx = a.first - b.first;
    const float dy = a.second - b.second;
    return dx * dx + dy * dy;
}

}  // namespace

bool finishClosedWalk(const ContourPoints& walk, float nearl, ContourPoints& smoothed, ContourPoints& contour) {
    contour.clear();
    if (walk.size() < kMinWalkPoints) return false;
    ContourPoints& smooth = contour;  // the second pass lands here and is thinned in place
    smoothClosed(walk, smoothed, smooth);

    const float spacing = nearl > 2.0f ? nearl : 2.0f;  // a NaN near length takes the floor
    const float spacing2 = spacing * spacing;
    size_t kept = 1;
    for (size_t i = 1; i < smooth.size(); ++i) {
        if (squaredDistance(smooth[i], smooth[kept - 1]) >= spacing2) smooth[kept++] = smooth[i];
    }
    smooth.resize(kept);
    if (kept < kMinContourPoints) {
        contour.clear();
        return false;
    }
    const float gap2 = squaredDistance(smooth.front(), smooth.back());
    const float openLimit = 4.5f * spacing;
    if (gap2 < 0.25f * spacing2 && kept >= 7) {
        smooth.pop_back();  // nearly repeats the first point
    } else if (gap2 > openLimit * openLimit) {
        contour.clear();
        return false;
    }
    return true;
}

void traceIslandContours(const ContourTraceInput& input, int32_t islandId, std::span<const PixelXY> candidates,
                         int32_t pixelCount, float nearl, ContourTraceScratch& scratch,
                         std::vector<ContourPoints>& contours) {
    Walker walker{input, islandId};
    const int64_t stepLimit = std::min<int64_t>(2 * static_cast<int64_t>(pixelCount) + 63, kMaxStepLimit);
    ContourPoints contour;
    for (const PixelXY& p : candidates) {
        const int dir = walker.startDirection(p.x, p.y);
        if (dir < 0) continue;
        if (!walker.walkFrom(p.x, p.y, dir, stepLimit, scratch.walk)) continue;
        if (finishClosedWalk(scratch.walk, nearl, scratch.smoothed, contour)) contours.push_back(std::move(contour));
    }
}

}  // namespace curlweave
