// SPDX-License-Identifier: GPL-2.0-or-later
// Another video in place of the current one, dropped on the settings window or chosen among the recent
// videos: the job of the current one is kept unless the user agrees to lose it, and an opened video starts
// with the window's start-up job.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSlider>

#include "extset/settings_file.h"
#include "tests/qvfenc_extset/window_fixture.h"
#include "tests/qvfsplit/tool_test_support.h"
#include "tests/support/file_drops.h"

namespace qvf::test {
namespace {

using Kind = platform::ScriptedPrompts::Shown::Kind;

TEST(ExtsetVideoDrop, AnUnchangedJobGivesWayAndAnEditedOneOnlyWhenTheUserAgrees) {
    ExtsetWindow w(320, 240, 25, 4);
    qvfenc_extset::TMain& m = *w.window;
    const auto second = w.dir / "second.mp4", third = w.dir / "third.mkv";
    WriteWholeFile(second, {'x'});
    WriteWholeFile(third, {'x'});
    const TExtendSetting startup = m.ExtendSetting;

    EXPECT_FALSE(DragOver(&m, {second, third}));
    EXPECT_FALSE(DragOver(&m, {w.dir / "missing.avi"}));
    ASSERT_TRUE(DropOn(&m, {second}));  // nothing to lose: no question
    ASSERT_TRUE(WaitUntil([&] { return m.VideoFileName == second; }));
    EXPECT_EQ(w.probe->OpenedFile(), second);
    EXPECT_TRUE(w.prompts.shown().empty());

    m.ClipBrightBar->setValue(150);
    ASSERT_TRUE(m.JobUnsaved());
    w.prompts.QueueMessageResult(platform::MessageResult::No);
    ASSERT_TRUE(DropOn(&m, {third}));
    ASSERT_TRUE(WaitUntil([&] { return w.prompts.CountOf(Kind::Message) == 1; }));
    const auto& question = w.prompts.shown().back();
    EXPECT_EQ(question.Buttons, platform::MessageButtons::YesNo);
    EXPECT_NE(question.Text.find("third.mkv"), std::string::npos) << question.Text;
    EXPECT_NE(question.Text.find("保存されていません"), std::string::npos) << question.Text;
    EXPECT_EQ(m.VideoFileName, second);
    EXPECT_EQ(m.ExtendSetting.Bright, 150);

    // Saved, the job is no longer lost by opening another video.
    w.prompts.QueueFile(w.dir / "second.mp4.ini");
    m.extset1Click();
    EXPECT_FALSE(m.JobUnsaved());
    m.ClipBrightBar->setValue(120);
    w.prompts.QueueMessageResult(platform::MessageResult::Yes);
    ASSERT_TRUE(DropOn(&m, {third}));
    ASSERT_TRUE(WaitUntil([&] { return m.VideoFileName == third; }));
    EXPECT_EQ(w.prompts.CountOf(Kind::Message), 3);  // the save's, and the two questions
    EXPECT_EQ(m.ExtendSetting, startup);
    EXPECT_FALSE(m.JobUnsaved());
    EXPECT_EQ(w.probe->OpenedFile(), third);
}

// A file to drop on a window whose job is edited (brightness 130), the question to lose it answered yes.
std::filesystem::path FileForEditedJob(ExtsetWindow& w, const char* name) {
    const auto file = w.dir / name;
    WriteWholeFile(file, {'x'});
    w.window->ClipBrightBar->setValue(130);
    w.prompts.QueueMessageResult(platform::MessageResult::Yes);
    return file;
}

TEST(ExtsetVideoDrop, AVideoTheProbeRefusesLeavesTheCurrentOne) {
    ExtsetWindow w(320, 240, 25, 4);
    qvfenc_extset::TMain& m = *w.window;
    const auto audio = FileForEditedJob(w, "sound.wav");
    // The stand-in refuses the next open only: the current video opens again.
    w.probe->FailOpenOnce("Error SelectVideoStream $80040200");
    ASSERT_TRUE(DropOn(&m, {audio}));
    ASSERT_TRUE(WaitUntil([&] { return w.prompts.CountOf(Kind::Message) == 2; }));
    EXPECT_NE(w.prompts.Messages().back().find("Error SelectVideoStream $80040200"), std::string::npos);
    EXPECT_EQ(m.VideoFileName, w.Video());
    EXPECT_EQ(w.probe->OpenedFile(), w.Video());
    EXPECT_EQ(m.ExtendSetting.Bright, 130);
    EXPECT_TRUE(w.prompts.Errors().empty());
}

// A video without keyframe index is read whole first, in a progress dialog with a cancel button. A cancel
// keeps the current video and its job without a message (the current video, opening again, offers no
// cancel); left alone, the reading ends and the video opens.
TEST(ExtsetVideoDrop, AWholeFileReadingShowsItsProgressAndACancelKeepsTheCurrentVideo) {
    ExtsetWindow w(320, 240, 25, 4);
    qvfenc_extset::TMain& m = *w.window;
    const auto scanned = FileForEditedJob(w, "program.mpg");
    w.probe->ReadWholeFileOnOpen(5);
    w.prompts.QueueProgressCancel(3);
    ASSERT_TRUE(DropOn(&m, {scanned}));
    ASSERT_TRUE(WaitUntil([&] { return w.prompts.CountOf(Kind::Progress) == 2; }));
    const auto& cancelled = w.prompts.shown().at(1);
    EXPECT_EQ(cancelled.kind, Kind::Progress);
    EXPECT_EQ(cancelled.Text, "動画を調べています…\nprogram.mpg\nキーフレームの索引がないため、ファイル全体を読んでいます。");
    EXPECT_EQ(cancelled.Caption, "qvfenc_extset.exe for ExtendSetting format0");
    EXPECT_EQ(cancelled.Buttons, platform::MessageButtons::OkCancel);
    const auto& reopening = w.prompts.shown().at(2);
    EXPECT_EQ(reopening.kind, Kind::Progress);
    EXPECT_NE(reopening.Text.find("clip.avi"), std::string::npos);
    EXPECT_EQ(reopening.Buttons, platform::MessageButtons::Ok);
    EXPECT_EQ(w.prompts.ProgressUpdates(), (std::vector<double>{0, 0.25, 0.5, 0, 0.25, 0.5, 0.75, 1}));
    EXPECT_EQ(w.prompts.CountOf(Kind::Message), 1);  // the question only
    EXPECT_EQ(m.VideoFileName, w.Video());
    EXPECT_EQ(w.probe->OpenedFile(), w.Video());
    EXPECT_EQ(m.ExtendSetting.Bright, 130);

    w.prompts.QueueMessageResult(platform::MessageResult::Yes);
    ASSERT_TRUE(DropOn(&m, {scanned}));
    ASSERT_TRUE(WaitUntil([&] { return m.VideoFileName == scanned; }));
    EXPECT_EQ(w.prompts.CountOf(Kind::Progress), 3);
    EXPECT_EQ(w.probe->OpenedFile(), scanned);
    EXPECT_EQ(w.prompts.CountOf(Kind::Message), 2);
}

TEST(ExtsetRecentVideos, TheMenuListsTheVideosOpenedLatestFirstAndOpensOne) {
    ExtsetWindow w(320, 240, 25, 4);
    qvfenc_extset::TMain& m = *w.window;
    m.RecentVideosFile = w.dir / "config" / "recent.txt";
    const auto menuTexts = [&] {
        emit m.RecentMenu->aboutToShow();
        std::vector<std::string> texts;
        for (QAction* item : m.RecentMenu->actions()) texts.push_back(item->text().toStdString());
        return texts;
    };
    EXPECT_EQ(menuTexts(), std::vector<std::string>{"(なし)"});
    EXPECT_EQ(m.RecentMenu->menuAction()->text().toStdString(), "最近使ったファイル (&R)");

    const auto second = w.dir / "second.mp4";
    WriteWholeFile(second, {'x'});
    ASSERT_TRUE(DropOn(&m, {second}));
    ASSERT_TRUE(WaitUntil([&] { return m.VideoFileName == second; }));
    ASSERT_TRUE(DropOn(&m, {w.Video()}));
    ASSERT_TRUE(WaitUntil([&] { return m.VideoFileName == w.Video(); }));
    EXPECT_EQ(menuTexts(), (std::vector<std::string>{"&1 " + w.Video().string(), "&2 " + second.string()}));

    // The older one, through the menu: the edited job is lost only once the user agrees.
    m.ClipBrightBar->setValue(140);
    w.prompts.QueueMessageResult(platform::MessageResult::Yes);
    m.RecentMenu->actions()[1]->trigger();
    EXPECT_EQ(m.VideoFileName, second);
    EXPECT_EQ(w.prompts.CountOf(Kind::Message), 1);
    EXPECT_EQ(menuTexts(), (std::vector<std::string>{"&1 " + second.string(), "&2 " + w.Video().string()}));
}

}  // namespace
}  // namespace qvf::test
