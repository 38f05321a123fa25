// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary pictures through the PNG writer's own deflate compressor: zlib must inflate every stream it makes
// back to exactly the rows given, within the bound the compressor promises.
//
// The first two bytes choose the width (1 to 512 pixels); the rest are the rows, each a filter byte and
// three bytes a pixel, as many whole rows as the input holds.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "png/pixel_deflate.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t width = 1 + ((size_t(data[0]) << 8 | data[1]) % 512);
    const size_t rowBytes = 1 + 3 * width;
    const size_t rows = (size - 2) / rowBytes;
    const uint8_t* picture = data + 2;

    static qvf::PixelDeflater deflater;  // kept between inputs, as the writer keeps it between frames
    const size_t bound = qvf::PixelDeflater::Bound(rowBytes, rows);
    std::vector<uint8_t> stream(bound);
    const size_t n = deflater.Compress(picture, rowBytes, rows, stream.data(), stream.size());
    Check(n > 0 && n <= bound);

    std::vector<uint8_t> back(rowBytes * rows + 1);
    uLongf backSize = uLongf(back.size());
    Check(uncompress(back.data(), &backSize, stream.data(), uLong(n)) == Z_OK);
    Check(backSize == rowBytes * rows);
    Check(rows == 0 || std::memcmp(back.data(), picture, rowBytes * rows) == 0);
    return 0;
}
