#pragma once
// The steps from an output picture to a stored frame: quantise it with the settings tool's frame pipeline
// (so the size estimate measures what the encoder does), then let every pixel that would not visibly change
// keep the previous picture's pixel. The output picture itself is made as the preview and the estimator
// make it (MakeOutputPicture).

#include <cstdint>
#include <vector>

#include "codecs/video_frame.h"
#include "quantize/frame_pipeline.h"

namespace qvf::encode {

// Dither, median cut and merged entries: a palette whose entries 1 to 254 hold the colours and a plane of
// indices 1 to 254. `picture` is dithered in place.
FramePaletteAndPlane QuantizeOutputPicture(Picture& picture);

// Sets to 0 every index of `plane` whose palette colour lies within `tolerance` 5-bit steps, in each
// channel, of the pixel that `shown` (the last composed picture) shows, and composes the frame over `shown`
// as a reader will. Returns the pixels left changed.
uint32_t KeepUnchangedPixels(const TQvfPalette& palette, std::vector<uint8_t>& plane, Picture& shown, int tolerance);

}  // namespace qvf::encode
