// qvfshow: plays a QVF movie in a window, its sound through the default sound device.
#include <QApplication>

#include "apps/qvfshow/main_win.h"
#include "apps/qvfshow/settings.h"
#include "platform/shell/app_shell.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::UseQtJapaneseTranslation();
    QCoreApplication::setApplicationName("qvfshow");
    qvfshow::TMainEnvironment environment;
    environment.FirstArgument = platform::FirstArgument(argc, argv);
    environment.SettingsFile = qvfshow::SettingsFilePath(platform::ProgramPath());
    qvfshow::TMain window(std::move(environment));
    window.show();
    return app.exec();
}
