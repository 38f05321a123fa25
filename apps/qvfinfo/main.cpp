// SPDX-License-Identifier: GPL-2.0-or-later
// qvfinfo: shows the info report of one QVF file.
#include <QApplication>

#include "apps/qvfinfo/main_win.h"
#include "platform/shell/app_shell.h"
#include "platform/shell/ui_language.h"
#include "platform/shell/program_options.h"

int main(int argc, char** argv) {
    // The option check runs before QApplication exists; when it returns a status, the program
    // exits with it and opens no window.
    if (const auto status = platform::AnswerInfoOption(argc, argv, "qvfinfo", "usage: qvfinfo [FILE.qvf]\nShows the info report of a QVF movie; without a file it asks for one. A movie dropped on the window\nis shown in its place.")) return *status;
    QApplication app(argc, argv);
    platform::UseUserLanguage();
    // The window receives the first argument to open once it starts.
    qvfinfo::TMain window(platform::FirstArgument(argc, argv));
    window.show();
    return app.exec();
}
