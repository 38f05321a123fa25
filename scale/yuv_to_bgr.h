// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Converting the rectangle of an 8-bit 4:2:0 picture (the planes most decoders give: luma, and each chroma
// plane halved both ways) to blue, green, red, fast enough to take the place of a general converter on
// every frame of an encode. Each chroma sample lies in the middle of the 2 x 2 luma pixels it covers and
// is interpolated linearly between its neighbours (as libswscale's bilinear filter does); every pixel is
// clipped to 0..255 on its own, before any averaging, so that noise on a saturated colour averages as the
// viewer sees it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvf::scale {

struct Yuv420Planes {
    const uint8_t* Luma = nullptr;
    const uint8_t* Cb = nullptr;
    const uint8_t* Cr = nullptr;
    ptrdiff_t LumaStride = 0, CbStride = 0, CrStride = 0;
    int Width = 0, Height = 0;  // of the luma plane; the chroma planes are (Width + 1) / 2 x (Height + 1) / 2
};

// The colour matrix as libswscale's tables give it: the factors of Cr for red, Cb for blue, and Cb and Cr
// taken off green, in 1/65536, for chroma of limited range; and whether the values use the full range.
struct YuvMatrix {
    int32_t CrToRed = 104597, CbToBlue = 132201, CbToGreen = 25675, CrToGreen = 53279;  // BT.601
    bool FullRange = false;
};

class Yuv420ToBgr {
public:
    // The rectangle (x, y, width, height), which lies inside the planes, into `out`: 3 bytes a pixel,
    // rows `outStride` bytes apart.
    void Convert(const Yuv420Planes& planes, const YuvMatrix& matrix, int x, int y, int width, int height,
                 uint8_t* out, size_t outStride);

private:
    std::vector<int32_t> cb_, cr_;         // one row of chroma samples, interpolated down
    std::vector<int32_t> wideCb_, wideCr_;  // and across, one value per luma column
};

}  // namespace qvf::scale
