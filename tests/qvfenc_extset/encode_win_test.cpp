// SPDX-License-Identifier: GPL-2.0-or-later
// The window's encode command on the offscreen platform with scripted prompts and drawn stand-in sources:
// the save dialog, the progress window (not modal) that keeps the program usable while another thread
// encodes, the job's controls resting meanwhile, the closing message with its offer to play the movie,
// Cancel and Esc, closing the settings window during an encoding, a failing source and a job that cannot be
// encoded; on real sources through the FFmpeg probe, damaged pictures listed when the encoding ends and a
// source that shrinks while it is encoded.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSlider>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <thread>

#include "apps/qvfenc_extset/encode_win.h"
#include "apps/qvfenc_extset/picture_box.h"
#include "extset/extend_setting.h"
#include "platform/video/ffmpeg_source_probe.h"
#include "tests/encode/encode_test_support.h"
#include "tests/support/damaged_sources.h"
#include "tests/support/file_drops.h"
#include "tests/qvfenc_extset/window_fixture.h"
#include "tests/qvfsplit/tool_test_support.h"

namespace qvf::test {
namespace {

namespace fs = std::filesystem;
using qvfenc_extset::TEncodeWin;
using Kind = platform::ScriptedPrompts::Shown::Kind;

// A drawn source whose grabs stop at one frame until the test lets them go on; with the gate at -1, its open
// reads a whole file and stops half-way through that reading instead, once it has told so.
class GatedProbe final : public qvf::source::SourceProbe {
public:
    GatedProbe(int gateAt, std::atomic<bool>& waiting, std::atomic<bool>& open)
        : inner_(320, 240, 25, 4), gateAt_(gateAt), waiting_(waiting), open_(open) {
        if (gateAt_ < 0) inner_.ReadWholeFileOnOpen(3);
    }
    bool OpenSourceVideo(const fs::path& file) override { return inner_.OpenSourceVideo(file); }
    void SetOpenProgress(qvf::source::OpenProgress progress) override {
        inner_.SetOpenProgress([this, progress](double fraction) {
            const bool goOn = !progress || progress(fraction);
            if (fraction == 0.5) {
                waiting_ = true;
                while (!open_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return goOn;
        });
    }
    const qvf::source::TSourceVideoInfo& Info() const override { return inner_.Info(); }
    bool GetSourceFrame(Picture& picture, double t) override {
        if (inner_.GrabCount() == gateAt_) {
            waiting_ = true;
            while (!open_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return inner_.GetSourceFrame(picture, t);
    }
    const std::string& GetProbeErrorText() const override { return inner_.GetProbeErrorText(); }
    void ReleaseSourceVideo() override {}

private:
    qvf::source::GeneratedSourceProbe inner_;
    int gateAt_;
    std::atomic<bool>&waiting_, &open_;
};

struct EncodeWindow : ExtsetWindow {
    EncodeWindow() : ExtsetWindow(320, 240, 25, 4) {
        window->ExtendSetting.StartTimeSec = 1;
        window->ExtendSetting.EndTimeSec = 2;
        window->Encoding.NewProbe = [this](qvf::source::ProbeReading) -> std::unique_ptr<qvf::source::SourceProbe> {
            auto probe = std::make_unique<qvf::source::GeneratedSourceProbe>(320, 240, 25, 4);
            if (failAt >= 0) probe->FailGrabAt(failAt, "Error pMediaDet.GetBitmapBits(Buffer) $80004005");
            return probe;
        };
        window->Encoding.NewSound = [] { return std::make_unique<PatternAudio>(); };
        window->Encoding.PlayMovie = [this](const fs::path& movie) {
            played.push_back(movie);
            return playStarts;
        };
    }
    // The progress window while it exists (it has no meta-object of its own: found by name).
    TEncodeWin* Progress() const { return static_cast<TEncodeWin*>(window->findChild<QDialog*>("EncodeWin")); }

    double failAt = -1;
    bool playStarts = true;
    std::vector<fs::path> played;
};

TEST(EncodeWindow, EncodesTheCurrentJobAndOffersToPlayTheMovie) {
    struct Case {
        platform::MessageResult answer;
        bool playStarts;
        std::vector<std::string> messagesAfter;  // after the one naming the movie
    };
    const Case cases[] = {{platform::MessageResult::Yes, true, {}},
                          {platform::MessageResult::No, true, {}},
                          {platform::MessageResult::Yes, false, {"qvfshowを起動できませんでした。"}}};
    for (const Case& c : cases) {
        EncodeWindow w;
        w.playStarts = c.playStarts;
        const fs::path movie = w.dir / "movie.qvf";
        w.prompts.QueueFile(movie);
        w.prompts.QueueMessageResult(c.answer);
        bool progressShownModeless = false, jobControlsRested = false, previewUsable = false, otherVideoRefused = false;
        const fs::path other = w.dir / "other.mp4";
        WriteWholeFile(other, {'x'});
        QTimer::singleShot(0, w.window.get(), [&] {
            progressShownModeless = w.Progress() && w.Progress()->isVisible() && !w.Progress()->isModal() &&
                                    !QApplication::activeModalWidget();
            const qvfenc_extset::TMain& m = *w.window;
            jobControlsRested = !m.GroupBox2->isEnabled() && !m.Button1->isEnabled() && !m.Button2->isEnabled() &&
                                !m.DstFrameRateLst->isEnabled() && !m.ClipSrcImg->isEnabled() && !m.encode1->isEnabled() &&
                                m.EncodeRunning();
            previewUsable = m.PrevTimeBar->isEnabled() && m.extset1->isEnabled() && m.N1->isEnabled();
            // Neither a drop nor the recent videos bring another video in.
            otherVideoRefused = !m.RecentMenu->isEnabled() && !DragOver(w.window.get(), {other}) &&
                                !DropOn(w.window.get(), {other});
        });
        w.window->encode1->trigger();
        fs::remove(other);
        EXPECT_TRUE(otherVideoRefused);
        EXPECT_TRUE(w.window->RecentMenu->isEnabled());
        EXPECT_TRUE(progressShownModeless);
        EXPECT_TRUE(jobControlsRested);
        EXPECT_TRUE(previewUsable);
        for (QWidget* control : std::initializer_list<QWidget*>{w.window->GroupBox2, w.window->Button1, w.window->Button2,
                                                                w.window->DstFrameRateLst, w.window->ClipSrcImg})
            EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
        EXPECT_TRUE(w.window->encode1->isEnabled());
        EXPECT_FALSE(w.window->EncodeRunning());

        const auto& shown = w.prompts.shown();
        ASSERT_GE(shown.size(), 3u);
        EXPECT_EQ(shown[0].kind, Kind::Text);  // the target size, left empty: the best quality
        EXPECT_EQ(shown[0].Caption, "目標サイズ");
        EXPECT_EQ(shown[1].kind, Kind::SaveDialog);
        EXPECT_EQ(shown[1].Text, "QVF files (*.qvf)|*.qvf");
        EXPECT_EQ(shown[1].DefaultExtension, "qvf");
        EXPECT_EQ(shown[1].InitialDirectory, w.dir.path().string());
        EXPECT_EQ(shown[1].InitialFileName, "clip.qvf");
        EXPECT_EQ(shown[2].Text, "QVFファイルを作成しました。\r\n" + movie.string() + "\r\n\r\nqvfshowで再生しますか？");
        EXPECT_EQ(shown[2].Caption, "情報");
        EXPECT_EQ(shown[2].Buttons, platform::MessageButtons::YesNo);
        const std::vector<std::string> messages = w.prompts.Messages();
        EXPECT_EQ(std::vector<std::string>(messages.begin() + 1, messages.end()), c.messagesAfter);
        EXPECT_EQ(w.played, c.answer == platform::MessageResult::Yes ? std::vector<fs::path>{movie} : std::vector<fs::path>{});

        const EncodedMovie got = ReadEncodedMovie(movie);
        EXPECT_EQ(got.Info.FrameCount, 25u);
        EXPECT_EQ(got.Info.Height, 192u);
        EXPECT_EQ(FilesIn(w.dir.path()), (std::vector<std::string>{"clip.avi", "movie.qvf"}));
    }
}

// Also while the source, which has no keyframe index, is read whole before the first frame.
TEST(EncodeWindow, CancelAndEscStopTheEncodingAndLeaveNoMovie) {
    for (const auto [byEsc, gateAt] : {std::pair{false, 12}, {true, 12}, {false, -1}}) {
        SCOPED_TRACE(byEsc ? "Esc" : "Cancel");
        SCOPED_TRACE(gateAt);
        EncodeWindow w;
        std::atomic<bool> waiting{false}, open{false};
        w.window->Encoding.NewProbe = [&, gateAt = gateAt](qvf::source::ProbeReading) -> std::unique_ptr<qvf::source::SourceProbe> {
            return std::make_unique<GatedProbe>(gateAt, waiting, open);
        };
        w.prompts.QueueFile(w.dir / "movie.qvf");
        std::string whileCancelling, whileReading;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&, gateAt = gateAt] {
            // The window goes on handling events while the other thread waits at frame 12, or half-way
            // through the reading of a file without keyframe index, which the window tells.
            if (!waiting || !w.Progress()) return;
            whileReading = w.Progress()->PrgInfoLbl->text().toStdString();
            if (gateAt < 0 && whileReading.rfind("動画を調べています", 0) != 0) return;
            poll.stop();
            if (byEsc) {
                QTest::keyClick(w.Progress(), Qt::Key_Escape);
            } else {
                QTest::mouseClick(w.Progress()->CancelBtn, Qt::LeftButton);
            }
            whileCancelling = w.Progress()->PrgInfoLbl->text().toStdString();
            EXPECT_FALSE(w.Progress()->CancelBtn->isEnabled());
            EXPECT_TRUE(w.Progress()->isVisible());  // until the encoding has stopped
            open = true;
        });
        poll.start(5);
        w.window->encode1->trigger();
        EXPECT_EQ(whileCancelling, "キャンセルしています…");
        if (gateAt < 0) {
            EXPECT_EQ(whileReading, "動画を調べています… 50%");
        }
        EXPECT_EQ(w.prompts.Messages(), std::vector<std::string>{"キャンセルしました。"});
        EXPECT_EQ(FilesIn(w.dir.path()), std::vector<std::string>{"clip.avi"});
        EXPECT_TRUE(w.played.empty());
    }
}

TEST(EncodeWindow, ClosingTheSettingsWindowDuringAnEncodingAsksWhetherToCancelIt) {
    for (platform::MessageResult answer : {platform::MessageResult::No, platform::MessageResult::Yes}) {
        SCOPED_TRACE(answer == platform::MessageResult::Yes ? "yes" : "no");
        EncodeWindow w;
        std::atomic<bool> waiting{false}, open{false};
        w.window->Encoding.NewProbe = [&](qvf::source::ProbeReading) -> std::unique_ptr<qvf::source::SourceProbe> {
            return std::make_unique<GatedProbe>(12, waiting, open);
        };
        w.prompts.QueueFile(w.dir / "movie.qvf");
        w.prompts.QueueMessageResult(answer);
        w.prompts.QueueMessageResult(platform::MessageResult::No);  // the offer to play, when it finishes
        bool stayedOpen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!waiting || !w.Progress()) return;
            poll.stop();
            w.window->close();  // the close box, or Exit in the menu
            stayedOpen = w.window->isVisible();
            open = true;
        });
        poll.start(5);
        w.window->encode1->trigger();
        EXPECT_TRUE(stayedOpen);
        const auto& shown = w.prompts.shown();
        ASSERT_GE(shown.size(), 3u);  // the target size, the file, the question
        EXPECT_EQ(shown[2].Text, "エンコード中です。エンコードをキャンセルして終了しますか？");
        EXPECT_EQ(shown[2].Buttons, platform::MessageButtons::YesNo);
        if (answer == platform::MessageResult::Yes) {
            // Cancelled without a message, no movie, and the window closed once the encoding had stopped.
            EXPECT_EQ(shown.size(), 3u);
            EXPECT_EQ(FilesIn(w.dir.path()), std::vector<std::string>{"clip.avi"});
            EXPECT_FALSE(w.window->isVisible());
        } else {
            // The encoding went on to its end; the window stays.
            EXPECT_EQ(shown.size(), 4u);
            EXPECT_EQ(FilesIn(w.dir.path()), (std::vector<std::string>{"clip.avi", "movie.qvf"}));
            EXPECT_TRUE(w.window->isVisible());
        }
    }
}

TEST(EncodeWindow, ShowsProgressAsFramesAreWritten) {
    EncodeWindow w;
    std::atomic<bool> waiting{false}, open{false};
    w.window->Encoding.NewProbe = [&](qvf::source::ProbeReading) -> std::unique_ptr<qvf::source::SourceProbe> {
        return std::make_unique<GatedProbe>(20, waiting, open);
    };
    w.prompts.QueueFile(w.dir / "movie.qvf");
    w.prompts.QueueMessageResult(platform::MessageResult::No);
    std::string text;
    int value = -1, maximum = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Frames are written a few behind the grabs; wait for the label to settle on its last count.
        if (!waiting || !w.Progress() || w.Progress()->ProgressBar1->value() == 0) return;
        const std::string now = w.Progress()->PrgInfoLbl->text().toStdString();
        if (now != text) {
            text = now;
            return;
        }
        poll.stop();
        value = w.Progress()->ProgressBar1->value();
        maximum = w.Progress()->ProgressBar1->maximum();
        open = true;
    });
    poll.start(50);
    w.window->encode1->trigger();
    EXPECT_EQ(maximum, 25);
    EXPECT_GT(value, 0);
    EXPECT_LT(value, 20);
    EXPECT_EQ(text, "エンコード中です… " + std::to_string(value) + "/25フレームを書き込みました。");
}

TEST(EncodeWindow, NamesWhatFailedAndWhatCannotBeEncoded) {
    {
        EncodeWindow w;
        w.failAt = 1.2;
        w.prompts.QueueFile(w.dir / "movie.qvf");
        w.window->encode1->trigger();
        ASSERT_EQ(w.prompts.shown().size(), 3u);
        EXPECT_EQ(w.prompts.shown()[2].Text,
                  "エンコードできませんでした。\r\n" + (w.dir / "clip.avi").string() +
                      ": frame 5 at 0:00:01.200: Error pMediaDet.GetBitmapBits(Buffer) $80004005");
        EXPECT_EQ(w.prompts.shown()[2].Caption, "エラー");
        EXPECT_EQ(w.prompts.shown()[2].Icon, platform::MessageIcon::Error);
        EXPECT_EQ(FilesIn(w.dir.path()), std::vector<std::string>{"clip.avi"});
    }
    {
        // A range without a frame is refused before anything is asked.
        EncodeWindow w;
        w.window->ExtendSetting.EndTimeSec = 1.02;
        w.window->encode1->trigger();
        ASSERT_EQ(w.prompts.shown().size(), 1u);
        EXPECT_EQ(w.prompts.shown()[0].Text, "エンコードできません。\r\nthe range 1 s to 1.02 s holds no frame at 25 frames a second");
    }
    {
        // The movie may not take the video's place; a cancelled dialog does nothing.
        EncodeWindow w;
        w.prompts.QueueFile(w.Video());
        w.prompts.QueueFile(std::nullopt);
        w.window->encode1->trigger();
        w.window->encode1->trigger();
        EXPECT_EQ(w.prompts.Messages(), std::vector<std::string>{"エンコードできません。\r\n" + w.Video().string() +
                                                                 ": the movie would overwrite its own source"});
        EXPECT_EQ(w.prompts.CountOf(Kind::SaveDialog), 2);
        EXPECT_EQ(ReadWholeFile(w.Video()), (std::vector<uint8_t>{'R', 'I', 'F', 'F'}));
    }
}

TEST(EncodeWindow, ATargetSizeMakesAMovieWithinItOrIsRefused) {
    uint64_t best = 0;
    {
        EncodeWindow w;
        w.prompts.QueueText("12 bytes?");  // not a size: said so, and asked again
        w.prompts.QueueText(" ");          // empty: the best quality
        w.prompts.QueueFile(w.dir / "movie.qvf");
        w.prompts.QueueMessageResult(platform::MessageResult::No);
        w.window->encode1->trigger();
        EXPECT_EQ(w.prompts.CountOf(Kind::Text), 2);
        EXPECT_EQ(w.prompts.Messages().front(), "目標サイズは、バイト数か、K・M・Gを付けた数で指定してください。");
        best = fs::file_size(w.dir / "movie.qvf");
    }
    {
        EncodeWindow w;
        // The drawn pictures change all over every frame: the quality buys only a few percent of size here.
        const uint64_t target = best * 98 / 100;
        w.prompts.QueueText(std::to_string(target));
        w.prompts.QueueFile(w.dir / "movie.qvf");
        w.prompts.QueueMessageResult(platform::MessageResult::No);
        w.window->encode1->trigger();
        ASSERT_TRUE(fs::exists(w.dir / "movie.qvf")) << ::testing::PrintToString(w.prompts.Messages());
        EXPECT_LE(fs::file_size(w.dir / "movie.qvf"), target);
        EXPECT_EQ(ReadEncodedMovie(w.dir / "movie.qvf").Info.FrameCount, 25u);
        EXPECT_EQ(FilesIn(w.dir.path()), (std::vector<std::string>{"clip.avi", "movie.qvf"}));
    }
    // Out of reach: under what 25 frames take however still they are, told before the save dialog; over
    // that but under the smallest step's estimate, told once the sample runs have been measured, before
    // anything is written.
    struct Unreachable {
        std::string target;
        int saveDialogs;
        std::string message;
    };
    const Unreachable cases[] = {
        {"1K", 0, "エンコードできません。\r\n目標サイズ 1024 バイト（0.001 MiB）にはできません。"
                  "このジョブのムービーは最小でも約 158044 バイト（0.151 MiB）になります。"},
        {"160K", 1, "エンコードできませんでした。\r\n目標サイズ 163840 バイト（0.156 MiB）にはできません。"
                    "このジョブのムービーは最小でも約 "},
    };
    for (const Unreachable& c : cases) {
        SCOPED_TRACE(c.target);
        EncodeWindow w;
        w.prompts.QueueText(c.target);
        if (c.saveDialogs) w.prompts.QueueFile(w.dir / "movie.qvf");
        w.window->encode1->trigger();
        EXPECT_EQ(w.prompts.CountOf(Kind::SaveDialog), c.saveDialogs);
        const std::vector<std::string> messages = w.prompts.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind(c.message, 0), 0u) << messages[0];
        EXPECT_EQ(FilesIn(w.dir.path()), std::vector<std::string>{"clip.avi"});
    }
}

// A 160 x 120 source of 30 PNG pictures at 25 a second made by the ffmpeg CLI in the video's place, encoded
// through the FFmpeg probe; the window's own preview stays on the drawn stand-in of the same size.
struct RealSourceWindow : ExtsetWindow {
    explicit RealSourceWindow(const std::vector<int>& broken) : ExtsetWindow(160, 120, 25, 1.2) {
        MakeDamagedPngMatroska(Video(), 160, 120, 30, broken);
        window->Encoding.NewProbe = [this](qvf::source::ProbeReading reading) {
            auto probe = platform::video::CreateSourceProbe(reading);
            return onProbe ? onProbe(std::move(probe)) : std::move(probe);
        };
        window->Encoding.NewSound = [] { return std::make_unique<PatternAudio>(); };
        window->Encoding.PlayMovie = [](const fs::path&) { return true; };
    }
    std::function<std::unique_ptr<qvf::source::SourceProbe>(std::unique_ptr<qvf::source::SourceProbe>)> onProbe;
};

// Pictures the decoder rejects do not stop the encoding: the movie is made with every frame, and the closing
// message, a warning, lists the times of the first five and counts the rest.
TEST(EncodeWindow, ListsThePicturesOfADamagedSourceWhenTheEncodingEnds) {
    struct Case {
        std::vector<int> broken;
        size_t listed;
        std::string rest;  // the line that counts the rest, or none
    };
    const Case cases[] = {{{12}, 1, ""}, {{2, 6, 10, 14, 18, 22, 26}, 5, "ほか2枚"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.broken.size());
        RealSourceWindow w(c.broken);
        const fs::path movie = w.dir / "movie.qvf";
        w.prompts.QueueFile(movie);
        w.prompts.QueueMessageResult(platform::MessageResult::No);
        w.window->encode1->trigger();

        const auto& shown = w.prompts.shown();
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(shown[2].Caption, "警告");
        EXPECT_EQ(shown[2].Icon, platform::MessageIcon::Warning);
        EXPECT_EQ(shown[2].Buttons, platform::MessageButtons::YesNo);
        std::vector<std::string> lines;
        for (size_t at = 0, end; at <= shown[2].Text.size(); at = end + 2) {
            end = std::min(shown[2].Text.find("\r\n", at), shown[2].Text.size());
            lines.push_back(shown[2].Text.substr(at, end - at));
        }
        const std::string count = std::to_string(c.broken.size());
        ASSERT_EQ(lines.size(), 6 + c.listed + (c.rest.empty() ? 0 : 1)) << shown[2].Text;
        EXPECT_EQ(lines[0], "QVFファイルを作成しました。");
        EXPECT_EQ(lines[1], movie.string());
        EXPECT_EQ(lines[3], "デコードできない画像が" + count + "枚あったため、直前の画像で代用しました。");
        // The first listed is the first broken picture, told at its own time or within the one after it
        // that it takes along.
        for (size_t i = 0; i < c.listed; ++i) EXPECT_EQ(lines[4 + i].rfind("・0:00:0", 0), 0u) << lines[4 + i];
        const std::vector<std::string> first = {"・" + qvf::FormatClockTime(c.broken[0] / 25.0),
                                                "・" + qvf::FormatClockTime((c.broken[0] + 1) / 25.0),
                                                "・" + qvf::FormatClockTime((c.broken[0] + 2) / 25.0)};
        EXPECT_NE(std::find(first.begin(), first.end(), lines[4]), first.end()) << lines[4];
        if (!c.rest.empty()) EXPECT_EQ(lines[4 + c.listed], c.rest);
        EXPECT_EQ(lines[lines.size() - 2], "");
        EXPECT_EQ(lines.back(), "qvfshowで再生しますか？");
        EXPECT_EQ(ReadEncodedMovie(movie).Info.FrameCount, 30u);
    }
}

// A source cut short while it is encoded (a file still being copied or trimmed) fails the encoding, as the
// command does with status 1: the error names the frame and its time, and no movie is left.
TEST(EncodeWindow, ASourceThatShrinksWhileItIsEncodedFails) {
    // Cuts the video to a third once the encoding has read a few pictures of it.
    class ShrinkingProbe final : public qvf::source::SourceProbe {
    public:
        ShrinkingProbe(std::unique_ptr<qvf::source::SourceProbe> inner, fs::path file)
            : inner_(std::move(inner)), file_(std::move(file)) {}
        bool OpenSourceVideo(const fs::path& file) override { return inner_->OpenSourceVideo(file); }
        const qvf::source::TSourceVideoInfo& Info() const override { return inner_->Info(); }
        bool GetSourceFrame(Picture& picture, double t) override {
            if (++grabs_ == 4) fs::resize_file(file_, fs::file_size(file_) / 3);
            return inner_->GetSourceFrame(picture, t);
        }
        const std::string& GetProbeErrorText() const override { return inner_->GetProbeErrorText(); }
        void ReleaseSourceVideo() override { inner_->ReleaseSourceVideo(); }

    private:
        std::unique_ptr<qvf::source::SourceProbe> inner_;
        fs::path file_;
        int grabs_ = 0;
    };
    RealSourceWindow w({});
    w.onProbe = [&](std::unique_ptr<qvf::source::SourceProbe> probe) -> std::unique_ptr<qvf::source::SourceProbe> {
        return std::make_unique<ShrinkingProbe>(std::move(probe), w.Video());
    };
    w.prompts.QueueFile(w.dir / "movie.qvf");
    w.window->encode1->trigger();
    ASSERT_EQ(w.prompts.shown().size(), 3u);
    const std::string& text = w.prompts.shown()[2].Text;
    EXPECT_EQ(text.rfind("エンコードできませんでした。\r\n" + w.Video().string() + ": frame ", 0), 0u) << text;
    EXPECT_NE(text.find(" at 0:00:0"), std::string::npos) << text;
    EXPECT_EQ(w.prompts.shown()[2].Icon, platform::MessageIcon::Error);
    EXPECT_EQ(FilesIn(w.dir.path()), std::vector<std::string>{"clip.avi"});
}

}  // namespace
}  // namespace qvf::test
