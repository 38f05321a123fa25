// SPDX-License-Identifier: GPL-2.0-or-later
// The settings window driven as the user meets it: start-up and layout for several source sizes, mouse
// editing of the clip, the zoom buttons, frame rates, range buttons, brightness, a very short source, the
// opening's failures and the save command.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QScreen>
#include <QtTest/QTest>

#include "apps/qvfenc_extset/picture_box.h"
#include "extset/real_text.h"
#include "extset/settings_file.h"
#include "ini/ini_file.h"
#include "tests/qvfenc_extset/window_fixture.h"
#include "tests/qvfsplit/tool_test_support.h"

namespace qvf::test {
namespace {

using Kind = platform::ScriptedPrompts::Shown::Kind;
constexpr int kSourceTop = 241;  // bottom of the preview-time slider: 8 + 193 + 8 + 8 + 24

QPoint InClient(const ExtsetWindow& w, const QWidget* widget) { return widget->mapTo(w.window->Client, QPoint(0, 0)); }

TEST(ExtsetWindow, StartUpStateAndLayoutFollowTheSource) {
    struct Case {
        int32_t w, h;
        TExtendSetting job;  // as reset, not normalised
        int clientWidth;
    };
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480, 256, 192, 110, 0, 10, 30}, 689},
        {640, 360, {0, 0, 640, 360, 256, 144, 110, 0, 10, 30}, 689},
        {720, 480, {0, 0, 720, 480, 256, 170, 110, 0, 10, 30}, 736},
        {480, 640, {0, 0, 480, 640, 256, 192, 110, 0, 10, 30}, 689},
        {1920, 1080, {0, 0, 1920, 1080, 256, 144, 110, 0, 10, 30}, 1936},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ExtsetWindow w(c.w, c.h, 30, 10);
        const qvfenc_extset::TMain& m = *w.window;
        EXPECT_EQ(m.windowTitle().toStdString(), "qvfenc_extset.exe for ExtendSetting format0");
        EXPECT_EQ(m.ExtendSetting, c.job);
        EXPECT_EQ(m.Client->size(), QSize(c.clientWidth, kSourceTop + c.h + 8));
        EXPECT_EQ(InClient(w, m.ClipSrcImg), QPoint(8, kSourceTop));
        EXPECT_EQ(m.ClipSrcImg->size(), QSize(c.w, c.h));
        EXPECT_EQ(m.ClipSrcScroll->size(), QSize(c.w, c.h));
        EXPECT_EQ(m.ClipDstImg->geometry(), QRect(425, 8, 256, 192));
        EXPECT_EQ(m.RangeImg->geometry(), QRect(8, 209, c.clientWidth - 16, 8));
        EXPECT_EQ(m.PrevTimeBar->geometry(), QRect(0, 217, c.clientWidth, 24));
        // The rate list keeps its design row and right edge, wide enough for its values (see FrameRateLists).
        EXPECT_EQ(m.DstFrameRateLst->geometry().right(), 136 + 81 - 1);
        EXPECT_EQ(m.DstFrameRateLst->y(), 165);
        EXPECT_EQ(m.DstFrameRateLst->height(), 21);
        EXPECT_EQ(m.Button2->geometry(), QRect(344, 146, 33, 25));
        EXPECT_EQ(m.ClipBrightBar->geometry(), QRect(40, 88, 134, 25));
        // The slider stands in the middle of the stream; that frame was grabbed once.
        EXPECT_EQ(m.PrevTimeBar->maximum(), 300);
        EXPECT_EQ(m.PrevTimeBar->value(), 150);
        EXPECT_EQ(m.ClipBrightBar->value(), 110);
        EXPECT_EQ(w.probe->GrabTimes(), std::vector<double>{5.0});
        EXPECT_EQ(Text(m.CurTimeLbl), "現在位置 0:00:05.000");
        EXPECT_EQ(Text(m.SrcXYLbl), "=(0,0)");
        EXPECT_EQ(Text(m.SrcWHLbl), "=(" + std::to_string(c.w) + "," + std::to_string(c.h) + ")");
        EXPECT_EQ(Text(m.DstWHLbl), "=(256," + std::to_string(c.job.dsth) + ")");
        EXPECT_EQ(Text(m.BrightLbl), "=110%");
        EXPECT_EQ(Text(m.StartTimeLbl), "0:00:00.000");
        EXPECT_EQ(Text(m.EndTimeLbl), "0:00:10.000");
        EXPECT_EQ(Text(m.TotalTimeLbl), "0:00:10.000");
        EXPECT_EQ(Text(m.SrcFrameRateLbl), "30.000000fps");
        // The range covers the whole strip in blue.
        EXPECT_EQ(m.RangeImg->image().pixelColor(0, 0), QColor(0, 0, 255));
        EXPECT_EQ(m.RangeImg->image().pixelColor(c.clientWidth - 17, 7), QColor(0, 0, 255));
        // The source view shows frame 150 with the outline and the tint; the preview, the scaled frame.
        Picture frame(c.w, c.h);
        qvf::source::GeneratedSourceProbe::DrawFrame(frame, 150);
        const QColor corner = m.ClipSrcImg->image().pixelColor(0, 0);
        EXPECT_EQ(corner, QColor(207, 207, 223));  // the outline, cut to the frame, then the tint
        const QColor inside = m.ClipSrcImg->image().pixelColor(c.w / 2, c.h / 2);
        const uint8_t* p = frame.Row(c.h / 2) + 3 * (c.w / 2);
        EXPECT_EQ(inside, QColor(16 + p[2] * 192 / 256, 16 + p[1] * 192 / 256, 32 + p[0] * 192 / 256));
    }
}

TEST(ExtsetWindow, ASourceLargerThanTheScreenScrollsAndKeepsSourcePixels) {
    ExtsetWindow w(1920, 1080, 30, 10, QSize(1280, 720));
    qvfenc_extset::TMain& m = *w.window;
    EXPECT_LE(m.size().width(), 1280);
    EXPECT_LE(m.size().height(), 720);
    EXPECT_LT(m.ClipSrcScroll->width(), 1920);
    EXPECT_LT(m.ClipSrcScroll->height(), 1080);
    EXPECT_EQ(m.ClipSrcImg->size(), QSize(1920, 1080));
    EXPECT_EQ(m.Client->width(), m.ClipSrcScroll->width() + 16);

    // Drag the bottom-right corner of the whole-frame clip, scrolled to the end.
    m.ClipSrcScroll->ensureVisible(1919, 1079);
    QTest::mousePress(m.ClipSrcImg, Qt::LeftButton, {}, QPoint(1915, 1075));
    QTest::mouseMove(m.ClipSrcImg, QPoint(1000, 600));
    QMouseEvent move(QEvent::MouseMove, QPointF(1000, 600), m.ClipSrcImg->mapToGlobal(QPointF(1000, 600)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m.ClipSrcImg, &move);
    QTest::mouseRelease(m.ClipSrcImg, Qt::LeftButton, {}, QPoint(1000, 600));
    EXPECT_EQ(m.ExtendSetting.srcw, 1000);
    EXPECT_EQ(m.ExtendSetting.srch, 597);
    EXPECT_EQ(m.ExtendSetting.dsth, 153);
    EXPECT_FALSE(m.ClipDragMode);
}

TEST(ExtsetWindow, MouseEditingAndPointerShapes) {
    ExtsetWindow w(640, 480, 30, 10);
    qvfenc_extset::TMain& m = *w.window;
    m.ExtendSetting.srcx = 200, m.ExtendSetting.srcy = 150, m.ExtendSetting.srcw = 320, m.ExtendSetting.srch = 180;

    // Pointer shapes without a button.
    struct Shape {
        QPoint at;
        Qt::CursorShape want;
    };
    for (const Shape& s : {Shape{{100, 100}, Qt::DragMoveCursor}, Shape{{300, 250}, Qt::SizeAllCursor},
                           Shape{{203, 250}, Qt::SizeHorCursor}, Shape{{517, 250}, Qt::SizeHorCursor},
                           Shape{{300, 327}, Qt::SizeVerCursor}, Shape{{517, 327}, Qt::SizeFDiagCursor}}) {
        m.ClipSrcImgMouseMove(s.at.x(), s.at.y());
        EXPECT_EQ(m.ClipSrcImg->cursor().shape(), s.want) << s.at.x() << "," << s.at.y();
    }

    // A press outside the rectangle, released at once, starts a new smallest one there.
    QTest::mouseClick(m.ClipSrcImg, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(m.ExtendSetting, (TExtendSetting{100, 100, 16, 16, 256, 192, 110, 0, 10, 30}));
    EXPECT_EQ(m.ClipSrcImg->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(Text(m.SrcXYLbl), "=(100,100)");
    // A square clip cannot keep its proportions in a 256 x 192 picture: the read-out says so.
    EXPECT_EQ(Text(m.AspectLbl), "アスペクト比 (W/H) 1.00000\n出力 1.33333 (絵がゆがみます)");

    // Only the left button edits.
    m.ClipSrcImgMouseDown(300, 300, Qt::RightButton);
    EXPECT_FALSE(m.ClipDragMode);
    EXPECT_EQ(m.ExtendSetting.srcx, 100);

    // A 320 x 180 rectangle moved into the frame's right edge shrinks.
    m.ExtendSetting.srcx = 100, m.ExtendSetting.srcy = 100, m.ExtendSetting.srcw = 320, m.ExtendSetting.srch = 180;
    m.ClipSrcImgMouseDown(200, 200, Qt::LeftButton);
    m.ClipSrcImgMouseMove(230, 210);
    EXPECT_EQ(m.ExtendSetting.srcx, 130);
    EXPECT_EQ(m.ExtendSetting.srcw, 320);
    EXPECT_EQ(m.ExtendSetting.srch, 180);
    m.ClipSrcImgMouseMove(600, 210);
    m.ClipSrcImgMouseUp();
    EXPECT_EQ(m.ExtendSetting.srcx, 500);
    EXPECT_EQ(m.ExtendSetting.srcw, 140);
    EXPECT_EQ(Text(m.SrcWHLbl), "=(140,180)");

    // The right edge changes the width and keeps the proportions.
    m.ExtendSetting.srcx = 100, m.ExtendSetting.srcy = 100, m.ExtendSetting.srcw = 320, m.ExtendSetting.srch = 180;
    m.ClipSrcImgMouseDown(420, 200, Qt::LeftButton);
    EXPECT_EQ(m.ClipDragMode, ClipRegion::RightEdge);
    m.ClipSrcImgMouseMove(452, 200);
    m.ClipSrcImgMouseUp();
    EXPECT_EQ(m.ExtendSetting.srcw, 352);
    EXPECT_EQ(m.ExtendSetting.srch, 198);
    // Drags redraw from the grabbed frame: no grab since start-up.
    EXPECT_EQ(w.probe->GrabCount(), 1);
}

TEST(ExtsetWindow, ZoomButtons) {
    ExtsetWindow w(640, 360, 30, 10);
    qvfenc_extset::TMain& m = *w.window;
    const char* sizes[] = {"=(638,358)", "=(636,355)", "=(634,351)"};
    const char* outputs[] = {"=(256,144)", "=(256,143)", "=(256,142)"};
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(m.ClipMagniBtn, Qt::LeftButton);
        EXPECT_EQ(Text(m.SrcWHLbl), sizes[i]);
        EXPECT_EQ(Text(m.DstWHLbl), outputs[i]);
    }
    EXPECT_EQ(Text(m.SrcXYLbl), "=(3,0)");
    QTest::mouseClick(m.ClipReduceBtn, Qt::LeftButton);
    EXPECT_EQ(Text(m.SrcWHLbl), "=(636,352)");

    // "全体" resets the clip and keeps the brightness.
    m.ClipBrightBar->setValue(150);
    QTest::mouseClick(m.ClipAllRectBtn, Qt::LeftButton);
    EXPECT_EQ(m.ExtendSetting, (TExtendSetting{0, 0, 640, 360, 256, 144, 150, 0, 10, 30}));
}

TEST(ExtsetWindow, WholeFrameAfterStartUpNormalises) {
    struct Case {
        int32_t w, h, srch, dsth;
    };
    for (const Case& c : {Case{720, 480, 478, 170}, Case{480, 640, 360, 192}}) {
        ExtsetWindow w(c.w, c.h, 25, 4);
        QTest::mouseClick(w.window->ClipAllRectBtn, Qt::LeftButton);
        EXPECT_EQ(w.window->ExtendSetting.srch, c.srch) << c.w;
        EXPECT_EQ(w.window->ExtendSetting.dsth, c.dsth) << c.w;
    }
}

TEST(ExtsetWindow, FrameRateLists) {
    struct Case {
        double rate;
        int count;
        std::string first, last;
    };
    for (const Case& c : {Case{30, 30, "1.000000", "30.000000"}, Case{120, 60, "1.000000", "60.000000"},
                          Case{0.5, 1, "0.500000", "0.500000"}, Case{29.97, 30, "1.000000", "29.970000"}}) {
        ExtsetWindow w(320, 240, c.rate, 20);
        QComboBox* list = w.window->DstFrameRateLst;
        ASSERT_EQ(list->count(), c.count) << c.rate;
        EXPECT_EQ(list->itemText(0).toStdString(), c.first);
        EXPECT_EQ(list->currentText().toStdString(), c.last);
        EXPECT_EQ(w.window->ExtendSetting.FPS, std::min(c.rate, 60.0));
        EXPECT_EQ(Text(w.window->SrcFrameRateLbl), FormatFixed(c.rate, 6) + "fps");
    }
    ExtsetWindow w(320, 240, 30, 20);
    w.window->DstFrameRateLst->setCurrentIndex(14);
    EXPECT_EQ(w.window->ExtendSetting.FPS, 15);
}

TEST(ExtsetWindow, EveryFrameRateShowsWholeInTheList) {
    // The rates that were cut ("23.9760C", "15.00000C", "26.77698"), and others.
    for (double rate : {24000.0 / 1001, 15.0, 26.776980, 30000.0 / 1001, 25.0, 60.0, 120.0, 0.5}) {
        SCOPED_TRACE(rate);
        ExtsetWindow w(320, 240, rate, 20);
        QComboBox* list = w.window->DstFrameRateLst;
        QStyleOptionComboBox option;
        option.initFrom(list);
        option.editable = false;
        option.frame = list->hasFrame();
        const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
        const QFontMetrics metrics(list->font());
        for (int i = 0; i < list->count(); ++i) {
            // The style draws the text a pixel in from each side of the field.
            EXPECT_LE(metrics.horizontalAdvance(list->itemText(i)), field.width() - 2) << list->itemText(i).toStdString();
        }
        // Beside its caption, inside its group.
        EXPECT_GT(list->x(), w.window->Label10->geometry().right());
        EXPECT_LE(list->geometry().right(), w.window->GroupBox1->width() - 8);
    }
}

TEST(ExtsetWindow, AnOutputOutOfTheClipsProportionsIsShownBesideTheAspect) {
    // A portrait source starts with the whole frame squeezed into 256 x 192: both ratios, in red.
    ExtsetWindow w(480, 640, 30, 10);
    qvfenc_extset::TMain& m = *w.window;
    EXPECT_EQ(Text(m.AspectLbl), "アスペクト比 (W/H) 0.75000\n出力 1.33333 (絵がゆがみます)");
    EXPECT_EQ(m.AspectLbl->palette().color(QPalette::WindowText), QColor(0xC0, 0, 0));
    // Whole, inside its group, between the buttons and the slider.
    EXPECT_GE(m.AspectLbl->width(), m.AspectLbl->sizeHint().width());
    EXPECT_LE(m.AspectLbl->geometry().right(), m.GroupBox2->width() - 2);
    EXPECT_GT(m.AspectLbl->y(), m.ClipAllRectBtn->geometry().bottom());
    EXPECT_LT(m.AspectLbl->geometry().bottom(), m.ClipBrightBar->y());
    EXPECT_LT(m.AspectLbl->geometry().bottom(), m.Label11->y());

    // In proportion (what "全体" gives here, 480 x 360): one line in the group's colour, at its design place.
    QTest::mouseClick(m.ClipAllRectBtn, Qt::LeftButton);
    EXPECT_EQ(Text(m.AspectLbl), "アスペクト比 (W/H) 1.33333");
    EXPECT_EQ(m.AspectLbl->palette().color(QPalette::WindowText), m.GroupBox2->palette().color(QPalette::WindowText));
    EXPECT_EQ(m.AspectLbl->pos(), QPoint(8, 64));

    // A landscape source never warns at start-up.
    ExtsetWindow landscape(720, 480, 30, 10);
    EXPECT_EQ(Text(landscape.window->AspectLbl), "アスペクト比 (W/H) 1.50000");
}

TEST(ExtsetWindow, ADragDrawsANewClipOnTheWholeFrameAndInEveryDirection) {
    ExtsetWindow w(640, 480, 30, 10);
    qvfenc_extset::TMain& m = *w.window;
    // At start-up the clip is the whole frame: a drag inside it draws a new clip, and the pointer says so.
    m.ClipSrcImgMouseMove(300, 200);
    EXPECT_EQ(m.ClipSrcImg->cursor().shape(), Qt::DragMoveCursor);
    QTest::mousePress(m.ClipSrcImg, Qt::LeftButton, {}, QPoint(100, 100));
    QMouseEvent move(QEvent::MouseMove, QPointF(420, 340), m.ClipSrcImg->mapToGlobal(QPointF(420, 340)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m.ClipSrcImg, &move);
    QTest::mouseRelease(m.ClipSrcImg, Qt::LeftButton, {}, QPoint(420, 340));
    EXPECT_EQ(m.ExtendSetting, (TExtendSetting{100, 100, 320, 240, 256, 192, 110, 0, 10, 30}));

    // Up and to the left: the rectangle between press and release.
    QTest::mousePress(m.ClipSrcImg, Qt::LeftButton, {}, QPoint(600, 400));
    QMouseEvent back(QEvent::MouseMove, QPointF(280, 220), m.ClipSrcImg->mapToGlobal(QPointF(280, 220)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m.ClipSrcImg, &back);
    QTest::mouseRelease(m.ClipSrcImg, Qt::LeftButton, {}, QPoint(280, 220));
    EXPECT_EQ(m.ExtendSetting, (TExtendSetting{280, 220, 320, 180, 256, 144, 110, 0, 10, 30}));
    EXPECT_EQ(Text(m.SrcXYLbl), "=(280,220)");

    // A clip that does not cover the frame still moves.
    QTest::mousePress(m.ClipSrcImg, Qt::LeftButton, {}, QPoint(400, 300));
    QMouseEvent drag(QEvent::MouseMove, QPointF(380, 290), m.ClipSrcImg->mapToGlobal(QPointF(380, 290)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m.ClipSrcImg, &drag);
    QTest::mouseRelease(m.ClipSrcImg, Qt::LeftButton, {}, QPoint(380, 290));
    EXPECT_EQ(m.ExtendSetting, (TExtendSetting{260, 210, 320, 180, 256, 144, 110, 0, 10, 30}));
}

TEST(ExtsetWindow, ALayoutLargerThanTheDesignMovesTheWindowOntoTheScreen) {
    EnsureApplication();
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QSize source : {QSize(720, 528), QSize(768, 576)}) {
        SCOPED_TRACE(source.width());
        // Placed, as a window manager may place the design-size window, near the screen's bottom-right.
        ExtsetWindow w(source.width(), source.height(), 30, 10, free.size(), free.bottomRight() - QPoint(500, 400));
        // (Under a window manager the move arrives a little later.)
        WaitUntil([&] { return free.contains(w.window->frameGeometry()); }, 5000);
        const QRect frame = w.window->frameGeometry();
        EXPECT_TRUE(free.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        // The source's bottom edge can be reached: the scroll area ends inside the screen.
        const QRect view(w.window->ClipSrcScroll->mapToGlobal(QPoint(0, 0)), w.window->ClipSrcScroll->size());
        EXPECT_TRUE(free.contains(view));
    }
}

TEST(ExtsetWindow, StartAndEndButtonsKeepTheRangeInOrder) {
    ExtsetWindow w(320, 240, 10, 20);  // slider 0 to 200
    qvfenc_extset::TMain& m = *w.window;
    m.PrevTimeBar->setValue(50);
    QTest::mouseClick(m.Button2, Qt::LeftButton);  // end at 5 s
    EXPECT_EQ(m.ExtendSetting.EndTimeSec, 5);
    m.PrevTimeBar->setValue(120);
    QTest::mouseClick(m.Button1, Qt::LeftButton);  // start after the end: the end follows
    EXPECT_EQ(m.ExtendSetting.StartTimeSec, 12);
    EXPECT_EQ(m.ExtendSetting.EndTimeSec, 12);
    m.PrevTimeBar->setValue(30);
    QTest::mouseClick(m.Button2, Qt::LeftButton);  // end before the start: the start follows
    EXPECT_EQ(m.ExtendSetting.StartTimeSec, 3);
    EXPECT_EQ(m.ExtendSetting.EndTimeSec, 3);
    EXPECT_EQ(Text(m.TotalTimeLbl), "0:00:00.000");
    EXPECT_EQ(Text(m.CurTimeLbl), "現在位置 0:00:03.000");
    // Each new position was grabbed once: the start-up's 10 s, then 5, 12 and 3 s.
    EXPECT_EQ(w.probe->GrabTimes(), (std::vector<double>{10, 5, 12, 3}));
    // The strip: blue from x = W * 3 / 20 up to W * 3 / 20, i.e. none.
    EXPECT_EQ(m.RangeImg->image().pixelColor(m.RangeImg->width() * 3 / 20, 4), QColor(255, 255, 255));
}

TEST(ExtsetWindow, BrightnessPreview) {
    ExtsetWindow w(640, 480, 30, 10);
    qvfenc_extset::TMain& m = *w.window;
    // A 1:1 clip of the top-left 256 x 192 pixels: at 100 % the preview is the frame itself.
    m.ExtendSetting.srcx = 0, m.ExtendSetting.srcy = 0, m.ExtendSetting.srcw = 256, m.ExtendSetting.srch = 192;
    m.ExtendSetting.dsth = 192;
    m.ClipBrightBar->setValue(100);
    EXPECT_EQ(Text(m.BrightLbl), "=100%");
    Picture frame(640, 480);
    qvf::source::GeneratedSourceProbe::DrawFrame(frame, 150);
    const QImage at100 = m.ClipDstImg->image();
    for (int y = 0; y < 192; y += 7) {
        for (int x = 0; x < 256; x += 5) {
            const uint8_t* p = frame.Row(y) + 3 * x;
            ASSERT_EQ(at100.pixelColor(x, y), QColor(p[2], p[1], p[0])) << x << "," << y;
        }
    }
    m.ClipBrightBar->setValue(200);
    const QImage at200 = m.ClipDstImg->image();
    for (int y = 0; y < 192; y += 7) {
        for (int x = 0; x < 256; x += 5) {
            const QColor a = at100.pixelColor(x, y), b = at200.pixelColor(x, y);
            ASSERT_EQ(b, QColor(std::min(255, 2 * a.red()), std::min(255, 2 * a.green()), std::min(255, 2 * a.blue())));
        }
    }
    EXPECT_EQ(m.ClipBrightBar->minimum(), 50);
    EXPECT_EQ(m.ClipBrightBar->maximum(), 200);
}

TEST(ExtsetWindow, SourceShorterThanTwoFramesStartsBlack) {
    ExtsetWindow w(320, 240, 30, 0.05);
    qvfenc_extset::TMain& m = *w.window;
    EXPECT_EQ(m.PrevTimeBar->maximum(), 1);
    EXPECT_EQ(m.PrevTimeBar->value(), 0);
    EXPECT_EQ(w.probe->GrabCount(), 0);  // time 0 counts as grabbed
    const QImage preview = m.ClipDstImg->image();
    for (int y = 0; y < 192; y += 3) {
        for (int x = 0; x < 256; x += 3) ASSERT_EQ(preview.pixelColor(x, y), QColor(0, 0, 0));
    }
    m.PrevTimeBar->setValue(1);
    EXPECT_EQ(w.probe->GrabCount(), 1);
    m.PrevTimeBar->setValue(0);
    EXPECT_EQ(w.probe->GrabCount(), 2);
}

TEST(ExtsetWindow, OpeningFailuresEndTheProgram) {
    EnsureApplication();
    TempDir dir;
    WriteWholeFile(dir / "clip.avi", {0});
    {
        platform::ScriptedPrompts prompts;
        auto probe = std::make_unique<qvf::source::GeneratedSourceProbe>(320, 240, 30, 5);
        probe->FailOpen("Error SelectVideoStream $80040200");
        qvfenc_extset::TMain m(dir / "clip.avi", std::move(probe));
        EXPECT_TRUE(m.EndRequested());
        // The file, a plain sentence, then the Part's text.
        EXPECT_EQ(prompts.Messages(), std::vector<std::string>{(dir / "clip.avi").string() +
                                                               "\r\nこのファイルには映像がありません。\r\n\r\n"
                                                               "Error SelectVideoStream $80040200"});
        EXPECT_EQ(prompts.shown().at(0).Caption, "qvfenc_extset.exe for ExtendSetting format0");
    }
    {
        platform::ScriptedPrompts prompts;
        auto probe = std::make_unique<qvf::source::GeneratedSourceProbe>(320, 240, 30, 5);
        probe->FailOpen("Error pMediaDet.put_Filename $BEBBB1B7");
        qvfenc_extset::TMain m(dir / "clip.avi", std::move(probe));
        EXPECT_EQ(prompts.Messages(), std::vector<std::string>{(dir / "clip.avi").string() +
                                                               "\r\nFFmpeg で読めるビデオファイルではありません。\r\n\r\n"
                                                               "Error pMediaDet.put_Filename $BEBBB1B7"});
    }
    {
        // A cancel of the whole-file reading ends the program as a cancelled file dialog does: no message.
        platform::ScriptedPrompts prompts;
        prompts.QueueProgressCancel(2);
        auto probe = std::make_unique<qvf::source::GeneratedSourceProbe>(320, 240, 30, 5);
        probe->ReadWholeFileOnOpen(4);
        qvfenc_extset::TMain m(dir / "clip.avi", std::move(probe));
        EXPECT_TRUE(m.EndRequested());
        EXPECT_EQ(prompts.CountOf(Kind::Progress), 1);
        EXPECT_TRUE(prompts.Messages().empty());
    }
    {
        platform::ScriptedPrompts prompts;
        qvfenc_extset::TMain m(dir / "rate0.avi" /* missing */, std::make_unique<qvf::source::GeneratedSourceProbe>(320, 240, 0, 5));
        EXPECT_TRUE(m.EndRequested());  // the dialog was cancelled
        ASSERT_EQ(prompts.CountOf(Kind::OpenDialog), 1);
        // The Part's types and the common ones FFmpeg reads, in the first entry.
        EXPECT_EQ(prompts.shown()[0].Text,
                  "Video files (.avi/.mpg/.wmv/.flv/.mp4/.mkv/.mov/.webm)|*.avi;*.mpg;*.wmv;*.flv;*.mp4;*.mkv;*.mov;"
                  "*.webm|All files|*.*");
        EXPECT_TRUE(prompts.Messages().empty());
    }
    {
        platform::ScriptedPrompts prompts;
        prompts.QueueFile(dir / "clip.avi");
        qvfenc_extset::TMain m({}, std::make_unique<qvf::source::GeneratedSourceProbe>(320, 240, 0, 5));
        EXPECT_TRUE(m.EndRequested());  // a rate of 0 cannot be positioned
        EXPECT_EQ(prompts.Messages(), std::vector<std::string>{(dir / "clip.avi").string() +
                                                               "\r\n映像の大きさかフレームレートが読めません。\r\n\r\n"
                                                               "Error GetPosterFrameInfo $80040200"});
    }
}

TEST(ExtsetWindow, MenuAboutBox) {
    ExtsetWindow w(320, 240, 30, 5);
    w.window->About1->trigger();
    ASSERT_EQ(w.prompts.Messages().size(), 1u);
    EXPECT_EQ(w.prompts.Messages()[0], "qvfenc_extset.exe for ExtendSetting format0");
}

TEST(ExtsetWindow, SaveCommand) {
    ExtsetWindow w(640, 360, 29.97, 95.5);
    qvfenc_extset::TMain& m = *w.window;
    const auto ini = w.dir / "clip.avi.ini";

    // Fresh: the dialog proposes the video's name + ".ini" in its folder.
    w.prompts.QueueFile(ini);
    m.extset1->trigger();
    const auto& dialog = w.prompts.shown().at(0);
    EXPECT_EQ(dialog.kind, Kind::SaveDialog);
    EXPECT_EQ(dialog.Text, "qvfenc ExtendSetting files (*.ini)|*.ini");
    EXPECT_EQ(dialog.DefaultExtension, "ini");
    EXPECT_EQ(dialog.InitialDirectory, w.dir.path().string());
    EXPECT_EQ(dialog.InitialFileName, "clip.avi.ini");
    const auto saved = ReadWholeFile(ini);
    EXPECT_EQ(std::string(saved.begin(), saved.end()),
              "[System]\r\nID=qvfenc ExtendSetting format0\r\nVideoFilename=clip.avi\r\n[ExtendSetting]\r\nsrcx=0\r\n"
              "srcy=0\r\nsrcw=640\r\nsrch=360\r\ndstw=256\r\ndsth=144\r\nBright=110\r\nStartTimeSec=0\r\n"
              "EndTimeSec=95.5\r\nFPS=29.97\r\n");
    const auto& done = w.prompts.shown().at(1);
    EXPECT_EQ(done.Caption, "情報");
    EXPECT_EQ(done.Icon, platform::MessageIcon::Information);
    // It names the program's own ways to encode the job: the encode command and `qvf encode` on this file.
    EXPECT_EQ(done.Text, "拡張設定ファイルを保存しました。\r\n" + ini.string() +
                             "\r\n\r\nこのジョブは「ファイル」メニューの「QVFファイルにエンコード」でエンコードできます。"
                             "コマンドラインでは元ビデオファイルではなく、この拡張設定ファイルを qvf encode に渡してください:\r\n"
                             "qvf encode \"" + ini.string() + "\"");

    // Twice: the values change, a key added by hand stays.
    std::string text(saved.begin(), saved.end());
    text += "Note=mine\r\n";
    WriteWholeFile(ini, std::vector<uint8_t>(text.begin(), text.end()));
    m.PrevTimeBar->setValue(150);
    QTest::mouseClick(m.Button1, Qt::LeftButton);
    w.prompts.QueueFile(ini);
    m.extset1->trigger();
    const ExtendSettingFile back = ReadExtendSettingFile(ini);
    EXPECT_EQ(back.Setting.StartTimeSec, 5.00500500500501);
    EXPECT_EQ(qvf::IniFile(ini).ReadString("ExtendSetting", "Note"), "mine");
}

TEST(ExtsetWindow, SaveRefusals) {
    ExtsetWindow w(640, 360, 30, 10);
    qvfenc_extset::TMain& m = *w.window;
    std::filesystem::create_directories(w.dir / "other");
    std::filesystem::create_directories(w.dir / "CLIP");
    struct Case {
        std::string name;
        std::filesystem::path file;
    };
    for (const Case& c : {Case{"another folder", w.dir / "other" / "clip.avi.ini"},
                          Case{"the folder with its case changed", w.dir.path().parent_path() /
                                                                        [&] {
                                                                            std::string leaf = w.dir.path().filename().string();
                                                                            for (char& ch : leaf) ch = char(std::toupper(ch));
                                                                            return leaf;
                                                                        }() / "clip.avi.ini"}}) {
        const size_t before = w.prompts.shown().size();
        w.prompts.QueueFile(c.file);
        m.extset1->trigger();
        ASSERT_EQ(w.prompts.shown().size(), before + 2) << c.name;
        const auto& box = w.prompts.shown().back();
        EXPECT_EQ(box.Text, "元ビデオファイルと同じフォルダに保存してください。") << c.name;
        EXPECT_EQ(box.Caption, "エラー");
        EXPECT_EQ(box.Icon, platform::MessageIcon::Error);
        EXPECT_EQ(box.Buttons, platform::MessageButtons::Abort);
        EXPECT_FALSE(std::filesystem::exists(c.file)) << c.name;
    }

    // A read-only file: the error box names it and no success box follows.
    const auto ini = w.dir / "clip.avi.ini";
    WriteWholeFile(ini, {'[', 'X', ']', '\r', '\n'});
    std::filesystem::permissions(ini, std::filesystem::perms::owner_read);
    w.prompts.QueueFile(ini);
    const size_t before = w.prompts.shown().size();
    m.extset1->trigger();
    std::filesystem::permissions(ini, std::filesystem::perms::owner_all);
    ASSERT_EQ(w.prompts.shown().size(), before + 2);
    EXPECT_EQ(w.prompts.shown().back().kind, Kind::Error);
    EXPECT_EQ(w.prompts.shown().back().Text, ini.string() + " に書き込めません");
    EXPECT_EQ(ReadWholeFile(ini), (std::vector<uint8_t>{'[', 'X', ']', '\r', '\n'}));

    // A cancelled dialog does nothing.
    const size_t shown = w.prompts.shown().size();
    m.extset1->trigger();
    EXPECT_EQ(w.prompts.shown().size(), shown + 1);

    // A job the encoder would refuse (a stream whose time scale gave one frame every 512 s holds no frame
    // in 10 s) is refused before any file is asked for.
    ExtsetWindow slow(640, 360, 1.0 / 512, 10);
    slow.window->extset1->trigger();
    ASSERT_EQ(slow.prompts.shown().size(), 1u);
    EXPECT_EQ(slow.prompts.shown().back().Caption, "エラー");
    EXPECT_EQ(slow.prompts.shown().back().Text.rfind("保存できません。\r\n", 0), 0u) << slow.prompts.shown().back().Text;
    EXPECT_FALSE(std::filesystem::exists(slow.dir / "clip.avi.ini"));
}

}  // namespace
}  // namespace qvf::test
