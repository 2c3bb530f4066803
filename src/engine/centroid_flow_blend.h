#pragma once
// The rigid shift of the collider's alpha mass, mixed into a dense flow estimate. Without a GPU
// estimate (all zero) the whole field becomes the shift.

#include <span>

namespace curlweave {

// The alpha mass of an image above 0.2 and its first moments: the centroid is sum / mass.
struct AlphaMass {
    double mass = 0.0;
    double sumX = 0.0;
    double sumY = 0.0;
    void add(float a, float x, float y) {
        // Only clearly opaque pixels count, so soft edges and noise do not drag the centroid.
        if (a > 0.2f) {
            mass += a;
            sumX += x * a;  // products in single precision, sums in double
            sumY += y * a;
        }
    }
};

// Of a width × height RGBA image (an empty mass when the image is smaller).
AlphaMass alphaMassOf(std::span<const float> rgba, int width, int height);

// The motion of the centroid from one mass to the other; false (no shift) under the rules
// below: either mass 16 or less, or a change by a factor outside (0.65, 1.5).
bool centroidShiftBetween(const AlphaMass& from, const AlphaMass& to, float& shiftX, float& shiftY);

// previous, current: width × height × 4 floats (RGBA); flow: width × height × 2 floats (dx, dy),
// read and written. A vector of 2.8 pixels or more keeps 70 % of itself, weaker ones lean
// further toward the shift. The shift is skipped (flow unchanged) when either image has 16 or
// less alpha mass above 0.2, when the mass changes by a factor outside (0.65, 1.5), or when an
// array is smaller than the frame.
void blendCentroidOpticalFlow(std::span<const float> previous, std::span<const float> current, int width,
                              int height, std::span<float> flow);

// The shift alone (the motion of the alpha-weighted centroid, pixels per frame); false when it
// is skipped for the reasons above. Blending it into an all-zero field gives it everywhere.
bool computeCentroidShift(std::span<const float> previous, std::span<const float> current, int width, int height,
                          float& shiftX, float& shiftY);

}  // namespace curlweave
