// SPDX-License-Identifier: GPL-2.0-or-later
// qvfsplit: takes one QVF file apart into its info report, a WAV file and per-frame data and PNG files.
#include <QApplication>

#include "apps/qvfsplit/main_win.h"
#include "platform/shell/app_shell.h"
#include "platform/shell/ui_language.h"
#include "platform/shell/program_options.h"

int main(int argc, char** argv) {
    if (const auto status = platform::AnswerInfoOption(argc, argv, "qvfsplit", "usage: qvfsplit [FILE.qvf]\nTakes a QVF movie apart beside it (B_info.txt, B_qvf.wav, B_qvf_png/ with one .lzs and one .png file\na frame); without a file it asks for one.")) return *status;
    QApplication app(argc, argv);
    platform::UseUserLanguage();
    qvfsplit::TMain window(platform::FirstArgument(argc, argv));
    window.show();
    return app.exec();
}
