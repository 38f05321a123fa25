// SPDX-License-Identifier: GPL-2.0-or-later
// Encoding jobs: the settings tool's start-up job, and the checks that keep a job the source or the format
// cannot take from starting.

#include "encode/encode_job.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "extset/clip_edit.h"
#include "extset/extend_setting.h"
#include "extset/real_text.h"
#include "extset/startup_setting.h"

namespace qvf::encode {
namespace {

using qvf::source::TSourceVideoInfo;
using test::TempDir;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(EncodeJob, MovieGoesBesideWithTheVideosName) {
    EXPECT_EQ(DefaultOutput("/videos/clip.avi", "/jobs"), std::filesystem::path("/jobs/clip.qvf"));
}

TEST(EncodeJob, RefusesWhatTheSourceOrTheFormatCannotTake) {
    TempDir dir;
    const source::TSourceVideoInfo source{640, 360, 10.0, 30};
    EncodeJob good;
    good.Source = dir / "clip.avi";
    good.SettingsFile = dir / "clip.avi.ini";
    good.Output = dir / "clip.qvf";
    good.Setting = StartupSetting(source);
    EXPECT_NO_THROW(CheckJob(good, source));

    struct Case {
        const char* name;
        void (*change)(EncodeJob&);
        const char* error;
    };
    const Case cases[] = {
        {"clip past the right edge", [](EncodeJob& j) { j.Setting.srcx = 1; }, "is not inside the 640x360 frame"},
        {"huge clip", [](EncodeJob& j) { j.Setting.srcx = 2147483000, j.Setting.srcw = 1000; }, "is not inside"},
        {"output height", [](EncodeJob& j) { j.Setting.dsth = 193; }, "is not 256 x 1..192"},
        {"brightness", [](EncodeJob& j) { j.Setting.Bright = -5; }, "brightness -5 %"},
        {"frame rate 0", [](EncodeJob& j) { j.Setting.FPS = 0; }, "the frame rate 0 is not positive"},
        {"frame rate 300", [](EncodeJob& j) { j.Setting.FPS = 300; }, "frame rate"},
        {"end past the stream", [](EncodeJob& j) { j.Setting.EndTimeSec = 10.5; }, "does not lie within the 10 s of the video"},
        {"start after end", [](EncodeJob& j) { j.Setting.StartTimeSec = 6, j.Setting.EndTimeSec = 5; }, "is not in order"},
        {"no frame", [](EncodeJob& j) { j.Setting.StartTimeSec = 5, j.Setting.EndTimeSec = 5.02; }, "holds no frame"},
        {"sample rate", [](EncodeJob& j) { j.SampleRate = 200000; }, "sample rate 200000 Hz"},
        {"tolerance", [](EncodeJob& j) { j.Tolerance = 32; }, "tolerance 32"},
        {"palette entries", [](EncodeJob& j) { j.PaletteEntries = 15; }, "the palette entries 15 are not 16 to 254"},
        {"denoise", [](EncodeJob& j) { j.Denoise = kMaxDenoise + 1; }, "the denoise 29 is not 0 to 28"},
        {"output is the source", [](EncodeJob& j) { j.Output = j.Source; }, "would overwrite its own source"},
        {"output is the settings file", [](EncodeJob& j) { j.Output = j.SettingsFile.parent_path() / "." / "clip.avi.ini"; },
         "would overwrite its own source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodeJob job = good;
        c.change(job);
        try {
            CheckJob(job, source);
            ADD_FAILURE() << "no error";
        } catch (const EncodeError& e) {
            EXPECT_TRUE(Contains(e.what(), c.error)) << e.what();
        }
    }
}

// Jobs no real video makes are refused before a file is written: a damaged time scale that gives a rate of
// 1/1000 frame a second, a picture held for more than ten minutes in the range (damaged sample times), a long
// range over at most one picture, a movie whose frames alone pass the limit.
TEST(EncodeJob, RefusesJobsNoVideoMakes) {
    struct Case {
        const char* name;
        TSourceVideoInfo source;
        double start, end, fps;
        uint32_t sampleRate;
        uint64_t maxMovieBytes;
        const char* error;  // empty: accepted
    };
    const Case cases[] = {
        {"time scale 0", {320, 240, 1000, 0.001}, 0, 1000, 0.001, 32768, kMaxQvfFileBytes,
         "the video's frame rate 0.001 is under a tenth of a frame a second"},
        {"a tenth of a frame a second", {320, 240, 100, 0.1}, 0, 100, 0.1, 32768, kMaxQvfFileBytes, ""},
        {"one picture over 6 s", {320, 240, 600, 0.15}, 60, 66, 1, 32768, kMaxQvfFileBytes,
         "the range 60 s to 66 s holds at most one picture of the video"},
        {"one picture over 3 s", {320, 240, 600, 0.15}, 60, 63, 1, 32768, kMaxQvfFileBytes, ""},
        {"a still picture's video at its own rate", {320, 240, 8, 25}, 0, 8, 0.5, 32768, kMaxQvfFileBytes, ""},
        // Damaged sample times: 50 frames, then one held for 700 s, then 25 more, at a rate of 25 a second.
        {"a picture held for 700 s", {320, 240, 703, 25, false, 2, 700}, 0, 703, 25, 32768, kMaxQvfFileBytes,
         "the video shows one picture for 700 s from 2 s: its frame times are damaged"},
        {"a range of the held picture's last 11 minutes", {320, 240, 703, 25, false, 2, 700}, 42, 703, 25, 32768,
         kMaxQvfFileBytes, "the video shows one picture for 700 s"},
        {"a range before the held picture", {320, 240, 703, 25, false, 2, 700}, 0, 2, 25, 32768, kMaxQvfFileBytes, ""},
        {"a range into the held picture's first 10 minutes", {320, 240, 703, 25, false, 2, 700}, 0, 602, 25, 32768,
         kMaxQvfFileBytes, ""},
        {"a range after the held picture", {320, 240, 703, 25, false, 2, 700}, 702, 703, 25, 32768, kMaxQvfFileBytes,
         ""},
        {"20 hours at 200 frames a second", {320, 240, 72000, 200}, 0, 72000, 200, 4000, kMaxQvfFileBytes,
         "the movie would pass 4 GiB, the most a QVF file can hold: its 14400000 frames take at least"},
        {"300 frames under a limit of 100000 bytes", {320, 240, 10, 30}, 0, 10, 30, 32768, 100000,
         "the movie would pass 100000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        EncodeJob job;
        job.Source = dir / "clip.mp4";
        job.Output = dir / "clip.qvf";
        job.Setting = StartupSetting(c.source);
        job.Setting.StartTimeSec = c.start, job.Setting.EndTimeSec = c.end, job.Setting.FPS = c.fps;
        job.SampleRate = c.sampleRate;
        job.MaxMovieBytes = c.maxMovieBytes;
        // The windows' and the other commands' check is the same rule.
        if (c.sampleRate == kDefaultSampleRate && c.maxMovieBytes == kMaxQvfFileBytes) {
            EXPECT_TRUE(Contains(SettingRefusal(job.Source, job.Setting, c.source), c.error));
        }
        if (!*c.error) {
            EXPECT_NO_THROW(CheckJob(job, c.source));
            continue;
        }
        try {
            CheckJob(job, c.source);
            ADD_FAILURE() << "no error";
        } catch (const EncodeError& e) {
            EXPECT_TRUE(Contains(e.what(), c.error)) << e.what();
        }
    }
}

TEST(EncodeJob, CountsFramesAndStampsThemOnTheSampleClock) {
    TExtendSetting s;
    s.StartTimeSec = 0, s.EndTimeSec = 10, s.FPS = 29.97;
    EXPECT_EQ(OutputFrameCount(s), 299u);
    s.EndTimeSec = 0.45, s.FPS = 30;
    EXPECT_EQ(OutputFrameCount(s), 13u);
    EXPECT_EQ(SoundSampleCount(s, 32768), 14745u);
    s.EndTimeSec = 0;
    EXPECT_EQ(OutputFrameCount(s), 0u);

    struct Stamp {
        uint32_t k, rate;
        double fps;
        uint32_t stamp;
    };
    for (const Stamp& c : {Stamp{1, 32768, 30, 1092}, Stamp{15, 32768, 30, 16384}, Stamp{2997, 32768, 29.97, 3276800},
                           Stamp{1, 32768, 29.97, 1093}, Stamp{3, 22050, 0.5, 132300}}) {
        EXPECT_EQ(SampleStampOf(c.k, c.rate, c.fps), c.stamp) << c.k << " at " << c.fps;
    }
}

// The whole of a stream of N frames at a broadcast rate holds N frames: the rounded rate (29.97 for
// 30000/1001) must not lose the last one. A job saved over that whole stream, its end written with 15
// digits, is a job over the whole stream.
TEST(EncodeJob, AWholeStreamAtItsOwnRateHoldsEveryFrame) {
    struct Case {
        int frames, numerator, denominator;
        double fps;
    };
    for (const Case& c : {Case{179, 30000, 1001, 29.97}, Case{119, 24000, 1001, 23.976}, Case{179, 60000, 1001, 59.94},
                          Case{100, 30000, 1001, 29.97}, Case{150, 30, 1, 30}, Case{2, 3, 1, 3}}) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.fps));
        TempDir dir;
        const TSourceVideoInfo source{640, 360, double(c.frames) * c.denominator / c.numerator, c.fps};
        EncodeJob job;
        job.Source = dir / "clip.mkv";
        job.Output = dir / "clip.qvf";
        job.Setting = StartupSetting(source);
        EXPECT_EQ(OutputFrameCount(job.Setting), uint32_t(c.frames));
        job.Setting.EndTimeSec = std::stod(FormatSettingReal(source.StreamLength));
        EXPECT_NO_THROW(CheckJob(job, source));
        EXPECT_EQ(OutputFrameCount(job.Setting), uint32_t(c.frames));
    }
}

}  // namespace
}  // namespace qvf::encode
