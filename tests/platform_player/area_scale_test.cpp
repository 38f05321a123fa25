// SPDX-License-Identifier: GPL-2.0-or-later
#include "scale/area_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using qvf::scale::AreaScaler;

struct Rgb {
    int r, g, b;
};

// A picture of w x h pixels, BGR bytes, filled by `colour(x, y)`.
template <typename F>
std::vector<uint8_t> MakePicture(int w, int h, F colour) {
    std::vector<uint8_t> p(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgb c = colour(x, y);
            uint8_t* px = p.data() + (size_t(y) * w + x) * 3;
            px[0] = uint8_t(c.b);
            px[1] = uint8_t(c.g);
            px[2] = uint8_t(c.r);
        }
    }
    return p;
}

Rgb At(const std::vector<uint32_t>& out, int w, int x, int y) {
    const uint32_t v = out[size_t(y) * w + x];
    EXPECT_EQ(v >> 24, 0xFFu);
    return {int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
}

std::vector<uint32_t> Scale(AreaScaler& scaler, const std::vector<uint8_t>& src, int sw, int sh, int dw, int dh) {
    std::vector<uint32_t> out(size_t(dw) * dh, 0);
    scaler.Scale(src.data(), sw, sh, size_t(sw) * 3, out.data(), dw, dh, size_t(dw) * 4);
    return out;
}

Rgb Pattern(int x, int y) { return {(x * 7 + y * 3) & 255, (x * 13) & 255, (y * 29 + x) & 255}; }

TEST(AreaScalerTest, OneToOneCopiesEveryPixel) {
    AreaScaler scaler;
    const auto src = MakePicture(256, 192, Pattern);
    const auto out = Scale(scaler, src, 256, 192, 256, 192);
    for (int y = 0; y < 192; ++y) {
        for (int x = 0; x < 256; ++x) {
            const Rgb got = At(out, 256, x, y), want = Pattern(x, y);
            ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b) << x << "," << y;
        }
    }
}

TEST(AreaScalerTest, WholeNumberEnlargementRepeatsPixels) {
    AreaScaler scaler;
    const auto src = MakePicture(8, 6, Pattern);
    const auto out = Scale(scaler, src, 8, 6, 24, 12);  // 3x across, 2x down
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 24; ++x) {
            const Rgb got = At(out, 24, x, y), want = Pattern(x / 3, y / 2);
            ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b) << x << "," << y;
        }
    }
}

TEST(AreaScalerTest, HalvingAveragesEachBlockOfFour) {
    AreaScaler scaler;
    // Columns alternate 0 and 200 in red, rows alternate 0 and 100 in green.
    const auto src = MakePicture(4, 4, [](int x, int y) { return Rgb{x % 2 ? 200 : 0, y % 2 ? 100 : 0, 60}; });
    const auto out = Scale(scaler, src, 4, 4, 2, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            const Rgb got = At(out, 2, x, y);
            EXPECT_EQ(got.r, 100);
            EXPECT_EQ(got.g, 50);
            EXPECT_EQ(got.b, 60);
        }
    }
}

TEST(AreaScalerTest, OddFactorsBlendOnlyAtEdgesAndKeepFlatAreasFlat) {
    AreaScaler scaler;
    // Left half black, right half white, scaled from 4 to 3 columns: the middle column spans the source
    // columns [4/3, 8/3), two thirds of black pixel 1 and two thirds of white pixel 2.
    const auto src = MakePicture(4, 2, [](int x, int) { return x < 2 ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; });
    const auto out = Scale(scaler, src, 4, 2, 3, 5);
    for (int y = 0; y < 5; ++y) {
        EXPECT_EQ(At(out, 3, 0, y).r, 0);
        EXPECT_NEAR(At(out, 3, 1, y).r, 128, 1);
        EXPECT_EQ(At(out, 3, 2, y).g, 255);
    }
    // A flat picture stays flat at any size.
    const auto flat = MakePicture(256, 192, [](int, int) { return Rgb{17, 99, 230}; });
    for (const auto& [w, h] : {std::pair{333, 249}, std::pair{97, 73}, std::pair{1, 1}, std::pair{700, 525}}) {
        const auto scaled = Scale(scaler, flat, 256, 192, w, h);
        for (int i = 0; i < w * h; ++i) {
            ASSERT_EQ(scaled[size_t(i)], 0xFF1163E6u) << w << "x" << h << " at " << i;
        }
    }
}

// Each channel of each output pixel against the exact area mean (in doubles) of a busy picture, for factors
// that take the scaler's different paths: few and many source pixels per output pixel, enlargement, odd
// sizes whose last output pixels end at the source's edge.
TEST(AreaScalerTest, EveryChannelIsTheAreaMeanOfABusyPicture) {
    struct Case {
        int sw, sh, dw, dh;
        int tolerance;  // the rounded weights of hundreds of source pixels drift a little more
    };
    for (const Case& c : {Case{640, 360, 256, 144, 1}, Case{640, 480, 256, 192, 1}, Case{257, 193, 256, 192, 1},
                          Case{3, 2, 256, 192, 1}, Case{100, 7, 256, 3, 1}, Case{497, 68, 3, 5, 4},
                          Case{1920, 1080, 256, 144, 1}}) {
        AreaScaler scaler;
        const auto src = MakePicture(c.sw, c.sh, [](int x, int y) {
            return Rgb{(x * 37 + y * 11) % 256, (x * x + 3 * y) % 256, (x ^ y) * 29 % 256};
        });
        const auto out = Scale(scaler, src, c.sw, c.sh, c.dw, c.dh);
        // Overlap of [a0, a1) and [b0, b1), all in units of 1 / (source x destination).
        auto overlap = [](double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); };
        for (int y = 0; y < c.dh; ++y) {
            for (int x = 0; x < c.dw; ++x) {
                double sum[3] = {0, 0, 0};
                const double x0 = double(x) * c.sw / c.dw, x1 = double(x + 1) * c.sw / c.dw;
                const double y0 = double(y) * c.sh / c.dh, y1 = double(y + 1) * c.sh / c.dh;
                for (int j = int(y0); j < std::min(c.sh, int(y1) + 1); ++j) {
                    for (int i = int(x0); i < std::min(c.sw, int(x1) + 1); ++i) {
                        const double share = overlap(x0, x1, i, i + 1) * overlap(y0, y1, j, j + 1);
                        const uint8_t* p = src.data() + (size_t(j) * c.sw + i) * 3;
                        for (int ch = 0; ch < 3; ++ch) sum[ch] += share * p[ch];
                    }
                }
                const double area = (x1 - x0) * (y1 - y0);
                const uint32_t v = out[size_t(y) * c.dw + x];
                const int got[3] = {int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF)};
                for (int ch = 0; ch < 3; ++ch) {
                    ASSERT_NEAR(got[ch], sum[ch] / area, c.tolerance)
                        << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << " at " << x << "," << y << " channel " << ch;
                }
            }
        }
    }
}

TEST(AreaScalerTest, EmptySizesWriteNothing) {
    AreaScaler scaler;
    const auto src = MakePicture(2, 2, Pattern);
    std::vector<uint32_t> out(4, 7);
    scaler.Scale(src.data(), 2, 2, 6, out.data(), 0, 2, 0);
    scaler.Scale(src.data(), 0, 2, 0, out.data(), 2, 2, 8);
    EXPECT_EQ(out, std::vector<uint32_t>(4, 7));
}

}  // namespace
