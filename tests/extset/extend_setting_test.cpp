// SPDX-License-Identifier: GPL-2.0-or-later
// The job record: its reset from the source, brightness, clock texts, editing of the clipping rectangle and
// the offered frame rates.

#include <gtest/gtest.h>

#include "extset/aspect_check.h"
#include "extset/clip_edit.h"
#include "extset/extend_setting.h"
#include "extset/preview_drawing.h"
#include "extset/frame_rate_choices.h"
#include "extset/startup_setting.h"

#include <algorithm>

namespace qvf {
namespace {

// Builds a source from width, height, length in seconds and frame rate; by default each test
// source is 95.5 s long at 29.97 fps.
source::TSourceVideoInfo Source(int32_t w, int32_t h, double length = 95.5, double rate = 29.97) { return {w, h, length, rate}; }

// FPS is set to 12.5 first so the expectations show that resetting both picture and range leaves
// the frame rate alone.
TExtendSetting Reset(const source::TSourceVideoInfo& source) {
    TExtendSetting s;
    s.FPS = 12.5;
    ResetExtendSetting(s, source, true, true);
    return s;
}

TEST(ResetExtendSetting, WholeFrameOutputHeightFromProportionsAndWholeStream) {
    struct Case {
        int32_t w, h, dsth;
    };
    // The output is 256 wide and 256 × h / w rows high, cut to a whole number and capped at 192:
    // 720x480 gives 170.67, so 170, the portrait 480x640 would need 341 and gets 192, and 1024x32
    // keeps 8.
    for (const Case& c : {Case{640, 360, 144}, Case{640, 480, 192}, Case{720, 480, 170}, Case{480, 640, 192},
                          Case{1024, 32, 8} /* no lower bound */, Case{1920, 1080, 144}}) {
        const TExtendSetting s = Reset(Source(c.w, c.h));
        EXPECT_EQ(s, (TExtendSetting{0, 0, c.w, c.h, 256, c.dsth, 110, 0, 95.5, 12.5})) << c.w << "x" << c.h;
    }

    // Each part alone.
    TExtendSetting s{5, 6, 7, 8, 256, 20, 150, 1.5, 2.5, 30};
    // The first flag alone resets clip, output height and brightness, keeping the range 1.5 to 2.5
    // and the rate 30.
    ResetExtendSetting(s, Source(640, 360), true, false);
    EXPECT_EQ(s, (TExtendSetting{0, 0, 640, 360, 256, 144, 110, 1.5, 2.5, 30}));
    s.Bright = 150;
    // The second flag alone makes the range the whole stream and leaves the brightness at 150.
    ResetExtendSetting(s, Source(640, 360), false, true);
    EXPECT_EQ(s, (TExtendSetting{0, 0, 640, 360, 256, 144, 150, 0, 95.5, 30}));
}

TEST(ApplyBrightness, ScalesEveryByteInStepsOf256thsCappedAt255) {
    struct Case {
        int32_t bright;
        uint8_t in, out;
    };
    // The percentage becomes a factor in 256ths cut to a whole number, 110 giving 281.6 and so
    // 281, and each byte becomes byte × factor / 256 cut down and capped at 255: 100 × 281 / 256 =
    // 109.8 gives 109.
    for (const Case& c : {Case{100, 200, 200}, Case{200, 100, 200}, Case{200, 128, 255}, Case{200, 255, 255},
                          Case{110, 100, 109} /* factor 281 */, Case{50, 255, 127}, Case{150, 3, 4}}) {
        Picture p(3, 2);
        for (auto& v : p.Pixels) v = c.in;
        ApplyBrightness(p, c.bright);
        for (uint8_t v : p.Pixels) ASSERT_EQ(v, c.out) << c.bright << "% of " << int(c.in);
    }
}

// Hours are unpadded, minutes and seconds take two digits and milliseconds three; each part is
// cut, not rounded, so 3725.0079 s ends in .007.
TEST(FormatClockTime, TruncatesEachPart) {
    EXPECT_EQ(FormatClockTime(83.5), "0:01:23.500");
    EXPECT_EQ(FormatClockTime(0.25), "0:00:00.250");
    EXPECT_EQ(FormatClockTime(3725.0079), "1:02:05.007");
    EXPECT_EQ(FormatClockTime(150 / 29.97), "0:00:05.005");
}

struct Clip {
    int32_t x, y, w, h, dsth;
};
void ExpectClip(const TExtendSetting& s, Clip want, const std::string& what) {
    EXPECT_EQ(s.srcx, want.x) << what;
    EXPECT_EQ(s.srcy, want.y) << what;
    EXPECT_EQ(s.srcw, want.w) << what;
    EXPECT_EQ(s.srch, want.h) << what;
    EXPECT_EQ(s.dsth, want.dsth) << what;
    EXPECT_EQ(s.dstw, 256) << what;
}

TEST(ClipEdit, WholeFrameButtonNormalisesTheReset) {
    struct Case {
        int32_t w, h;
        Clip want;
    };
    // Normalising trims the clip's rows to the output's proportions: 720 × 170 / 256 = 478.1 keeps
    // 478 rows, the portrait source keeps 480 × 192 / 256 = 360, and 1024x32 gets an output height
    // of 16 where the reset gave 8.
    for (const Case& c : {Case{720, 480, {0, 0, 720, 478, 170}}, Case{480, 640, {0, 0, 480, 360, 192}},
                          Case{640, 360, {0, 0, 640, 360, 144}}, Case{1024, 32, {0, 0, 1024, 32, 16}}}) {
        TExtendSetting s = Reset(Source(c.w, c.h));
        ResetExtendSetting(s, Source(c.w, c.h), true, false);
        NormalizeClip(s, c.w, c.h);
        ExpectClip(s, c.want, std::to_string(c.w) + "x" + std::to_string(c.h));
    }
}

TEST(ClipEdit, ZoomButtonsKeepTheProportions) {
    TExtendSetting s = Reset(Source(640, 360));
    // Each magnify step moves x up by 1 and takes 2 off the width; normalising then sets the rows
    // and the output height, the first step giving 638 × 144 / 256 = 358.9, so 358.
    const Clip magnified[] = {{1, 0, 638, 358, 144}, {2, 0, 636, 355, 143}, {3, 0, 634, 351, 142}};
    for (const Clip& want : magnified) {
        MagnifyClip(s);
        NormalizeClip(s, 640, 360);
        ExpectClip(s, want, "magnify");
    }
    // Reduce gives back one column on each side, to x 2 and width 636, keeping the output height
    // 142.
    ReduceClip(s);
    NormalizeClip(s, 640, 360);
    ExpectClip(s, {2, 0, 636, 352, 142}, "reduce");
    // Reducing the whole frame runs into the left and right edges.
    TExtendSetting whole = Reset(Source(640, 360));
    ReduceClip(whole);
    NormalizeClip(whole, 640, 360);
    EXPECT_EQ(whole.srcx, 0);
    EXPECT_LE(whole.srcx + whole.srcw, 640);
    EXPECT_LE(whole.srcy + whole.srch, 360);
}

TEST(ClipEdit, HitTestRegions) {
    TExtendSetting s;
    s.srcx = 100, s.srcy = 100, s.srcw = 320, s.srch = 180;
    struct Case {
        int32_t x, y;
        ClipRegion want;
    };
    // With the clip's right edge at 420 and bottom at 280, each edge is a band from 8 outside to 7
    // inside the border: left 92 to 107, right 412 to 427, bottom 272 to 287. There is no top
    // band, the bottom wins over the left, and bottom meeting right is the corner.
    for (const Case& c : {Case{50, 50, ClipRegion::Outside}, Case{200, 200, ClipRegion::Inside},
                          Case{92, 200, ClipRegion::LeftEdge}, Case{107, 200, ClipRegion::LeftEdge},
                          Case{91, 200, ClipRegion::Outside}, Case{108, 200, ClipRegion::Inside},
                          Case{412, 200, ClipRegion::RightEdge}, Case{427, 200, ClipRegion::RightEdge},
                          Case{428, 200, ClipRegion::Outside}, Case{200, 272, ClipRegion::BottomEdge},
                          Case{200, 287, ClipRegion::BottomEdge}, Case{415, 275, ClipRegion::BottomRightCorner},
                          Case{100, 275, ClipRegion::BottomEdge} /* bottom-left: the bottom wins */,
                          Case{200, 95, ClipRegion::Outside} /* no top edge */,
                          Case{200, 100, ClipRegion::Inside}}) {
        EXPECT_EQ(HitTestClip(s, c.x, c.y), c.want) << c.x << "," << c.y;
    }
    // A rectangle of 16 has no edges.
    s.srcw = 16, s.srch = 16;
    EXPECT_EQ(HitTestClip(s, 100, 100), ClipRegion::Inside);
    EXPECT_EQ(HitTestClip(s, 95, 100), ClipRegion::Outside);
}

// One drag as the window does it: the press, then steps to each point, each normalised. A press outside the
// clip (or inside a clip that covers the frame) draws a new one from the press point.
void Drag(TExtendSetting& s, int32_t w, int32_t h, std::vector<std::pair<int32_t, int32_t>> points) {
    const auto [pressX, pressY] = points[0];
    // DragRegion gets the frame size so that a clip covering the frame gives Outside and the whole
    // drag goes to DrawClip.
    const ClipRegion region = DragRegion(s, pressX, pressY, w, h);
    int32_t lastX = pressX, lastY = pressY;
    for (const auto& [x, y] : points) {
        if (region == ClipRegion::Outside) {
            DrawClip(s, pressX, pressY, x, y, w, h);
        } else {
            // Moves and edge drags go by the distance from the previous point, so lastX and lastY
            // must follow every step, and each step is normalised at once.
            DragClip(s, region, x, y, lastX, lastY);
            NormalizeClip(s, w, h);
        }
        lastX = x, lastY = y;
    }
}

TEST(ClipEdit, MouseDrags) {
    struct Case {
        std::string name;
        Clip start;
        std::vector<std::pair<int32_t, int32_t>> points;
        Clip want;
    };
    // A drawn clip's output height is 256 × h / w capped at 192, so 256x90 gives 90. Drawn from
    // 300,300 to 200,100 the clip is 100x200, the output 192, and 100 × 192 / 256 = 75 rows stay,
    // those nearest the press, from y 225. Past the corner 640,360 it stops at 140x110 and keeps
    // 105 rows.
    const std::vector<Case> cases = {
        {"press outside, released at once", {200, 150, 320, 180, 144}, {{100, 100}}, {100, 100, 16, 16, 192}},
        {"new rectangle drawn from the press", {0, 0, 100, 56, 144}, {{200, 100}, {300, 150}, {456, 190}}, {200, 100, 256, 90, 90}},
        {"new rectangle drawn up and to the left", {0, 0, 100, 56, 144}, {{456, 190}, {300, 150}, {200, 100}}, {200, 100, 256, 90, 90}},
        {"drawn up and to the right", {0, 0, 100, 56, 144}, {{200, 190}, {456, 100}}, {200, 100, 256, 90, 90}},
        {"drawn down and to the left", {0, 0, 100, 56, 144}, {{456, 100}, {200, 190}}, {200, 100, 256, 90, 90}},
        // Taller than 4:3: the output's proportions take rows off; they go from the side away from the press.
        {"drawn upwards taller than 4:3", {0, 0, 100, 56, 144}, {{300, 300}, {200, 100}}, {200, 225, 100, 75, 192}},
        {"drawn past the frame's corner stops at it", {0, 0, 100, 56, 144}, {{500, 250}, {700, 400}}, {500, 250, 140, 105, 192}},
        {"drawn past the top-left stops at 0", {300, 200, 100, 56, 144}, {{100, 60}, {-50, -50}}, {0, 1, 100, 59, 153}},
        {"a drag inside the whole frame draws a new clip", {0, 0, 640, 360, 144}, {{100, 100}, {356, 244}}, {100, 100, 256, 144, 144}},
        {"also inside the clip 全体 leaves", {0, 0, 640, 358, 143}, {{356, 244}, {100, 100}}, {100, 100, 256, 144, 144}},
        {"the whole frame's corner still sizes it", {0, 0, 640, 360, 144}, {{636, 356}, {320, 180}}, {0, 0, 320, 180, 144}},
        {"move inside keeps the size", {100, 100, 320, 180, 144}, {{200, 200}, {230, 150}, {260, 120}}, {160, 20, 320, 180, 144}},
        {"move into the right edge shrinks and stays shrunk", {100, 100, 320, 180, 144}, {{200, 200}, {450, 200}, {200, 200}}, {100, 100, 290, 180, 159}},
        {"move past the top-left stops at 0", {100, 100, 320, 180, 144}, {{200, 200}, {50, 50}}, {0, 0, 320, 180, 144}},
        {"right edge keeps the proportions", {100, 100, 320, 180, 144}, {{420, 200}, {452, 200}}, {100, 100, 352, 198, 144}},
        {"left edge keeps the proportions", {100, 100, 320, 180, 144}, {{100, 200}, {132, 200}}, {132, 100, 288, 162, 144}},
        {"bottom edge changes the proportions", {100, 100, 320, 180, 144}, {{200, 280}, {200, 340}}, {100, 100, 320, 240, 192}},
        {"corner sets the size", {100, 100, 320, 180, 144}, {{420, 280}, {356, 200}}, {100, 100, 256, 100, 100}},
    };
    for (const Case& c : cases) {
        TExtendSetting s = Reset(Source(640, 360));
        s.srcx = c.start.x, s.srcy = c.start.y, s.srcw = c.start.w, s.srch = c.start.h, s.dsth = c.start.dsth;
        Drag(s, 640, 360, c.points);
        ExpectClip(s, c.want, c.name);
    }
}

TEST(ClipEdit, AClipCoversTheFrameAsAtStartUpOrAsTheWholeFrameButtonLeavesIt) {
    for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{{640, 480}, {720, 480}, {1920, 1080}, {1440, 1080}, {480, 640}}) {
        TExtendSetting s = Reset(Source(w, h));
        EXPECT_TRUE(ClipCoversFrame(s, w, h)) << w << "x" << h << " at start-up";
        // A press in the middle of a covering clip gives Outside, so a drag there draws a new clip
        // instead of moving the whole frame.
        EXPECT_EQ(DragRegion(s, w / 2, h / 2, w, h), ClipRegion::Outside);
        NormalizeClip(s, w, h);  // what 全体 gives
        // Normalising a taller source trims rows, 480x640 down to 360, so coverage then holds only
        // when w × 3 >= h × 4; 720x480 keeps 478 of its 480 rows and still counts.
        EXPECT_EQ(ClipCoversFrame(s, w, h), w * 3 >= h * 4) << w << "x" << h << " after 全体: " << s.srch;
    }
    // A clip that can be moved is moved.
    TExtendSetting s = Reset(Source(640, 480));
    s.srch = 400;
    EXPECT_FALSE(ClipCoversFrame(s, 640, 480));
    EXPECT_EQ(DragRegion(s, 320, 200, 640, 480), ClipRegion::Inside);
    s.srch = 480, s.srcx = 1, s.srcw = 639;
    EXPECT_FALSE(ClipCoversFrame(s, 640, 480));
}

TEST(AspectCheck, OutputProportionsMoreThanFivePercentFromTheClipsAreNamed) {
    // A portrait source starts squeezed into 4:3.
    TExtendSetting s = Reset(Source(480, 640));
    AspectComparison c = CompareAspect(s);
    EXPECT_DOUBLE_EQ(c.Clip, 0.75);
    EXPECT_DOUBLE_EQ(c.Output, 256.0 / 192);
    EXPECT_TRUE(c.Differs);
    // The percentage is the output's ratio over the clip's: 1.33333 / 0.75 = 1.778, so 78 % wider;
    // a ratio below 1, as 16 / 32 = 0.5, reads as narrower.
    EXPECT_EQ(AspectWarning(s), "warning: the clip 480x640 (W/H 0.75000) becomes pictures of 256x192 (W/H 1.33333): "
                                "the movie will look 78 % wider than the source");
    // The sizes the start-up job and the window give landscape sources keep their proportions.
    for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{{640, 480}, {720, 480}, {1920, 1080}, {640, 360}}) {
        s = Reset(Source(w, h));
        EXPECT_FALSE(CompareAspect(s).Differs) << w << "x" << h;
        NormalizeClip(s, w, h);
        EXPECT_FALSE(AspectWarning(s)) << w << "x" << h;
    }
    // Wider than 16:1: the output cannot be lower than 16 rows.
    s.srcw = 640, s.srch = 20, s.dsth = 16;
    EXPECT_EQ(AspectWarning(s), "warning: the clip 640x20 (W/H 32.00000) becomes pictures of 256x16 (W/H 16.00000): "
                                "the movie will look 50 % narrower than the source");
    // 5 % is the limit; no height, no comparison.
    s.srcw = 400, s.srch = 300, s.dsth = 183;  // 1.39891 against 1.33333: 4.9 %
    EXPECT_FALSE(CompareAspect(s).Differs);
    s.dsth = 182;  // 1.40659: 5.5 %
    EXPECT_TRUE(CompareAspect(s).Differs);
    s.srch = 0;
    EXPECT_FALSE(CompareAspect(s).Differs);
}

TEST(FrameRateChoices, WholeRatesBelowTheSourceRateThenTheRateAtMost60) {
    struct Case {
        double rate;
        size_t count;
        std::string last, beforeLast;
    };
    // The choices are the whole rates from 1 up to below the source rate, then the rate itself
    // capped at 60, each with six decimals: 29.97 gives 1 to 29 and 29.97, 30 entries; 120 gives 1
    // to 59 and 60; 0.5 and 1 give only themselves.
    for (const Case& c : {Case{30, 30, "30.000000", "29.000000"}, Case{120, 60, "60.000000", "59.000000"},
                          Case{0.5, 1, "0.500000", ""}, Case{29.97, 30, "29.970000", "29.000000"},
                          Case{59.94, 60, "59.940000", "59.000000"}, Case{1, 1, "1.000000", ""}}) {
        const std::vector<std::string> choices = FrameRateChoices(c.rate);
        ASSERT_EQ(choices.size(), c.count) << c.rate;
        EXPECT_EQ(choices.back(), c.last);
        if (c.count > 1) {
            EXPECT_EQ(choices.front(), "1.000000");
            EXPECT_EQ(choices[c.count - 2], c.beforeLast);
        }
    }
    // The chosen text is read back as a number; an empty choice gives the second argument instead.
    EXPECT_EQ(FrameRateOfChoice("29.970000", 1), 29.97);
    EXPECT_EQ(FrameRateOfChoice("", 25), 25);
}

TEST(StartupSetting, WholeFrameAndStreamBrightness110AndTheLastRateOffered) {
    source::TSourceVideoInfo source{640, 360, 95.5, 29.97};
    TExtendSetting want;
    want.srcw = 640, want.srch = 360, want.dstw = 256, want.dsth = 144, want.Bright = 110;
    want.StartTimeSec = 0, want.EndTimeSec = 95.5, want.FPS = 29.97;
    // The start-up job is the full reset with the last offered rate as its FPS, so a 120 source
    // gets 60.
    EXPECT_EQ(StartupSetting(source), want);
    EXPECT_EQ(StartupSetting({480, 640, 3, 120}).FPS, 60);
    EXPECT_EQ(StartupSetting({480, 640, 3, 120}).dsth, 192);
}

}  // namespace
}  // namespace qvf

namespace qvf {
namespace {

TEST(PreviewDrawing, RectanglesAreCutToThePicture) {
    // A 4 x 3 picture of grey 100; the outline of a rectangle reaching past every side is drawn on the cut
    // rectangle's border, the fill blends only inside, and rectangles outside or empty change nothing.
    Picture p(4, 3);
    std::fill(p.Pixels.begin(), p.Pixels.end(), uint8_t(100));
    // The rectangle reaches one pixel past each side of the 4 x 3 picture, so its outline lands on
    // the picture's own border and only the two middle pixels of row 1 stay grey.
    DrawFrameRect(p, -1, -1, 6, 5, 0xFFFFFF, 256);
    const auto at = [&](int x, int y, int c) { return int(p.Row(uint32_t(y))[3 * x + c]); };
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(at(x, y, 0), (x == 1 || x == 2) && y == 1 ? 100 : 255) << x << "," << y;
    }
    BlendFillRect(p, 1, 1, 100, 100, 0x404080, 64);  // blue 128, green and red 64
    EXPECT_EQ(at(1, 1, 0), 32 + 75);   // (64 * 128) >> 8 + (100 * 192) >> 8
    EXPECT_EQ(at(1, 1, 2), 16 + 75);
    EXPECT_EQ(at(0, 0, 0), 255);
    // The copy lets the next calls be checked to change nothing: a fill from x 4, past the last
    // column, one of zero width, and an outline wholly outside.
    const Picture before = p;
    BlendFillRect(p, 4, 0, 5, 5, 0, 256);
    BlendFillRect(p, 0, 0, 0, 3, 0, 256);
    DrawFrameRect(p, -10, -10, 5, 5, 0, 256);
    EXPECT_EQ(p.Pixels, before.Pixels);

    Picture strip(100, 2);
    DrawRangeStrip(strip, 2.5, 5, 10);  // blue from x = 25 up to x = 50
    // The strip spreads 0 to 10 s over 100 columns, so 2.5 to 5 s is columns 25 to 49, where red
    // is 0; outside, every channel stays 255.
    EXPECT_EQ(strip.Row(1)[3 * 24], 255);
    EXPECT_EQ(strip.Row(1)[3 * 24 + 2], 255);
    EXPECT_EQ(strip.Row(1)[3 * 25 + 2], 0);
    EXPECT_EQ(strip.Row(1)[3 * 25], 255);
    EXPECT_EQ(strip.Row(1)[3 * 49 + 2], 0);
    EXPECT_EQ(strip.Row(1)[3 * 50 + 2], 255);
    DrawRangeStrip(strip, 0, 1, 0);  // no length: white
    EXPECT_TRUE(std::all_of(strip.Pixels.begin(), strip.Pixels.end(), [](uint8_t v) { return v == 255; }));
}

}  // namespace
}  // namespace qvf
