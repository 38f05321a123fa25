// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Enlarges a picture by a whole factor with sharp pixels: every pixel becomes a k x k block of its colour,
// as a console's screen shows it enlarged.

#include <cstddef>
#include <cstdint>

namespace qvf::scale {

// `bgr`: blue, green, red bytes per pixel, rows `stride` bytes apart. `out`: 0xFFRRGGBB words, rows
// `outStride` bytes apart, at least width * k by height * k.
void RepeatPixels(const uint8_t* bgr, int width, int height, size_t stride, int k, uint32_t* out, size_t outStride);

}  // namespace qvf::scale
