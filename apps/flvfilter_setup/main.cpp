// SPDX-License-Identifier: GPL-2.0-or-later
// The installer of the FLV Splitter filter; built once per language, FLVFILTER_SETUP_ML_TYPE telling which.
#include <QApplication>

#include "apps/flvfilter_setup/main_win.h"
#include "platform/shell/app_shell.h"
#include "platform/shell/program_options.h"
#include "platform/shell/writable_place.h"

#ifndef FLVFILTER_SETUP_ML_TYPE
#error "FLVFILTER_SETUP_ML_TYPE must name the build's language index (0 English, 1 Japanese)"
#endif

int main(int argc, char** argv) {
    const std::string program = FLVFILTER_SETUP_ML_TYPE == 1 ? "flvfilter_setup_ja" : "flvfilter_setup_en";
    const std::string usage = "usage: " + program + "\nInstalls or removes the FLV Splitter filter files.";
    if (const auto status = platform::AnswerInfoOption(argc, argv, program, usage)) return *status;
    QApplication app(argc, argv);
    // The Japanese build's standard buttons read as a Japanese desktop shows them; the English one stays English.
    if (FLVFILTER_SETUP_ML_TYPE == 1) platform::UseQtJapaneseTranslation();
    flvfilter_setup::TMain window(FLVFILTER_SETUP_ML_TYPE, platform::WritablePlace(platform::ProgramPath()));
    window.show();
    return app.exec();
}
