// qvfenc_extset: prepares an encoding job (clip, brightness, range, frame rate) on a live preview of a
// source video, estimates the movie's size and saves the extended-settings file.
#include <QApplication>

#include "apps/qvfenc_extset/main_win.h"
#include "platform/shell/app_shell.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::UseQtJapaneseTranslation();
    qvfenc_extset::TMain window(platform::FirstArgument(argc, argv), platform::video::CreateSourceProbe());
    if (window.EndRequested()) return 0;
    window.show();
    return app.exec();
}
