// SPDX-License-Identifier: GPL-2.0-or-later
#include "scale/pixel_repeat.h"

#include <cstring>

namespace qvf::scale {

// Source row y fills output rows y * k to y * k + k - 1. Only the first of these is built pixel by
// pixel; the others are memcpy'd from it. With width 3 and k 2, source row 1 fills output rows 2
// and 3, 24 bytes each.
void RepeatPixels(const uint8_t* bgr, int width, int height, size_t stride, int k, uint32_t* out, size_t outStride) {
    if (width <= 0 || height <= 0 || k <= 0) return;
    auto* base = reinterpret_cast<uint8_t*>(out);
    const size_t rowBytes = size_t(width) * size_t(k) * 4;
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = bgr + size_t(y) * stride;
        auto* first = reinterpret_cast<uint32_t*>(base + size_t(y) * size_t(k) * outStride);
        for (int x = 0; x < width; ++x, s += 3) {
            // The source bytes are blue, green, red, so s[2] lands in bits 16 to 23. The top byte
            // is set to 0xFF.
            const uint32_t colour = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
            for (int i = 0; i < k; ++i) first[size_t(x) * size_t(k) + size_t(i)] = colour;
        }
        // The row's other k - 1 copies.
        for (int i = 1; i < k; ++i) std::memcpy(base + (size_t(y) * size_t(k) + size_t(i)) * outStride, first, rowBytes);
    }
}

}  // namespace qvf::scale
