// SPDX-License-Identifier: GPL-2.0-or-later
// The extended-settings file: a fresh file byte for byte, updates in place, the same-folder rule, refused
// writes, and reading a file back for the command line and the encoder.

#include <gtest/gtest.h>

#include <fstream>

#include "extset/settings_file.h"
#include "platform/files/system_save_steps.h"
#include "tests/support/temp_dir.h"
#include "extset/job_check.h"
#include "container/path_text.h"

namespace qvf {
namespace {

std::string ReadText(const std::filesystem::path& p) {
    const auto bytes = test::ReadWholeFile(p);
    return std::string(bytes.begin(), bytes.end());
}
void WriteText(const std::filesystem::path& p, const std::string& text) {
    test::WriteWholeFile(p, std::vector<uint8_t>(text.begin(), text.end()));
}

// The job a reset gives a 640x360 source of 95.5 s at 29.97, used as the usual content to write.
TExtendSetting DefaultJob() { return {0, 0, 640, 360, 256, 144, 110, 0, 95.5, 29.97}; }

TEST(SettingsFile, FreshFileHasTheKeysInOrderWithCrLf) {
    test::TempDir dir;
    WriteExtendSettingFile(dir / "clip.avi.ini", "clip.avi", DefaultJob(), qvf::files::RealSaveSteps());
    // A file written from nothing uses CRLF line ends: a [System] section with the identifier and
    // the video's name as given, then the ten job keys in field order.
    EXPECT_EQ(ReadText(dir / "clip.avi.ini"),
              "[System]\r\nID=qvfenc ExtendSetting format0\r\nVideoFilename=clip.avi\r\n[ExtendSetting]\r\nsrcx=0\r\n"
              "srcy=0\r\nsrcw=640\r\nsrch=360\r\ndstw=256\r\ndsth=144\r\nBright=110\r\nStartTimeSec=0\r\n"
              "EndTimeSec=95.5\r\nFPS=29.97\r\n");
}

TEST(SettingsFile, SavingAgainUpdatesInPlaceAndKeepsWhatWasAdded) {
    test::TempDir dir;
    const auto file = dir / "clip.avi.ini";
    WriteExtendSettingFile(file, "clip.avi", DefaultJob(), qvf::files::RealSaveSteps());
    std::string text = ReadText(file);
    // A note and a key go into [System] just before [ExtendSetting], and a whole section is added
    // at the end; the second write must keep all of them where they are.
    text.insert(text.find("[ExtendSetting]"), "; my note\r\nMine=1\r\n");
    text += "[Other]\r\nkey=value\r\n";
    WriteText(file, text);

    TExtendSetting job = DefaultJob();
    job.StartTimeSec = 150 / 29.97;
    // A negative srcx is written as it stands; the write does not hold the clip to the frame.
    job.srcx = -3;
    WriteExtendSettingFile(file, "clip.avi", job, qvf::files::RealSaveSteps());
    // Only the values change; the start time is written with 15 significant digits,
    // 5.00500500500501.
    EXPECT_EQ(ReadText(file),
              "[System]\r\nID=qvfenc ExtendSetting format0\r\nVideoFilename=clip.avi\r\n; my note\r\nMine=1\r\n"
              "[ExtendSetting]\r\nsrcx=-3\r\nsrcy=0\r\nsrcw=640\r\nsrch=360\r\ndstw=256\r\ndsth=144\r\nBright=110\r\n"
              "StartTimeSec=5.00500500500501\r\nEndTimeSec=95.5\r\nFPS=29.97\r\n[Other]\r\nkey=value\r\n");
}

TEST(SettingsFile, RefusedWritesSayWhichFileAndChangeNothing) {
    test::TempDir dir;
    const auto file = dir / "clip.avi.ini";
    WriteText(file, "[System]\r\nMine=1\r\n");
    // Taking away the owner's write right makes the existing file fail; the second target fails
    // because its folder does not exist.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    const std::filesystem::path missing = dir / "no such folder" / "clip.avi.ini";
    for (const auto& target : {file, missing}) {
        try {
            WriteExtendSettingFile(target, "clip.avi", DefaultJob(), qvf::files::RealSaveSteps());
            ADD_FAILURE() << "no error for " << target;
        } catch (const SettingsFileError& e) {
            // The message names the file in its displayed form, and the reason, kept apart, tells
            // a read-only file from a folder where no temporary file can be made.
            EXPECT_EQ(std::string(e.what()), PathText(target) + " に書き込めません");
            EXPECT_EQ(e.Reason(), target == file ? "the file is read-only"
                                                 : "cannot make a temporary file in its folder: No such file or directory");
        }
    }
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    // Neither failure touched the old content or created the missing folder.
    EXPECT_EQ(ReadText(file), "[System]\r\nMine=1\r\n");
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// A full disk: the reason comes from the step that failed.
TEST(SettingsFile, AFailedWriteSaysWhy) {
    // Replaces only the write step with one that throws as a full disk would.
    class FullDisk final : public files::SystemSaveSteps {
    public:
        void Write(const std::filesystem::path&, std::string_view) override {
            throw files::SaveError("cannot write the temporary file: No space left on device");
        }
    } full;
    test::TempDir dir;
    try {
        WriteExtendSettingFile(dir / "clip.avi.ini", "clip.avi", DefaultJob(), full);
        ADD_FAILURE() << "no error";
    } catch (const SettingsFileError& e) {
        // The step's own text becomes the error's reason unchanged.
        EXPECT_EQ(e.Reason(), "cannot write the temporary file: No space left on device");
    }
    // Nothing is left in the folder, not even a temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(SettingsFile, SameFolderRule) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "movie");
    std::filesystem::create_directories(dir / "Movie");
    std::filesystem::create_directories(dir / "other");
    const auto video = dir / "movie" / "clip.avi";
    // The proposed settings file is the video's full name with .ini appended.
    EXPECT_EQ(ProposedSettingsFile(video), dir / "movie" / "clip.avi.ini");
    EXPECT_TRUE(InVideoFolder(dir / "movie" / "job.ini", video));
    // Folders are compared after ".." is resolved, while a different case, as Movie against movie,
    // or a subfolder counts as another folder.
    EXPECT_TRUE(InVideoFolder(dir / "other" / ".." / "movie" / "job.ini", video));
    EXPECT_FALSE(InVideoFolder(dir / "other" / "clip.avi.ini", video));
    EXPECT_FALSE(InVideoFolder(dir / "Movie" / "clip.avi.ini", video));  // only the case differs
    EXPECT_FALSE(InVideoFolder(dir / "movie" / "sub" / "clip.avi.ini", video));

    // A relative video name and the absolute name a dialog returns.
    const auto previous = std::filesystem::current_path();
    // A bare video name is taken relative to the current folder, so the test moves there and back.
    std::filesystem::current_path(dir / "movie");
    EXPECT_TRUE(InVideoFolder(dir / "movie" / "clip.avi.ini", "clip.avi"));
    std::filesystem::current_path(previous);
}

TEST(SettingsFile, CommandsTakeIniNamesOfAnyCaseAsSettingsFiles) {
    EXPECT_TRUE(IsSettingsFileName("clip.avi.INI"));
    EXPECT_TRUE(IsSettingsFileName("clip.avi.ini"));
    EXPECT_FALSE(IsSettingsFileName("clip.avi"));
    // The check wants the ending .ini, so the bare word ini fails.
    EXPECT_FALSE(IsSettingsFileName("ini"));
}

TEST(SettingsFile, ReadsBackWhatWasWritten) {
    test::TempDir dir;
    const TExtendSetting job{12, 8, 320, 180, 256, 144, 150, 150 / 29.97, 60.25, 15};
    WriteExtendSettingFile(dir / "job.ini", "clip.mp4", job, qvf::files::RealSaveSteps());
    const ExtendSettingFile read = ReadExtendSettingFile(dir / "job.ini");
    // The video path comes back as the settings file's folder joined with VideoFilename.
    EXPECT_EQ(read.Video, dir / "clip.mp4");
    TExtendSetting want = job;
    want.StartTimeSec = read.Setting.StartTimeSec;  // 15 digits are written
    EXPECT_EQ(read.Setting, want);
    // With 15 digits the start time returns within 1e-13 of the value written.
    EXPECT_NEAR(read.Setting.StartTimeSec, job.StartTimeSec, 1e-13);
}

TEST(SettingsFile, ReadingRefusesFilesThatAreNotJobs) {
    test::TempDir dir;
    WriteExtendSettingFile(dir / "good.ini", "clip.avi", DefaultJob(), qvf::files::RealSaveSteps());
    const std::string good = ReadText(dir / "good.ini");
    struct Case {
        std::string name, from, to, error;
    };
    // A VideoFilename with a folder part, relative or absolute, is refused, as is a number that
    // overflows to infinity.
    const std::vector<Case> cases = {
        {"other identifier", "format0", "format9", "not an extended-settings file"},
        {"video in another folder", "VideoFilename=clip.avi", "VideoFilename=../clip.avi", "is not a file name"},
        {"video as a path", "VideoFilename=clip.avi", "VideoFilename=/etc/passwd", "is not a file name"},
        {"missing key", "srcw=640\r\n", "", "[ExtendSetting] srcw is missing"},
        {"no whole number", "srcx=0", "srcx=zero", "srcx holds no whole number"},
        {"no real number", "FPS=29.97", "FPS=fast", "FPS holds no number"},
        {"infinite real", "EndTimeSec=95.5", "EndTimeSec=1e999", "EndTimeSec holds no number"},
    };
    for (const Case& c : cases) {
        std::string text = good;
        // Each case replaces the first occurrence of one text in a good file, and the error need
        // only contain the expected words.
        text.replace(text.find(c.from), c.from.size(), c.to);
        WriteText(dir / "bad.ini", text);
        try {
            ReadExtendSettingFile(dir / "bad.ini");
            ADD_FAILURE() << c.name;
        } catch (const SettingsFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST(SettingsFile, JobChecksAgainstTheSource) {
    const source::TSourceVideoInfo source{640, 360, 95.5, 29.97};
    // An empty text means the job fits the source.
    EXPECT_EQ(CheckJobAgainstSource(DefaultJob(), source), "");
    struct Case {
        std::string name;
        TExtendSetting job;
    };
    // Each job breaks one rule against the 640x360 source: a clip leaving the frame, an empty
    // clip, an output higher than 192 or not 256 wide, a rate of 0, or a range running backwards.
    for (const Case& c : {Case{"clip past the right edge", {1, 0, 640, 360, 256, 144, 110, 0, 1, 30}},
                          Case{"clip above the frame", {0, -1, 640, 360, 256, 144, 110, 0, 1, 30}},
                          Case{"empty clip", {0, 0, 0, 360, 256, 144, 110, 0, 1, 30}},
                          Case{"output too high", {0, 0, 640, 360, 256, 193, 110, 0, 1, 30}},
                          Case{"output not 256 wide", {0, 0, 640, 360, 320, 144, 110, 0, 1, 30}},
                          Case{"rate 0", {0, 0, 640, 360, 256, 144, 110, 0, 1, 0}},
                          Case{"range backwards", {0, 0, 640, 360, 256, 144, 110, 2, 1, 30}}}) {
        EXPECT_NE(CheckJobAgainstSource(c.job, source), "") << c.name;
    }
}

}  // namespace
}  // namespace qvf
