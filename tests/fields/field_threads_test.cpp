// The field stages on lent threads against the same stages inline: every output byte must be the
// same on 2, 7 and 15 threads, on frame sizes that are no multiple of any job's grain, frames
// one pixel high or wide, and empty frames. The chamfer wavefront is also checked against the
// plain row passes, which it reorders.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fields/chamfer_distance.h"
#include "fields/collider_sdf.h"
#include "fields/hole_fill.h"
#include "fields/interference_field.h"
#include "fields/layer_unpack.h"
#include "fields/shape_mask.h"
#include "scenario/collider_scenes.h"
#include "support/test_threads.h"

namespace curlweave {
namespace {

// Every test first computes its expected output without lent threads, then repeats the work once
// for each of these counts.
constexpr int kThreadCounts[] = {2, 7, 15};

// Sizes around the grains: rows per job (16, 32, 64, 128), wavefront tiles (512 along x + y,
// 64 rows), blur strips (64 columns), besides the degenerate ones.
const std::pair<int, int> kSizes[] = {{0, 0},   {1, 1},     {1, 70},  {70, 1},    {2, 3},    {17, 5},
                                      {64, 64}, {130, 129}, {300, 7}, {257, 190}, {700, 150}};

// Comparing the sizes first keeps memcmp within both buffers, and the empty check avoids handing
// it the possibly null data() of an empty vector.
template <typename T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

std::string sizeName(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// A collider with islands of every size, holes, thin parts and shapes touching the border.
std::vector<float> speckledScene(int w, int h, uint32_t seed) {
    // The generator is local and seeded by the caller, so a scene depends only on its size and
    // seed and not on the tests or sizes run before it.
    std::vector<float> rgba = scenario::makeTransparentRGBA(w, h);
    // An empty frame has no pixel to draw on, and w * h − 1 below would be negative.
    if (w < 1 || h < 1) return rgba;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const float s = static_cast<float>(std::max(w, h));
    for (int i = 0; i < 6; ++i) {
        // The radius reaches a quarter of the longer side, almost 176 at 700x150, while the centre
        // stays within the frame, so shapes can cross the border.
        const float x = u(rng) * w, y = u(rng) * h, r = 1.0f + u(rng) * 0.25f * s;
        // The six turns cycle through ring, disc and capsule, so each kind appears twice in every
        // scene.
        if (i % 3 == 0) scenario::drawRing(rgba, w, h, x, y, r, r * 0.5f);
        else if (i % 3 == 1) scenario::drawDisc(rgba, w, h, x, y, r);
        else scenario::drawCapsule(rgba, w, h, x, y, u(rng) * w, u(rng) * h, 0.5f + u(rng) * 3.0f);
    }
    // Two per cent of the pixels, rounded down: 17x5 gets one speck, 257x190 gets 976, and a
    // single pixel none.
    const int specks = static_cast<int>(0.02f * static_cast<float>(w) * static_cast<float>(h));
    for (int i = 0; i < specks; ++i) {
        const size_t p = static_cast<size_t>(u(rng) * static_cast<float>(w * h - 1));
        // Only the alpha is flipped. A speck on empty ground becomes a tiny island, one inside a
        // shape a tiny hole.
        rgba[p * 4 + 3] = 1.0f - rgba[p * 4 + 3];
    }
    return rgba;
}

// Gathers the float fields into one block without gaps, so they can be compared bit by bit.
// Comparing IslandInfo itself as bytes would take in the contour vector's pointers, which differ
// between equal islands. A float field added to IslandInfo goes unchecked until it is listed here.
std::array<float, 9> measures(const IslandInfo& i) {
    return {i.centroidX, i.centroidY, i.minX, i.maxX, i.minY, i.maxY, i.maxDepth, i.deepestX, i.deepestY};
}

// Islands are compared position by position, so the same islands in another order count as
// different: the order of the list is part of the required result.
bool sameIslands(const std::vector<IslandInfo>& a, const std::vector<IslandInfo>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const IslandInfo& p = a[i];
        const IslandInfo& q = b[i];
        const std::array<float, 9> pm = measures(p);
        const std::array<float, 9> qm = measures(q);
        if (p.id != q.id || p.pixelCount != q.pixelCount || std::memcmp(pm.data(), qm.data(), sizeof pm) != 0) {
            return false;
        }
        // sizeof does not evaluate its operand, so naming contour[0] is valid for an empty
        // contour. The byte count comes from p alone, so the point counts must be compared before
        // memcmp reads q.
        const size_t bytes = p.contour.size() * sizeof(p.contour[0]);
        if (p.contour.size() != q.contour.size() ||
            (bytes > 0 && std::memcmp(p.contour.data(), q.contour.data(), bytes) != 0)) {
            return false;
        }
    }
    return true;
}

TEST(FieldThreads, UnpackIsTheSameOnAnyNumberOfThreads) {
    for (int format : {kPixelFormat8, kPixelFormat16, kPixelFormatFloat}) {
        for (auto [w, h] : kSizes) {
            const std::vector<float> rgba = speckledScene(w + 3, h + 2, 5);
            const scenario::HostLayerImage layer = scenario::packRGBAToHostLayer(rgba, w + 3, h + 2, format);
            const LayerBufferView view = layer.view(-2, 1);  // off the frame's origin: cleared columns and rows
            std::vector<float> expected;
            // The call without a runner gives the reference result, and it also sizes expected for
            // the targets below.
            unpackLayerToRGBA(view, w, h, expected);
            for (int threads : kThreadCounts) {
                // Declared before the runner, so the runner is destroyed first and the lent
                // threads outlast it.
                test::TestThreads lent(threads, static_cast<uint32_t>(threads));
                ParallelRunner runner;
                runner.lend(lent.lent());
                // Since the size is already right, a resize would clear nothing: a pixel that no
                // job writes keeps its 7 and fails the comparison.
                std::vector<float> target(expected.size(), 7.0f);  // stale values of the same size
                unpackLayerToRGBA(view, w, h, target, runner);
                EXPECT_TRUE(sameBytes(target, expected))
                    << "format " << format << " " << sizeName(w, h) << " on " << threads;
            }
        }
    }
}

TEST(FieldThreads, SolidMaskIsTheSameOnAnyNumberOfThreads) {
    for (auto [w, h] : kSizes) {
        const std::vector<float> rgba = speckledScene(w, h, 9);
        // Both polarities are built from the same scene, so the inverted comparison is covered at
        // each size as well.
        for (bool invert : {false, true}) {
            std::vector<uint8_t> expected;
            buildSolidMask(rgba.data(), w, h, 0.5f, invert, expected);
            for (int threads : kThreadCounts) {
                test::TestThreads lent(threads);
                ParallelRunner runner;
                runner.lend(lent.lent());
                std::vector<uint8_t> mask;
                buildSolidMask(rgba.data(), w, h, 0.5f, invert, mask, runner);
                EXPECT_TRUE(sameBytes(mask, expected)) << sizeName(w, h) << " on " << threads;
            }
        }
    }
}

// The wavefront against the plain row passes (forward top-down, backward bottom-up).
TEST(FieldThreads, ChamferWavefrontEqualsTheRowPassesOnAnyNumberOfThreads) {
    for (auto [w, h] : kSizes) {
        // The row passes below work on pointers to real rows, so empty frames are left out here.
        if (w < 1 || h < 1) continue;
        std::vector<uint8_t> mask;
        buildSolidMask(speckledScene(w, h, 11).data(), w, h, 0.5f, false, mask);
        const size_t ws = static_cast<size_t>(w);
        std::vector<float> inside(ws * static_cast<size_t>(h)), outside(inside.size());
        // Each row reads the finished distances of the row above, so the order must be top-down;
        // the first row gets null pointers instead. At w = 17, row 2 starts at index 34 and reads
        // the row starting at 17.
        for (int y = 0; y < h; ++y) {
            const size_t r = static_cast<size_t>(y) * ws;
            chamferForwardRow(mask.data() + r, y > 0 ? inside.data() + r - ws : nullptr,
                              y > 0 ? outside.data() + r - ws : nullptr, inside.data() + r, outside.data() + r, w);
        }
        // The backward pass refines the forward results in place, so it may start only when the
        // forward pass is complete. It runs bottom-up because each row reads the finished row
        // below, with null pointers for the last one. The mask is no longer needed, as the forward
        // pass has already turned it into distances.
        for (int y = h - 1; y >= 0; --y) {
            const size_t r = static_cast<size_t>(y) * ws;
            const bool below = y + 1 < h;
            chamferBackwardRow(below ? inside.data() + r + ws : nullptr, below ? outside.data() + r + ws : nullptr,
                               inside.data() + r, outside.data() + r, w);
        }
        std::vector<float> in, out;
        // The inline run is checked first, so an error in the reordering itself shows apart from
        // one that appears only with threads.
        computeChamferDistances(mask, w, h, in, out);
        EXPECT_TRUE(sameBytes(in, inside) && sameBytes(out, outside)) << sizeName(w, h) << " inline";
        for (int threads : kThreadCounts) {
            test::TestThreads lent(threads, 3);
            ParallelRunner runner;
            runner.lend(lent.lent());
            computeChamferDistances(mask, w, h, in, out, runner);
            EXPECT_TRUE(sameBytes(in, inside) && sameBytes(out, outside)) << sizeName(w, h) << " on " << threads;
        }
    }
}

// The whole field with islands, in every domain mode; the work mask too (its contour and search
// flags are made by the spread stages).
TEST(FieldThreads, ColliderFieldAndIslandsAreTheSameOnAnyNumberOfThreads) {
    // One parameter set per entry; the three values are copied into the EngineParams of each run.
    struct Mode {
        int domainMode;
        bool holes;
        float shell;
    };
    const Mode modes[] = {{1, false, 0.0f}, {2, false, 0.0f}, {2, true, 12.0f}};
    ColliderFieldScratch threadedScratch;  // reused across sizes and thread counts, as in steady state
    for (const Mode& m : modes) {
        for (auto [w, h] : kSizes) {
            EngineParams p;
            p.domainMode = m.domainMode;
            p.allowInternalHoles = m.holes;
            p.outerShellDistance = m.shell;
            p.nearl = 3.0f;
            const std::vector<float> rgba = speckledScene(w, h, 13);
            std::vector<float> expected;
            std::vector<IslandInfo> expectedIslands;
            // The expected result is made with a fresh scratch for each size, while the threaded
            // runs share one. Anything left over from an earlier size or mode that leaks into a
            // result therefore shows up as a difference.
            ColliderFieldScratch scratch;
            ParallelRunner inlineRunner;
            computeColliderSDFAndIslands(p, rgba, w, h, true, expected, expectedIslands, scratch, inlineRunner);
            for (int threads : kThreadCounts) {
                test::TestThreads lent(threads, static_cast<uint32_t>(w + threads));
                ParallelRunner runner;
                runner.lend(lent.lent());
                std::vector<float> sdf;
                std::vector<IslandInfo> islands;
                computeColliderSDFAndIslands(p, rgba, w, h, true, sdf, islands, threadedScratch, runner);
                // Names the mode, size and thread count, since the checks do not stop at the first
                // failure and several combinations may be reported together.
                const std::string where =
                    "mode " + std::to_string(m.domainMode) + " " + sizeName(w, h) + " on " + std::to_string(threads);
                EXPECT_TRUE(sameBytes(sdf, expected)) << where;
                EXPECT_TRUE(sameIslands(islands, expectedIslands)) << where;
                // An empty frame has no mask to compare, and the reused scratch may still hold the
                // one from a larger frame: 0x0 follows 700x150 when the next mode begins.
                if (w > 0 && h > 0) {
                    EXPECT_TRUE(sameBytes(threadedScratch.mask, scratch.mask)) << where;
                }
            }
        }
    }
}

TEST(FieldThreads, RealisticColliderFieldIsTheSameOnAnyNumberOfThreads) {
    const int w = 480, h = 270;
    const std::vector<float> rgba = scenario::makeRealisticCollider(w, h);
    for (int mode : {1, 2}) {
        EngineParams p;
        p.domainMode = mode;
        std::vector<float> expected;
        std::vector<IslandInfo> expectedIslands;
        computeColliderSDFAndIslands(p, rgba, w, h, true, expected, expectedIslands);
        // Makes sure the scene yields at least four islands, so that the comparison below cannot
        // pass merely because both lists are empty.
        ASSERT_GT(expectedIslands.size(), 3u);
        for (int threads : kThreadCounts) {
            test::TestThreads lent(threads);
            ParallelRunner runner;
            runner.lend(lent.lent());
            std::vector<float> sdf;
            std::vector<IslandInfo> islands;
            // A new scratch for each run keeps the thread counts independent of each other here;
            // reuse is covered by the test above.
            ColliderFieldScratch scratch;
            computeColliderSDFAndIslands(p, rgba, w, h, true, sdf, islands, scratch, runner);
            EXPECT_TRUE(sameBytes(sdf, expected)) << "mode " << mode << " on " << threads;
            EXPECT_TRUE(sameIslands(islands, expectedIslands)) << "mode " << mode << " on " << threads;
        }
    }
}

TEST(FieldThreads, InterferencePotentialIsTheSameOnAnyNumberOfThreads) {
    for (int format : {kPixelFormat8, kPixelFormatFloat}) {
        for (auto [w, h] : kSizes) {
            // The layer is larger than the frame by 5 columns and 4 rows, so even the 0x0 frame
            // has a layer with pixels behind it.
            const std::vector<float> rgba = speckledScene(w + 5, h + 4, 17);
            const scenario::HostLayerImage layer = scenario::packRGBAToHostLayer(rgba, w + 5, h + 4, format);
            const LayerBufferView view = layer.view(-3, -1);
            for (float strength : {0.7f, 0.0f}) {  // on, and off (the potential cleared)
                // The buffer holds all four channels and starts from the same 0.25 as the threaded
                // ones. The comparison therefore also covers the three channels beside the
                // potential, where a threaded run that wrote differently would show.
                std::vector<float> expected(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0.25f);
                packInterferenceFieldIntoSDF(&view, strength, w, h, expected);
                // Shared by the three thread counts, so later runs start with the contents left by
                // the earlier ones.
                InterferenceScratch scratch;
                for (int threads : kThreadCounts) {
                    test::TestThreads lent(threads, 5);
                    ParallelRunner runner;
                    runner.lend(lent.lent());
                    std::vector<float> sdf(expected.size(), 0.25f);
                    packInterferenceFieldIntoSDF(&view, strength, w, h, sdf, scratch, runner);
                    EXPECT_TRUE(sameBytes(sdf, expected)) << "format " << format << " strength " << strength << " "
                                                          << sizeName(w, h) << " on " << threads;
                }
            }
        }
    }
}

}  // namespace
}  // namespace curlweave
