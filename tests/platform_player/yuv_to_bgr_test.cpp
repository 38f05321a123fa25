// SPDX-License-Identifier: GPL-2.0-or-later
// The 4:2:0 converter the encoder's grabs use, against the colour equations worked out in floating point.

#include "scale/yuv_to_bgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using qvf::scale::Yuv420Planes;
using qvf::scale::Yuv420ToBgr;
using qvf::scale::YuvMatrix;

struct Planes {
    int width, height;
    std::vector<uint8_t> luma, cb, cr;
    Planes(int w, int h)
        : width(w), height(h), luma(size_t(w) * h), cb(size_t((w + 1) / 2) * ((h + 1) / 2)), cr(cb.size()) {}
    Yuv420Planes View() const {
        const int cw = (width + 1) / 2;
        return {luma.data(), cb.data(), cr.data(), width, cw, cw, width, height};
    }
};

std::vector<uint8_t> Convert(const Planes& p, const YuvMatrix& m, int x, int y, int w, int h) {
    std::vector<uint8_t> out(size_t(w) * h * 3, 0xAA);
    Yuv420ToBgr converter;
    converter.Convert(p.View(), m, x, y, w, h, out.data(), size_t(w) * 3);
    return out;
}

// Blue, green, red of one value by the equations, unclipped.
std::array<double, 3> Equations(const YuvMatrix& m, double y, double cb, double cr) {
    const double luma = m.FullRange ? y : (y - 16) * 255.0 / 219.0;
    const double scale = (m.FullRange ? 224.0 / 255.0 : 1.0) / 65536.0;
    cb -= 128, cr -= 128;
    return {luma + m.CbToBlue * scale * cb, luma - (m.CbToGreen * cb + m.CrToGreen * cr) * scale,
            luma + m.CrToRed * scale * cr};
}

TEST(Yuv420ToBgr, FlatColoursFollowTheEquationsInBothRangesAndClipAtTheEnds) {
    YuvMatrix bt709;
    bt709.CrToRed = 117489, bt709.CbToBlue = 138438, bt709.CbToGreen = 13975, bt709.CrToGreen = 34925;
    YuvMatrix full;
    full.FullRange = true;
    struct Case {
        YuvMatrix matrix;
        int y, cb, cr;
    };
    const Case cases[] = {
        {YuvMatrix{}, 16, 128, 128},  {YuvMatrix{}, 235, 128, 128}, {YuvMatrix{}, 126, 128, 128},
        {YuvMatrix{}, 81, 90, 240},   {YuvMatrix{}, 145, 54, 34},   {YuvMatrix{}, 41, 240, 110},
        {YuvMatrix{}, 5, 128, 128},   {YuvMatrix{}, 250, 10, 250},  {bt709, 63, 102, 240},
        {bt709, 173, 42, 26},         {full, 0, 128, 128},          {full, 255, 128, 128},
        {full, 76, 85, 255},          {full, 200, 20, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Y " << c.y << " Cb " << c.cb << " Cr " << c.cr << " full " << c.matrix.FullRange);
        Planes p(6, 4);
        std::fill(p.luma.begin(), p.luma.end(), uint8_t(c.y));
        std::fill(p.cb.begin(), p.cb.end(), uint8_t(c.cb));
        std::fill(p.cr.begin(), p.cr.end(), uint8_t(c.cr));
        const std::vector<uint8_t> out = Convert(p, c.matrix, 0, 0, 6, 4);
        const auto want = Equations(c.matrix, c.y, c.cb, c.cr);
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], std::clamp(want[i % 3], 0.0, 255.0), 0.6) << "byte " << i;
    }
}

// Chroma samples lie between their 2 x 2 luma pixels: next to an edge between two samples a pixel takes 3/4
// of its own sample and 1/4 of the other, across and down.
TEST(Yuv420ToBgr, ChromaIsInterpolatedBetweenItsSamples) {
    YuvMatrix full;
    full.FullRange = true;
    Planes p(4, 4);
    std::fill(p.luma.begin(), p.luma.end(), uint8_t(128));
    std::fill(p.cr.begin(), p.cr.end(), uint8_t(128));
    // Cb 64 on the left half, 192 on the right, in both chroma rows.
    p.cb = {64, 192, 64, 192};
    const std::vector<uint8_t> out = Convert(p, full, 0, 0, 4, 4);
    const double expectedCb[4] = {64, 64 + 0.25 * 128, 192 - 0.25 * 128, 192};
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            EXPECT_NEAR(out[size_t(y * 4 + x) * 3], std::clamp(Equations(full, 128, expectedCb[x], 128)[0], 0.0, 255.0), 0.6)
                << x << ", " << y;
    // The same down: Cb 64 on top, 192 below.
    p.cb = {64, 64, 192, 192};
    const std::vector<uint8_t> down = Convert(p, full, 0, 0, 4, 4);
    for (int y = 0; y < 4; ++y)
        EXPECT_NEAR(down[size_t(y * 4) * 3], std::clamp(Equations(full, 128, expectedCb[y], 128)[0], 0.0, 255.0), 0.6) << y;
}

// A rectangle at any offset, odd ones included, is the same pixels as that part of the whole picture: the
// chroma of a crop starting inside a 2 x 2 group stays where it lies.
TEST(Yuv420ToBgr, ARectangleIsThatPartOfTheWholePicture) {
    Planes p(13, 9);  // odd sizes: the last chroma column and row cover one luma pixel
    for (size_t i = 0; i < p.luma.size(); ++i) p.luma[i] = uint8_t(16 + (i * 37) % 220);
    for (size_t i = 0; i < p.cb.size(); ++i) p.cb[i] = uint8_t(16 + (i * 53) % 225), p.cr[i] = uint8_t(240 - (i * 29) % 225);
    const std::vector<uint8_t> whole = Convert(p, YuvMatrix{}, 0, 0, 13, 9);
    const int rects[][4] = {{1, 1, 5, 4}, {2, 3, 7, 5}, {3, 0, 10, 9}, {12, 8, 1, 1}, {0, 5, 13, 4}, {7, 2, 6, 7}};
    for (const auto& r : rects) {
        SCOPED_TRACE(testing::Message() << r[0] << ", " << r[1] << ", " << r[2] << " x " << r[3]);
        const std::vector<uint8_t> part = Convert(p, YuvMatrix{}, r[0], r[1], r[2], r[3]);
        for (int y = 0; y < r[3]; ++y)
            for (int x = 0; x < r[2] * 3; ++x)
                ASSERT_EQ(part[size_t(y * r[2] * 3 + x)], whole[size_t((r[1] + y) * 13 * 3 + r[0] * 3 + x)]) << x / 3 << ", " << y;
    }
}

}  // namespace
