// The installer of the FLV Splitter filter; built once per language, FLVFILTER_SETUP_ML_TYPE telling which.
#include <QApplication>

#include "apps/flvfilter_setup/main_win.h"
#include "platform/shell/app_shell.h"

#ifndef FLVFILTER_SETUP_ML_TYPE
#error "FLVFILTER_SETUP_ML_TYPE must name the build's language index (0 English, 1 Japanese)"
#endif

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The Japanese build's standard buttons read as a Japanese desktop shows them; the English one stays English.
    if (FLVFILTER_SETUP_ML_TYPE == 1) platform::UseQtJapaneseTranslation();
    flvfilter_setup::TMain window(FLVFILTER_SETUP_ML_TYPE, platform::ProgramPath());
    window.show();
    return app.exec();
}
