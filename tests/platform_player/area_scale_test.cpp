#include "platform/image/area_scale.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::image::AreaScaler;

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

TEST(AreaScalerTest, EmptySizesWriteNothing) {
    AreaScaler scaler;
    const auto src = MakePicture(2, 2, Pattern);
    std::vector<uint32_t> out(4, 7);
    scaler.Scale(src.data(), 2, 2, 6, out.data(), 0, 2, 0);
    scaler.Scale(src.data(), 0, 2, 0, out.data(), 2, 2, 8);
    EXPECT_EQ(out, std::vector<uint32_t>(4, 7));
}

}  // namespace
