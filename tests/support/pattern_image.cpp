/*
 * Renders a node array to a float image and saves it as a PNG. The links go first into a
 * transparent layer of their own, which is then blended over a background sampled from the
 * distance field. Frame coordinates become picture coordinates through the view's origin and
 * scale, and the background pass applies the inverse mapping. The writePatternPng overloads add
 * only the 8-bit conversion and the output path.
 */
#include "support/pattern_image.h"

#include <algorithm>
#include <cstdint>

#include "render/segment_raster.h"
#include "support/png_writer.h"

namespace curlweave::test {

namespace {

// A bright colour per line identifier, so that loops cut apart by a pinch stand out.
void lineColour(int32_t loopID, float* rgb) {
    // Each channel takes one byte of the product and maps it to 0.45..1.0, so no line is too dark
    // to see on the background. Identifier 0 gives 0.45 in all three channels. The same identifier
    // has the same colour in every picture.
    const uint32_t h = static_cast<uint32_t>(loopID) * 2654435761u;
    for (int c = 0; c < 3; ++c) rgb[c] = 0.45f + 0.55f * static_cast<float>((h >> (8 * c)) & 0xffu) / 255.0f;
}

}  // namespace

std::vector<float> drawPattern(const std::vector<NodeRecord>& nodes, int frameWidth, int frameHeight,
                               const std::vector<float>& sdfField, const PatternView& view) {
    const size_t pixels = static_cast<size_t>(view.width) * static_cast<size_t>(view.height);
    std::vector<float> lines(pixels * 4, 0.0f);
    // The radius grows with magnification but not below 0.9 picture pixels: scale 1 gives 0.9,
    // scale 4 gives 2.4.
    const float radius = std::max(0.9f, 0.6f * view.scale);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const NodeRecord& node = nodes[i];
        // An open line's last node has no successor, and an index past the array must not be
        // followed.
        if (!isActive(node) || node.nextNode < 0 || static_cast<size_t>(node.nextNode) >= nodes.size()) continue;
        const NodeRecord& next = nodes[static_cast<size_t>(node.nextNode)];
        if (!isActive(next)) continue;
        float rgb[3];
        lineColour(node.loopID, rgb);
        // With x0 = 100 and scale 4, a node at x = 110 lands at picture x = 40.
        drawAntiAliasedSegmentToRGBA(lines, view.width, view.height, (node.x - view.x0) * view.scale,
                                     (node.y - view.y0) * view.scale, (next.x - view.x0) * view.scale,
                                     (next.y - view.y0) * view.scale, radius, rgb[0], rgb[1], rgb[2], 1.0f, false);
    }
    // Over a background: black inside the domain, grey outside it.
    const size_t framePixels = static_cast<size_t>(std::max(frameWidth, 0)) * static_cast<size_t>(std::max(frameHeight, 0));
    // A field smaller than the frame, or an empty one, turns shading off, which keeps the lookup
    // below within bounds.
    const bool shaded = framePixels > 0 && sdfField.size() >= framePixels * 4;
    std::vector<float> image(pixels * 4, 0.0f);
    for (int y = 0; y < view.height; ++y) {
        for (int x = 0; x < view.width; ++x) {
            const size_t p = static_cast<size_t>(y) * static_cast<size_t>(view.width) + static_cast<size_t>(x);
            float bg = 0.0f;
            if (shaded) {
                // The way back from picture to frame: x = 41 with x0 = 100 and scale 4 is 110.25,
                // so pixel 110 is read. The scale must not be 0. Picture parts beyond the frame
                // repeat its edge pixels.
                const int fx = std::clamp(static_cast<int>(view.x0 + static_cast<float>(x) / view.scale + 0.5f), 0, frameWidth - 1);
                const int fy = std::clamp(static_cast<int>(view.y0 + static_cast<float>(y) / view.scale + 0.5f), 0, frameHeight - 1);
                if (sdfField[(static_cast<size_t>(fy) * static_cast<size_t>(frameWidth) + static_cast<size_t>(fx)) * 4] < 0.0f) bg = 0.22f;
            }
            const float a = lines[p * 4 + 3];
            // The layer's alpha weighs line against background: a line value of 0.8 at alpha 0.5
            // over 0.22 gives 0.51.
            for (int c = 0; c < 3; ++c) image[p * 4 + c] = bg * (1.0f - a) + lines[p * 4 + c] * a;
            image[p * 4 + 3] = 1.0f;
        }
    }
    return image;
}

bool writePatternPng(const std::string& name, const std::vector<NodeRecord>& nodes, int width, int height,
                     const std::vector<float>& sdfField, const PatternView& view) {
    const std::vector<float> image = drawPattern(nodes, width, height, sdfField, view);
    return writePngRGBA8(testOutputPath(name + ".png"), view.width, view.height, toRGBA8(image));
}

bool writePatternPng(const std::string& name, const std::vector<NodeRecord>& nodes, int width, int height,
                     const std::vector<float>& sdfField) {
    return writePatternPng(name, nodes, width, height, sdfField, PatternView{0.0f, 0.0f, 1.0f, width, height});
}

}  // namespace curlweave::test
