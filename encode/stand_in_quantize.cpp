// TEMPORARY: a stand-in for the settings tool's frame pipeline until it is in the tree.
#include "encode/frame_steps.h"
#include "writer/median_cut.h"

namespace qvf::encode {

FramePaletteAndPlane QuantizeOutputPicture(Picture& picture) {
    const size_t pixels = size_t(picture.Width) * picture.Height;
    std::vector<uint32_t> counts(32768, 0);
    std::vector<uint16_t> colourOf(pixels);
    std::vector<ColourCount> colours;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = picture.Pixels.data() + 3 * i;
        // Packs each pixel into 15 bits, five per channel, with the pixel's third byte in the low
        // bits. The counts are indexed by this value, hence their 32768 entries.
        const uint16_t c = uint16_t((p[2] >> 3) | (p[1] >> 3) << 5 | (p[0] >> 3) << 10);
        colourOf[i] = c;
        // A colour enters the list only when it is first seen; its count is filled in after the
        // loop.
        if (counts[c]++ == 0) colours.push_back({c, 0});
    }
    for (auto& c : colours) c.Count = counts[c.Colour];
    const ReducedPalette reduced = MedianCut(colours, 254);
    FramePaletteAndPlane out;
    // Palette entry 0 stays empty and plane indices start at 1, so at most 254 colours fill
    // entries 1 to 254. Each used entry has bit 15 set.
    for (size_t k = 0; k < reduced.Colours.size(); ++k) out.Palette[k + 1] = uint16_t(0x8000 | reduced.Colours[k]);
    out.Plane.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) out.Plane[i] = uint8_t(reduced.IndexOf[colourOf[i]] + 1);
    return out;
}

}  // namespace qvf::encode
