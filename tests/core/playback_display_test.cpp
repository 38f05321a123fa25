// SPDX-License-Identifier: GPL-2.0-or-later
// The player's full-screen placement of the picture and its status-bar texts.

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

TEST(PositionTextTest, StateThenPositionAndLengthRoundedToHundredths) {
    EXPECT_EQ(PositionText(0, 32768 * 7, 32768, PlayerState::Playing), "再生 00:00.00 / 00:07.00");
    // The frame of 5.8 s is stamped 190054 (5.79998 s): it reads 5.80, not 5.79.
    EXPECT_EQ(PositionText(190054, 32768 * 7, 32768, PlayerState::Paused), "一時停止 00:05.80 / 00:07.00");
    EXPECT_EQ(PositionText(32768 * 7, 32768 * 7, 32768, PlayerState::Ended), "終了 00:07.00 / 00:07.00");
    EXPECT_EQ(ClockText(32768 * 65 + 8191, 32768), "01:05.25");  // 65.24997 s
    EXPECT_EQ(ClockText(32768 * 65 + 8026, 32768), "01:05.24");  // 65.24493 s
    EXPECT_EQ(ClockText(32768 * 60 - 1, 32768), "01:00.00");     // rounding carries into the minutes
    EXPECT_EQ(ClockText(uint64_t(32768) * 6000 * 2, 32768), "200:00.00");
    EXPECT_EQ(ClockText(123, 0), "00:00.00");  // no rate: no position
}

TEST(CounterTextTest, TheFirstSectionWholeAndWithoutItsSamples) {
    EXPECT_EQ(CounterText(1, 300, 1234, 0), " 1/300frames 1234/0samples");
    EXPECT_EQ(FrameCounterText(171, 210), " 171/210frames");
    EXPECT_EQ(FrameCounterText(171, 210, false), " 171/210");
}

}  // namespace
}  // namespace qvf::playback
