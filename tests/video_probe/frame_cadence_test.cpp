// SPDX-License-Identifier: GPL-2.0-or-later
// Every source frame once, in order, at the source's own rate: on containers that round frame times to
// whole milliseconds, the frame k of a nominal time k / rate is frame k (a grab at that time, as `qvf grab`
// makes), and the default job over the whole stream asks the probe, as the encoder does, for each source
// frame exactly once, the last one included.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encode/encode_job.h"
#include "extset/startup_setting.h"
#include "source/source_probe.h"
#include "tests/video_probe/ffmpeg_sources.h"
#include "platform/video/ffmpeg_source_probe.h"

namespace platform::video {
using namespace qvf::source;
namespace {

using test::FfmpegSources;
using test::SourceMovie;

// Which reference frame a picture is, or -1.
int64_t FrameIndexOf(const std::vector<qvf::Picture>& frames, const qvf::Picture& picture, int64_t expected) {
    if (expected >= 0 && size_t(expected) < frames.size() && frames[size_t(expected)].Pixels == picture.Pixels)
        return expected;
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].Pixels == picture.Pixels) return int64_t(i);
    return -1;
}

class FrameCadence : public testing::TestWithParam<std::string> {};

TEST_P(FrameCadence, AGrabAtTheNominalTimeOfFrameKGivesFrameK) {
    const SourceMovie& movie = FfmpegSources::Get(GetParam());
    const auto& frames = FfmpegSources::ReferenceFrames(GetParam());
    auto probe = CreateSourceProbe();
    ASSERT_TRUE(probe->OpenSourceVideo(movie.Path)) << probe->GetProbeErrorText();
    EXPECT_EQ(probe->Info().VideoFrameRate, movie.ExpectedFrameRate);
    qvf::Picture picture(movie.Width, movie.Height);
    std::vector<int64_t> wrong;
    for (int64_t k = 0; k < movie.FrameCount; ++k) {
        // As a user types it: k / rate in decimal.
        const double time = double(k) / movie.ExpectedFrameRate;
        ASSERT_TRUE(probe->GetSourceFrame(picture, time)) << probe->GetProbeErrorText();
        if (FrameIndexOf(frames, picture, k) != k) wrong.push_back(k);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << movie.FrameCount << " grabs out of step, first at frame "
                               << wrong.front();
}

TEST_P(FrameCadence, TheDefaultJobGivesEverySourceFrameOnceInOrder) {
    const SourceMovie& movie = FfmpegSources::Get(GetParam());
    const auto& frames = FfmpegSources::ReferenceFrames(GetParam());
    auto probe = CreateSourceProbe(ProbeReading::Forward);
    ASSERT_TRUE(probe->OpenSourceVideo(movie.Path)) << probe->GetProbeErrorText();
    const qvf::TExtendSetting setting = qvf::StartupSetting(probe->Info());
    ASSERT_EQ(setting.FPS, movie.ExpectedFrameRate);
    EXPECT_EQ(qvf::encode::OutputFrameCount(setting), uint32_t(movie.FrameCount));
    qvf::Picture picture(movie.Width, movie.Height);
    std::vector<int64_t> wrong;
    for (uint32_t k = 0; k < qvf::encode::OutputFrameCount(setting); ++k) {
        ASSERT_TRUE(probe->GetSourceFrame(picture, qvf::encode::FrameTime(setting, k))) << probe->GetProbeErrorText();
        if (FrameIndexOf(frames, picture, k) != k) wrong.push_back(k);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " output frames out of step, first at frame " << wrong.front();
}

INSTANTIATE_TEST_SUITE_P(MillisecondStamps, FrameCadence, testing::ValuesIn(FfmpegSources::MillisecondStampedNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace platform::video
