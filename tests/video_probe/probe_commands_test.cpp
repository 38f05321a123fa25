// SPDX-License-Identifier: GPL-2.0-or-later
// qvf probe and qvf grab, run in-process on sources the ffmpeg CLI makes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "apps/qvf/qvf_cli.h"
#include "tests/support/cli_run.h"
#include "tests/video_probe/ffmpeg_sources.h"

namespace platform::video {
namespace {

using test::FfmpegSources;

using qvf::test::CliRun;

CliRun RunQvf(const std::vector<std::string>& args) { return qvf::test::RunQvfInProcess(args); }

TEST(ProbeCommand, PrintsFourLinesPerFileAndTheErrorTextOfAFailingOne) {
    const auto& mpeg = FfmpegSources::Get("mpeg1_ps_gop250");
    const auto& ntsc = FfmpegSources::Get("rate_29_97");
    const auto audio = FfmpegSources::PathOf("audio_only");
    const CliRun run = RunQvf({"probe", mpeg.Path.string(), audio.string(), ntsc.Path.string()});
    EXPECT_EQ(run.Status, 1);
    // 30 frames of 1001/30000 s; the real numbers in the settings file's text.
    EXPECT_EQ(run.Out,
              "VideoWidth=160\nVideoHeight=120\nStreamLength=12\nVideoFrameRate=25\n"
              "\n"
              "VideoWidth=64\nVideoHeight=48\nStreamLength=1.001\nVideoFrameRate=29.97\n");
    // A program stream lists no keyframes: it is read whole, and that is said.
    EXPECT_EQ(run.Err, mpeg.Path.string() + ": no keyframe index; reading the whole file first (Ctrl-C stops)\n" +
                           audio.string() + ": Error SelectVideoStream $80040200: the file holds no video stream\n");

    EXPECT_EQ(RunQvf({"probe", mpeg.Path.string()}).Status, 0);
    EXPECT_EQ(RunQvf({"probe"}).Status, 2);
}

// The PNG files decoded back by the CLI must be the frames shown at the times, in argument order.
TEST(GrabCommand, WritesTheFrameShownAtEachTimeInArgumentOrder) {
    const auto& movie = FfmpegSources::Get("flv_426");
    const auto& frames = FfmpegSources::ReferenceFrames("flv_426");
    const auto folder = FfmpegSources::Folder() / "grabs" / "new";
    const CliRun run = RunQvf({"grab", movie.Path.string(), "--out", folder.string(), "1.2", "-1", "0.04", "99", "0.079"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const int64_t expected[] = {30, 0, 1, movie.FrameCount - 1, 1};
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto png = folder / ("000" + std::to_string(i + 1) + ".png");
        ASSERT_TRUE(std::filesystem::exists(png)) << png;
        const auto raw = FfmpegSources::Folder() / "grab.bgr";
        test::RunFfmpeg("-i", {png.string()}, "-f rawvideo -pix_fmt bgr24", raw);
        std::ifstream in(raw, std::ios::binary);
        std::vector<uint8_t> pixels((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(pixels, frames[expected[i]].Pixels) << png;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "0006.png"));
}

TEST(GrabCommand, RefusesBadArgumentsAndFilesWithoutVideo) {
    const auto& movie = FfmpegSources::Get("h264_mp4");
    const auto folder = FfmpegSources::Folder() / "refused";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"grab", movie.Path.string(), "--out", folder.string(), "1", "one"}, 2, "qvf: TIME 'one' is not a number of seconds\n"},
        {{"grab", movie.Path.string(), "--out", folder.string(), "nan"}, 2, "qvf: TIME 'nan' is not a number of seconds\n"},
        {{"grab", movie.Path.string(), "1"}, 2, ""},
        {{"grab", movie.Path.string(), "--out", folder.string()}, 2, ""},
        {{"grab", FfmpegSources::PathOf("random_bytes").string(), "--out", folder.string(), "0"}, 1,
         FfmpegSources::PathOf("random_bytes").string() + ": Error pMediaDet.put_Filename $BEBBB1B7: Invalid data found when processing input\n"},
    };
    // A FIFO would block the reading for ever: refused before anything opens it, as by the other commands.
    const auto fifo = FfmpegSources::Folder() / "refused.fifo";
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Case notFiles[] = {
        {{"grab", fifo.string(), "--out", folder.string(), "0"}, 1, fifo.string() + ": not a file\n"},
        {{"probe", fifo.string()}, 1, fifo.string() + ": not a file\n"},
        {{"probe", FfmpegSources::Folder().string()}, 1, FfmpegSources::Folder().string() + ": not a file\n"},
        {{"probe", (folder / "absent.mp4").string()}, 1, (folder / "absent.mp4").string() + ": file not found\n"},
    };
    for (const Case& c : notFiles) {
        const CliRun run = RunQvf(c.args);
        EXPECT_EQ(run.Status, c.status) << c.args[1];
        EXPECT_EQ(run.Err, c.err);
    }
    for (const Case& c : cases) {
        const CliRun run = RunQvf(c.args);
        EXPECT_EQ(run.Status, c.status) << c.args.back();
        if (!c.err.empty()) {
            EXPECT_EQ(run.Err, c.err);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// Every command that opens a video: a file with a keyframe index opens silently; one without says that it is
// read whole, and Ctrl-C during that reading ends the command with status 130, "cancelled", and nothing made.
TEST(SourceOpeningCommands, SayWhenAFileIsReadWholeAndStopOnCtrlC) {
    const auto folder = FfmpegSources::Folder() / "opening";
    const std::string notice = ": no keyframe index; reading the whole file first (Ctrl-C stops)\n";
    const std::vector<std::vector<std::string>> commands = {
        {"probe"},
        {"grab", "--out", (folder / "grabs").string(), "0.5"},
        {"extset"},
        {"estimate"},
        {"encode", "--out", (folder / "movie.qvf").string()},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        // Copies in a folder of their own, where a settings file or a movie would land.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const auto copy = [&](const std::string& name) {
            const auto& source = FfmpegSources::Get(name).Path;
            std::filesystem::copy_file(source, folder / source.filename());
            return (folder / source.filename()).string();
        };
        const std::string withIndex = copy("h264_mkv"), withoutIndex = copy("mpeg1_ps_gop250");
        const auto withFile = [&](const std::string& file) {
            std::vector<std::string> args = command;
            args.insert(args.begin() + 1, file);
            return args;
        };

        int reports = 0;
        const CliRun stopped = qvf::test::RunQvfInProcess(withFile(withoutIndex), [&](qvfcli::CliIo& io) {
            io.OnSourceReading = [&](double) {
                if (++reports == 2) qvfcli::InterruptRequested() = true;
            };
        });
        EXPECT_EQ(stopped.Status, 130);
        EXPECT_EQ(reports, 2);
        EXPECT_EQ(stopped.Err, withoutIndex + notice + withoutIndex + ": cancelled\n");
        EXPECT_EQ(stopped.Out, "");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);

        const CliRun silent = RunQvf(withFile(withIndex));
        EXPECT_EQ(silent.Status, 0) << silent.Err;
        EXPECT_EQ(silent.Err.find("keyframe index"), std::string::npos) << silent.Err;
    }
}

}  // namespace
}  // namespace platform::video
