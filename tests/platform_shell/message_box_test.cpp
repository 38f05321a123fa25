// The real message boxes (Qt's, not the scripted ones): in the middle of the screen whatever their window,
// also a window not yet on screen (as at start-up), with the caption they were given.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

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

TEST_F(MessageBoxTest, TheApplicationTitleIsTheMainWindowsCaptionOnly) {
    // The window system appends the application's display name to every other window's caption; so it
    // stays unset and the dialogs keep their own captions.
    QWidget main;
    platform::SetApplicationTitle(&main, "qvfenc_extset.exe for ExtendSetting format0");
    EXPECT_EQ(main.windowTitle().toStdString(), "qvfenc_extset.exe for ExtendSetting format0");
    EXPECT_NE(QGuiApplication::applicationDisplayName().toStdString(), "qvfenc_extset.exe for ExtendSetting format0");
}

}  // namespace
