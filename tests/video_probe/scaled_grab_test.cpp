// SPDX-License-Identifier: GPL-2.0-or-later
// The probe's scaled grab, which converts only the clip rectangle (the encoder's way), against the whole
// frame converted and then area-scaled: the same frame, the same rectangle, the same turn. The colours differ
// by what two converters differ by: libswscale's bilinear chroma at the full size and ours, interpolated
// between the samples, part a few levels on testsrc2's sharp colour edges (a mean of 2 to 4).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/video/ffmpeg_source_probe.h"
#include "scale/area_scale.h"
#include "source/source_probe.h"
#include "tests/video_probe/ffmpeg_sources.h"

namespace platform::video {
using namespace qvf::source;
namespace {

using test::FfmpegSources;
using test::SourceMovie;

// The rectangle of `whole` area-scaled to width x height.
qvf::Picture ScaledRect(const qvf::Picture& whole, const SourceRect& r, uint32_t width, uint32_t height) {
    qvf::scale::AreaScaler scaler;
    std::vector<uint32_t> scaled(size_t(width) * height);
    scaler.Scale(whole.Row(uint32_t(r.Y)) + 3 * size_t(r.X), r.Width, r.Height, size_t(whole.Width) * 3, scaled.data(),
                 int(width), int(height), size_t(width) * 4);
    qvf::Picture out(width, height);
    for (size_t i = 0; i < scaled.size(); ++i)
        for (int c = 0; c < 3; ++c) out.Pixels[3 * i + size_t(c)] = uint8_t(scaled[i] >> (8 * c));
    return out;
}

double MeanDifference(const qvf::Picture& a, const qvf::Picture& b) {
    double sum = 0;
    for (size_t i = 0; i < a.Pixels.size(); ++i) sum += std::abs(int(a.Pixels[i]) - int(b.Pixels[i]));
    return sum / double(a.Pixels.size());
}

class ScaledGrabOnMovie : public testing::TestWithParam<std::string> {};

// Frame after frame as the encoder reads: each scaled grab is the frame shown at its time (nearer to it
// than to the frames beside it), rectangles at odd places included.
TEST_P(ScaledGrabOnMovie, IsTheFrameShownScaled) {
    const SourceMovie& movie = FfmpegSources::Get(GetParam());
    const auto& frames = FfmpegSources::ReferenceFrames(GetParam());
    auto probe = CreateSourceProbe(ProbeReading::Forward);
    ASSERT_TRUE(probe->OpenSourceVideo(movie.Path)) << probe->GetProbeErrorText();
    const SourceRect rects[] = {{0, 0, movie.Width, movie.Height}, {7, 3, movie.Width / 2 + 1, movie.Height / 2 + 3}};
    for (const SourceRect& rect : rects) {
        for (int64_t k = 0; k + 1 < movie.FrameCount; k += movie.FrameCount / 7) {
            SCOPED_TRACE(testing::Message() << "rectangle at " << rect.X << ", " << rect.Y << ", frame " << k);
            qvf::Picture picture(uint32_t(rect.Width * 2 / 5), uint32_t(rect.Height * 2 / 5));
            ASSERT_TRUE(probe->GetScaledSourceFrame(picture, rect, movie.FrameStart(k))) << probe->GetProbeErrorText();
            const auto differenceTo = [&](int64_t frame) {
                return MeanDifference(picture, ScaledRect(frames[size_t(frame)], rect, picture.Width, picture.Height));
            };
            const double own = differenceTo(k);
            EXPECT_LT(own, 4.0);
            EXPECT_LT(own, differenceTo(k + 1));
            if (k > 0) EXPECT_LT(own, differenceTo(k - 1));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ScaledGrabOnMovie, testing::ValuesIn(FfmpegSources::GrabbedNames()),
                         [](const auto& info) { return info.param; });

// Every rectangle of a turned video comes from the right place of the upright picture, and a source whose
// pixels the converter does not take (4:4:4) gives exactly the whole picture scaled.
TEST(ScaledGrab, TurnedVideosAndOtherPixelFormatsGiveTheUprightRectangle) {
    const auto plain = FfmpegSources::Folder() / "scaled_upright.mp4";
    test::RunFfmpeg("-f lavfi -i testsrc2=size=96x64:rate=25:duration=0.2", {}, "-c:v libx264 -preset veryfast", plain);
    const auto full = FfmpegSources::Folder() / "scaled_444.mp4";
    test::RunFfmpeg("-f lavfi -i testsrc2=size=96x64:rate=25:duration=0.2", {},
                    "-c:v libx264 -preset veryfast -pix_fmt yuv444p", full);
    struct Case {
        std::filesystem::path file;
        int rotation;
        bool exact;
    };
    std::vector<Case> cases = {{plain, 0, false}, {full, 0, true}};
    for (int rotation : {90, 180, 270}) {
        const auto turned = FfmpegSources::Folder() / ("scaled_rotated_" + std::to_string(rotation) + ".mp4");
        test::RunFfmpeg("-i", {plain.string()}, "-c copy -metadata:s:v:0 rotate=" + std::to_string(rotation), turned);
        cases.push_back({turned, rotation, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        auto probe = CreateSourceProbe(ProbeReading::Forward);
        ASSERT_TRUE(probe->OpenSourceVideo(c.file)) << probe->GetProbeErrorText();
        const auto& info = probe->Info();
        qvf::Picture whole(uint32_t(info.VideoWidth), uint32_t(info.VideoHeight));
        ASSERT_TRUE(probe->GetSourceFrame(whole, 0.1)) << probe->GetProbeErrorText();
        // An odd corner, off the middle, so that a rectangle taken from a wrongly turned place differs.
        const SourceRect rect{5, 3, info.VideoWidth / 2 + 3, info.VideoHeight / 2 + 1};
        qvf::Picture picture(uint32_t(rect.Width / 2), uint32_t(rect.Height / 2));
        ASSERT_TRUE(probe->GetScaledSourceFrame(picture, rect, 0.1)) << probe->GetProbeErrorText();
        const qvf::Picture want = ScaledRect(whole, rect, picture.Width, picture.Height);
        if (c.exact) {
            EXPECT_EQ(picture.Pixels, want.Pixels);
            continue;
        }
        const SourceRect mirrored{info.VideoWidth - rect.X - rect.Width, info.VideoHeight - rect.Y - rect.Height, rect.Width,
                                  rect.Height};
        const double own = MeanDifference(picture, want);
        EXPECT_LT(own, 4.5);
        EXPECT_LT(own * 4, MeanDifference(picture, ScaledRect(whole, mirrored, picture.Width, picture.Height)));
    }
}

}  // namespace
}  // namespace platform::video
