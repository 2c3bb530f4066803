// Fingerprints of layers as the frame driver reads them: what a snapshot remembers of the
// collider and interference it was simulated against.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/frame_test_support.h"
#include "engine/layer_fingerprint.h"

namespace curlweave {
namespace {

constexpr int kW = 40;
constexpr int kH = 30;

// A layer 8 pixels wider than the frame with 16 bytes of row padding, so that some of its
// bytes are never read by the unpack.
struct WideLayer {
    std::vector<uint8_t> bytes;
    LayerBufferView view;
    WideLayer() {
        const test::TestLayer layer = test::makeDiscLayer(kW + 8, kH, kPixelFormat8, 20, 15, 9);
        const int rowBytes = layer.rowBytes + 16;
        bytes.assign(static_cast<size_t>(rowBytes) * kH, 0);
        for (int y = 0; y < kH; ++y) {
            std::copy_n(layer.bytes.data() + static_cast<size_t>(y) * layer.rowBytes, layer.rowBytes,
                        bytes.data() + static_cast<size_t>(y) * rowBytes);
        }
        view = LayerBufferView{bytes.data(), kW + 8, kH, rowBytes, 0, 0, kPixelFormat8};
    }
};

TEST(LayerFingerprint, ChangesWithWhatTheUnpackReadsAndOnlyWithThat) {
    const WideLayer reference;
    const uint64_t base = layerFingerprint(reference.view, kW, kH);
    EXPECT_EQ(layerFingerprint(WideLayer().view, kW, kH), base);  // equal layers, other memory

    struct Change {
        const char* what;
        std::function<void(WideLayer&)> apply;
        bool differs;
    };
    const Change changes[] = {
        {"a byte inside the frame", [](WideLayer& l) { l.bytes[(15 * l.view.rowBytes) + 20 * 4] ^= 1; }, true},
        {"the last byte read", [](WideLayer& l) { l.bytes[(kH - 1) * l.view.rowBytes + kW * 4 - 1] ^= 1; }, true},
        {"a byte right of the frame", [](WideLayer& l) { l.bytes[(15 * l.view.rowBytes) + (kW + 2) * 4] ^= 1; }, false},
        {"row padding", [](WideLayer& l) { l.bytes[(15 * l.view.rowBytes) + (kW + 8) * 4 + 3] ^= 1; }, false},
        {"its origin", [](WideLayer& l) { l.view.originX = 1; }, true},
        {"its format",
         [](WideLayer& l) {  // the same rows read as half as many 16-bit pixels
             l.view.pixelFormat = kPixelFormat16;
             l.view.width = (kW + 8) / 2;
         },
         true},
        {"no pixels", [](WideLayer& l) { l.view.data = nullptr; }, true},
    };
    for (const Change& c : changes) {
        WideLayer changed;
        c.apply(changed);
        EXPECT_EQ(layerFingerprint(changed.view, kW, kH) != base, c.differs) << c.what;
    }
    EXPECT_NE(layerFingerprint(reference.view, kW - 1, kH), base);  // another frame
}

TEST(LayerFingerprint, CombiningKeepsTheOrder) {
    EXPECT_NE(combineFingerprints(1, 2), combineFingerprints(2, 1));
    EXPECT_NE(combineFingerprints(1, 2), 1u);
    EXPECT_EQ(combineFingerprints(5, 9), combineFingerprints(5, 9));
}

}  // namespace
}  // namespace curlweave
