// SPDX-License-Identifier: GPL-2.0-or-later
// The FFmpeg source probe on sources the ffmpeg CLI makes at test time. The CLI also decodes every source in
// order into raw blue, green, red frames with the same scaler settings; each grab must equal the frame that
// shows at its time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "source/source_probe.h"
#include "tests/support/damaged_sources.h"
#include "tests/video_probe/ffmpeg_sources.h"
#include "platform/video/ffmpeg_source_probe.h"

namespace platform::video {
using namespace qvf::source;
namespace {

using test::FfmpegSources;
using test::SourceMovie;

// The reference frame a picture equals, or else the nearest one (for the message).
struct Match {
    int64_t index = -1;
    bool exact = false;
};

Match FindFrame(const std::vector<qvf::Picture>& frames, const qvf::Picture& picture, int64_t expected) {
    if (frames.at(expected).Pixels == picture.Pixels) return {expected, true};
    Match best;
    uint64_t bestDistance = UINT64_MAX;
    for (size_t i = 0; i < frames.size(); ++i) {
        uint64_t distance = 0;
        for (size_t b = 0; b < picture.Pixels.size(); ++b)
            distance += uint64_t(std::abs(int(picture.Pixels[b]) - int(frames[i].Pixels[b])));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = {static_cast<int64_t>(i), distance == 0};
        }
    }
    return best;
}

class SourceProbeOnMovie : public testing::TestWithParam<std::string> {
protected:
    const SourceMovie& Movie() { return FfmpegSources::Get(GetParam()); }

    // Grabs each time in turn and checks the frame against the one shown at that time.
    void ExpectGrabs(SourceProbe& probe, const std::vector<double>& times) {
        const SourceMovie& movie = Movie();
        const auto& frames = FfmpegSources::ReferenceFrames(GetParam());
        qvf::Picture picture(movie.Width, movie.Height);
        for (double time : times) {
            ASSERT_TRUE(probe.GetSourceFrame(picture, time)) << "time " << time << ": " << probe.GetProbeErrorText();
            const int64_t expected = movie.FrameShownAt(time);
            const Match got = FindFrame(frames, picture, expected);
            EXPECT_TRUE(got.exact && got.index == expected)
                << "time " << time << ": expected frame " << expected << ", got " << (got.exact ? "" : "nearly ")
                << "frame " << got.index;
        }
    }
};

TEST_P(SourceProbeOnMovie, ReportsSizeRateAndLength) {
    const SourceMovie& movie = Movie();
    auto probe = CreateSourceProbe();
    ASSERT_TRUE(probe->OpenSourceVideo(movie.Path)) << probe->GetProbeErrorText();
    EXPECT_TRUE(probe->GetProbeErrorText().empty());
    EXPECT_EQ(probe->Info().VideoWidth, movie.Width);
    EXPECT_EQ(probe->Info().VideoHeight, movie.Height);
    EXPECT_EQ(probe->Info().VideoFrameRate, movie.ExpectedFrameRate);
    EXPECT_NEAR(probe->Info().StreamLength, movie.FrameCount * movie.FrameDuration(), 1e-3);
}

// Both ways of reading give the same frames, in any order.
constexpr ProbeReading kReadings[] = {ProbeReading::AnyOrder, ProbeReading::Forward};

TEST_P(SourceProbeOnMovie, GrabsTheFrameShownAtIncreasingTimes) {
    for (ProbeReading reading : kReadings) {
        SCOPED_TRACE(reading == ProbeReading::Forward ? "read forward" : "read in any order");
        const SourceMovie& movie = Movie();
        auto probe = CreateSourceProbe(reading);
        ASSERT_TRUE(probe->OpenSourceVideo(movie.Path)) << probe->GetProbeErrorText();
        // Every frame's exact start, then a time inside every third frame, then before 0 and past the end.
        std::vector<double> times;
        for (int64_t k = 0; k < movie.FrameCount; ++k) times.push_back(movie.FrameStart(k));
        ExpectGrabs(*probe, times);
        times.clear();
        for (int64_t k = 0; k < movie.FrameCount; k += 3) times.push_back(movie.FrameStart(k) + 0.6 * movie.FrameDuration());
        times.push_back(movie.FrameCount * movie.FrameDuration() + 5);
        times.push_back(-1);
        times.push_back(1e12);
        ExpectGrabs(*probe, times);
    }
}

TEST_P(SourceProbeOnMovie, GrabsTheFrameShownInRandomOrder) {
    for (ProbeReading reading : kReadings) {
        SCOPED_TRACE(reading == ProbeReading::Forward ? "read forward" : "read in any order");
        const SourceMovie& movie = Movie();
        auto probe = CreateSourceProbe(reading);
        ASSERT_TRUE(probe->OpenSourceVideo(movie.Path)) << probe->GetProbeErrorText();
        std::mt19937 random(11);
        std::uniform_real_distribution<double> within(-0.5, movie.FrameCount * movie.FrameDuration() + 0.5);
        std::uniform_int_distribution<int64_t> frame(0, movie.FrameCount - 1);
        std::vector<double> times;
        for (int i = 0; i < 40; ++i) times.push_back(i % 2 ? within(random) : movie.FrameStart(frame(random)));
        // The same frame twice, and a step back by one frame.
        times.push_back(times.back());
        times.push_back(times.back() - movie.FrameDuration());
        ExpectGrabs(*probe, times);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceProbeOnMovie, testing::ValuesIn(FfmpegSources::GrabbedNames()),
                         [](const auto& info) { return info.param; });

// On the way to a time far after a keyframe, pictures nothing refers to are left undecoded; where the frame
// shown is one of them, across a pause in the frames, it is still the one grabbed.
TEST(SourceProbeGrab, TheFrameShownAcrossAPauseIsTheOneBeforeIt) {
    const SourceMovie& movie = FfmpegSources::Get("h264_pause_mkv");
    const auto& frames = FfmpegSources::ReferenceFrames("h264_pause_mkv");
    struct Case {
        double time;
        int64_t frame;
    };
    // Frame 39 shows from 1.56 s, frame 40 from 3.6 s, frame 57 from 4.28 s.
    constexpr Case kCases[] = {{2.0, 39}, {3.5, 39}, {3.59, 39}, {3.6, 40}, {4.3, 57}};
    for (ProbeReading reading : kReadings) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << "time " << c.time << (reading == ProbeReading::Forward ? ", forward" : ""));
            // A fresh probe for each: it reaches the time from the keyframe at 0.
            auto probe = CreateSourceProbe(reading);
            ASSERT_TRUE(probe->OpenSourceVideo(movie.Path)) << probe->GetProbeErrorText();
            qvf::Picture picture(movie.Width, movie.Height);
            ASSERT_TRUE(probe->GetSourceFrame(picture, c.time)) << probe->GetProbeErrorText();
            const Match got = FindFrame(frames, picture, c.frame);
            EXPECT_TRUE(got.exact && got.index == c.frame) << "got " << (got.exact ? "" : "nearly ") << "frame " << got.index;
        }
    }
}

TEST(SourceProbeRates, SnapsBroadcastRatesAndDividesTheRest) {
    for (const std::string& name : FfmpegSources::RateNames()) {
        const SourceMovie& movie = FfmpegSources::Get(name);
        auto probe = CreateSourceProbe();
        ASSERT_TRUE(probe->OpenSourceVideo(movie.Path)) << name << ": " << probe->GetProbeErrorText();
        EXPECT_EQ(probe->Info().VideoFrameRate, movie.ExpectedFrameRate) << name;
        EXPECT_NEAR(probe->Info().StreamLength, movie.FrameCount * movie.FrameDuration(), 1e-3) << name;
        // The last frame's start, and just before it.
        qvf::Picture picture(movie.Width, movie.Height);
        const auto& frames = FfmpegSources::ReferenceFrames(name);
        for (int64_t k : {movie.FrameCount - 1, movie.FrameCount - 2}) {
            ASSERT_TRUE(probe->GetSourceFrame(picture, movie.FrameStart(k))) << name;
            EXPECT_EQ(picture.Pixels, frames[k].Pixels) << name << " frame " << k;
        }
    }
}

TEST(SourceProbeOpen, RefusesWhatItCannotShow) {
    struct Case {
        std::string name;
        std::string errorText;
    };
    const Case cases[] = {
        {"audio_only", "Error SelectVideoStream $80040200: the file holds no video stream"},
        {"audio_with_cover", "Error SelectVideoStream $80040200: the file holds no video stream"},
        {"random_bytes", "Error pMediaDet.put_Filename $BEBBB1B7: Invalid data found when processing input"},
        {"unknown_rate", "Error GetPosterFrameInfo $80040200: the frame rate or the time scale is unknown"},
        {"too_wide", "Error GetPosterFrameInfo $80040200: the picture size is missing, negative or too large"},
        {"missing", "Error pMediaDet.put_Filename $FFFFFFFE: No such file or directory"},
        {"huge_avi", "Error pMediaDet.EnterBitmapGrabMode $FFFFFFEA: the video decoder refuses this stream (picture "
                     "size or format): Invalid argument"},
        {"negative_avi", "Error pMediaDet.EnterBitmapGrabMode $FFFFFFEA: the video decoder refuses this stream "
                         "(picture size or format): Invalid argument"},
    };
    for (const Case& c : cases) {
        auto probe = CreateSourceProbe();
        EXPECT_FALSE(probe->OpenSourceVideo(FfmpegSources::PathOf(c.name))) << c.name;
        EXPECT_EQ(probe->GetProbeErrorText(), c.errorText) << c.name;
        qvf::Picture picture(16, 16);
        EXPECT_FALSE(probe->GetSourceFrame(picture, 0)) << c.name;
    }
}

TEST(SourceProbeOpen, TakesTheFirstVideoStreamAfterAnAudioStream) {
    const SourceMovie& movie = FfmpegSources::Get("audio_first_mkv");
    auto probe = CreateSourceProbe();
    ASSERT_TRUE(probe->OpenSourceVideo(movie.Path)) << probe->GetProbeErrorText();
    EXPECT_EQ(probe->Info().VideoWidth, movie.Width);
    qvf::Picture picture(movie.Width, movie.Height);
    ASSERT_TRUE(probe->GetSourceFrame(picture, movie.FrameStart(7)));
    EXPECT_EQ(picture.Pixels, FfmpegSources::ReferenceFrames("audio_first_mkv")[7].Pixels);
}

TEST(SourceProbeOpen, ANameThatLooksLikeAUrlIsStillAPath) {
    const SourceMovie& movie = FfmpegSources::Get("h264_mp4");
    const std::filesystem::path odd = FfmpegSources::Folder() / "concat:x|y.mp4";
    std::filesystem::copy_file(movie.Path, odd, std::filesystem::copy_options::overwrite_existing);
    auto probe = CreateSourceProbe();
    EXPECT_TRUE(probe->OpenSourceVideo(odd)) << probe->GetProbeErrorText();
}

// An open forgets the file before: a probe that opened another first grabs what a fresh one grabs.
TEST(SourceProbeOpen, ASecondFileOpensAsInAFreshProbe) {
    const std::string names[] = {"mpeg1_ps_gop250", "mpeg4_avi_bframes", "h264_mkv"};
    auto probe = CreateSourceProbe();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const SourceMovie& movie = FfmpegSources::Get(name);
        ASSERT_TRUE(probe->OpenSourceVideo(movie.Path)) << probe->GetProbeErrorText();
        EXPECT_EQ(probe->Info().VideoWidth, movie.Width);
        EXPECT_NEAR(probe->Info().StreamLength, movie.FrameCount * movie.FrameDuration(), 1e-3);
        EXPECT_NEAR(VideoTimeZeroSeconds(movie.Path), name == "mpeg1_ps_gop250" ? 0.5 : 0.0, 0.1);
        qvf::Picture picture(movie.Width, movie.Height);
        for (int64_t k : {movie.FrameCount - 1, int64_t(0), int64_t(31)}) {
            ASSERT_TRUE(probe->GetSourceFrame(picture, movie.FrameStart(k))) << probe->GetProbeErrorText();
            EXPECT_EQ(picture.Pixels, FfmpegSources::ReferenceFrames(name)[size_t(k)].Pixels) << "frame " << k;
        }
    }
}

// A video with a display rotation (as phones write them) opens upright, as the ffmpeg CLI shows it: the
// size turned and the pictures turned.
TEST(SourceProbeOpen, ADisplayRotationGivesUprightPictures) {
    const auto plain = FfmpegSources::Folder() / "upright.mp4";
    test::RunFfmpeg("-f lavfi -i testsrc2=size=96x64:rate=25:duration=0.4", {}, "-c:v libx264 -preset veryfast", plain);
    for (int rotation : {90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const auto turned = FfmpegSources::Folder() / ("rotated_" + std::to_string(rotation) + ".mp4");
        test::RunFfmpeg("-i", {plain.string()}, "-c copy -metadata:s:v:0 rotate=" + std::to_string(rotation), turned);
        const auto raw = FfmpegSources::Folder() / ("rotated_" + std::to_string(rotation) + ".bgr");
        test::RunFfmpeg("-i", {turned.string()},
                        "-frames:v 1 -sws_flags bilinear+accurate_rnd+full_chroma_int -f rawvideo -pix_fmt bgr24", raw);
        std::ifstream in(raw, std::ios::binary);
        const std::vector<char> expected((std::istreambuf_iterator<char>(in)), {});

        auto probe = CreateSourceProbe();
        ASSERT_TRUE(probe->OpenSourceVideo(turned)) << probe->GetProbeErrorText();
        const bool sideways = rotation != 180;
        EXPECT_EQ(probe->Info().VideoWidth, sideways ? 64 : 96);
        EXPECT_EQ(probe->Info().VideoHeight, sideways ? 96 : 64);
        qvf::Picture picture(probe->Info().VideoWidth, probe->Info().VideoHeight);
        ASSERT_TRUE(probe->GetSourceFrame(picture, 0)) << probe->GetProbeErrorText();
        ASSERT_EQ(expected.size(), picture.Pixels.size());
        // The CLI turns the picture before converting its colours, the probe after, so colour edges differ a
        // little; the same picture turned half a turn the wrong way differs by far more.
        double difference = 0, wrongWay = 0;
        const size_t n = expected.size();
        for (size_t i = 0; i < n; ++i) {
            const int want = uint8_t(expected[i]);
            difference += std::abs(want - int(picture.Pixels[i]));
            wrongWay += std::abs(want - int(picture.Pixels[n - 3 - i / 3 * 3 + i % 3]));
        }
        EXPECT_LT(difference * 4, wrongWay) << difference / double(n) << " against " << wrongWay / double(n);
    }
}

// A source cut short while it is read (an encode of a file still being copied or trimmed) does not pass
// its frozen last picture off as the rest of the stream: the grab past the cut fails.
TEST(SourceProbeDamage, ASourceThatShrinksWhileOpenFailsPastTheCut) {
    const SourceMovie& movie = FfmpegSources::Get("h264_mkv");
    const auto copy = FfmpegSources::Folder() / "shrinking.mkv";
    std::filesystem::copy_file(movie.Path, copy, std::filesystem::copy_options::overwrite_existing);
    auto probe = CreateSourceProbe(ProbeReading::Forward);
    ASSERT_TRUE(probe->OpenSourceVideo(copy)) << probe->GetProbeErrorText();
    qvf::Picture picture(movie.Width, movie.Height);
    ASSERT_TRUE(probe->GetSourceFrame(picture, movie.FrameStart(1)));
    std::filesystem::resize_file(copy, std::filesystem::file_size(copy) / 3);
    bool failed = false;
    for (int64_t k = 2; k < movie.FrameCount && !failed; ++k) failed = !probe->GetSourceFrame(picture, movie.FrameStart(k));
    EXPECT_TRUE(failed);
    EXPECT_EQ(probe->GetProbeErrorText(),
              "Error pMediaDet.GetBitmapBits(Buffer) $80070026: the file became shorter while it was being read");
}

TEST(SourceProbeGrab, RefusesAPictureOfTheWrongSizeAndGrabsBeforeAnOpen) {
    const SourceMovie& movie = FfmpegSources::Get("h264_mp4");
    auto probe = CreateSourceProbe();
    qvf::Picture picture(movie.Width, movie.Height);
    EXPECT_FALSE(probe->GetSourceFrame(picture, 0));
    EXPECT_EQ(probe->GetProbeErrorText(), "Error pMediaDet.GetBitmapBits(nil) $8000FFFF: no video is open");
    ASSERT_TRUE(probe->OpenSourceVideo(movie.Path));
    qvf::Picture wrong(movie.Width, movie.Height - 1);
    EXPECT_FALSE(probe->GetSourceFrame(wrong, 0));
    EXPECT_EQ(probe->GetProbeErrorText(), "Error pMediaDet.GetBitmapBits(nil) $80070057: the picture is not the size of the video");
    EXPECT_TRUE(probe->GetSourceFrame(picture, 0));
    probe->ReleaseSourceVideo();
    EXPECT_FALSE(probe->GetSourceFrame(picture, 0));
}

// Files cut short, overwritten in the middle or with random bytes changed: the open either fails with one of
// the texts or works, and every grab then either returns a picture or fails with the fetch text; the first
// frame, before a cut or an overwritten stretch, still comes out right.
TEST(SourceProbeDamage, DamagedFilesGiveErrorsNotCrashes) {
    for (const std::string& name : FfmpegSources::GrabbedNames()) {
        const SourceMovie& movie = FfmpegSources::Get(name);
        std::ifstream in(movie.Path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::mt19937 random(3);
        for (int variant = 0; variant < 11; ++variant) {
            std::vector<char> damaged = bytes;
            if (variant == 0) damaged.resize(bytes.size() / 2);
            if (variant == 1) std::fill(damaged.begin() + damaged.size() / 2, damaged.begin() + damaged.size() * 5 / 8, '\x5A');
            if (variant == 2) std::fill(damaged.begin() + damaged.size() / 3, damaged.end(), '\0');
            // Then eight files with 32 random bytes changed anywhere, headers included.
            for (int flip = 0; variant >= 3 && flip < 32; ++flip)
                damaged[random() % damaged.size()] = static_cast<char>(random());
            const auto path = FfmpegSources::Folder() / ("damaged_" + std::to_string(variant) + "_" + movie.Path.filename().string());
            std::ofstream(path, std::ios::binary).write(damaged.data(), std::streamsize(damaged.size()));
            SCOPED_TRACE(path.filename().string());

            auto probe = CreateSourceProbe();
            if (!probe->OpenSourceVideo(path)) {
                EXPECT_EQ(probe->GetProbeErrorText().rfind("Error ", 0), 0u) << probe->GetProbeErrorText();
                continue;
            }
            ASSERT_GT(probe->Info().VideoWidth, 0);
            qvf::Picture picture(probe->Info().VideoWidth, probe->Info().VideoHeight);
            for (double time : {5.0, 0.0, 1e9, 0.5, 2.0, 0.1, 1e9}) {
                if (!probe->GetSourceFrame(picture, time)) {
                    EXPECT_EQ(probe->GetProbeErrorText().rfind("Error pMediaDet.GetBitmapBits(Buffer) $", 0), 0u)
                        << probe->GetProbeErrorText();
                }
            }
            if (variant < 3 && probe->Info().VideoWidth == movie.Width && probe->Info().VideoHeight == movie.Height &&
                probe->GetSourceFrame(picture, 0)) {
                EXPECT_EQ(picture.Pixels, FfmpegSources::ReferenceFrames(name)[0].Pixels);
            }
        }
    }
}

// A picture the decoder rejects is left out: the frame before it stands in, the frames after it come out,
// and its time is told once for a warning. A PNG picture in MKV with a broken signature is refused by the
// decoder.
TEST(SourceProbeDamage, ARejectedPictureIsSkippedAndTheOneBeforeStandsIn) {
    const auto whole = FfmpegSources::Folder() / "png_whole.mkv";
    qvf::test::MakeDamagedPngMatroska(whole, 160, 120, 20, {});
    const auto damaged = FfmpegSources::Folder() / "png_damaged.mkv";
    qvf::test::MakeDamagedPngMatroska(damaged, 160, 120, 20, {10});

    std::vector<qvf::Picture> frames;
    {
        auto probe = CreateSourceProbe();
        ASSERT_TRUE(probe->OpenSourceVideo(whole)) << probe->GetProbeErrorText();
        for (int k = 0; k < 20; ++k) {
            frames.emplace_back(160, 120);
            ASSERT_TRUE(probe->GetSourceFrame(frames.back(), k / 25.0));
        }
    }
    for (ProbeReading reading : kReadings) {
        auto probe = CreateSourceProbe(reading);
        ASSERT_TRUE(probe->OpenSourceVideo(damaged)) << probe->GetProbeErrorText();
        std::vector<qvf::Picture> grabbed;
        std::vector<double> skipped;
        for (int k = 0; k < 20; ++k) {
            grabbed.emplace_back(160, 120);
            ASSERT_TRUE(probe->GetSourceFrame(grabbed.back(), k / 25.0)) << k << ": " << probe->GetProbeErrorText();
            for (double t : probe->TakeSkippedPictureTimes()) skipped.push_back(t);
        }
        ASSERT_EQ(skipped.size(), 1u);
        // The demuxer's parser, which splits the pictures at their signatures, joins the broken one to the
        // next: both are lost, and the picture before them stands in.
        EXPECT_GE(skipped[0], 0.4 - 1e-3);
        EXPECT_LE(skipped[0], 0.48 + 1e-3);
        for (int k = 0; k < 20; ++k)
            EXPECT_EQ(grabbed[k].Pixels, frames[k == 10 || k == 11 ? 9 : k].Pixels) << "frame " << k;
    }
}

}  // namespace
}  // namespace platform::video
