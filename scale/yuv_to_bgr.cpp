// SPDX-License-Identifier: GPL-2.0-or-later
#include "scale/yuv_to_bgr.h"

#include <algorithm>
#include <cmath>

namespace qvf::scale {

namespace {
constexpr int kShift = 14;  // fraction bits of the sums
}  // namespace

void Yuv420ToBgr::Convert(const Yuv420Planes& planes, const YuvMatrix& matrix, int x, int y, int width, int height,
                          uint8_t* out, size_t outStride) {
    if (width <= 0 || height <= 0) return;
    const int chromaWidth = (planes.Width + 1) / 2, chromaHeight = (planes.Height + 1) / 2;
    // Full-range chroma spans more values for the same colours; limited-range luma spans 16..235.
    const double chromaScale = matrix.FullRange ? 224.0 / 255.0 : 1.0;
    const double lumaScale = matrix.FullRange ? 1.0 : 255.0 / 219.0;
    const int32_t lumaOffset = matrix.FullRange ? 0 : 16;
    // Chroma arrives as a sum of weights 16 (4 down, 4 across): factors in 1 << (kShift - 4).
    const auto factor = [&](int32_t table) {
        return int32_t(std::lround(table / 65536.0 * chromaScale * (1 << (kShift - 4))));
    };
    const int32_t lumaFactor = int32_t(std::lround(lumaScale * (1 << kShift)));
    const int32_t crRed = factor(matrix.CrToRed), cbBlue = factor(matrix.CbToBlue);
    const int32_t cbGreen = factor(matrix.CbToGreen), crGreen = factor(matrix.CrToGreen);

    // Luma column 2i lies a quarter of a chroma sample before sample i, 2i + 1 a quarter after: 3/4 of
    // sample i and 1/4 of its neighbour on that side, the edge samples repeated past the edges. Chroma is
    // worked out for the columns 2 * first onwards, two luma columns per sample, the rectangle's at `skip`.
    const int first = x >> 1, last = (x + width - 1) >> 1;
    const size_t samples = size_t(last - first + 1), skip = size_t(x - 2 * first);
    cb_.resize(samples + 2);
    cr_.resize(samples + 2);
    wideCb_.resize(2 * samples);
    wideCr_.resize(2 * samples);
    const size_t left = size_t(std::max(first - 1, 0)), right = size_t(std::min(last + 1, chromaWidth - 1));

    for (int r = 0; r < height; ++r) {
        const int row = y + r, i = row >> 1;
        const int other = std::clamp(row & 1 ? i + 1 : i - 1, 0, chromaHeight - 1);
        const uint8_t* cbNear = planes.Cb + i * planes.CbStride;
        const uint8_t* cbFar = planes.Cb + other * planes.CbStride;
        const uint8_t* crNear = planes.Cr + i * planes.CrStride;
        const uint8_t* crFar = planes.Cr + other * planes.CrStride;
        // Down: samples first - 1 to last + 1 at cb_[0] to cb_[samples + 1], weights summing to 4.
        int32_t* cb = cb_.data() + 1;
        int32_t* cr = cr_.data() + 1;
        for (int j = first; j <= last; ++j) {
            cb[j - first] = 3 * cbNear[j] + cbFar[j];
            cr[j - first] = 3 * crNear[j] + crFar[j];
        }
        cb[-1] = 3 * cbNear[left] + cbFar[left], cr[-1] = 3 * crNear[left] + crFar[left];
        cb[samples] = 3 * cbNear[right] + cbFar[right], cr[samples] = 3 * crNear[right] + crFar[right];
        // Across: weights summing to 16, centred on 16 x 128.
        for (size_t j = 0; j < samples; ++j) {
            wideCb_[2 * j] = 3 * cb[j] + cb[j - 1] - 16 * 128;
            wideCb_[2 * j + 1] = 3 * cb[j] + cb[j + 1] - 16 * 128;
            wideCr_[2 * j] = 3 * cr[j] + cr[j - 1] - 16 * 128;
            wideCr_[2 * j + 1] = 3 * cr[j] + cr[j + 1] - 16 * 128;
        }
        const uint8_t* luma = planes.Luma + row * planes.LumaStride + x;
        const int32_t* wideCb = wideCb_.data() + skip;
        const int32_t* wideCr = wideCr_.data() + skip;
        uint8_t* to = out + size_t(r) * outStride;
        for (int c = 0; c < width; ++c) {
            const int32_t l = (luma[c] - lumaOffset) * lumaFactor + (1 << (kShift - 1));
            const int32_t b = (l + cbBlue * wideCb[c]) >> kShift;
            const int32_t g = (l - cbGreen * wideCb[c] - crGreen * wideCr[c]) >> kShift;
            const int32_t red = (l + crRed * wideCr[c]) >> kShift;
            to[3 * c] = uint8_t(b < 0 ? 0 : b > 255 ? 255 : b);
            to[3 * c + 1] = uint8_t(g < 0 ? 0 : g > 255 ? 255 : g);
            to[3 * c + 2] = uint8_t(red < 0 ? 0 : red > 255 ? 255 : red);
        }
    }
}

}  // namespace qvf::scale
