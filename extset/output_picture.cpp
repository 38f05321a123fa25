// SPDX-License-Identifier: GPL-2.0-or-later
#include "extset/output_picture.h"

#include <algorithm>
#include <vector>

namespace qvf {

void StretchClip(const Picture& frame, const TExtendSetting& s, Picture& out, int32_t top,
                 qvf::scale::AreaScaler& scaler) {
    // x1 and y1 are clamped from x0 and y0 upward, so a negative or oversized width or height
    // gives an empty span rather than a reversed one.
    const int64_t x0 = std::clamp<int64_t>(s.srcx, 0, frame.Width), y0 = std::clamp<int64_t>(s.srcy, 0, frame.Height);
    const int64_t x1 = std::clamp<int64_t>(int64_t(s.srcx) + s.srcw, x0, frame.Width);
    const int64_t y1 = std::clamp<int64_t>(int64_t(s.srcy) + s.srch, y0, frame.Height);
    // Only the kept rows are cut to `out`; the scaler still makes all dsth rows, so a clipped
    // placement does not squeeze the picture.
    const int64_t width = std::min<int64_t>(std::max(s.dstw, 0), out.Width);
    const int64_t dy0 = std::clamp<int64_t>(top, 0, out.Height);
    const int64_t dy1 = std::clamp<int64_t>(int64_t(top) + std::max(s.dsth, 0), dy0, out.Height);
    // Any empty side returns before the scaler is called.
    if (x1 == x0 || y1 == y0 || width == 0 || dy1 == dy0) return;

    // The scaler gives 32-bit pixels; the rows are then copied out as blue, green, red.
    thread_local std::vector<uint32_t> scaled;
    // Because the scale uses dsth rather than dy1 - dy0, the ratio stays that of the whole output:
    // with top = -10, scaled rows from 10 onward land on out rows from 0.
    const int64_t height = s.dsth;  // the whole output height, of which rows dy0 to dy1 - 1 are kept
    scaled.resize(size_t(width) * size_t(height));
    // The source starts at row y0, 3 bytes per pixel in from x0, with a stride of Width * 3.
    scaler.Scale(frame.Row(uint32_t(y0)) + 3 * x0, int(x1 - x0), int(y1 - y0), size_t(frame.Width) * 3, scaled.data(),
                 int(width), int(height), size_t(width) * 4);
    for (int64_t y = dy0; y < dy1; ++y) {
        const uint32_t* from = scaled.data() + size_t(y - top) * size_t(width);
        uint8_t* to = out.Row(uint32_t(y));
        for (int64_t x = 0; x < width; ++x) {
            // The low byte goes to the first channel, then the next two bytes to the second and
            // third.
            to[3 * x] = uint8_t(from[x]);
            to[3 * x + 1] = uint8_t(from[x] >> 8);
            to[3 * x + 2] = uint8_t(from[x] >> 16);
        }
    }
}

void MakeOutputPicture(const Picture& frame, const TExtendSetting& s, Picture& out, qvf::scale::AreaScaler& scaler) {
    const auto width = uint32_t(std::max(s.dstw, 0)), height = uint32_t(std::max(s.dsth, 0));
    // A new picture is made only when the size changes, so reusing `out` between calls keeps its
    // buffer.
    if (out.Width != width || out.Height != height) out = Picture(width, height);
    StretchClip(frame, s, out, 0, scaler);
    // Brightness is applied after scaling, on the output picture.
    ApplyBrightness(out, s.Bright);
}

}  // namespace qvf
