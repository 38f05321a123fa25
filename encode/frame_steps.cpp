#include "encode/frame_steps.h"

#include <cstdlib>

namespace qvf::encode {

FramePaletteAndPlane QuantizeOutputPicture(Picture& picture) {
    IndexedPicture quantised = QuantizeFrame(picture);
    MergeDuplicateColours(quantised);
    return BuildPaletteAndPlane(quantised);
}

uint32_t MarkUnchangedPixels(const TQvfPalette& palette, std::vector<uint8_t>& plane, const Picture& previous,
                             int tolerance) {
    const uint8_t* shown = previous.Pixels.data();
    uint32_t changed = 0;
    for (size_t i = 0; i < plane.size(); ++i, shown += 3) {
        const uint16_t entry = palette[plane[i]];
        const int red = entry & 31, green = (entry >> 5) & 31, blue = (entry >> 10) & 31;
        if (std::abs(blue - (shown[0] >> 3)) <= tolerance && std::abs(green - (shown[1] >> 3)) <= tolerance &&
            std::abs(red - (shown[2] >> 3)) <= tolerance) {
            plane[i] = 0;
        } else {
            ++changed;
        }
    }
    return changed;
}

}  // namespace qvf::encode
