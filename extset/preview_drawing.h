// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Drawing on 24-bit pictures for the settings window's preview: black pictures, a blended rectangle and
// outline (the clip on the source view), and the strip that shows the range over the whole stream.

#include <cstdint>

#include "codecs/video_frame.h"

namespace qvf {

// Makes `picture` a black picture of width x height.
void SetBitmapFormat(Picture& picture, int32_t width, int32_t height);

// Blends the rectangle, cut to the picture, towards `colour` (0xRRGGBB): every channel becomes
// (weight * colour) >> 8 + (old * (256 - weight)) >> 8, weight at most 256.
void BlendFillRect(Picture& picture, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour, int32_t weight);
// The same on the cut rectangle's top and bottom rows and left and right columns only.
void DrawFrameRect(Picture& picture, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour, int32_t weight);

// White, with pure blue from Trunc(W * start / length) to Trunc(W * end / length) over the full height.
void DrawRangeStrip(Picture& strip, double start, double end, double length);

}  // namespace qvf
