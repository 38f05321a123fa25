#include "encode/frame_steps.h"

#include <cstdlib>

namespace qvf::encode {

void OutputPictureMaker::Make(const Picture& source, const TExtendSetting& s, Picture& output) {
    if (output.Width != uint32_t(s.dstw) || output.Height != uint32_t(s.dsth)) output = Picture(s.dstw, s.dsth);
    scaled_.resize(size_t(s.dstw) * s.dsth);
    const size_t sourceStride = size_t(source.Width) * 3;
    const uint8_t* clip = source.Pixels.data() + size_t(s.srcy) * sourceStride + size_t(s.srcx) * 3;
    scaler_.Scale(clip, s.srcw, s.srch, sourceStride, scaled_.data(), s.dstw, s.dsth, size_t(s.dstw) * 4);
    uint8_t* out = output.Pixels.data();
    for (uint32_t pixel : scaled_) {
        *out++ = uint8_t(pixel);
        *out++ = uint8_t(pixel >> 8);
        *out++ = uint8_t(pixel >> 16);
    }
    ApplyBrightness(output, s.Bright);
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
