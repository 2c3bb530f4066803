#pragma once
// The part of a layer view that unpacking it onto a width × height frame reads: the rows and
// columns that overlap the frame. Shared by everything that must see exactly the bytes the
// unpack sees (the collider memo, layer fingerprints).

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/buffer_views.h"

namespace curlweave {

struct LayerOverlap {
    int64_t firstRow = 0;
    int64_t endRow = 0;
    int64_t firstCol = 0;  // layer column of the first pixel read in each row
    size_t rowBytes = 0;   // bytes read per row
};

inline LayerOverlap layerOverlapOf(const LayerBufferView& view, int width, int height) {
    LayerOverlap o;
    const int pixelBytes = pixelBytesForFormat(view.pixelFormat);
    if (view.data == nullptr || view.width < 1 || view.height < 1 || pixelBytes == 0) return o;
    const int64_t w = std::max(width, 0);
    const int64_t h = std::max(height, 0);
    const int64_t colBegin = std::clamp<int64_t>(view.originX, 0, w);
    const int64_t colEnd = std::clamp<int64_t>(static_cast<int64_t>(view.originX) + view.width, 0, w);
    if (colBegin >= colEnd) return o;
    o.firstCol = colBegin - view.originX;
    o.rowBytes = static_cast<size_t>(colEnd - colBegin) * static_cast<size_t>(pixelBytes);
    o.firstRow = std::clamp<int64_t>(-static_cast<int64_t>(view.originY), 0, view.height);
    o.endRow = std::clamp<int64_t>(h - view.originY, o.firstRow, view.height);
    return o;
}

inline const uint8_t* layerOverlapRow(const LayerBufferView& view, const LayerOverlap& o, int64_t row) {
    return view.data + row * static_cast<int64_t>(view.rowBytes) +
           o.firstCol * static_cast<int64_t>(pixelBytesForFormat(view.pixelFormat));
}

}  // namespace curlweave
