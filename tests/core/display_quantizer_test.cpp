// SPDX-License-Identifier: GPL-2.0-or-later
// The encoder's quantiser: colours at their nearest display level, what a pixel keeps from frame to frame,
// no crawl on a still background, a slowly drifting source followed, the tolerance's direction, and
// brightness that keeps a highlight's hue.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "quantize/display_quantizer.h"

namespace qvf {
namespace {

constexpr uint32_t kWidth = 256, kHeight = 64;

// A picture with far more than 254 colours: a gradient in all three channels with a fixed grain.
void DrawBackground(Picture& picture) {
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < picture.Height; ++y) {
        for (uint32_t x = 0; x < picture.Width; ++x) {
            seed = seed * 1103515245 + 12345;
            const int grain = int(seed >> 28) - 8;
            uint8_t* p = picture.Row(y) + 3 * x;
            p[0] = uint8_t(std::clamp(int(x) + grain, 0, 255));
            p[1] = uint8_t(std::clamp(int(y * 4) + grain, 0, 255));
            p[2] = uint8_t(std::clamp(int(x + y) / 2 + 40 + grain, 0, 255));
        }
    }
}

// A 24 x 24 square of its own colours at (x, 20).
void DrawSubject(Picture& picture, uint32_t x0) {
    for (uint32_t y = 20; y < 44; ++y) {
        for (uint32_t x = x0; x < x0 + 24 && x < picture.Width; ++x) {
            uint8_t* p = picture.Row(y) + 3 * x;
            p[0] = uint8_t(200 - 3 * (y - 20)), p[1] = uint8_t(30 + 5 * (x - x0)), p[2] = 220;
        }
    }
}

uint16_t Rgb555Of(int red, int green, int blue) { return uint16_t(0x8000 | blue >> 3 << 10 | green >> 3 << 5 | red >> 3); }

TEST(DisplayQuantizer, AFlatColourComesOutAtItsNearestDisplayLevel) {
    struct Case {
        int red, green, blue;
        int wantRed, wantGreen, wantBlue;
    };
    const Case cases[] = {{3, 4, 5, 0, 8, 8},           {100, 150, 200, 104, 152, 200}, {255, 252, 251, 248, 248, 248},
                          {251, 12, 11, 248, 16, 8},    {0, 0, 0, 0, 0, 0},             {7, 135, 244, 8, 136, 248}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue));
        Picture wanted(kWidth, 4), shown(kWidth, 4);
        for (size_t i = 0; i < wanted.Pixels.size(); i += 3) {
            wanted.Pixels[i] = uint8_t(c.blue), wanted.Pixels[i + 1] = uint8_t(c.green), wanted.Pixels[i + 2] = uint8_t(c.red);
        }
        DisplayQuantizer quantizer;
        FramePaletteAndPlane frame;
        EXPECT_EQ(quantizer.Encode(wanted, shown, frame), kWidth * 4);
        ASSERT_EQ(frame.Plane.size(), size_t(kWidth) * 4);
        EXPECT_EQ(frame.Palette[frame.Plane[77]], Rgb555Of(c.wantRed, c.wantGreen, c.wantBlue));
        EXPECT_EQ(frame.Palette[0], 0);
        EXPECT_EQ(frame.Palette[255], 0);
        const uint8_t* p = shown.Row(2) + 3 * 77;
        EXPECT_EQ(p[0], c.wantBlue);
        EXPECT_EQ(p[1], c.wantGreen);
        EXPECT_EQ(p[2], c.wantRed);
    }
}

// Up to 254 colours, every pixel is shown at its nearest level: the best the console can show.
TEST(DisplayQuantizer, FewColoursAreShownAtTheDisplayCeiling) {
    Picture wanted(kWidth, 8), shown(kWidth, 8);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = wanted.Row(y) + 3 * x;
            const uint32_t i = (y * kWidth + x) % 250;  // 250 colours 10 or more apart: 250 levels
            p[0] = uint8_t(i % 10 * 25), p[1] = uint8_t(i / 10 * 10), p[2] = uint8_t(77 + (x & 3));
        }
    }
    DisplayQuantizer quantizer;
    FramePaletteAndPlane frame;
    quantizer.Encode(wanted, shown, frame);
    for (size_t i = 0; i < wanted.Pixels.size(); ++i) {
        ASSERT_EQ(shown.Pixels[i], NearestDisplayLevel(wanted.Pixels[i])) << i;
    }
}

// A subject moving over a still background changes the pixels it covers and uncovers, and the background
// does not crawl.
TEST(DisplayQuantizer, AStillBackgroundStaysStillAroundAMovingSubject) {
    Picture background(kWidth, kHeight), wanted, shown(kWidth, kHeight), before;
    DrawBackground(background);
    DisplayQuantizer quantizer;
    FramePaletteAndPlane frame;
    for (uint32_t k = 0; k < 40; ++k) {
        wanted = background;
        const uint32_t x0 = 8 + 5 * k;
        DrawSubject(wanted, x0);
        before = shown;
        quantizer.Encode(wanted, shown, frame);
        if (k < 20) continue;  // the background's first refinements
        size_t crawled = 0, stillPixels = 0, changedStill = 0;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                if (y >= 20 && y < 44 && x + 5 >= x0 && x < x0 + 24) continue;  // under the subject now or before
                ++stillPixels;
                changedStill += frame.Plane[size_t(y) * kWidth + x] != 0;
                const uint8_t* a = before.Row(y) + 3 * x;
                const uint8_t* b = shown.Row(y) + 3 * x;
                crawled += std::abs(a[0] - b[0]) > 6 || std::abs(a[1] - b[1]) > 6 || std::abs(a[2] - b[2]) > 6;
            }
        }
        // A still pixel changes only for a colour much closer to the source: a few refinements while the
        // palette follows the subject, none flipping back and forth.
        EXPECT_LE(changedStill, stillPixels / 20) << k;
        EXPECT_LE(crawled, changedStill) << k;
        EXPECT_GT(stillPixels, 0u);
        // The subject itself is drawn.
        const uint8_t* p = shown.Row(30) + 3 * (x0 + 10);
        EXPECT_NEAR(p[2], 220, 8) << k;
    }
}

// A source that drifts slowly (a channel or two a frame, so each frame looks still beside the one before)
// is followed: a kept pixel may not stay on a colour its source has left. With colours that fit the
// palette, every shown channel stays within 7 of its source, less than one level, in every frame.
TEST(DisplayQuantizer, KeptPixelsFollowASlowlyDriftingSource) {
    struct Case {
        const char* name;
        int red, green, blue;  // change a frame, in 16ths
        bool gradient;
    };
    const Case cases[] = {{"flat, red rising", 24, 0, 0, false},
                          {"flat, hue turning", 20, -12, 8, false},
                          {"gradient, slowly brighter", 16, 16, 16, true},
                          {"gradient, hue turning", -20, 12, 24, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture wanted(kWidth, 8), shown(kWidth, 8);
        DisplayQuantizer quantizer;
        FramePaletteAndPlane frame;
        int worst = 0;
        for (int k = 0; k < 150; ++k) {
            for (uint32_t y = 0; y < wanted.Height; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    const int ramp = c.gradient ? int(x / 2) : 0;  // 128 colours at most
                    uint8_t* p = wanted.Row(y) + 3 * x;
                    p[2] = uint8_t(std::clamp(40 + ramp + c.red * k / 16, 0, 255));
                    p[1] = uint8_t(std::clamp(120 + ramp / 2 + c.green * k / 16, 0, 255));
                    p[0] = uint8_t(std::clamp(60 + c.blue * k / 16, 0, 255));
                }
            }
            quantizer.Encode(wanted, shown, frame);
            for (size_t i = 0; i < wanted.Pixels.size(); ++i) {
                worst = std::max(worst, std::abs(wanted.Pixels[i] - shown.Pixels[i]));
            }
        }
        EXPECT_LE(worst, 7);
    }
}

// A still area under faint sensor noise (every channel within 1 of its picture) keeps its indices while
// the rest of the picture changes from frame to frame and the palette with it: once the first frame's
// colours are refined, later frames are index 0 all over the still area.
TEST(DisplayQuantizer, AStillAreaUnderFaintNoiseKeepsItsIndices) {
    constexpr uint32_t kStillRows = 32;
    Picture wanted(kWidth, kHeight), shown(kWidth, kHeight);
    DisplayQuantizer quantizer;
    FramePaletteAndPlane frame;
    uint32_t seed = 99;
    auto next = [&seed] { return seed = seed * 1103515245 + 12345, seed >> 16; };
    for (int k = 0; k < 20; ++k) {
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint8_t* p = wanted.Row(y) + 3 * x;
                for (int ch = 0; ch < 3; ++ch) {
                    // Above: 128 colours at display levels, with noise; below: a gradient that races by.
                    const int still = int((x / 8 * (ch + 3) + y / 8 * 40) % 31 * 8);
                    const int racing = int((x * (ch + 1) + y * 2 + uint32_t(k) * 40 * (3 - ch)) % 256);
                    const int noisy = std::clamp(still + int(next() % 3) - 1, 0, 255);
                    p[ch] = uint8_t(y < kStillRows ? noisy : racing);
                }
            }
        }
        quantizer.Encode(wanted, shown, frame);
        if (k < 2) continue;  // the second frame may still refine what the first frame's cut left rough
        size_t changedStill = 0;
        for (size_t i = 0; i < size_t(kWidth) * kStillRows; ++i) changedStill += frame.Plane[i] != 0;
        EXPECT_EQ(changedStill, 0u) << k;
    }
}

// The same frames give the same palettes and planes; a larger tolerance changes no more pixels.
TEST(DisplayQuantizer, IsDeterministicAndALargerToleranceChangesFewerPixels) {
    auto run = [](int tolerance, std::vector<FramePaletteAndPlane>& frames) {
        Picture wanted(kWidth, kHeight), shown(kWidth, kHeight);
        DisplayQuantizer quantizer(tolerance);
        uint64_t changed = 0;
        for (uint32_t k = 0; k < 12; ++k) {
            DrawBackground(wanted);
            uint32_t seed = k * 7919;  // noise that differs from frame to frame
            for (uint8_t& v : wanted.Pixels) {
                seed = seed * 1103515245 + 12345;
                v = uint8_t(std::clamp(int(v) + int(seed >> 29) - 4, 0, 255));
            }
            DrawSubject(wanted, 10 * k);
            frames.emplace_back();
            changed += quantizer.Encode(wanted, shown, frames.back());
        }
        return changed;
    };
    std::vector<FramePaletteAndPlane> first, second;
    run(0, first);
    run(0, second);
    ASSERT_EQ(first.size(), second.size());
    for (size_t k = 0; k < first.size(); ++k) {
        EXPECT_EQ(first[k].Palette, second[k].Palette) << k;
        EXPECT_EQ(first[k].Plane, second[k].Plane) << k;
    }
    uint64_t previous = UINT64_MAX;
    for (int tolerance : {0, 1, 2, 4, 8, 31}) {
        std::vector<FramePaletteAndPlane> frames;
        const uint64_t changed = run(tolerance, frames);
        EXPECT_LE(changed, previous) << tolerance;
        previous = changed;
    }
    EXPECT_LT(previous, uint64_t(kWidth) * kHeight * 2);  // at 31 almost only the first frame is coded
}

Bgr EntryColour(uint16_t entry) {
    return {uint8_t((entry >> 10 & 31) << 3), uint8_t((entry >> 5 & 31) << 3), uint8_t((entry & 31) << 3)};
}

int Distance2Of(const uint8_t* bgr, const Bgr& c) {
    return (bgr[0] - c.Blue) * (bgr[0] - c.Blue) + (bgr[1] - c.Green) * (bgr[1] - c.Green) + (bgr[2] - c.Red) * (bgr[2] - c.Red);
}

// Every coded pixel shows the palette entry nearest its source, as a search through all 254 entries finds
// it, not merely the entry of its colour cell.
TEST(DisplayQuantizer, ACodedPixelShowsItsNearestEntry) {
    struct Case {
        const char* name;
        uint32_t seed;
        int spread;  // of the random colours about the background
    };
    const Case cases[] = {{"grainy gradient", 1, 0}, {"gradient under strong noise", 2, 60}, {"random colours", 3, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture wanted(kWidth, kHeight), shown(kWidth, kHeight);
        DrawBackground(wanted);
        uint32_t seed = c.seed;
        for (uint8_t& v : wanted.Pixels) {
            seed = seed * 1103515245 + 12345;
            if (c.spread) v = uint8_t(std::clamp(int(v) + int(seed >> 16) % (2 * c.spread + 1) - c.spread, 0, 255));
        }
        DisplayQuantizer quantizer;
        FramePaletteAndPlane frame;
        ASSERT_EQ(quantizer.Encode(wanted, shown, frame), kWidth * kHeight);
        for (size_t i = 0; i < frame.Plane.size(); ++i) {
            const uint8_t* w = wanted.Pixels.data() + 3 * i;
            int best = INT32_MAX;
            for (int e = 1; e <= 254; ++e) best = std::min(best, Distance2Of(w, EntryColour(frame.Palette[e])));
            ASSERT_EQ(Distance2Of(w, EntryColour(frame.Palette[frame.Plane[i]])), best) << i;
            const Bgr s{shown.Pixels[3 * i], shown.Pixels[3 * i + 1], shown.Pixels[3 * i + 2]};
            ASSERT_EQ(Distance2Of(w, s), best) << i;
        }
    }
}

// A pixel whose source stood still keeps a shown colour slightly further from it than its new entry only
// within the slack: the pre-pass keeps it within one step (16, squared) of its nearest levels, and changes
// it for more even when it is close to its source; a moving source takes any closer entry.
TEST(DisplayQuantizer, AStillPixelKeepsItsColourWithinTheSlack) {
    struct Case {
        const char* name;
        uint8_t source[3];  // red, green, blue of the pixel in the second frame
        uint8_t shown[3];   // what the reader shows there before it
        bool sourceMoved;   // the first frame's source was another colour
        bool muchMoves;     // most of the rest of the picture moves
        bool kept;
    };
    const Case cases[] = {
        // Errors squared, shown / entry: equal, so kept whatever moves.
        {"as close as the entry", {99, 100, 100}, {96, 96, 96}, false, false, true},
        {"as close as the entry, much moves", {99, 100, 100}, {96, 96, 96}, false, true, true},
        // 57 / 41: one step from the best, kept before the palette whatever moves.
        {"a little further, little moves", {100, 100, 101}, {96, 96, 96}, false, false, true},
        {"a little further, much moves", {100, 100, 101}, {96, 96, 96}, false, true, true},
        // 43 / 27: kept before the palette where little moves; within the slack where much moves.
        {"within the still pre-pass", {101, 101, 101}, {96, 104, 104}, false, false, true},
        {"within the slack", {101, 101, 101}, {96, 104, 104}, false, true, true},
        {"the same colours, the source moved", {101, 101, 101}, {96, 104, 104}, true, false, false},
        // 36 / 4: near its source, but two steps from the best, changed whatever moves.
        {"close, but a level off, little moves", {102, 104, 104}, {96, 104, 104}, false, false, false},
        {"close, but a level off, much moves", {102, 104, 104}, {96, 104, 104}, false, true, false},
        // 108 / 12: clearly closer, changed whatever moves.
        {"clearly closer, little moves", {102, 102, 102}, {96, 96, 96}, false, false, false},
        {"clearly closer, much moves", {102, 102, 102}, {96, 96, 96}, false, true, false},
    };
    constexpr uint32_t kAt = 5 * kWidth + 5;  // in the still band of rows 0 to 15
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture wanted(kWidth, kHeight), shown(kWidth, kHeight);
        DisplayQuantizer quantizer;
        FramePaletteAndPlane frame;
        for (int k = 0; k < 2; ++k) {
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    uint8_t* p = wanted.Row(y) + 3 * x;
                    // Rows 0 to 15 hold the case's colour; the rest is few colours at levels, all of which
                    // change in the second frame where much moves (a third of it otherwise).
                    const bool moves = k == 1 && (c.muchMoves || y >= kHeight - 16);
                    const uint8_t level = uint8_t((x / 16 * 8 + (moves ? 128 : 0)) & 0xF8);
                    const uint8_t* colour = y < 16 ? c.source : nullptr;
                    if (colour && k == 0 && c.sourceMoved) colour = nullptr;
                    p[0] = colour ? colour[2] : uint8_t(y < 16 ? 40 : level);
                    p[1] = colour ? colour[1] : uint8_t(y < 16 ? 40 : 200 - level / 2);
                    p[2] = colour ? colour[0] : uint8_t(y < 16 ? 40 : 64);
                }
            }
            if (k == 1) {
                uint8_t* s = shown.Pixels.data() + 3 * kAt;
                s[0] = c.shown[2], s[1] = c.shown[1], s[2] = c.shown[0];
            }
            quantizer.Encode(wanted, shown, frame);
        }
        EXPECT_EQ(frame.Plane[kAt] == 0, c.kept);
    }
}

// The fixed dither's pattern depends on the pixel's place alone, stays under one display level, and leaves
// busy areas as they are.
TEST(DitherSmoothAreas, AddsAPatternFixedInPlaceOnSmoothAreasOnly) {
    struct Case {
        const char* name;
        int base;   // a flat grey, or -1 for noise of +-40 about mid-grey
        bool patterned;
    };
    const Case cases[] = {{"flat dark", 40, true}, {"flat light", 200, true}, {"busy", -1, false}};
    std::vector<int> firstOffsets;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture source(32, 16), dithered;
        uint32_t seed = 7;
        for (uint8_t& v : source.Pixels) {
            seed = seed * 1103515245 + 12345;
            v = uint8_t(c.base >= 0 ? c.base : 88 + int(seed >> 16) % 81);
        }
        DitherSmoothAreas(source, dithered);
        std::vector<int> offsets;
        for (size_t i = 0; i < source.Pixels.size(); i += 3) {
            const int offset = dithered.Pixels[i] - source.Pixels[i];
            EXPECT_EQ(dithered.Pixels[i + 1] - source.Pixels[i + 1], offset) << i;  // the hue stays
            EXPECT_EQ(dithered.Pixels[i + 2] - source.Pixels[i + 2], offset) << i;
            EXPECT_LE(std::abs(offset), 3) << i;
            offsets.push_back(offset);
        }
        const bool patterned = std::any_of(offsets.begin(), offsets.end(), [](int o) { return o != 0; });
        EXPECT_EQ(patterned, c.patterned);
        if (!c.patterned) continue;
        if (firstOffsets.empty()) firstOffsets = offsets;
        EXPECT_EQ(offsets, firstOffsets);  // the same place, the same offset, whatever the colour
    }
}

// With the fixed dither a still smooth picture is coded once: the pattern does not move, so no pixel
// changes afterwards, and the shown picture is patterned rather than flat.
TEST(DisplayQuantizer, TheFixedDitherKeepsAStillPictureStill) {
    Picture wanted(kWidth, kHeight), shown(kWidth, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = wanted.Row(y) + 3 * x;
            p[0] = uint8_t(60 + x / 16), p[1] = uint8_t(90 + x / 8), p[2] = uint8_t(120 + y / 8);  // a soft ramp
        }
    }
    DisplayQuantizer quantizer(0, DitherKind::Fixed);
    FramePaletteAndPlane frame;
    quantizer.Encode(wanted, shown, frame);
    std::vector<uint8_t> levels;
    for (uint32_t x = 0; x < 16; ++x) levels.push_back(shown.Row(20)[3 * x]);
    EXPECT_GT(std::set<uint8_t>(levels.begin(), levels.end()).size(), 1u);  // flat 60 at level 64 without it
    for (int k = 0; k < 5; ++k) EXPECT_EQ(quantizer.Encode(wanted, shown, frame), 0u) << k;
}

TEST(DisplayQuantizer, ASecondPictureOfAnotherSizeIsCodedWholeAndAWrongShownSizeIsRefused) {
    DisplayQuantizer quantizer;
    FramePaletteAndPlane frame;
    Picture small(16, 4), shownSmall(16, 4), large(32, 4), shownLarge(32, 4);
    quantizer.Encode(small, shownSmall, frame);
    EXPECT_EQ(quantizer.Encode(large, shownLarge, frame), 32u * 4);
    EXPECT_THROW(quantizer.Encode(large, shownSmall, frame), std::invalid_argument);
}

TEST(ApplyBrightnessKeepingHue, ScalesAndKeepsTheRatiosOfAColourPushedPastWhite) {
    struct Case {
        int bright;
        uint8_t in[3];    // blue, green, red
        uint8_t want[3];
    };
    const Case cases[] = {
        {110, {220, 240, 250}, {224, 245, 255}},  // a cream wall stays cream instead of turning grey
        {110, {100, 50, 20}, {110, 55, 22}},      // below white: the plain product
        {100, {220, 240, 250}, {220, 240, 250}},
        {200, {255, 0, 128}, {255, 0, 128}},
        {0, {9, 99, 199}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bright);
        Picture picture(1, 1);
        std::copy(c.in, c.in + 3, picture.Pixels.begin());
        ApplyBrightnessKeepingHue(picture, c.bright);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(picture.Pixels[k], c.want[k], 1) << k;
    }
}

// Shown at the console's levels, a brightened cream keeps red above green above blue instead of clipping
// its two brightest channels to the same top level.
TEST(ApplyBrightnessKeepingHue, ABrightenedCreamIsShownCreamNotGrey) {
    for (int bright : {110, 125, 150}) {
        SCOPED_TRACE(bright);
        Picture wanted(kWidth, 2), shown(kWidth, 2);
        for (size_t i = 0; i < wanted.Pixels.size(); i += 3) {
            wanted.Pixels[i] = 205, wanted.Pixels[i + 1] = 232, wanted.Pixels[i + 2] = 248;  // B, G, R
        }
        ApplyBrightnessKeepingHue(wanted, bright);
        DisplayQuantizer quantizer;
        FramePaletteAndPlane frame;
        quantizer.Encode(wanted, shown, frame);
        const uint8_t* p = shown.Row(1) + 3 * 9;
        EXPECT_EQ(p[2], 248);
        EXPECT_GT(p[2], p[1]);
        EXPECT_GT(p[1], p[0]);
    }
}

}  // namespace
}  // namespace qvf
