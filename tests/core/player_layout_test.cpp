// SPDX-License-Identifier: GPL-2.0-or-later
#include "playback/player_layout.h"

#include <gtest/gtest.h>

namespace qvf::playback {
namespace {

// For a 256×192 picture, the scale k is the largest whole number with 256k ≤ width and 192k ≤
// height, and the spare room is split on both sides. For example, 601×451 gives k = 2, which is
// 512×384 at ((601−512)/2, (451−384)/2) = (44, 33). For 1920×1080, 1080/192 = 5 is smaller than
// 1920/256 = 7, giving 1280×960. When k = 0 the result is the empty rectangle.
TEST(FitWholeMultipleTest, TakesTheLargestWholeMultipleThatFitsCentred) {
    struct Case {
        int areaWidth, areaHeight;
        FitRect expected;
    };
    const Case cases[] = {
        {256, 192, {0, 0, 256, 192}},
        {512, 384, {0, 0, 512, 384}},
        {601, 451, {44, 33, 512, 384}},   // odd sizes: 2x, centred
        {767, 575, {(767 - 512) / 2, (575 - 384) / 2, 512, 384}},
        {768, 576, {0, 0, 768, 576}},
        {1920, 1080, {(1920 - 1280) / 2, (1080 - 960) / 2, 1280, 960}},  // the height decides
        {255, 192, {}},                   // not even 1x fits
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.areaWidth) + "x" + std::to_string(c.areaHeight));
        EXPECT_EQ(FitWholeMultiple(c.areaWidth, c.areaHeight, 256, 192), c.expected);
    }
    // A zero picture width also gives the empty rectangle.
    EXPECT_EQ(FitWholeMultiple(100, 100, 0, 192), FitRect{});
}

// Pixel 0 and pixel width − 1 are the two ends, pixels outside the bar are clamped, and in between
// sample = length × x / (width − 1); pixel 51 gives 327680 × 51 / 255 = 65536. BarFill goes the
// other way over the full width: half the length fills 128 of 256 pixels, a position past the end
// fills all of them, and a zero length fills none.
TEST(SeekBarTest, EndsAreTheStartAndTheEndAndPixelsBetweenAreProportional) {
    const uint64_t length = 327680;
    EXPECT_EQ(SampleAtBar(-5, 256, length), 0u);
    EXPECT_EQ(SampleAtBar(0, 256, length), 0u);
    EXPECT_EQ(SampleAtBar(255, 256, length), length);
    EXPECT_EQ(SampleAtBar(400, 256, length), length);
    EXPECT_EQ(SampleAtBar(51, 256, length), length * 51 / 255);
    EXPECT_EQ(SampleAtBar(10, 1, length), 0u);
    EXPECT_EQ(BarFill(0, 256, length), 0);
    EXPECT_EQ(BarFill(length / 2, 256, length), 128);
    EXPECT_EQ(BarFill(length * 3, 256, length), 256);
    EXPECT_EQ(BarFill(100, 256, 0), 0);
}

// With a 317×335 panel on 1920×1080: a player spanning y 100..900 leaves only 180 rows below, so
// the panel goes right at x = 612. A player reaching x = 1920 puts it left at 1500 − 317 = 1183.
// One spanning y 400..1000 across the full width leaves it above, at 400 − 335 = 65.
TEST(PlaceBesideTest, BelowElseRightElseLeftElseAboveNeverOverThePlayer) {
    const Box screen{0, 0, 1920, 1080};
    struct Case {
        const char* name;
        Box player;
        Box expected;
    };
    const Case cases[] = {
        {"room below", {100, 100, 256, 230}, {100, 330, 317, 335}},
        {"tall player: to the right", {100, 100, 512, 800}, {612, 100, 317, 335}},
        {"at the right edge: to the left", {1500, 100, 420, 800}, {1183, 100, 317, 335}},
        {"wide and tall: above", {0, 400, 1920, 600}, {0, 65, 317, 335}},
        {"below, slid back inside the screen", {1800, 100, 120, 100}, {1603, 200, 317, 335}},
        {"no room anywhere: below all the same", {0, 0, 1920, 1080}, {0, 1080, 317, 335}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Box placed = PlaceBeside(c.player, 317, 335, screen);
        EXPECT_EQ(placed, c.expected);
        EXPECT_FALSE(placed.Intersects(c.player));
    }
}

// Digit runs compare as numbers and letters ignore case, giving the order a1, A2, a10, b, c. A
// name missing from the list finds its neighbours from where it would sort, and x007 comes before
// x8 because 7 < 8.
TEST(NeighbourNameTest, NameOrderAsPeopleReadItStoppingAtBothEnds) {
    const std::vector<std::string> names = {"b.qvf", "a10.qvf", "A2.qvf", "a1.qvf", "c.qvf"};
    struct Case {
        std::string current;
        int step;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"a1.qvf", +1, "A2.qvf"},
        {"A2.qvf", +1, "a10.qvf"},  // 2 before 10, case aside
        {"a10.qvf", +1, "b.qvf"},
        {"c.qvf", +1, std::nullopt},
        {"a1.qvf", -1, std::nullopt},
        {"b.qvf", -1, "a10.qvf"},
        {"a5.qvf", +1, "a10.qvf"},  // gone from the folder: its place still counts
        {"a5.qvf", -1, "A2.qvf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current + " " + std::to_string(c.step));
        EXPECT_EQ(NeighbourName(names, c.current, c.step), c.expected);
    }
    EXPECT_TRUE(NameOrderLess("x007.qvf", "x8.qvf"));
    EXPECT_FALSE(NameOrderLess("x8.qvf", "x007.qvf"));
}

}  // namespace
}  // namespace qvf::playback
