#pragma once
// The steps from a source picture to a stored frame: clip, area-scale and brighten it into the output
// picture; quantise that with the settings tool's frame pipeline (so the size estimate measures what the
// encoder does); then let every pixel that would not visibly change keep the previous picture's pixel.

#include <cstdint>
#include <vector>

#include "codecs/video_frame.h"
#include "encode/stand_in_pending.h"
#include "platform/image/area_scale.h"

namespace qvf::encode {

class OutputPictureMaker {
public:
    // The clip (srcx, srcy, srcw, srch) of `source`, area-scaled to dstw x dsth and brightened by Bright,
    // into `output` (resized to dstw x dsth). The clip must lie within the source.
    void Make(const Picture& source, const TExtendSetting& setting, Picture& output);

private:
    platform::image::AreaScaler scaler_;
    std::vector<uint32_t> scaled_;
};

// The frame pipeline: dither, median cut, merged entries; a palette with entries 1 to 254 and a plane of
// indices 1 to 254. `picture` is dithered in place.
FramePaletteAndPlane QuantizeOutputPicture(Picture& picture);

// Sets to 0 every index of `plane` whose palette colour lies within `tolerance` 5-bit steps, in each
// channel, of the pixel that `previous` (the last composed picture) shows. Returns the pixels left changed.
uint32_t MarkUnchangedPixels(const TQvfPalette& palette, std::vector<uint8_t>& plane, const Picture& previous,
                             int tolerance);

}  // namespace qvf::encode
