// SPDX-License-Identifier: GPL-2.0-or-later
// The sound of a source video on the video's time line: a tone burst must come out at the time the pictures
// show it, whatever the streams' start times, from the start or from a later time, on the right channel.

#include "source/source_audio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/support/ffmpeg_cli.h"
#include "tests/support/temp_dir.h"
#include "platform/audio_source/ffmpeg_source_audio.h"

namespace platform::audio_source {
using namespace qvf::source;
namespace {

using qvf::test::RunFfmpeg;
using qvf::test::TempDir;

constexpr uint32_t kRate = 32768;

// A tone burst of 0.1 s at input time `at` (seconds), otherwise silence; `channels` "stereo" puts it on the
// left channel only.
std::string Burst(double at, double duration, const std::string& channels = "mono") {
    const std::string on = "between(t\\," + std::to_string(at) + "\\," + std::to_string(at + 0.1) + ")";
    const std::string tone = "if(" + on + "\\,0.8*sin(2*PI*440*t)\\,0)";
    const std::string expression = channels == "stereo" ? tone + "|0" : tone;
    return "aevalsrc=" + expression + ":s=44100:d=" + std::to_string(duration);
}

std::vector<std::string> Video(double duration) {
    return {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=" + std::to_string(duration)};
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first sample index in `samples` whose level is clearly off silence, or -1.
long Onset(const std::vector<uint8_t>& samples) {
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(int(samples[i]) - 128) > 20) return long(i);
    return -1;
}

struct Channels {
    std::vector<uint8_t> Left, Right;
};

Channels ReadSeconds(SourceAudio& audio, double seconds) {
    Channels c;
    const size_t n = size_t(seconds * kRate);
    c.Left.resize(n);
    c.Right.resize(n);
    // In uneven pieces, as the encoder reads frame by frame.
    for (size_t at = 0; at < n;) {
        const size_t piece = std::min<size_t>(n - at, 1000 + at % 777);
        EXPECT_TRUE(audio.Read(c.Left.data() + at, c.Right.data() + at, piece)) << audio.ErrorText();
        at += piece;
    }
    return c;
}

TEST(SourceAudio, PutsTheSoundWhereThePicturesAreWhateverTheStreamsStartTimes) {
    struct Case {
        const char* name;
        std::vector<std::string> ffmpeg;  // inputs and outputs after the video input
        double start;                      // where reading starts, on the video's time line
        double onset;                      // where the burst must begin, counted from `start`
        double tolerance;
    };
    const Case cases[] = {
        // The sound starts half a second after the pictures: its burst at 0.5 s into the sound is at 1.0 s.
        {"late.mkv", {"-itsoffset", "0.5", "-f", "lavfi", "-i", Burst(0.5, 1.5), "-c:v", "mpeg4", "-c:a", "pcm_s16le"},
         0, 1.0, 0.002},
        {"late.mp4", {"-itsoffset", "0.5", "-f", "lavfi", "-i", Burst(0.5, 1.5), "-c:v", "mpeg4", "-c:a", "aac"},
         0, 1.0, 0.03},
        // An MPEG program stream starts both streams about 0.5 s into the file; time 0 is the first picture's.
        {"ps.mpg", {"-f", "lavfi", "-i", Burst(1.0, 2.0), "-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}, 0, 1.0,
         0.05},
        // Reading from a later time seeks there.
        {"seek.mkv", {"-f", "lavfi", "-i", Burst(2.5, 4.0), "-c:v", "mpeg4", "-c:a", "pcm_s16le"}, 1.75, 0.75, 0.002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / c.name;
        const double length = c.name == std::string("seek.mkv") ? 4.0 : 2.0;
        ASSERT_EQ(RunFfmpeg(Join(Join(Video(length), c.ffmpeg), {file.string()})), 0);
        auto audio = CreateSourceAudio();
        ASSERT_TRUE(audio->Open(file, kRate)) << audio->ErrorText();
        ASSERT_TRUE(audio->HasAudio());
        ASSERT_TRUE(audio->Start(c.start));
        const Channels sound = ReadSeconds(*audio, 1.5);
        EXPECT_NEAR(Onset(sound.Left) / double(kRate), c.onset, c.tolerance);
        EXPECT_NEAR(Onset(sound.Right) / double(kRate), c.onset, c.tolerance);
    }
}

TEST(SourceAudio, KeepsLeftAndRightAndEndsInSilence) {
    TempDir dir;
    const auto file = dir / "left.mkv";
    ASSERT_EQ(RunFfmpeg(Join(Video(1), {"-f", "lavfi", "-i", Burst(0.2, 1, "stereo"), "-c:v", "mpeg4", "-c:a",
                                        "pcm_s16le", file.string()})),
              0);
    auto audio = CreateSourceAudio();
    ASSERT_TRUE(audio->Open(file, kRate)) << audio->ErrorText();
    const Channels sound = ReadSeconds(*audio, 3);  // two seconds past the end
    EXPECT_NEAR(Onset(sound.Left) / double(kRate), 0.2, 0.002);
    EXPECT_EQ(Onset(sound.Right), -1);
    const std::vector<uint8_t> tail(sound.Left.begin() + 2 * kRate, sound.Left.end());
    EXPECT_EQ(tail, std::vector<uint8_t>(tail.size(), 128));
}

TEST(SourceAudio, AFileWithoutSoundReadsAsSilenceAndAnUnreadableOneFails) {
    TempDir dir;
    ASSERT_EQ(RunFfmpeg(Join(Video(1), {"-c:v", "mpeg4", (dir / "mute.avi").string()})), 0);
    auto audio = CreateSourceAudio();
    ASSERT_TRUE(audio->Open(dir / "mute.avi", kRate)) << audio->ErrorText();
    EXPECT_FALSE(audio->HasAudio());
    ASSERT_TRUE(audio->Start(0.5));
    const Channels sound = ReadSeconds(*audio, 0.5);
    EXPECT_EQ(sound.Left, std::vector<uint8_t>(sound.Left.size(), 128));
    EXPECT_EQ(sound.Right, sound.Left);

    qvf::test::WriteWholeFile(dir / "noise.avi", std::vector<uint8_t>(5000, 0x5A));
    EXPECT_FALSE(audio->Open(dir / "noise.avi", kRate));
    EXPECT_NE(audio->ErrorText().find("cannot"), std::string::npos) << audio->ErrorText();
    EXPECT_FALSE(audio->Open(dir / "missing.avi", kRate));
}

TEST(SourceAudio, ACutShortFileGivesItsSoundThenSilence) {
    TempDir dir;
    const auto file = dir / "whole.mkv";
    ASSERT_EQ(RunFfmpeg(Join(Video(2), {"-f", "lavfi", "-i", "aevalsrc=0.8*sin(2*PI*300*t):s=44100:d=2", "-c:v",
                                        "mpeg4", "-c:a", "pcm_s16le", file.string()})),
              0);
    std::vector<uint8_t> bytes = qvf::test::ReadWholeFile(file);
    bytes.resize(bytes.size() / 2);
    qvf::test::WriteWholeFile(dir / "cut.mkv", bytes);
    auto audio = CreateSourceAudio();
    ASSERT_TRUE(audio->Open(dir / "cut.mkv", kRate)) << audio->ErrorText();
    const Channels sound = ReadSeconds(*audio, 2.5);
    EXPECT_GE(Onset(sound.Left), 0);
    EXPECT_LT(Onset(sound.Left), 100);
    EXPECT_GE(Onset(std::vector<uint8_t>(sound.Left.begin() + kRate / 2, sound.Left.end())), 0);
    const std::vector<uint8_t> tail(sound.Left.end() - kRate / 2, sound.Left.end());
    EXPECT_EQ(tail, std::vector<uint8_t>(tail.size(), 128));
}

// A name is a local file's name however it looks: neither a protocol ("concat:" would take the sound of
// x.mp4, "pipe:0" would read standard input) nor a URL scheme ("clip10:" in a relative name).
TEST(SourceAudio, OpensEveryNameAsALocalFile) {
    TempDir dir;
    ASSERT_EQ(RunFfmpeg(Join(Video(1), {"-f", "lavfi", "-i", Burst(0.2, 1), "-c:v", "mpeg4", "-c:a", "pcm_s16le",
                                        (dir / "early.mkv").string()})),
              0);
    ASSERT_EQ(RunFfmpeg(Join(Video(1), {"-f", "lavfi", "-i", Burst(0.6, 1), "-c:v", "mpeg4", "-c:a", "pcm_s16le",
                                        (dir / "late.mkv").string()})),
              0);
    std::filesystem::copy_file(dir / "early.mkv", dir / "x.mp4");
    std::filesystem::copy_file(dir / "late.mkv", dir / "concat:x.mp4");
    std::filesystem::copy_file(dir / "late.mkv", dir / "clip10:30.mp4");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    for (const char* name : {"concat:x.mp4", "clip10:30.mp4"}) {
        SCOPED_TRACE(name);
        auto audio = CreateSourceAudio();
        ASSERT_TRUE(audio->Open(name, kRate)) << audio->ErrorText();
        const Channels sound = ReadSeconds(*audio, 1);
        EXPECT_NEAR(Onset(sound.Left) / double(kRate), 0.6, 0.002);
    }
    auto audio = CreateSourceAudio();
    EXPECT_FALSE(audio->Open("pipe:0", kRate));
    std::filesystem::current_path(before);
}

// Sound whose time stamps jump or whose clock drifts against the pictures still lies on its time stamps at
// the end. The burst's samples come 3 s (59 s for a drift) into the sound; its time stamp says where the
// pictures are.
TEST(SourceAudio, StaysOnItsTimeStampsThroughAGapAnOverlapAndADrift) {
    struct Case {
        const char* name;
        double burst, length;   // seconds of sound before the burst, of the whole sound
        const char* stamps;     // asetpts expression
        double onset;           // the burst's time stamp
    };
    const Case cases[] = {
        {"gap", 3, 4, "N/SR/TB+if(gte(N\\,88200)\\,0.5/TB\\,0)", 3.5},
        // The ffmpeg CLI keeps the time stamps from running back: 0.2 s of packets share one stamp.
        {"overlap", 8, 9, "N/SR/TB-if(gte(N\\,88200)\\,0.2/TB\\,0)", 7.8},
        {"sound runs ahead", 59, 60, "N/(SR*1.001)/TB", 59 / 1.001},
        {"sound runs behind", 59, 60, "N/(SR*0.999)/TB", 59 / 0.999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "stamps.mkv";
        ASSERT_EQ(RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=1:duration=" + std::to_string(c.length + 1),
                             "-f", "lavfi", "-i", Burst(c.burst, c.length), "-af", std::string("asetpts=") + c.stamps,
                             "-c:v", "mpeg4", "-c:a", "pcm_s16le", file.string()}),
                  0);
        auto audio = CreateSourceAudio();
        ASSERT_TRUE(audio->Open(file, kRate)) << audio->ErrorText();
        ASSERT_TRUE(audio->Start(c.burst - 1.5));
        const Channels sound = ReadSeconds(*audio, 2.5);
        EXPECT_NEAR(c.burst - 1.5 + Onset(sound.Left) / double(kRate), c.onset, 0.04);
    }
}

// The resampler holds back a few samples; at the end of the sound they come out, up to its last one.
TEST(SourceAudio, TheLastSamplesComeOutAtTheEnd) {
    TempDir dir;
    const auto file = dir / "level.mkv";
    ASSERT_EQ(RunFfmpeg(Join(Video(1), {"-f", "lavfi", "-i", "aevalsrc=0.5:s=44100:d=1", "-c:v", "mpeg4", "-c:a",
                                        "pcm_s16le", file.string()})),
              0);
    auto audio = CreateSourceAudio();
    ASSERT_TRUE(audio->Open(file, kRate)) << audio->ErrorText();
    const Channels sound = ReadSeconds(*audio, 1.2);
    // The last 2 ms up to the last sample keep the level (the resampler holds back about 0.4 ms).
    const int level = sound.Left[kRate / 2];
    ASSERT_GT(level, 150);
    for (size_t i = kRate - kRate / 500; i < kRate; ++i) ASSERT_NEAR(sound.Left[i], level, 3) << "sample " << i;
    EXPECT_EQ(sound.Left[kRate + 100], 128);
}

}  // namespace
}  // namespace platform::audio_source
