#pragma once
// The pixel a node position belongs to: integer coordinates are pixel centres.

namespace curlweave {

// clamp(trunc(v + 0.5), 0, size − 1), with NaN on the lower edge (a cast of NaN or of an
// out-of-range float to int is undefined).
inline int nodePixelCoord(float v, int size) {
    const float t = v + 0.5f;
    if (!(t > 0.0f) || size < 1) return 0;
    if (t >= static_cast<float>(size - 1)) return size - 1;
    return static_cast<int>(t);
}

}  // namespace curlweave
