// SPDX-License-Identifier: GPL-2.0-or-later
// The output preview as the console will show the movie, on a real source the ffmpeg CLI makes: switched
// on with its key, it equals, pixel for pixel, the first picture of the movie an encoding of one frame at the
// preview time writes; it follows the time, the clip and the brightness, and the key switches it off again.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSlider>
#include <QtTest/QTest>

#include "apps/qvfenc_extset/main_win.h"
#include "apps/qvfenc_extset/picture_box.h"
#include "encode/encode_run.h"
#include "encode/run_grab.h"
#include "platform/video/ffmpeg_source_probe.h"
#include "tests/encode/encode_test_support.h"
#include "tests/qvfsplit/tool_test_support.h"
#include "tests/support/ffmpeg_cli.h"
#include "tests/support/temp_dir.h"

namespace qvf::test {
namespace {

class QuietObserver final : public encode::EncodeObserver {
public:
    void ShowProgress(uint32_t, uint32_t) override {}
    bool CancelRequested() override { return false; }
};

// The pictures of the output preview's rows where the output stands, and whether the rows above and below
// it are black.
struct PreviewRows {
    Picture Output;
    bool BlackAround = true;
};

PreviewRows RowsOf(const QImage& image, uint32_t height) {
    PreviewRows rows;
    rows.Output = Picture(256, height);
    const int top = (192 - int(height)) / 2;
    for (int y = 0; y < 192; ++y) {
        const uchar* line = image.constScanLine(y);  // blue, green, red, as the picture holds them
        if (y >= top && y < top + int(height)) {
            std::copy_n(line, 3 * 256, rows.Output.Row(uint32_t(y - top)));
        } else {
            rows.BlackAround = rows.BlackAround && std::all_of(line, line + 3 * 256, [](uchar v) { return v == 0; });
        }
    }
    return rows;
}

// The first picture of the movie that `qvf encode` makes of one frame at `time` with the window's job.
Picture FirstPictureEncoded(const TempDir& dir, const qvfenc_extset::TMain& window, double time) {
    auto probe = platform::video::CreateSourceProbe(qvf::source::ProbeReading::Forward);
    EXPECT_TRUE(probe->OpenSourceVideo(window.VideoFileName));
    encode::EncodeJob job = JobFor(dir, probe->Info());
    job.Setting = window.ExtendSetting;
    job.Setting.StartTimeSec = time;
    job.Setting.EndTimeSec = time + 1 / job.Setting.FPS;
    encode::CheckJob(job, probe->Info());
    PatternAudio audio;
    QuietObserver observer;
    EXPECT_EQ(encode::RunEncode(job, *probe, audio, observer).Outcome, encode::EncodeOutcome::Finished);
    const EncodedMovie movie = ReadEncodedMovie(job.Output);
    EXPECT_EQ(movie.Pictures.size(), 1u);
    return movie.Pictures.empty() ? Picture() : movie.Pictures[0];
}

TEST(ConsoleView, EqualsTheFirstFrameOfAnEncodingOfOneFrameAtThePreviewTime) {
    EnsureApplication();
    TempDir dir;
    const std::filesystem::path video = dir / "clip.avi";
    ASSERT_EQ(RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "mpeg4", "-q:v", "3",
                         "-pix_fmt", "yuv420p", video.string()}),
              0);
    qvfenc_extset::TMain window(video, platform::video::CreateSourceProbe(), QSize(4000, 4000));
    ASSERT_FALSE(window.EndRequested());
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return window.StartupDone(); }));
    EXPECT_FALSE(window.ConsoleViewChk->isChecked());
    EXPECT_EQ(window.ConsoleViewChk->text().toStdString(), "実機の見え方 (&P)");

    // A time, a clip drawn with the mouse (output 256 x 157) and a brightness that pushes colours past white.
    window.PrevTimeBar->setValue(17);
    window.ClipSrcImgMouseDown(30, 20, Qt::LeftButton);
    window.ClipSrcImgMouseMove(250, 160);
    window.ClipSrcImgMouseUp();
    window.ClipBrightBar->setValue(160);
    const TExtendSetting job = window.ExtendSetting;
    ASSERT_EQ(job.srcw, 220);
    ASSERT_LT(job.dsth, 192);
    const QImage smooth = window.ClipDstImg->image();

    QTest::keyClick(&window, Qt::Key_P);
    EXPECT_TRUE(window.ConsoleViewChk->isChecked());
    ASSERT_TRUE(WaitUntil([&] { return window.ConsoleViewShown(); }));
    const PreviewRows shown = RowsOf(window.ClipDstImg->image(), uint32_t(job.dsth));
    EXPECT_TRUE(shown.BlackAround);
    const Picture encoded = FirstPictureEncoded(dir, window, 17 / 25.0);
    EXPECT_TRUE(shown.Output.Pixels == encoded.Pixels) << "PSNR " << Psnr(shown.Output, encoded);
    EXPECT_NE(window.ClipDstImg->image(), smooth);

    // It follows the brightness, the clip and the time (each against the run's own first frame).
    const auto follows = [&](const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(WaitUntil([&] { return window.ConsoleViewShown(); }));
        auto probe = platform::video::CreateSourceProbe();
        ASSERT_TRUE(probe->OpenSourceVideo(video));
        encode::EncodeJob one = JobFor(dir, probe->Info());
        one.Setting = window.ExtendSetting;
        one.Setting.StartTimeSec = window.RequestedTime;
        Picture want;
        ASSERT_TRUE(encode::FirstFrameOfRun(*probe, one, want));
        EXPECT_TRUE(RowsOf(window.ClipDstImg->image(), want.Height).Output.Pixels == want.Pixels);
    };
    window.ClipBrightBar->setValue(70);
    follows("brightness");
    window.ClipMagniBtnClick();
    window.ClipMagniBtnClick();
    follows("clip");
    window.PrevTimeBar->setValue(40);
    follows("time");

    // Off again: the smooth picture of the same job.
    QTest::keyClick(&window, Qt::Key_P);
    EXPECT_FALSE(window.ConsoleViewChk->isChecked());
    EXPECT_FALSE(window.ConsoleViewShown());
    window.PrevTimeBar->setValue(17);
    window.ClipBrightBar->setValue(160);
    window.ExtendSetting = job;
    window.ClipBrightBar->setValue(161);
    window.ClipBrightBar->setValue(160);
    EXPECT_EQ(window.ClipDstImg->image(), smooth);
}

}  // namespace
}  // namespace qvf::test
