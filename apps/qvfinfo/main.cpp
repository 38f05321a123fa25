// qvfinfo: shows the info report of one QVF file.
#include <QApplication>

#include "apps/qvfinfo/main_win.h"
#include "platform/shell/app_shell.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::UseQtJapaneseTranslation();
    qvfinfo::TMain window(platform::FirstArgument(argc, argv));
    window.show();
    return app.exec();
}
