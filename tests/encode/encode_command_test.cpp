// SPDX-License-Identifier: GPL-2.0-or-later
// `qvf encode` on small videos that the ffmpeg CLI makes in the test run, through the FFmpeg probe and the
// source's sound, every movie read back with our own readers: frames, stamps and rate word, sound in step
// with the pictures when the sound starts late, pictures close to the area-scaled source frames, a still
// source, a source without sound, a range to the stream's end, each format, Ctrl-C and failures, a source cut
// short, a source whose pictures or sound cannot be read on part way, damaged pictures, and the command's
// texts and exit statuses.

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <sstream>

#include "apps/qvf/qvf_cli.h"
#include "container/qvf_header.h"
#include "tests/encode/encode_test_support.h"
#include "tests/support/cli_run.h"
#include "tests/support/damaged_sources.h"
#include "tests/support/failing_source_bytes.h"
#include "tests/support/ffmpeg_cli.h"
#include "tests/support/temp_dir.h"

namespace qvf::test {
namespace {

namespace fs = std::filesystem;

CliRun RunQvf(const std::vector<std::string>& args, const std::function<void(uint32_t, uint32_t)>& onProgress = {},
              bool progressBar = false) {
    return RunQvfInProcess(args, [&](qvfcli::CliIo& io) {
        io.OnEncodeProgress = onProgress;
        io.ProgressBar = progressBar;
        io.Columns = 160;
    });
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void WriteText(const fs::path& file, const std::string& text) {
    WriteWholeFile(file, std::vector<uint8_t>(text.begin(), text.end()));
}

// An extended-settings file for `video` (in the same folder) with the whole 320 x 240 frame, brightness
// 100 % and the given range and rate.
void WriteJob(const fs::path& file, const std::string& video, double start, double end, double fps) {
    std::ostringstream text;
    text << "[System]\r\nID=qvfenc ExtendSetting format0\r\nVideoFilename=" << video
         << "\r\n[ExtendSetting]\r\nsrcx=0\r\nsrcy=0\r\nsrcw=320\r\nsrch=240\r\ndstw=256\r\ndsth=192\r\nBright=100\r\n"
         << "StartTimeSec=" << start << "\r\nEndTimeSec=" << end << "\r\nFPS=" << fps << "\r\n";
    WriteText(file, text.str());
}

// The sources, made once for all tests: 320 x 240 at 25 frames a second, 3 seconds.
class EncodeCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3"};
        auto make = [&](std::vector<std::string> args, const std::string& name) {
            std::vector<std::string> all = video;
            all.insert(all.end(), args.begin(), args.end());
            all.push_back((*folder_ / name).string());
            ASSERT_EQ(RunFfmpeg(all), 0) << name;
        };
        // The sound starts one second after the pictures; its tone burst at 0.5 s into the sound is at 1.5 s.
        make({"-itsoffset", "1", "-f", "lavfi", "-i",
              "aevalsrc=if(between(t\\,0.5\\,0.6)\\,0.8*sin(2*PI*1000*t)\\,0):s=44100:d=2", "-c:v", "mpeg4", "-q:v",
              "2", "-c:a", "pcm_s16le"},
             "late.mkv");
        make({"-c:v", "libx264", "-crf", "12", "-g", "250", "-pix_fmt", "yuv420p"}, "busy.mp4");
        ASSERT_EQ(RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v", "1", (*folder_ / "still.png").string()}), 0);
        ASSERT_EQ(RunFfmpeg({"-loop", "1", "-framerate", "25", "-i", (*folder_ / "still.png").string(), "-t", "3", "-c:v",
                             "libx264", "-pix_fmt", "yuv420p", (*folder_ / "still.mp4").string()}),
                  0);
        // The source frames area-scaled to 256 x 192 in RGB, the reference for the pictures.
        ASSERT_EQ(RunFfmpeg({"-i", (*folder_ / "busy.mp4").string(), "-vf",
                             "scale=flags=accurate_rnd+full_chroma_int,format=bgr24,scale=256:192:flags=area", "-f",
                             "rawvideo", (*folder_ / "busy.raw").string()}),
                  0);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    // A copy of a source in this test's own folder.
    fs::path Source(const std::string& name) const {
        fs::copy_file(*folder_ / name, dir / name);
        return dir / name;
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }

    static TempDir* folder_;
    TempDir dir;
};
TempDir* EncodeCommand::folder_ = nullptr;

TEST_F(EncodeCommand, MakesTheFramesOfTheRangeWithTheirStampsRateWordAndSoundInStep) {
    Source("late.mkv");
    WriteJob(dir / "late.mkv.ini", "late.mkv", 0.5, 2.5, 12.5);
    const CliRun run = RunQvf({"encode", P("late.mkv.ini")});
    ASSERT_EQ(run.Status, qvfcli::kExitOk) << run.Err;
    // The movie takes the video's name beside the settings file.
    EXPECT_EQ(run.Out, P("late.qvf") + ": 25 frames, 2.000 seconds, " + std::to_string(fs::file_size(dir / "late.qvf")) +
                           " bytes\n  pixels kept from the previous picture: " +
                           run.Out.substr(run.Out.find("picture: ") + 9));
    const EncodedMovie movie = ReadEncodedMovie(dir / "late.qvf");
    EXPECT_EQ(movie.Magic, kMagicQvf1);
    EXPECT_EQ(movie.Info.FrameCount, 25u);
    EXPECT_EQ(movie.Info.Width, 256u);
    EXPECT_EQ(movie.Info.Height, 192u);
    EXPECT_EQ(movie.Info.SampleRate, 32768u);
    EXPECT_DOUBLE_EQ(movie.Info.FrameRate, 12.5);
    for (uint32_t k = 0; k < 25; ++k) EXPECT_EQ(movie.Stamps[k], k * 32768 * 2 / 25) << k;
    // Two seconds of sound in blocks of 2048; the burst at 1.5 s of the video is 1.0 s into the movie.
    EXPECT_EQ(movie.Left.size(), 65536u);
    size_t onset = 0;
    while (onset < movie.Left.size() && std::abs(int(movie.Left[onset]) - 128) < 20) ++onset;
    EXPECT_NEAR(double(onset) / 32768, 1.0, 0.003);
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"late.mkv", "late.mkv.ini", "late.qvf"}));
}

TEST_F(EncodeCommand, PicturesComeCloseToTheAreaScaledSourceFramesInEveryFormat) {
    Source("busy.mp4");
    WriteJob(dir / "busy.ini", "busy.mp4", 0, 3, 25);
    const std::vector<uint8_t> reference = ReadWholeFile(*folder_ / "busy.raw");
    const size_t frameBytes = 256 * 192 * 3;
    ASSERT_EQ(reference.size(), 75 * frameBytes);
    std::vector<Picture> first;
    for (const char* format : {"QVF0", "QVF1", "QVF2"}) {
        SCOPED_TRACE(format);
        const CliRun run = RunQvf({"encode", P("busy.ini"), "--format", format, "--out", P(std::string(format) + ".qvf")});
        ASSERT_EQ(run.Status, qvfcli::kExitOk) << run.Err;
        const EncodedMovie movie = ReadEncodedMovie(dir / (std::string(format) + ".qvf"));
        EXPECT_EQ(movie.Magic, MagicWord(format[0], format[1], format[2], format[3]));
        ASSERT_EQ(movie.Pictures.size(), 75u);
        auto referenceFrame = [&](size_t k) {
            Picture picture(256, 192);
            std::copy_n(reference.begin() + long(k * frameBytes), frameBytes, picture.Pixels.begin());
            return picture;
        };
        double worst = 99, closestNeighbour = 0;
        for (size_t k = 0; k < 75; ++k) {
            worst = std::min(worst, Psnr(movie.Pictures[k], referenceFrame(k)));
            if (k > 0) closestNeighbour = std::max(closestNeighbour, Psnr(movie.Pictures[k], referenceFrame(k - 1)));
        }
        // Every picture is close to its own source frame, and clearly further from the frame before it.
        EXPECT_GT(worst, 28);
        EXPECT_LT(closestNeighbour, 25);
        // The formats differ only in how the planes are packed.
        if (first.empty()) first = movie.Pictures;
        for (size_t k = 0; k < 75; ++k) EXPECT_TRUE(movie.Pictures[k].Pixels == first[k].Pixels) << "frame " << k;
    }
}

TEST_F(EncodeCommand, AStillSourceWithoutSoundCostsAlmostNothingAfterItsFirstFrame) {
    Source("still.mp4");
    // A video given directly: the settings tool's start-up job, the whole stream at its own rate.
    const CliRun run = RunQvf({"encode", P("still.mp4")});
    ASSERT_EQ(run.Status, qvfcli::kExitOk) << run.Err;
    EXPECT_TRUE(Contains(run.Out, P("still.qvf") + ": 75 frames, 3.000 seconds")) << run.Out;
    EXPECT_TRUE(Contains(run.Out, "the source has no sound")) << run.Out;
    const EncodedMovie movie = ReadEncodedMovie(dir / "still.qvf");
    ASSERT_EQ(movie.Planes.size(), 75u);
    EXPECT_EQ(movie.Info.Height, 192u);
    for (size_t k = 1; k < movie.Planes.size(); ++k) {
        const auto& plane = movie.Planes[k];
        EXPECT_GE(std::count(plane.begin(), plane.end(), 0), long(plane.size() * 98 / 100)) << "frame " << k;
    }
    EXPECT_EQ(movie.Left, std::vector<uint8_t>(movie.Left.size(), 128));
    EXPECT_EQ(movie.Right, movie.Left);
    EXPECT_GE(movie.Left.size(), 3u * 32768);
}

TEST_F(EncodeCommand, ARangeToTheStreamsEndTakesItsLastFrames) {
    Source("busy.mp4");
    WriteJob(dir / "end.ini", "busy.mp4", 2, 3, 10);
    const CliRun run = RunQvf({"encode", P("end.ini"), "--rate", "22050", "--out", P("end.qvf")});
    ASSERT_EQ(run.Status, qvfcli::kExitOk) << run.Err;
    const EncodedMovie movie = ReadEncodedMovie(dir / "end.qvf");
    EXPECT_EQ(movie.Info.FrameCount, 10u);
    EXPECT_EQ(movie.Info.SampleRate, 22050u);
    EXPECT_EQ(movie.Stamps.back(), 9u * 2205);
    const std::vector<uint8_t> reference = ReadWholeFile(*folder_ / "busy.raw");
    Picture last(256, 192);
    std::copy_n(reference.begin() + long(72 * last.Pixels.size()), last.Pixels.size(), last.Pixels.begin());
    EXPECT_GT(Psnr(movie.Pictures.back(), last), 28);  // 2.9 s shows source frame 72
}

TEST_F(EncodeCommand, AClipTheOutputCannotKeepInProportionIsNamedOnStderr) {
    Source("busy.mp4");
    WriteText(dir / "tall.ini", "[System]\r\nID=qvfenc ExtendSetting format0\r\nVideoFilename=busy.mp4\r\n[ExtendSetting]\r\n"
                                "srcx=100\r\nsrcy=0\r\nsrcw=120\r\nsrch=240\r\ndstw=256\r\ndsth=192\r\nBright=100\r\n"
                                "StartTimeSec=0\r\nEndTimeSec=0.4\r\nFPS=5\r\n");
    const CliRun run = RunQvf({"encode", P("tall.ini"), "--out", P("tall.qvf")});
    ASSERT_EQ(run.Status, qvfcli::kExitOk) << run.Err;
    EXPECT_EQ(run.Err, P("tall.ini") + ": warning: the clip 120x240 (W/H 0.50000) becomes pictures of 256x192 (W/H "
                                      "1.33333): the movie will look 167 % wider than the source\n");
    EXPECT_EQ(ReadEncodedMovie(dir / "tall.qvf").Info.FrameCount, 2u);
    // A clip in the output's proportions gets no warning.
    WriteJob(dir / "whole.ini", "busy.mp4", 0, 0.4, 5);
    const CliRun whole = RunQvf({"encode", P("whole.ini"), "--out", P("whole.qvf")});
    ASSERT_EQ(whole.Status, qvfcli::kExitOk) << whole.Err;
    EXPECT_FALSE(Contains(whole.Err, "warning")) << whole.Err;
}

// A second Ctrl-C, SIGTERM or SIGHUP ends the process at once; its hidden temporary movie goes with it.
TEST_F(EncodeCommand, ASignalThatEndsTheProcessLeavesNoTemporaryFile) {
    Source("busy.mp4");
    WriteJob(dir / "busy.ini", "busy.mp4", 0, 3, 25);
    struct Case {
        const char* name;
        std::vector<int> raised;
    };
    const Case cases[] = {{"Ctrl-C twice", {SIGINT, SIGINT}}, {"SIGTERM", {SIGTERM}}, {"SIGHUP", {SIGHUP}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(RunQvf({"encode", P("busy.ini")},
                           [&](uint32_t done, uint32_t) {
                               if (done == 10) {
                                   for (const int signal : c.raised) std::raise(signal);
                               }
                           }),
                    ::testing::KilledBySignal(c.raised.back()), "");
        EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"busy.ini", "busy.mp4"}));
    }
}

TEST_F(EncodeCommand, SizeMakesTheBestMovieWithinItOrRefusesAtOnce) {
    Source("busy.mp4");
    const CliRun best = RunQvf({"encode", P("busy.mp4"), "--out", P("best.qvf")});
    ASSERT_EQ(best.Status, qvfcli::kExitOk) << best.Err;
    const uint64_t full = fs::file_size(dir / "best.qvf");

    const uint64_t target = full * 17 / 20;  // a still frame costs its palette and a plane of runs: not much less
    const CliRun sized = RunQvf({"encode", P("busy.mp4"), "--out", P("sized.qvf"), "--size", std::to_string(target)});
    ASSERT_EQ(sized.Status, qvfcli::kExitOk) << sized.Err;
    EXPECT_LE(fs::file_size(dir / "sized.qvf"), target);
    EXPECT_GE(double(fs::file_size(dir / "sized.qvf")), 0.9 * double(target));
    EXPECT_TRUE(Contains(sized.Out, "  target " + std::to_string(target) + " bytes: ")) << sized.Out;

    // Out of reach: status 1 at once, the smallest reachable size named, no file.
    const CliRun tiny = RunQvf({"encode", P("busy.mp4"), "--out", P("tiny.qvf"), "--size", "2K"});
    EXPECT_EQ(tiny.Status, qvfcli::kExitFailed);
    EXPECT_TRUE(Contains(tiny.Err, "the target size of 2048 bytes (0.002MByte) cannot be reached: the smallest movie "
                                   "this job makes is about "))
        << tiny.Err;
    const CliRun bad = RunQvf({"encode", P("busy.mp4"), "--out", P("bad.qvf"), "--size", "12Q"});
    EXPECT_EQ(bad.Status, qvfcli::kExitFailed);
    EXPECT_EQ(bad.Err, "--size 12Q: not a size in bytes (a whole number, or one with K, M or G)\n");
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"best.qvf", "busy.mp4", "sized.qvf"}));
}

TEST_F(EncodeCommand, CtrlCAndFailuresLeaveNoMovie) {
    Source("busy.mp4");
    WriteJob(dir / "busy.ini", "busy.mp4", 0, 3, 25);
    const CliRun interrupted = RunQvf({"encode", P("busy.ini")}, [](uint32_t done, uint32_t) {
        if (done == 10) std::raise(SIGINT);
    });
    EXPECT_EQ(interrupted.Status, qvfcli::kExitInterrupted);
    EXPECT_EQ(interrupted.Err, P("busy.qvf") + ": interrupted after 10 frames; no movie written\n");

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    WriteText(dir / "wide.ini", "[System]\r\nID=qvfenc ExtendSetting format0\r\nVideoFilename=busy.mp4\r\n[ExtendSetting]\r\n"
                                "srcx=100\r\nsrcy=0\r\nsrcw=320\r\nsrch=240\r\ndstw=256\r\ndsth=192\r\nBright=100\r\n"
                                "StartTimeSec=0\r\nEndTimeSec=3\r\nFPS=25\r\n");
    WriteJob(dir / "gone.ini", "gone.mp4", 0, 3, 25);
    WriteText(dir / "noise.avi", std::string(4000, 'x'));
    const Case cases[] = {
        {{"encode", P("missing.ini")}, qvfcli::kExitFailed, P("missing.ini") + ": file not found"},
        {{"encode", P("wide.ini")}, qvfcli::kExitFailed, P("wide.ini") + ": the clipping rectangle (100,0,320,240) is not inside the 320x240 frame"},
        {{"encode", P("gone.ini")}, qvfcli::kExitFailed, P("gone.mp4") + ": file not found (the video of " + P("gone.ini") + ")"},
        {{"encode", P("noise.avi")}, qvfcli::kExitFailed, P("noise.avi") + ": Error pMediaDet.put_Filename $"},
        {{"encode", P("busy.ini"), "--out", P("busy.mp4")}, qvfcli::kExitFailed, "would overwrite its own source"},
        {{"encode", P("busy.ini"), "--out", P("no folder/x.qvf")}, qvfcli::kExitFailed, "cannot write the movie"},
        {{"encode", P("busy.ini"), "--format", "QVF3"}, qvfcli::kExitUsage, "--format"},
        {{"encode", P("busy.ini"), "--rate", "100"}, qvfcli::kExitUsage, "--rate"},
        {{"encode", P("busy.ini"), "--tolerance", "40"}, qvfcli::kExitUsage, "--tolerance"},
        {{"encode", P("busy.ini"), "--quantizer", "median"}, qvfcli::kExitUsage, "--quantizer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const CliRun run = RunQvf(c.args);
        EXPECT_EQ(run.Status, c.status);
        EXPECT_TRUE(Contains(run.Err, c.error)) << run.Err;
    }
    EXPECT_EQ(FilesIn(dir.path()),
              (std::vector<std::string>{"busy.ini", "busy.mp4", "gone.ini", "noise.avi", "wide.ini"}));
}

TEST_F(EncodeCommand, ASourceCutShortEndsCleanly) {
    // Matroska, cut in the middle: the file says where it ends. An MP4 whose index comes first, cut in the
    // middle: the index promises frames whose data is gone.
    ASSERT_EQ(RunFfmpeg({"-i", (*folder_ / "busy.mp4").string(), "-c", "copy", "-movflags", "+faststart",
                         (dir / "indexed.mp4").string()}),
              0);
    for (const std::string name : {"late.mkv", "indexed.mp4"}) {
        SCOPED_TRACE(name);
        const fs::path whole = fs::exists(dir / name) ? dir / name : *folder_ / name;
        std::vector<uint8_t> bytes = ReadWholeFile(whole);
        bytes.resize(bytes.size() * 6 / 10);
        WriteWholeFile(dir / ("cut_" + name), bytes);
        const CliRun run = RunQvf({"encode", P("cut_" + name), "--out", P("cut.qvf")});
        // Either the movie holds what the file still has, or the run names the time it failed at; it never
        // leaves a half-written movie.
        if (run.Status == qvfcli::kExitOk) {
            EXPECT_GT(ReadEncodedMovie(dir / "cut.qvf").Info.FrameCount, 25u);
        } else {
            EXPECT_EQ(run.Status, qvfcli::kExitFailed);
            EXPECT_TRUE(Contains(run.Err, " at 0:00:0")) << run.Err;
            EXPECT_FALSE(fs::exists(dir / "cut.qvf"));
        }
        fs::remove(dir / "cut.qvf");
    }
    // A job made for the whole file asks for more than the cut file holds.
    WriteWholeFile(dir / "cut.mkv", ReadWholeFile(dir / "cut_late.mkv"));
    WriteJob(dir / "cut.ini", "cut.mkv", 0, 3, 25);
    const CliRun run = RunQvf({"encode", P("cut.ini")});
    EXPECT_EQ(run.Status, qvfcli::kExitFailed);
    EXPECT_TRUE(Contains(run.Err, "the range 0 s to 3 s does not lie within the 1.")) << run.Err;
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"cut.ini", "cut.mkv", "cut_indexed.mp4", "cut_late.mkv",
                                                              "indexed.mp4"}));
}

// A source that cannot be read on part way (a failing disk, a share that goes away) is an error naming the
// file and the time, whether the sound or the pictures stop: status 1, no movie, no temporary file. Read
// the same way to its end, the same source makes its movie: the end of the file is no error.
TEST_F(EncodeCommand, AReadErrorPartWayFailsTheEncodeButTheEndOfTheFileDoesNot) {
    // Sound and pictures interleaved; the MP4's index first, so that opening reads only the head of the file.
    for (const std::string name : {"talk.mp4", "talk.mkv"}) {
        ASSERT_EQ(RunFfmpeg({"-i", (*folder_ / "busy.mp4").string(), "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                             "-c:v", "copy", "-c:a", "aac", "-movflags", "+faststart", "-shortest", P(name)}),
                  0);
        const uint64_t size = fs::file_size(dir / name);
        const std::string movie = fs::path(name).replace_extension(".qvf").string();
        struct Case {
            const char* name;
            bool failPictures, failSound;
            std::string error;  // empty: the movie is made
        };
        const Case cases[] = {
            {"sound", false, true, P(name) + ": sound at 0:00:0"},
            {"pictures", true, false, P(name) + ": frame "},
            {"neither", false, false, ""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(name + " " + c.name);
            const CliRun run = RunQvfInProcess({"encode", P(name)}, [&](qvfcli::CliIo& io) {
                io.PictureBytes = FailingFrom(c.failPictures ? size / 2 : UINT64_MAX);
                io.SoundBytes = FailingFrom(c.failSound ? size / 2 : UINT64_MAX);
            });
            if (c.error.empty()) {
                EXPECT_EQ(run.Status, qvfcli::kExitOk) << run.Err;
                EXPECT_EQ(ReadEncodedMovie(dir / movie).Info.FrameCount, 75u);
                EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{name, movie}));
                fs::remove(dir / movie);
                continue;
            }
            EXPECT_EQ(run.Status, qvfcli::kExitFailed);
            // After the notice of a whole reading where the failing bytes make the index unusable.
            EXPECT_TRUE(Contains(run.Err, c.error)) << run.Err;
            // Half the file holds about half the stream.
            EXPECT_TRUE(Contains(run.Err, " at 0:00:01.") || Contains(run.Err, " at 0:00:00.")) << run.Err;
            EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{name});
        }
        fs::remove(dir / name);
    }
}

// Pictures the decoder rejects are left out with a warning naming each one's time, told once also when a
// target size makes the job read the source more than once; the movie is made with every frame and the
// status stays 0.
TEST_F(EncodeCommand, ADamagedPictureIsAWarningNamingItsTime) {
    MakeDamagedPngMatroska(dir / "damaged.mkv", 160, 120, 25, {5, 15});
    const std::string warning = "warning: " + P("damaged.mkv") + ": the picture at 0:00:00.";
    const std::string standsIn = " could not be decoded; the picture before it stands in\n";
    for (const std::vector<std::string>& more : {std::vector<std::string>{}, {"--size", "10M"}}) {
        SCOPED_TRACE(more.empty() ? "best quality" : "target size");
        std::vector<std::string> args = {"encode", P("damaged.mkv")};
        args.insert(args.end(), more.begin(), more.end());
        const CliRun run = RunQvf(args);
        EXPECT_EQ(run.Status, qvfcli::kExitOk) << run.Err;
        size_t warnings = 0;
        for (size_t at = run.Err.find(warning); at != std::string::npos; at = run.Err.find(warning, at + 1)) {
            ++warnings;
            EXPECT_EQ(run.Err.find(standsIn, at), at + warning.size() + 3) << run.Err;
        }
        EXPECT_EQ(warnings, 2u) << run.Err;
        EXPECT_EQ(ReadEncodedMovie(dir / "damaged.qvf").Info.FrameCount, 25u);
    }
}

TEST_F(EncodeCommand, SeveralJobsMakeTheirMoviesBesideThemAndAFailedJobStopsNoOther) {
    Source("busy.mp4");
    Source("still.mp4");
    fs::create_directory(dir / "sub");
    fs::copy_file(*folder_ / "busy.mp4", dir / "sub" / "late.mp4");
    WriteJob(dir / "sub" / "late.ini", "late.mp4", 1, 2, 10);
    WriteJob(dir / "gone.ini", "gone.mp4", 0, 3, 25);
    const CliRun run = RunQvf({"encode", P("busy.mp4"), P("gone.ini"), P("sub/late.ini"), P("still.mp4")}, {}, true);
    EXPECT_EQ(run.Status, qvfcli::kExitFailed);
    EXPECT_EQ(ReadEncodedMovie(dir / "busy.qvf").Info.FrameCount, 75u);
    EXPECT_EQ(ReadEncodedMovie(dir / "sub" / "late.qvf").Info.FrameCount, 10u);
    EXPECT_EQ(ReadEncodedMovie(dir / "still.qvf").Info.FrameCount, 75u);
    EXPECT_TRUE(Contains(run.Out, P("busy.qvf") + ": 75 frames")) << run.Out;
    EXPECT_TRUE(Contains(run.Out, P("still.qvf") + ": 75 frames")) << run.Out;
    EXPECT_TRUE(Contains(run.Err, P("gone.mp4") + ": file not found (the video of " + P("gone.ini") + ")")) << run.Err;
    EXPECT_TRUE(Contains(run.Err, "qvf: 1 of 4 jobs failed: " + P("gone.ini") + "\n")) << run.Err;
    // One bar for the batch: the job, its frames, and the times and rate once they can be measured.
    for (const std::string part : {"job 1/4 busy.qvf frames [", "job 3/4 late.qvf frames [", "] 10/10 ",
                                   "job 4/4 still.qvf frames [", "] 75/75 ", "/s ", " left"}) {
        EXPECT_TRUE(Contains(run.Err, part)) << part << "\n" << run.Err;
    }

    // Ctrl-C ends the batch: the job it hit leaves no movie and the jobs after it do not run.
    fs::remove(dir / "busy.qvf");
    fs::remove(dir / "still.qvf");
    const CliRun interrupted = RunQvf({"encode", P("busy.mp4"), P("still.mp4")}, [](uint32_t done, uint32_t) {
        if (done == 5) std::raise(SIGINT);
    });
    EXPECT_EQ(interrupted.Status, qvfcli::kExitInterrupted);
    EXPECT_FALSE(fs::exists(dir / "busy.qvf"));
    EXPECT_FALSE(fs::exists(dir / "still.qvf"));
}

TEST_F(EncodeCommand, OutNamesTheMovieOfOneJobOrTheFolderOfSeveral) {
    Source("busy.mp4");
    Source("still.mp4");
    WriteJob(dir / "busy.ini", "busy.mp4", 0, 1, 5);
    const CliRun refused = RunQvf({"encode", P("busy.mp4"), P("still.mp4"), "--out", P("x.qvf")});
    EXPECT_EQ(refused.Status, qvfcli::kExitUsage);
    EXPECT_TRUE(Contains(refused.Err, "--out names a movie, but 2 jobs are given")) << refused.Err;

    fs::create_directory(dir / "movies");
    const CliRun run = RunQvf({"encode", P("busy.ini"), P("still.mp4"), "--out", P("movies")});
    EXPECT_EQ(run.Status, qvfcli::kExitOk) << run.Err;
    EXPECT_EQ(FilesIn(dir / "movies"), (std::vector<std::string>{"busy.qvf", "still.qvf"}));
    EXPECT_EQ(ReadEncodedMovie(dir / "movies" / "busy.qvf").Info.FrameCount, 5u);

    // Two jobs of one video would make the same movie: the second leaves the first one's alone.
    const CliRun twice = RunQvf({"encode", P("busy.ini"), P("busy.mp4")});
    EXPECT_EQ(twice.Status, qvfcli::kExitFailed);
    EXPECT_TRUE(Contains(twice.Err, P("busy.qvf") + ": an earlier job of this run (" + P("busy.ini") + ") made this movie")) << twice.Err;
    EXPECT_EQ(ReadEncodedMovie(dir / "busy.qvf").Info.FrameCount, 5u);
}

// A still picture with loud sound: once the pictures are as small as they get, the sound's rate gives way,
// and the output says to which rate.
TEST_F(EncodeCommand, SizeLowersTheSoundLastAndSaysSo) {
    ASSERT_EQ(RunFfmpeg({"-loop", "1", "-framerate", "25", "-i", (*folder_ / "still.png").string(), "-f", "lavfi", "-i",
                         "anoisesrc=color=pink:amplitude=0.5:sample_rate=44100", "-t", "3", "-c:v", "libx264", "-pix_fmt",
                         "yuv420p", "-c:a", "pcm_s16le", P("loud.mkv")}),
              0);
    const CliRun floor = RunQvf({"encode", P("loud.mkv"), "--out", P("floor.qvf"), "--palette-entries", "96", "--denoise", "7",
                                 "--tolerance", "31"});
    ASSERT_EQ(floor.Status, qvfcli::kExitOk) << floor.Err;
    const uint64_t target = fs::file_size(dir / "floor.qvf") * 9 / 10;
    const CliRun sized = RunQvf({"encode", P("loud.mkv"), "--out", P("sized.qvf"), "--size", std::to_string(target)});
    ASSERT_EQ(sized.Status, qvfcli::kExitOk) << sized.Err;
    EXPECT_LE(fs::file_size(dir / "sized.qvf"), target);
    EXPECT_TRUE(Contains(sized.Out, "(palette entries 96, denoise 7, tolerance 31), ")) << sized.Out;
    const size_t at = sized.Out.find("  lowered the sound to ");
    ASSERT_NE(at, std::string::npos) << sized.Out;
    const uint32_t rate = ReadEncodedMovie(dir / "sized.qvf").Info.SampleRate;
    EXPECT_LT(rate, 32768u);
    EXPECT_EQ(sized.Out.substr(at), "  lowered the sound to " + std::to_string(rate) + " Hz to reach the size\n");
}

TEST_F(EncodeCommand, HelpNamesTheInputsAndOptions) {
    const CliRun run = RunQvf({"encode", "--help"});
    EXPECT_EQ(run.Status, qvfcli::kExitOk);
    for (const char* part : {"SETTINGS.ini files or videos", "--out", "--format", "--rate", "--tolerance", "--quantizer",
                             "--palette-entries", "--denoise", "Ctrl-C"}) {
        EXPECT_TRUE(Contains(run.Out, part)) << part;
    }
}

}  // namespace
}  // namespace qvf::test
