/*
 * Compares the island records of a small drawn shape with stored ones, point by point, so that a
 * change in the search, the walk, the smoothing or the thinning shows up. The drawing becomes an
 * RGBA collider, computeField turns that into islands, and each record is checked for identifier,
 * pixel count and contour. Order matters throughout: the records, and the points from each
 * contour's starting point on, must come in the stored sequence.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field_test_support.h"
#include "scenario/collider_scenes.h"

namespace curlweave {
namespace {

// A small shape with concave notches, two holes, a one-pixel staircase and a separate speck,
// and the island records an independent implementation of the search and the walk produced for
// it (golden/contour_golden.py): the outside mode with holes kept, near length 2.
const char* const kShape[] = {
    "..............................",
    "..............................",
    "..#####..........######.......",
    "..######........########......",
    "..###.###......###....###.....",
    "..###..###....###......###....",
    "..###...########...##...##....",
    "..###....######...####..##....",
    "..###.....####....####..##....",
    "..#############...........##..",
    "..##############.....########.",
    "...........###############....",
    "............##..........###...",
    "............##..........##....",
    ".............##.........#.....",
    "..............##..............",
    "...............##.............",
    "..............................",
    "..............................",
};

// Holds just the compared members; centroid, bounds and depth are not checked here.
struct ExpectedRecord {
    int id;
    int pixelCount;
    std::vector<std::pair<float, float>> contour;
};

// One island gives three records, its outer edge and its two holes, so all carry the same count.
// The drawing has 160 solid pixels; the 10 of the speck inside the right hole are a separate
// component and yield no record. The coordinates are multiples of 1/16, which a float holds
// exactly, so the decimals lose nothing.
const ExpectedRecord kExpected[] = {
    {1, 150, {{2.375000f, 2.375000f}, {5.000000f, 2.062500f}, {7.000000f, 3.062500f}, {9.000000f, 4.937500f}, {11.000000f, 5.937500f}, {13.000000f, 5.625000f}, {15.000000f, 4.000000f}, {17.000000f, 2.375000f}, {19.000000f, 2.000000f}, {21.000000f, 2.062500f}, {23.000000f, 3.062500f}, {24.625000f, 5.000000f}, {25.062500f, 7.000000f}, {26.875000f, 9.250000f}, {25.625000f, 11.062500f}, {24.375000f, 13.250000f}, {22.937500f, 11.375000f}, {20.000000f, 11.000000f}, {18.000000f, 11.000000f}, {16.000000f, 11.000000f}, {13.437500f, 12.062500f}, {14.062500f, 14.000000f}, {12.312500f, 13.000000f}, {10.937500f, 11.062500f}, {9.000000f, 10.062500f}, {7.000000f, 10.000000f}, {5.000000f, 10.000000f}, {2.375000f, 9.625000f}, {2.000000f, 7.000000f}, {2.000000f, 5.000000f}}},
    {2, 150, {{4.375000f, 4.125000f}, {4.062500f, 7.000000f}, {6.000000f, 8.937500f}, {8.000000f, 8.937500f}, {8.875000f, 7.000000f}, {7.000000f, 5.000000f}}},
    {3, 150, {{15.000000f, 6.000000f}, {13.750000f, 8.000000f}, {15.000000f, 9.937500f}, {17.000000f, 10.937500f}, {19.000000f, 10.937500f}, {21.000000f, 10.312500f}, {23.000000f, 10.000000f}, {25.250000f, 9.000000f}, {24.000000f, 6.937500f}, {22.937500f, 5.000000f}, {21.000000f, 3.375000f}, {19.000000f, 3.062500f}, {17.000000f, 4.062500f}}},
};

TEST(IslandContourGolden, WalkSmoothingAndThinningMatchAnIndependentImplementation) {
    const int h = static_cast<int>(sizeof kShape / sizeof kShape[0]);
    // The width comes from the first row, and the loop below reads that many characters from each,
    // so all rows must be equally long, here 30.
    const int w = static_cast<int>(std::string(kShape[0]).size());
    std::vector<float> rgba = scenario::makeTransparentRGBA(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (kShape[y][x] == '#') scenario::fillRect(rgba, w, h, x, y, x + 1, y + 1);
        }
    }
    EngineParams p = test::unconfinedParams(2);
    // With holes filled in, the island would have one contour and its count would include the hole
    // pixels.
    p.allowInternalHoles = true;
    // Thinning then keeps points at least 2 apart: (5, 2.0625) to (7, 3.0625) is about 2.24.
    p.nearl = 2.0f;
    const test::FieldResult f = test::computeField(p, rgba, w, h);
    const size_t expectedCount = sizeof kExpected / sizeof kExpected[0];
    // Stops the test on a mismatch, since the loop indexes both lists by the expected count.
    ASSERT_EQ(f.islands.size(), expectedCount);
    for (size_t i = 0; i < expectedCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f.islands[i].id, kExpected[i].id);
        EXPECT_EQ(f.islands[i].pixelCount, kExpected[i].pixelCount);
        ASSERT_EQ(f.islands[i].contour.size(), kExpected[i].contour.size());
        for (size_t k = 0; k < kExpected[i].contour.size(); ++k) {
            EXPECT_FLOAT_EQ(f.islands[i].contour[k].first, kExpected[i].contour[k].first) << k;
            EXPECT_FLOAT_EQ(f.islands[i].contour[k].second, kExpected[i].contour[k].second) << k;
        }
    }
    // The outer edge runs clockwise, the two holes counter-clockwise.
    EXPECT_GT(test::shoelace(f.islands[0].contour), 0.0);
    // The sign follows from y growing downwards: a positive area means clockwise on screen. The
    // point comparison above tolerates tiny rounding differences, while these checks state the
    // direction outright.
    EXPECT_LT(test::shoelace(f.islands[1].contour), 0.0);
    EXPECT_LT(test::shoelace(f.islands[2].contour), 0.0);
}

}  // namespace
}  // namespace curlweave
