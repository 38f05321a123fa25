// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Turns 24-bit pictures into PNG files in memory: standard truecolour files, 8 bits per channel, not
// interlaced, the picture data compressed by our pixel deflater (its only setting, the fastest) in one IDAT
// chunk, so that thousands of frames can be written in one pass.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "png/pixel_deflate.h"

namespace qvf {

class PngWriter {
public:
    PngWriter();
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Encodes a picture of blue, green, red bytes per pixel, rows top to bottom and `stride` bytes apart.
    // The result stays valid until the next call. Throws std::runtime_error when the picture cannot be
    // encoded (a size of 0 or too large), std::bad_alloc when memory runs out.
    std::span<const uint8_t> Encode(const uint8_t* bgr, uint32_t width, uint32_t height, size_t stride);

private:
    PixelDeflater deflater_;                  // its working memory, kept from picture to picture
    std::vector<uint8_t> rows_;               // the rows as PNG stores them before compression
    std::vector<uint8_t> file_;               // sized for the largest encoding seen, reused picture to picture
};

}  // namespace qvf
