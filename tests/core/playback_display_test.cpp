// The player's full-screen placement of the picture and its position text.

#include <gtest/gtest.h>

#include "playback/picture_fit.h"
#include "playback/position_text.h"

namespace qvf::playback {
namespace {

TEST(PictureFitTest, StretchesAsFarAsTheAreaAllowsKeepingProportionsCentred) {
    struct Case {
        int areaWidth, areaHeight;
        uint32_t width, height;
        FitRect expected;
    };
    const Case cases[] = {
        {256, 192, 256, 192, {0, 0, 256, 192}},      // exactly the picture
        {800, 581, 256, 192, {13, 0, 774, 581}},     // wider area: bars left and right
        {800, 1000, 256, 192, {0, 200, 800, 600}},   // taller area: bars above and below
        {1920, 1061, 256, 144, {17, 0, 1886, 1061}}, // truncated, never larger than the area
        {0, 100, 256, 192, {}},
        {100, 100, 256, 0, {}},
        {1, 1000, 256, 1, {}},                       // too narrow to show a single row
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitPicture(c.areaWidth, c.areaHeight, c.width, c.height), c.expected)
            << c.areaWidth << "x" << c.areaHeight << " for " << c.width << "x" << c.height;
    }
}

TEST(PositionTextTest, MinutesSecondsAndHundredthsTruncated) {
    EXPECT_EQ(PositionText(0, 32768, false), "再生 00:00.00");
    EXPECT_EQ(PositionText(32768 * 65 + 8191, 32768, true), "一時停止 01:05.24");  // 65.2499 s
    EXPECT_EQ(PositionText(uint64_t(32768) * 6000 * 2, 32768, false), "再生 200:00.00");
    EXPECT_EQ(PositionText(123, 0, false), "再生 00:00.00");  // no rate: no position
}

}  // namespace
}  // namespace qvf::playback
