// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/qvfshow/window_test_support.h"

#include <QApplication>
#include <cmath>

#include "platform/shell/ui_language.h"

namespace qvfshow::test {

void EnsureApplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "qvfshow_window_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole test program
    // The windows' tests state the texts as written, in Japanese, unless the test program chose a language.
    // (Only for the windows: LANGUAGE in the environment would turn the system's error texts Japanese too.)
    if (qEnvironmentVariableIsSet("QVF_TEST_OWN_LANGUAGE")) {
        platform::UseUserLanguage();
    } else {
        platform::UseLanguage(platform::UiLanguage::Japanese);
    }
    QApplication::setQuitOnLastWindowClosed(false);
}

bool ShowsPicture(const QImage& image, const qvf::Picture& picture, int x0, int y0, int scale) {
    if (image.width() < x0 + int(picture.Width) * scale || image.height() < y0 + int(picture.Height) * scale) {
        return false;
    }
    for (uint32_t y = 0; y < picture.Height; ++y) {
        const uint8_t* row = picture.Row(y);
        for (uint32_t x = 0; x < picture.Width; ++x) {
            const QRgb want = qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
            for (int i = 0; i < scale * scale; ++i) {
                const int px = x0 + int(x) * scale + i % scale, py = y0 + int(y) * scale + i / scale;
                if ((image.pixel(px, py) & 0xFFFFFF) != (want & 0xFFFFFF)) return false;
            }
        }
    }
    return true;
}

uint32_t DueOffset(uint32_t samples, uint32_t rate) {
    uint32_t t = 0;
    while (int64_t(std::trunc(double(t) / 1000.0 * rate)) < int64_t(samples)) ++t;
    return t;
}

}  // namespace qvfshow::test
