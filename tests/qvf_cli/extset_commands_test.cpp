// SPDX-License-Identifier: GPL-2.0-or-later
// qvf extset and qvf estimate on sources made with the ffmpeg CLI: the settings file each option writes,
// the refusals, the estimate's lines, its errors, and Ctrl-C during an estimate.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "apps/qvf/qvf_cli.h"
#include "tests/support/cli_run.h"
#include "extset/real_text.h"
#include "extset/settings_file.h"
#include "ini/ini_file.h"
#include "source/source_probe.h"
#include "tests/support/temp_dir.h"
#include "tests/video_probe/ffmpeg_sources.h"
#include "platform/video/ffmpeg_source_probe.h"

namespace qvf::test {
namespace {

namespace fs = std::filesystem;

// Runs qvf in process with 60 columns; onSample, when given, is called with the samples done and
// their total during an estimate, and bar turns the progress bar on stderr on.
CliRun Qvf(const std::vector<std::string>& args, const std::function<void(int32_t, int32_t)>& onSample = {}, bool bar = false) {
    return RunQvfInProcess(args, [&](qvfcli::CliIo& io) {
        io.OnEstimateSample = onSample;
        io.ProgressBar = bar;
        io.Columns = 60;
    });
}

// Keeps the raw bytes, CRLF line ends included, so settings files can be compared exactly.
std::string FileText(const fs::path& p) {
    const auto bytes = ReadWholeFile(p);
    return std::string(bytes.begin(), bytes.end());
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One 320 x 240, 25 frames a second, 4-second MPEG-4 source for the whole suite.
class ExtsetCommands : public ::testing::Test {
protected:
    // Built once for all tests: the ffmpeg source, a 4096-byte file of one repeated byte that is
    // no video, and the stream length the probe reads, which the expected EndTimeSec and estimate
    // ranges use.
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        platform::video::test::RunFfmpeg("-v error -f lavfi -i testsrc2=size=320x240:rate=25 -t 4", {},
                                         "-c:v mpeg4 -q:v 5", Video());
        WriteWholeFile(folder_->path() / "noise.avi", std::vector<uint8_t>(4096, 0x5A));
        auto probe = platform::video::CreateSourceProbe();
        // If the probe cannot open the source, length_ stays 0 and the tests comparing against it
        // fail too.
        ASSERT_TRUE(probe->OpenSourceVideo(Video())) << probe->GetProbeErrorText();
        length_ = probe->Info().StreamLength;
    }
    static void TearDownTestSuite() { delete folder_; }
    // Tests write clip.avi.ini beside the source; removing it with an error_code makes a missing
    // file no error, and Refusals relies on no such file existing beforehand.
    void TearDown() override {
        std::error_code ec;
        fs::remove(Ini(), ec);
    }
    static fs::path Video() { return folder_->path() / "clip.avi"; }
    static fs::path Ini() { return folder_->path() / "clip.avi.ini"; }
    // Inline statics need no definition outside the class; folder_ is created in SetUpTestSuite
    // and deleted in TearDownTestSuite.
    static inline TempDir* folder_ = nullptr;
    static inline double length_ = 0;
};

// With no options the job takes the whole 320 x 240 frame into 256 x 192 pictures at brightness
// 110, from 0 to the stream's length at the source's 25 frames a second; stdout carries only the
// file's path.
TEST_F(ExtsetCommands, DefaultsAreTheWindowsStartUpJob) {
    const CliRun run = Qvf({"extset", Video().string()});
    ASSERT_EQ(run.Status, qvfcli::kExitOk) << run.Err;
    EXPECT_EQ(run.Out, Ini().string() + "\n");
    EXPECT_EQ(FileText(Ini()), "[System]\r\nID=qvfenc ExtendSetting format0\r\nVideoFilename=clip.avi\r\n[ExtendSetting]\r\n"
                               "srcx=0\r\nsrcy=0\r\nsrcw=320\r\nsrch=240\r\ndstw=256\r\ndsth=192\r\nBright=110\r\n"
                               "StartTimeSec=0\r\nEndTimeSec=" + FormatSettingReal(length_) + "\r\nFPS=25\r\n");
}

TEST_F(ExtsetCommands, OptionsSetWhatTheControlsWouldAndRunsUpdateInPlace) {
    const fs::path out = folder_->path() / "job.ini";
    CliRun run = Qvf({"extset", Video().string(), "--clip", "10,20,100,50", "--bright", "150", "--start", "1.01",
                      "--end", "3", "--fps", "10", "--out", out.string()});
    ASSERT_EQ(run.Status, qvfcli::kExitOk) << run.Err;
    // The 100 x 50 clip is twice as wide as high, so its pictures are 256 x 256 * 50 / 100 = 128.
    ExtendSettingFile job = ReadExtendSettingFile(out);
    EXPECT_EQ(job.Video, Video());
    // The time moves to the nearest frame position (1.01 s at 25 frames a second is frame 25).
    EXPECT_EQ(job.Setting, (TExtendSetting{10, 20, 100, 50, 256, 128, 150, 1, 3, 10}));

    // A clip is fitted as the window fits it; the hand-added key survives the second run.
    std::string text = FileText(out) + "[Mine]\r\nNote=kept\r\n";
    WriteWholeFile(out, std::vector<uint8_t>(text.begin(), text.end()));
    // The options not given fall back to the defaults rather than the file's earlier values:
    // brightness 110, 0 to the full length, 25 frames a second.
    run = Qvf({"extset", Video().string(), "--clip", "300,-5,100,100", "--out", out.string()});
    ASSERT_EQ(run.Status, qvfcli::kExitOk) << run.Err;
    job = ReadExtendSettingFile(out);
    // The clip stays at x 300 but is cut to 320 - 300 = 20 wide, and y -5 is raised to 0.
    EXPECT_EQ(job.Setting, (TExtendSetting{300, 0, 20, 75, 256, 192, 110, 0, length_, 25}));
    EXPECT_EQ(qvf::IniFile(out).ReadString("Mine", "Note"), "kept");
    fs::remove(out);
}

TEST_F(ExtsetCommands, AClipTheOutputCannotKeepInProportionIsNamedOnStderr) {
    // A portrait source: its start-up job squeezes it into 256 x 192, as the window does, and says so.
    const fs::path portrait = folder_->path() / "portrait.avi";
    platform::video::test::RunFfmpeg("-v error -f lavfi -i testsrc2=size=240x320:rate=25 -t 1", {}, "-c:v mpeg4 -q:v 5",
                                     portrait);
    CliRun run = Qvf({"extset", portrait.string()});
    ASSERT_EQ(run.Status, qvfcli::kExitOk) << run.Err;
    // The width-to-height ratios give the figure: 1.33333 / 0.75 = 1.778, so 78 % wider.
    EXPECT_EQ(run.Err, portrait.string() + ": warning: the clip 240x320 (W/H 0.75000) becomes pictures of 256x192 "
                                           "(W/H 1.33333): the movie will look 78 % wider than the source\n");
    // The clip is the whole portrait frame, so its height of 320 is kept.
    EXPECT_EQ(ReadExtendSettingFile(folder_->path() / "portrait.avi.ini").Setting.srch, 320);
    // A clip in the output's proportions: no warning.
    run = Qvf({"extset", Video().string(), "--clip", "0,0,320,180"});
    ASSERT_EQ(run.Status, qvfcli::kExitOk) << run.Err;
    EXPECT_EQ(run.Err, "");
    fs::remove(folder_->path() / "portrait.avi.ini");
    fs::remove(portrait);
}

// Failures of the job exit with 1 and usage errors with 2; in every case no settings file may
// appear, either beside the source or in the other folder.
TEST_F(ExtsetCommands, Refusals) {
    fs::create_directories(folder_->path() / "other");
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    const std::string v = Video().string();
    const std::vector<Case> cases = {
        {"another folder", {v, "--out", (folder_->path() / "other" / "clip.ini").string()}, 1,
         "元ビデオファイルと同じフォルダに保存してください。"},
        {"a rate the list does not offer", {v, "--fps", "12.5"}, 2, "1.000000 ... 25.000000"},
        {"a rate above the source's", {v, "--fps", "30"}, 2, "--fps must be one of the rates"},
        {"brightness past the slider", {v, "--bright", "201"}, 2, "--bright takes 50 to 200"},
        {"a clip that is no rectangle", {v, "--clip", "1,2,3"}, 2, "--clip takes X,Y,W,H"},
        {"an end before the start", {v, "--start", "3", "--end", "1"}, 2, "--end must not lie before --start"},
        {"a start past the stream", {v, "--start", "99"}, 2, "--start must lie within"},
        {"a missing source", {(folder_->path() / "missing.avi").string()}, 1, "missing.avi"},
        {"not a video", {(folder_->path() / "noise.avi").string()}, 1, "Error pMediaDet.put_Filename $"},
    };
    // Each case's arguments follow the command name.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"extset"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = Qvf(args);
        EXPECT_EQ(run.Status, c.status) << c.name;
        EXPECT_TRUE(Contains(run.Err, c.error)) << c.name << ": " << run.Err;
        EXPECT_FALSE(fs::exists(Ini())) << c.name;
        EXPECT_FALSE(fs::exists(folder_->path() / "other" / "clip.ini")) << c.name;
    }
}

// The command line says in English why the file could not be written.
TEST_F(ExtsetCommands, AFileThatCannotBeWrittenIsNamedWithTheReason) {
    // The file is made read-only so the write fails; its permissions come back right after the run
    // so the removal at the end can act.
    WriteWholeFile(Ini(), {'x'});
    fs::permissions(Ini(), fs::perms::owner_read);
    const CliRun run = Qvf({"extset", Video().string()});
    fs::permissions(Ini(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, Ini().string() + ": cannot write the settings file: the file is read-only\n");
    // The refused write leaves the old content untouched.
    EXPECT_EQ(ReadWholeFile(Ini()), std::vector<uint8_t>{'x'});
    fs::remove(Ini());
}

TEST_F(ExtsetCommands, EstimateOfASettingsFileAndOfASource) {
    // 2 seconds at 10 frames a second make 20 frames; the 50 samples asked for become 21, one per
    // frame plus the range's end.
    ASSERT_EQ(Qvf({"extset", Video().string(), "--start", "1", "--end", "3", "--fps", "10"}).Status, 0);
    // 50 samples over 2 s at 10 frames a second: one per output frame, the last at the range's end.
    const std::regex lines(
        "Range=0:00:01\\.000 -> 0:00:03\\.000 10\\.000fps 20frames\nSamples=21/21\nAudioSize=0\\.036MByte\n"
        "VideoSize=\\d+\\.\\d{3}MByte\nTotalSize=\\d+\\.\\d{3}MByte\nEncodeSize=\\d+\\.\\d{3}MByte\n");
    // With the bar on, progress goes to stderr, leaving stdout for the figures the regex checks;
    // the sizes vary, so only their format is matched.
    const CliRun run = Qvf({"estimate", Ini().string(), "--samples", "50"}, {}, true);
    EXPECT_EQ(run.Status, qvfcli::kExitOk) << run.Err;
    EXPECT_TRUE(std::regex_match(run.Out, lines)) << run.Out;
    EXPECT_TRUE(Contains(run.Err, "estimate samples [")) << run.Err;  // the progress bar

    // A source estimates its whole length: 4 seconds at 25 frames a second give 100 frames.
    const CliRun source = Qvf({"estimate", Video().string()});
    EXPECT_EQ(source.Status, qvfcli::kExitOk) << source.Err;
    EXPECT_TRUE(Contains(source.Out, "Range=0:00:00.000 -> " + FormatClockTime(length_) + " 25.000fps 100frames\n"
                                     "Samples=25/25\n"))
        << source.Out;

    // --samples 30 is refused as a usage error for this job, unlike 50.
    EXPECT_EQ(Qvf({"estimate", Ini().string(), "--samples", "30"}).Status, qvfcli::kExitUsage);
}

// The hook raises the interrupt flag after the tenth sample; the run then ends with
// kExitInterrupted but still prints the figures from those ten samples.
TEST_F(ExtsetCommands, CtrlCStopsTheEstimateAndPrintsItSoFar) {
    const CliRun run = Qvf({"estimate", Video().string(), "--samples", "50"}, [](int32_t done, int32_t) {
        if (done == 10) qvfcli::InterruptRequested() = true;
    });
    EXPECT_EQ(run.Status, qvfcli::kExitInterrupted);
    EXPECT_TRUE(Contains(run.Out, "Samples=10/50\n")) << run.Out;
    EXPECT_TRUE(Contains(run.Out, "TotalSize=")) << run.Out;
}

// Three sources, the middle one no video: each good one gets its own File= block, the failing one
// appears only on stderr, and the run ends with kExitFailed and a count of the failures.
TEST_F(ExtsetCommands, EstimateOfSeveralFilesNamesEachAndGoesOnAfterOneThatFails) {
    const fs::path noise = folder_->path() / "noise.avi";
    const CliRun run = RunQvfInProcess({"estimate", Video().string(), noise.string(), Video().string()},
                                       [](qvfcli::CliIo& io) {
                                           io.ProgressBar = true;
                                           // 160 columns leave room for the bar's parts checked
                                           // below.
                                           io.Columns = 160;
                                       });
    EXPECT_EQ(run.Status, qvfcli::kExitFailed);
    const std::string one = "File=" + Video().string() + "\nRange=0:00:00.000 -> ";
    ASSERT_EQ(run.Out.find(one), 0u) << run.Out;
    EXPECT_NE(run.Out.find("\n\n" + one), std::string::npos) << run.Out;  // the third, after an empty line
    EXPECT_FALSE(Contains(run.Out, noise.string())) << run.Out;
    EXPECT_TRUE(Contains(run.Err, noise.string() + ": Error pMediaDet.put_Filename $")) << run.Err;
    EXPECT_TRUE(Contains(run.Err, "qvf: 1 of 3 jobs failed: " + noise.string() + "\n")) << run.Err;
    // One bar for the three: each file's place in the batch, its samples, the time and the rate.
    for (const std::string part : {"\r1/3 clip.avi samples [", "\r3/3 clip.avi samples [", "] 24/25 ", "/s "}) {
        EXPECT_TRUE(Contains(run.Err, part)) << part << "\n" << run.Err;
    }
}

// A source that is cut short once the samples are measured: the encoder's estimate cannot read it, and the
// error names the file (status 1) after the figures measured before it.
TEST_F(ExtsetCommands, AnErrorInTheEncodersEstimateNamesTheFile) {
    // A copy of its own, so truncating it leaves the shared source whole.
    const fs::path shrinking = folder_->path() / "shrinking.avi";
    fs::copy_file(Video(), shrinking, fs::copy_options::overwrite_existing);
    const CliRun run = Qvf({"estimate", shrinking.string()}, [&](int32_t done, int32_t total) {
        // Once the last sample is measured the file is cut to nothing, so the step after the
        // samples finds nothing to read.
        if (done == total) fs::resize_file(shrinking, 0);
    });
    // Removed before the checks, so a failed expectation leaves no file behind.
    fs::remove(shrinking);
    EXPECT_EQ(run.Status, qvfcli::kExitFailed);
    EXPECT_TRUE(Contains(run.Out, "TotalSize=")) << run.Out;
    EXPECT_FALSE(Contains(run.Out, "EncodeSize=")) << run.Out;
    // stderr starts with the file's path.
    EXPECT_EQ(run.Err.rfind(shrinking.string() + ": ", 0), 0u) << run.Err;
}

TEST_F(ExtsetCommands, EstimateRefusesAJobThatDoesNotFitTheSource) {
    // srcx 100 with srcw 320 reaches x 420, past the source's 320-pixel width.
    const std::string text = "[System]\r\nID=qvfenc ExtendSetting format0\r\nVideoFilename=clip.avi\r\n[ExtendSetting]\r\n"
                             "srcx=100\r\nsrcy=0\r\nsrcw=320\r\nsrch=240\r\ndstw=256\r\ndsth=192\r\nBright=110\r\n"
                             "StartTimeSec=0\r\nEndTimeSec=1\r\nFPS=25\r\n";
    WriteWholeFile(Ini(), std::vector<uint8_t>(text.begin(), text.end()));
    const CliRun run = Qvf({"estimate", Ini().string()});
    EXPECT_EQ(run.Status, qvfcli::kExitFailed);
    EXPECT_TRUE(Contains(run.Err, "is not inside the 320x240 frame")) << run.Err;
    EXPECT_EQ(run.Out, "");
}

// A job the encoder refuses is refused by every command that writes or estimates one: a source wider than
// 256:1 gives a 256 x 0 output; an MP4 whose time scale is 0 opens at 1/512 frames a second, a rate at which
// the stream holds no frame.
TEST_F(ExtsetCommands, AJobTheEncoderRefusesIsRefusedByEveryCommand) {
    // 4096 / 8 = 512, wider than 256:1, so the pictures would be 256 x 256 * 8 / 4096 = 0.5, which
    // becomes 0 high.
    const fs::path wide = folder_->path() / "wide.mkv";
    platform::video::test::RunFfmpeg("-v error -f lavfi -i testsrc2=size=4096x8:rate=25 -t 0.4", {}, "-c:v ffv1", wide);
    const fs::path unscaled = folder_->path() / "unscaled.mp4";
    platform::video::test::RunFfmpeg("-v error -f lavfi -i testsrc2=size=64x48:rate=25 -t 1", {}, "-c:v mpeg4", unscaled);
    {
        std::vector<uint8_t> bytes = ReadWholeFile(unscaled);
        const std::string header = "mdhd";
        // at points at the box type; the version byte follows it, then three bytes of flags, four
        // of creation time, four of modification time, and the time scale at offsets 16 to 19.
        const auto at = std::search(bytes.begin(), bytes.end(), header.begin(), header.end());
        ASSERT_NE(at, bytes.end());
        ASSERT_EQ(at[4], 0);  // version 0: flags, creation and modification times, then the time scale
        // A time scale of 0 is what makes the file open at 1/512 frames a second.
        std::fill(at + 16, at + 20, 0);
        WriteWholeFile(unscaled, bytes);
    }
    const std::pair<fs::path, std::string> cases[] = {{wide, "256x0"}, {unscaled, "holds no frame"}};
    for (const auto& [source, refusal] : cases) {
        SCOPED_TRACE(source.filename().string());
        // extset, estimate and encode each refuse the same job for the same reason.
        for (const std::string command : {"extset", "estimate", "encode"}) {
            SCOPED_TRACE(command);
            const CliRun run = Qvf({command, source.string()});
            EXPECT_EQ(run.Status, qvfcli::kExitFailed);
            EXPECT_TRUE(Contains(run.Err, refusal)) << run.Err;
        }
        // += appends to a copy, giving wide.mkv.ini rather than replacing the extension; the next
        // check makes sure encode wrote no .qvf either.
        fs::path ini = source;
        EXPECT_FALSE(fs::exists(ini += ".ini"));
        EXPECT_FALSE(fs::exists(fs::path(source).replace_extension(".qvf")));
    }
}

}  // namespace
}  // namespace qvf::test
