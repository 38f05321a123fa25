// SPDX-License-Identifier: GPL-2.0-or-later
// qvfshow: plays a QVF movie in a window, its sound through the default sound device.
#include <QApplication>

#include "apps/qvfshow/main_win.h"
#include "apps/qvfshow/settings.h"
#include "platform/shell/app_shell.h"
#include "platform/shell/ui_language.h"
#include "platform/shell/program_options.h"
#include "platform/shell/writable_place.h"

int main(int argc, char** argv) {
    // When this call answers the command line itself, the program ends with its status before any
    // QApplication or window is made.
    if (const auto status = platform::AnswerInfoOption(argc, argv, "qvfshow", "usage: qvfshow [FILE.qvf]\nPlays a QVF movie in a window, its sound on the default sound device; without a file it asks for one.\nA movie dropped on the window is played in place of the current one.")) return *status;
    QApplication app(argc, argv);
    platform::UseUserLanguage();
    QCoreApplication::setApplicationName("qvfshow");
    qvfshow::TMainEnvironment environment;
    environment.FirstArgument = platform::FirstArgument(argc, argv);
    // The settings file's path is derived from the program's own path and then passed through
    // WritablePlace.
    environment.SettingsFile = platform::WritablePlace(qvfshow::SettingsFilePath(platform::ProgramPath()));
    // EndProgram is left empty, so the window ends the program through QCoreApplication::exit; the
    // movie is opened by the start-up event once the loop runs.
    qvfshow::TMain window(std::move(environment));
    window.show();
    // This returns the code the window passes to EndProgram: 0 on a normal close, 1 when the movie
    // could not be opened.
    return app.exec();
}
