// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/generated_source_probe.h"

#include <gtest/gtest.h>

namespace qvf::source {
namespace {

// The constructor arguments used here must give 300 frames. Times before zero clamp to frame 0. A
// time just under frame 2's start still shows frame 1. Times at or past 10 s, up to 1e9, clamp to
// frame 299.
TEST(GeneratedSourceProbe, ShowsTheLastFrameStartingAtOrBeforeTheTime) {
    GeneratedSourceProbe probe(8, 6, 29.97, 10.0);
    ASSERT_EQ(probe.FrameCount(), 300);
    struct Case {
        double time;
        int64_t frame;
    };
    const Case cases[] = {
        {-1.0, 0},          {0.0, 0},           {1 / 29.97, 1},  {2 / 29.97 - 1e-4, 1},
        {100 / 29.97, 100}, {299 / 29.97, 299}, {10.0, 299},     {1e9, 299},
    };
    ASSERT_TRUE(probe.OpenSourceVideo("any.avi"));
    qvf::Picture picture(8, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        ASSERT_TRUE(probe.GetSourceFrame(picture, c.time));
        EXPECT_EQ(GeneratedSourceProbe::FrameIndexOf(picture), c.frame);
    }
    // Each GetSourceFrame call counts as one grab, so the count equals the number of cases.
    EXPECT_EQ(probe.GrabCount(), static_cast<int>(std::size(cases)));
}

// In every row, the third byte of each pixel from column 1 onward changes by at least 40 between
// frames 41 and 42; column 0 is not checked.
TEST(GeneratedSourceProbe, NeighbouringFramesDifferAllOver) {
    qvf::Picture a(5, 4), b(5, 4);
    GeneratedSourceProbe::DrawFrame(a, 41);
    GeneratedSourceProbe::DrawFrame(b, 42);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 1; x < 5; ++x) EXPECT_GE(std::abs(a.Row(y)[3 * x + 2] - b.Row(y)[3 * x + 2]), 40);
}

// A scripted open failure reports the given text. A scripted grab failure hits only the grab at
// that exact time, leaves the picture as it was, and does not stop later grabs.
TEST(GeneratedSourceProbe, ScriptedFailuresKeepThePictureAndLaterGrabsWork) {
    GeneratedSourceProbe probe(4, 4, 25, 2);
    qvf::Picture picture(4, 4);
    EXPECT_FALSE(probe.GetSourceFrame(picture, 0));  // not open yet
    EXPECT_EQ(probe.GetProbeErrorText(), "Error pMediaDet.GetBitmapBits(nil) $8000FFFF");

    probe.FailOpen("Error SelectVideoStream $80040200");
    EXPECT_FALSE(probe.OpenSourceVideo("a.wav"));
    EXPECT_EQ(probe.GetProbeErrorText(), "Error SelectVideoStream $80040200");

    GeneratedSourceProbe good(4, 4, 25, 2);
    good.FailGrabAt(0.5, "Error pMediaDet.GetBitmapBits(Buffer) $80004005");
    ASSERT_TRUE(good.OpenSourceVideo("a.avi"));
    EXPECT_TRUE(good.GetProbeErrorText().empty());
    ASSERT_TRUE(good.GetSourceFrame(picture, 0.2));
    const std::vector<uint8_t> before = picture.Pixels;
    EXPECT_FALSE(good.GetSourceFrame(picture, 0.5));
    EXPECT_EQ(good.GetProbeErrorText(), "Error pMediaDet.GetBitmapBits(Buffer) $80004005");
    EXPECT_EQ(picture.Pixels, before);
    EXPECT_TRUE(good.GetSourceFrame(picture, 0.6));
    // At 25 frames a second, 0.6 s is frame 15.
    EXPECT_EQ(GeneratedSourceProbe::FrameIndexOf(picture), 15);

    qvf::Picture wrongSize(3, 4);
    EXPECT_FALSE(good.GetSourceFrame(wrongSize, 0));
    // Failed grabs are logged too: the one at 0.5 and the wrong-size one at 0. The first probe's
    // grab before opening belongs to another object and is not in this list.
    EXPECT_EQ(good.GrabTimes(), (std::vector<double>{0.2, 0.5, 0.6, 0}));
}

}  // namespace
}  // namespace qvf::source
