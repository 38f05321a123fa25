// SPDX-License-Identifier: GPL-2.0-or-later
// The size estimator window: its growing layout, the texts of a run, cancel and close by button and Esc, a
// failing grab, Cancel and errors during the encoder's estimate, and the menu's modal opening.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "apps/qvfenc_extset/controls.h"

#include "apps/qvfenc_extset/picture_box.h"
#include "apps/qvfenc_extset/size_chk_win.h"
#include "tests/encode/encode_test_support.h"
#include "tests/qvfenc_extset/window_fixture.h"
#include "tests/qvfsplit/tool_test_support.h"

namespace qvf::test {
namespace {

using qvfenc_extset::SetText;
using qvfenc_extset::TSizeChk;

// Runs `n` ticks by hand (the timer is stopped after each, so the test decides when samples are taken).
// The encoder's estimate, which follows the samples, gets ticks only when `encoderToo`.
void Ticks(TSizeChk& chk, int n, bool encoderToo = false) {
    for (int i = 0; i < n && (chk.estimator().Running() || (encoderToo && chk.EncoderEstimateRunning())); ++i) {
        chk.ChkTimer->stop();
        chk.ChkTimerTimer();
    }
    chk.ChkTimer->stop();
}

// Two widgets' rectangles in the dialog's coordinates.
QRect InDialog(const QWidget* w, const QWidget* dialog) { return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size()); }

TEST(SizeChkWindow, ARunShowsItsTextsAndGrowsTheWindow) {
    ExtsetWindow w(640, 360, 29.97, 20);
    qvfenc_extset::TMain& m = *w.window;
    m.ExtendSetting.EndTimeSec = 10;
    TSizeChk& chk = *m.SizeChk;
    EXPECT_EQ(chk.windowTitle().toStdString(), "ファイルサイズ試算");
    EXPECT_GE(chk.width(), 304);
    EXPECT_EQ(chk.height(), chk.GroupBox1->y());
    EXPECT_TRUE(chk.GroupBox1->isHidden());
    EXPECT_EQ(chk.CancelBtn->text().toStdString(), "閉じる");

    QTest::mouseClick(chk.Start25frameBtn, Qt::LeftButton);
    chk.ChkTimer->stop();
    EXPECT_TRUE(chk.ChkTimer->interval() == 1);
    EXPECT_EQ(chk.CancelBtn->text().toStdString(), "キャンセル");
    EXPECT_FALSE(chk.Start25frameBtn->isEnabled());
    EXPECT_FALSE(chk.Start100frameBtn->isEnabled());
    EXPECT_EQ(Text(chk.FrameInfoLbl), "0:00:00.000 -> 0:00:10.000 29.970fps 299frames");
    EXPECT_EQ(Text(chk.AudioSizeLbl), "0.178MByte");

    Ticks(chk, 1);
    EXPECT_EQ(Text(chk.PrgInfoLbl), "計測中です… 0/25フレームをチェックしました。");
    EXPECT_FALSE(chk.GroupBox1->isHidden());
    EXPECT_EQ(chk.height(), chk.GroupBox1->geometry().bottom() + 1 + 8);
    // The sample as measured: the frame at the start, scaled to 256 x 144 at the top of the picture.
    EXPECT_NE(chk.PrevImg->image().pixelColor(100, 100), QColor(0, 0, 0));
    EXPECT_EQ(chk.PrevImg->image().pixelColor(100, 150), QColor(0, 0, 0));

    Ticks(chk, 30);
    EXPECT_EQ(w.probe->GrabCount(), 1 + 25);
    EXPECT_EQ(Text(chk.PrgInfoLbl), "走査完了。25/25フレームをチェックしました。");
    EXPECT_EQ(Text(chk.VideoSizeLbl), chk.estimator().VideoSizeText());
    EXPECT_EQ(Text(chk.TotalSizeLbl), chk.estimator().TotalSizeText());
    EXPECT_NE(Text(chk.VideoSizeLbl), "0.000MByte");

    // Then the encoder's own estimate, a sample run a tick, below the three figures.
    EXPECT_EQ(chk.CancelBtn->text().toStdString(), "キャンセル");
    EXPECT_EQ(Text(chk.EncodeLbl), "エンコーダ出力サイズ");
    ASSERT_NE(chk.encoderEstimate(), nullptr);
    EXPECT_EQ(Text(chk.EncodeSizeLbl), "計測中 0/" + std::to_string(chk.encoderEstimate()->RunsTotal()));
    Ticks(chk, 100, true);
    EXPECT_EQ(chk.encoderEstimate()->RunsDone(), chk.encoderEstimate()->RunsTotal());
    EXPECT_EQ(Text(chk.EncodeSizeLbl), SizeEstimator::MByteText(chk.encoderEstimate()->PlannedBytes()));
    EXPECT_EQ(chk.CancelBtn->text().toStdString(), "閉じる");
    EXPECT_TRUE(chk.Start25frameBtn->isEnabled());
}

// Opened low on the screen, the dialog stays on it when the results make it grow.
TEST(SizeChkWindow, TheGrownDialogStaysOnTheScreen) {
    ExtsetWindow w(640, 360, 30, 20);
    TSizeChk& chk = *w.window->SizeChk;
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    chk.move(free.left() + 40, free.bottom() - chk.height() - 60);
    chk.show();
    QTest::mouseClick(chk.Start25frameBtn, Qt::LeftButton);
    Ticks(chk, 2);
    ASSERT_FALSE(chk.GroupBox1->isHidden());
    WaitUntil([&] { return free.contains(chk.frameGeometry()); }, 5000);
    EXPECT_TRUE(free.contains(chk.frameGeometry()))
        << chk.frameGeometry().y() << " + " << chk.frameGeometry().height() << " > " << free.bottom();
    chk.hide();
}

// Every label and value shows whole: inside the dialog, inside its group, no two overlapping, each as wide
// as its text, with the platform's Japanese fonts and with wide fallback fonts, for the longest texts.
TEST(SizeChkWindow, LabelsAndValuesShowWholeWithAnyFont) {
    QFont wideText("DejaVu Sans");
    wideText.setPixelSize(15);
    QFont wideFigures("DejaVu Sans Mono");
    wideFigures.setPixelSize(24);
    const std::pair<std::optional<QFont>, std::optional<QFont>> fonts[] = {{std::nullopt, std::nullopt},
                                                                          {wideText, wideFigures}};
    for (const auto& [text, figures] : fonts) {
        SCOPED_TRACE(text ? "fallback fonts" : "Japanese fonts");
        ExtsetWindow w(640, 360, 30, 400);
        qvfenc_extset::TMain& m = *w.window;
        m.ExtendSetting.EndTimeSec = 300;
        TSizeChk& chk = *m.SizeChk;
        if (text) chk.UseFonts(*text, *figures);
        QTest::mouseClick(chk.Start25frameBtn, Qt::LeftButton);
        Ticks(chk, 1);
        chk.CancelBtnClick();
        // The longest texts each shows.
        SetText(chk.FrameInfoLbl, "0:00:00.000 -> 0:05:00.000 30.000fps 9000frames");
        SetText(chk.PrgInfoLbl, "計測中です… 100/100フレームをチェックしました。");
        for (QLabel* value : {chk.AudioSizeLbl, chk.VideoSizeLbl, chk.TotalSizeLbl, chk.EncodeSizeLbl}) {
            SetText(value, "1072.674MByte");
        }
        const std::vector<QWidget*> parts = {chk.E, chk.Start25frameBtn, chk.Start50frameBtn, chk.Start100frameBtn,
                                             chk.CancelBtn, chk.FrameInfoLbl, chk.PrgInfoLbl, chk.Label2,
                                             chk.AudioSizeLbl, chk.Label4, chk.VideoSizeLbl, chk.Label6,
                                             chk.TotalSizeLbl, chk.EncodeLbl, chk.EncodeSizeLbl, chk.PrevImg};
        const QRect dialog(QPoint(0, 0), chk.size());
        const QRect group = chk.GroupBox1->geometry();
        for (size_t i = 0; i < parts.size(); ++i) {
            const QRect a = InDialog(parts[i], &chk);
            SCOPED_TRACE(parts[i]->objectName().toStdString());
            EXPECT_TRUE(dialog.contains(a)) << a.x() << "," << a.y() << " " << a.width() << "x" << a.height();
            if (parts[i]->parentWidget() == chk.GroupBox1) EXPECT_TRUE(group.contains(a));
            if (auto* label = qobject_cast<QLabel*>(parts[i])) {
                EXPECT_GE(a.width(), QFontMetrics(label->font()).horizontalAdvance(label->text()));
            }
            for (size_t j = i + 1; j < parts.size(); ++j) {
                EXPECT_FALSE(a.intersects(InDialog(parts[j], &chk))) << parts[j]->objectName().toStdString();
            }
        }
    }
}

TEST(SizeChkWindow, CancelAfterTenOfFiftyThenEscCloses) {
    ExtsetWindow w(320, 240, 30, 20);
    TSizeChk& chk = *w.window->SizeChk;
    chk.show();
    QTest::mouseClick(chk.Start50frameBtn, Qt::LeftButton);
    Ticks(chk, 10);
    QTest::keyClick(&chk, Qt::Key_Escape);
    EXPECT_EQ(Text(chk.PrgInfoLbl), "キャンセルしました。");
    EXPECT_EQ(chk.estimator().SampleIndex, 10);
    EXPECT_EQ(Text(chk.VideoSizeLbl),
              SizeEstimator::MByteText(chk.estimator().VideoBytesSum / 10 * chk.estimator().OutputFrameCount));
    EXPECT_EQ(chk.CancelBtn->text().toStdString(), "閉じる");
    EXPECT_FALSE(chk.ChkTimer->isActive());
    EXPECT_TRUE(chk.isVisible());

    QTest::keyClick(&chk, Qt::Key_Escape);  // idle: Esc closes
    EXPECT_FALSE(chk.isVisible());
    EXPECT_EQ(chk.result(), QDialog::Accepted);
    // Closing only hid it: the last run still shows.
    EXPECT_EQ(Text(chk.PrgInfoLbl), "キャンセルしました。");
}

TEST(SizeChkWindow, RunsOnTheTimerWhileTheWindowStaysResponsive) {
    ExtsetWindow w(320, 240, 30, 20);
    TSizeChk& chk = *w.window->SizeChk;
    chk.show();
    QTest::mouseClick(chk.Start100frameBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return chk.estimator().SampleIndex >= 3; }));
    QTest::mouseClick(chk.CancelBtn, Qt::LeftButton);  // between two samples
    const int32_t done = chk.estimator().SampleIndex;
    EXPECT_LT(done, 100);
    QTest::qWait(20);
    EXPECT_EQ(chk.estimator().SampleIndex, done);
    EXPECT_EQ(Text(chk.PrgInfoLbl), "キャンセルしました。");
}

TEST(SizeChkWindow, EmptyRangeAndFailingGrab) {
    ExtsetWindow w(320, 240, 30, 20);
    qvfenc_extset::TMain& m = *w.window;
    TSizeChk& chk = *m.SizeChk;
    m.ExtendSetting.StartTimeSec = m.ExtendSetting.EndTimeSec = 4;
    QTest::mouseClick(chk.Start25frameBtn, Qt::LeftButton);
    Ticks(chk, 5);
    EXPECT_EQ(Text(chk.PrgInfoLbl), "走査完了。1/1フレームをチェックしました。");
    EXPECT_EQ(Text(chk.TotalSizeLbl), "0.000MByte");

    // A grab that fails at the first sample of a new window: the error text shows in the results.
    ExtsetWindow v(320, 240, 30, 20);
    v.probe->FailGrabAt(0, "Error pMediaDet.GetBitmapBits(Buffer) $80004005");
    TSizeChk& fresh = *v.window->SizeChk;
    QTest::mouseClick(fresh.Start25frameBtn, Qt::LeftButton);
    Ticks(fresh, 5);
    EXPECT_EQ(Text(fresh.PrgInfoLbl), "Error pMediaDet.GetBitmapBits(Buffer) $80004005");
    EXPECT_FALSE(fresh.GroupBox1->isHidden());
    EXPECT_EQ(fresh.CancelBtn->text().toStdString(), "閉じる");
    EXPECT_TRUE(fresh.Start25frameBtn->isEnabled());
}

// The encoder's estimate until it ends, a tick at a time (a tick may come back with no new run while the
// helper reads one).
void TicksUntilTheEncoderEnds(TSizeChk& chk) {
    for (int i = 0; i < 100000 && (chk.estimator().Running() || chk.EncoderEstimateRunning()); ++i) {
        chk.ChkTimer->stop();
        chk.ChkTimerTimer();
    }
    chk.ChkTimer->stop();
}

// A drawn source for the encoder's estimate's helper that counts its grabs in `grabs` and calls `onGrab`
// with each grab's number before it; the grab fails when that says false.
class HelperProbe final : public qvf::source::GeneratedSourceProbe {
public:
    HelperProbe(std::atomic<int>& grabs, std::function<bool(int)> onGrab)
        : GeneratedSourceProbe(320, 240, 30, 20), grabs_(grabs), onGrab_(std::move(onGrab)) {}
    bool GetSourceFrame(Picture& picture, double t) override {
        if (!onGrab_(++grabs_)) return false;
        return GeneratedSourceProbe::GetSourceFrame(picture, t);
    }
    const std::string& GetProbeErrorText() const override { return error_; }

private:
    std::atomic<int>& grabs_;
    std::function<bool(int)> onGrab_;
    const std::string error_ = "Error pMediaDet.GetBitmapBits(Buffer) $80004005";
};

// Cancel during the encoder's estimate stops its helper after the frame it is reading, not after its run:
// the helper's second grab waits until Cancel has been pressed, and no grab follows it.
TEST(SizeChkWindow, CancelStopsTheEncodersHelperAtTheFrameInHand) {
    ExtsetWindow w(320, 240, 30, 20);
    TSizeChk& chk = *w.window->SizeChk;
    std::atomic<int> helperGrabs{0};
    std::atomic<bool> waiting{false};
    w.window->Encoding.NewProbe = [&](qvf::source::ProbeReading) -> std::unique_ptr<qvf::source::SourceProbe> {
        return std::make_unique<HelperProbe>(helperGrabs, [&](int grab) {
            if (grab != 2) return true;
            waiting = true;
            while (!chk.EncoderCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        });
    };
    QTest::mouseClick(chk.Start25frameBtn, Qt::LeftButton);
    Ticks(chk, 30);
    ASSERT_TRUE(chk.EncoderEstimateRunning());
    ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }, 10000));
    chk.CancelBtnClick();
    EXPECT_EQ(helperGrabs, 2);  // a run reads four frames: the helper stopped inside its first
    EXPECT_FALSE(chk.EncoderEstimateRunning());
    EXPECT_EQ(Text(chk.PrgInfoLbl), "キャンセルしました。");
    EXPECT_EQ(chk.CancelBtn->text().toStdString(), "閉じる");
    EXPECT_TRUE(chk.Start25frameBtn->isEnabled());
    EXPECT_FALSE(chk.ChkTimer->isActive());
}

// Whatever goes wrong in the encoder's estimate ends the run and is told: a frame its helper cannot read,
// a helper that throws what no one expects, sound that cannot be read. The dialog is idle again after it.
TEST(SizeChkWindow, AnErrorInTheEncodersEstimateEndsTheRunAndIsShown) {
    enum class Fault { HelperGrabFails, HelperThrows, SoundFails };
    const std::pair<Fault, std::string> cases[] = {
        {Fault::HelperGrabFails, "Error pMediaDet.GetBitmapBits(Buffer) $80004005"},
        {Fault::HelperThrows, "the disk went away"},
        {Fault::SoundFails, "sound at "},
    };
    for (const auto& [fault, told] : cases) {
        SCOPED_TRACE(told);
        ExtsetWindow w(320, 240, 30, 20);
        TSizeChk& chk = *w.window->SizeChk;
        std::atomic<int> helperGrabs{0};
        w.window->Encoding.NewProbe = [&, fault = fault](qvf::source::ProbeReading) -> std::unique_ptr<qvf::source::SourceProbe> {
            return std::make_unique<HelperProbe>(helperGrabs, [fault](int) {
                if (fault == Fault::HelperThrows) throw std::runtime_error("the disk went away");
                return fault != Fault::HelperGrabFails;
            });
        };
        w.window->Encoding.NewSound = [fault = fault]() -> std::unique_ptr<qvf::source::SourceAudio> {
            auto sound = std::make_unique<PatternAudio>();
            if (fault == Fault::SoundFails) sound->FailAfter(0);
            return sound;
        };
        QTest::mouseClick(chk.Start25frameBtn, Qt::LeftButton);
        TicksUntilTheEncoderEnds(chk);
        const std::string shown = Text(chk.PrgInfoLbl);
        EXPECT_EQ(shown.rfind("試算できませんでした: ", 0), 0u) << shown;
        EXPECT_NE(shown.find(told), std::string::npos) << shown;
        EXPECT_EQ(Text(chk.EncodeSizeLbl), "");
        EXPECT_FALSE(chk.EncoderEstimateRunning());
        EXPECT_EQ(chk.CancelBtn->text().toStdString(), "閉じる");
        EXPECT_TRUE(chk.Start25frameBtn->isEnabled());
        EXPECT_FALSE(chk.ChkTimer->isActive());
    }
}

TEST(SizeChkWindow, MenuShowsItModally) {
    ExtsetWindow w(320, 240, 30, 20);
    bool wasModal = false;
    QTimer::singleShot(0, w.window.get(), [&] {
        wasModal = w.window->SizeChk->isVisible() && w.window->SizeChk->isModal();
        w.window->SizeChk->CancelBtnClick();
    });
    w.window->N1->trigger();
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(w.window->SizeChk->isVisible());
}

}  // namespace
}  // namespace qvf::test
