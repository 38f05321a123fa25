// qvfsplit: takes one QVF file apart into its info report, a WAV file and per-frame data and PNG files.
#include <QApplication>

#include "apps/qvfsplit/main_win.h"
#include "platform/shell/app_shell.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::UseQtJapaneseTranslation();
    qvfsplit::TMain window(platform::FirstArgument(argc, argv));
    window.show();
    return app.exec();
}
