// SPDX-License-Identifier: GPL-2.0-or-later
// The real message boxes (Qt's, not the scripted ones): in the middle of the screen whatever their window,
// also a window not yet on screen (as at start-up), with the caption they were given. The real progress
// dialog: it appears while the work goes on, in the middle of the screen while its window is not shown, and
// its cancel button stops the work.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/shell/app_shell.h"
#include "platform/shell/user_prompts.h"

namespace {

class MessageBoxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "platform_shell_prompt_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
    }

    // What the box showed: its place and caption, read while it is up, then it is answered with OK.
    struct Seen {
        QRect Geometry;
        QString Caption;
        bool Found = false;
    };
    Seen Show(const std::function<void()>& open) {
        Seen seen;
        QTimer poll;
        QElapsedTimer waited;
        waited.start();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) {
                if (waited.elapsed() > 5000) poll.stop();
                return;
            }
            poll.stop();
            seen = {box->geometry(), box->windowTitle(), true};
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(5);
        open();
        return seen;
    }
    static QPoint ScreenCentre() { return QGuiApplication::primaryScreen()->availableGeometry().center(); }
};

TEST_F(MessageBoxTest, AMessageBoxIsCentredOnTheScreenWhereverItsWindowIs) {
    QWidget notShown;  // at start-up: the window is not on screen yet
    notShown.move(0, 0);
    QWidget corner;
    corner.setGeometry(600, 400, 120, 80);
    corner.show();
    for (QWidget* parent : {&notShown, &corner, static_cast<QWidget*>(nullptr)}) {
        const Seen seen = Show([&] {
            platform::Prompts().ShowMessage(parent, {"対応していないバージョンです。\r\n/tmp/a.qvf", "qvfshow for QVF0/1/2"});
        });
        ASSERT_TRUE(seen.Found);
        EXPECT_LE((seen.Geometry.center() - ScreenCentre()).manhattanLength(), 2)
            << seen.Geometry.x() << "," << seen.Geometry.y() << " " << seen.Geometry.width() << "x"
            << seen.Geometry.height();
        EXPECT_EQ(seen.Caption.toStdString(), "qvfshow for QVF0/1/2");
    }
}

TEST_F(MessageBoxTest, TheDefaultErrorBoxIsCentredToo) {
    QWidget notShown;
    const Seen seen = Show([&] { platform::Prompts().ShowError(&notShown, "Cannot open file \"x\"."); });
    ASSERT_TRUE(seen.Found);
    EXPECT_LE((seen.Geometry.center() - ScreenCentre()).manhattanLength(), 2);
}

// Work of the calling thread: updates until the dialog is up, then its cancel button (when it has one).
TEST_F(MessageBoxTest, TheProgressDialogAppearsWhileWorkGoesOnAndItsCancelStopsIt) {
    for (bool cancellable : {true, false}) {
        SCOPED_TRACE(cancellable);
        QWidget notShown;
        auto progress = platform::Prompts().StartProgress(
            &notShown, {"動画を調べています…", "qvfenc_extset.exe for ExtendSetting format0", cancellable ? "キャンセル" : "", 50});
        const auto dialog = [] { return qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()); };
        QElapsedTimer waited;
        waited.start();
        for (int step = 1; !(dialog() && dialog()->isVisible()) && waited.elapsed() < 5000; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_TRUE(progress->Update(0.001 * step));
        }
        QProgressDialog* shown = dialog();
        ASSERT_TRUE(shown && shown->isVisible());
        EXPECT_EQ(shown->windowTitle().toStdString(), "qvfenc_extset.exe for ExtendSetting format0");
        EXPECT_LE((shown->geometry().center() - ScreenCentre()).manhattanLength(), 2);
        QPushButton* cancel = shown->findChild<QPushButton*>();
        EXPECT_EQ(cancel != nullptr && cancel->isVisible(), cancellable);
        if (cancellable) {
            cancel->click();
            EXPECT_FALSE(progress->Update(0.5));
        }
        progress.reset();
        EXPECT_EQ(dialog(), nullptr);
    }
}

TEST_F(MessageBoxTest, TheApplicationTitleIsTheMainWindowsCaptionOnly) {
    // The window system appends the application's display name to every other window's caption; so it
    // stays unset and the dialogs keep their own captions.
    QWidget main;
    platform::SetApplicationTitle(&main, "qvfenc_extset.exe for ExtendSetting format0");
    EXPECT_EQ(main.windowTitle().toStdString(), "qvfenc_extset.exe for ExtendSetting format0");
    EXPECT_NE(QGuiApplication::applicationDisplayName().toStdString(), "qvfenc_extset.exe for ExtendSetting format0");
}

}  // namespace
