// The restructured loops of the field stages against the plain versions kept in
// reference_fields.cpp, on random scenes: every float must be bit-identical.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fields/box_filter.h"
#include "fields/chamfer_distance.h"
#include "fields/collider_sdf.h"
#include "fields/hole_fill.h"
#include "fields/interference_field.h"
#include "fields/shape_mask.h"
#include "reference_fields.h"
#include "scenario/collider_scenes.h"

namespace curlweave {
namespace {

// Index of the first element whose bits differ, or −1.
template <typename T>
long firstDifference(const std::vector<T>& a, const std::vector<T>& b, size_t stride = 1, size_t offset = 0,
                     size_t count = 0) {
    // Without a count both vectors are compared whole. A size mismatch is reported as index 0,
    // which the callers' check against −1 takes as a failure, and two empty vectors give −1. With
    // an explicit count the sizes are not compared, so a may be longer than the data of interest.
    if (count == 0) {
        if (a.size() != b.size()) return 0;
        count = a.size() / stride;
    }
    for (size_t i = 0; i < count; ++i) {
        const size_t k = i * stride + offset;
        // Comparing bytes is stricter than ==: 0.0 and −0.0 differ here, while two NaNs with the
        // same bits are equal.
        if (std::memcmp(&a[k], &b[k], sizeof(T)) != 0) return static_cast<long>(k);
    }
    return -1;
}

// The generator comes in by reference and the number of draws varies with the shapes chosen, so
// each scene depends on all draws before it. Adding or removing one draw changes every later scene
// of the test.
std::vector<float> randomScene(std::mt19937& rng, int w, int h) {
    std::vector<float> rgba = scenario::makeTransparentRGBA(w, h);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const float s = static_cast<float>(std::max(w, h));
    const int shapes = 1 + static_cast<int>(u(rng) * 8);
    for (int i = 0; i < shapes; ++i) {
        // Centres lie within the frame, but a shape may reach past its edge: at 160x90 the scale s
        // is 160, so r runs from 1 to almost 49.
        const float x = u(rng) * w, y = u(rng) * h, r = 1.0f + u(rng) * 0.3f * s;
        switch (static_cast<int>(u(rng) * 5)) {
            case 0: scenario::drawDisc(rgba, w, h, x, y, r); break;
            case 1: scenario::drawRing(rgba, w, h, x, y, r, r * u(rng)); break;
            case 2: scenario::drawCapsule(rgba, w, h, x, y, u(rng) * w, u(rng) * h, 0.5f + u(rng) * 4.0f); break;
            case 3: scenario::drawBlob(rgba, w, h, x, y, r, 0.3f * u(rng), 2 + static_cast<int>(u(rng) * 5), u(rng) * 6.0f); break;
            default: scenario::fillRect(rgba, w, h, static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + r), static_cast<int>(y + r), u(rng)); break;
        }
    }
    // Speckle: single pixels flipped, for small islands and holes.
    const int specks = static_cast<int>(u(rng) * 0.02f * w * h);
    // At most 2 % of the pixels are flipped: 160x90 gives up to 287, and 1x1 gives none. A pixel
    // drawn twice is flipped back.
    for (int i = 0; i < specks; ++i) {
        // Scaling by w * h − 1 keeps the index within the frame even if the float product rounds
        // up to its limit.
        const size_t p = static_cast<size_t>(u(rng) * (w * h - 1));
        rgba[p * 4 + 3] = 1.0f - rgba[p * 4 + 3];
    }
    return rgba;
}

// Fields that are not set here keep their EngineParams defaults. The shell distance is exactly 0
// in about half the draws, so that value is met as often as the positive ones.
EngineParams randomParams(std::mt19937& rng, int w, int h) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    EngineParams p;
    p.domainMode = u(rng) < 0.5f ? 1 : 2;
    p.allowInternalHoles = u(rng) < 0.4f;
    p.invertAlpha = u(rng) < 0.2f;
    p.alphaThreshold = 0.2f + 0.6f * u(rng);
    p.outerShellDistance = u(rng) < 0.5f ? 0.0f : 30.0f * u(rng);
    p.confineToComp = u(rng) < 0.5f;
    // The offset is centred on zero by the subtraction: w = 160 gives −40 to 39. The layer size
    // below is drawn from 0 to w − 1, so it is smaller than the frame and can be empty.
    p.originOffsetX = static_cast<int>(u(rng) * w * 0.5f) - w / 4;
    p.originOffsetY = static_cast<int>(u(rng) * h * 0.5f) - h / 4;
    p.layerWidth = static_cast<int>(u(rng) * w);
    p.layerHeight = static_cast<int>(u(rng) * h);
    p.wallMargin = 1.0f + 8.0f * u(rng);
    return p;
}

const std::pair<int, int> kSizes[] = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {3, 3}, {4, 9}, {17, 5}, {40, 31}, {97, 64}, {160, 90}};

// Besides the final field, two intermediate results left in the scratch are compared, the solid
// bits and the inside distances, which helps to place a difference in a stage.
TEST(FieldEquivalence, ColliderFieldMatchesThePlainStageByStageVersion) {
    std::mt19937 rng(2024);
    ColliderFieldScratch scratch;  // reused across sizes, as in steady state
    ParallelRunner inlineRunner;
    for (int round = 0; round < 12; ++round) {
        for (auto [w, h] : kSizes) {
            const std::vector<float> rgba = randomScene(rng, w, h);
            const EngineParams p = randomParams(rng, w, h);
            const std::string where = "round " + std::to_string(round) + " size " + std::to_string(w) + "x" +
                                      std::to_string(h) + " mode " + std::to_string(p.domainMode);
            std::vector<uint8_t> solid;
            std::vector<float> inside;
            const std::vector<float> expected = reference::colliderField(p, rgba, w, h, &solid, &inside);
            std::vector<float> sdf;
            std::vector<IslandInfo> islands;
            // The constant true makes the alpha define the domain for every scene, including those
            // whose pixels all fall on one side of the threshold.
            computeColliderSDFAndIslands(p, rgba, w, h, true, sdf, islands, scratch, inlineRunner);
            // The sizes must be settled first: firstDifference answers 0 for a mismatch, and the
            // message below would then index both vectors.
            ASSERT_EQ(sdf.size(), expected.size()) << where;
            const long diff = firstDifference(sdf, expected);
            // The index counts floats, four per pixel: 4098 is pixel 1024, channel 2. The message
            // is evaluated only on failure, so sdf is not indexed with −1.
            ASSERT_EQ(diff, -1) << where << " pixel " << diff / 4 << " channel " << diff % 4 << ": " << sdf[diff]
                                << " vs " << expected[diff];
            for (size_t i = 0; i < solid.size(); ++i) {
                // The work mask carries further flags beside the solid bit, so they are masked off
                // before the comparison.
                ASSERT_EQ(scratch.mask[i] & kShapeSolid, solid[i]) << where << " pixel " << i;
            }
            // The explicit count limits the check to this frame's values, whatever length the
            // reused scratch vector has.
            ASSERT_EQ(firstDifference(scratch.inside, inside, 1, 0, inside.size()), -1) << where;
        }
    }
}

// The two-strip schedule of both passes, over widths around the strip threshold and short
// heights, where the strips' start and end steps dominate.
TEST(FieldEquivalence, StripChamferMatchesTheTextbookTransform) {
    std::mt19937 rng(314);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> inside, outside;
    for (int w : {1, 2, 15, 16, 17, 18, 33, 64, 101}) {
        for (int h : {1, 2, 3, 9, 40}) {
            std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
            // One density per size, anywhere from 0 to 1, so nearly empty and nearly full masks
            // occur beside mixed ones.
            const float density = u(rng);
            for (uint8_t& m : mask) m = u(rng) < density ? kShapeSolid : 0;
            std::vector<uint8_t> open(mask.size());
            // The reference handles one mask per call, so the inside distances are checked against
            // the transform of the complement and the outside distances against that of the mask
            // itself.
            for (size_t i = 0; i < mask.size(); ++i) open[i] = mask[i] ? 0 : 1;
            computeChamferDistances(mask, w, h, inside, outside);
            ASSERT_EQ(firstDifference(inside, reference::chamfer(open, w, h)), -1) << w << "x" << h;
            ASSERT_EQ(firstDifference(outside, reference::chamfer(mask, w, h)), -1) << w << "x" << h;
        }
    }
}

TEST(FieldEquivalence, RunBasedHoleFillMatchesTheBreadthFirstFlood) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    HoleFillScratch scratch;
    for (int round = 0; round < 40; ++round) {
        const int w = 1 + static_cast<int>(u(rng) * 90);
        const int h = 1 + static_cast<int>(u(rng) * 70);
        const float density = 0.2f + 0.5f * u(rng);  // around the percolation threshold: rich topology
        std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
        for (uint8_t& m : mask) m = u(rng) < density ? kShapeSolid : 0;
        // Both fills work in place, so the reference needs its own copy, taken before either runs.
        // The final comparison is on whole bytes: a filled pixel must hold exactly the reference's
        // value, with no further flag bits.
        std::vector<uint8_t> expected = mask;
        reference::fillHolesByFlood(expected, w, h);
        fillEnclosedHoles(mask, w, h, scratch);
        ASSERT_EQ(firstDifference(mask, expected), -1) << "round " << round << " " << w << "x" << h;
    }
}

// The rounding of a running sum depends on the order of its additions and subtractions, so equal
// bits require the interleaved filter to keep the reference's order within each line.
TEST(FieldEquivalence, InterleavedBoxFilterMatchesTheOneLineRunningSum) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    BoxFilterScratch scratch;
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 20}, {20, 1}, {5, 7}, {36, 8}, {37, 9}, {38, 17}, {100, 3}, {211, 45}};
    for (auto [w, h] : sizes) {
        std::vector<float> src(static_cast<size_t>(w) * h);
        // About a third of the samples are exactly zero, which mixes hard steps into the noise.
        for (float& v : src) v = u(rng) < 0.3f ? 0.0f : u(rng);
        // The filter gets a bare pointer and cannot size its output, so actual is allocated here;
        // the reference receives the vector itself.
        std::vector<float> expected, actual(src.size());
        reference::boxRows(src, expected, w, h);
        boxFilterRows(src.data(), actual.data(), w, h, scratch);
        ASSERT_EQ(firstDifference(actual, expected), -1) << "rows " << w << "x" << h;
        // The column pass starts from src again, not from the row result, so the two directions
        // are tested independently.
        reference::boxColumns(src, expected, w, h);
        boxFilterColumns(src.data(), actual.data(), w, h, scratch);
        ASSERT_EQ(firstDifference(actual, expected), -1) << "columns " << w << "x" << h;
    }
}

TEST(FieldEquivalence, InterferenceMatchesTheWholeImageVersion) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    InterferenceScratch scratch;
    ParallelRunner inlineRunner;
    for (int format : {kPixelFormat8, kPixelFormat16, kPixelFormatFloat}) {
        for (int round = 0; round < 4; ++round) {
            const int lw = 5 + static_cast<int>(u(rng) * 120), lh = 5 + static_cast<int>(u(rng) * 90);
            const int w = 5 + static_cast<int>(u(rng) * 120), h = 5 + static_cast<int>(u(rng) * 90);
            std::vector<float> rgba(static_cast<size_t>(lw) * lh * 4);
            // Values run from −0.1 to 1.1, so samples beyond both ends of the 0 to 1 range reach
            // the packing.
            for (float& v : rgba) v = u(rng) * 1.2f - 0.1f;
            const scenario::HostLayerImage layer = scenario::packRGBAToHostLayer(rgba, lw, lh, format);
            // Offsets run from −20 to 19, so the layer can hang over the frame's edge, and a
            // narrow one can miss the frame altogether.
            LayerBufferView view = layer.view(static_cast<int>(u(rng) * 40) - 20, static_cast<int>(u(rng) * 40) - 20);
            if (round == 3) {  // rows stored bottom-up
                // With a negative stride the data pointer must address the last stored row: three
                // rows of 64 bytes start at byte 128 and are read at 128, 64 and 0. The view
                // points into layer.bytes, so layer must outlive it.
                view.data = layer.bytes.data() + static_cast<size_t>(lh - 1) * layer.rowBytes;
                view.rowBytes = -layer.rowBytes;
            }
            const float strength = u(rng) * 4.0f - 2.0f;
            const std::vector<float> expected = reference::interferencePotential(view, strength, w, h);
            std::vector<float> sdf(static_cast<size_t>(w) * h * 4, 0.0f);
            packInterferenceFieldIntoSDF(&view, strength, w, h, sdf, scratch, inlineRunner);
            for (size_t i = 0; i < expected.size(); ++i) {
                // The reference holds one float per pixel, while the potential sits in channel 3
                // of the packed field: pixel 10 is compared with sdf[43].
                ASSERT_EQ(std::memcmp(&sdf[i * 4 + 3], &expected[i], sizeof(float)), 0)
                    << "format " << format << " round " << round << " pixel " << i << ": " << sdf[i * 4 + 3] << " vs " << expected[i];
            }
        }
    }
}

}  // namespace
}  // namespace curlweave
