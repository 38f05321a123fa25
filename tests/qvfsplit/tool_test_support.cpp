// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/qvfsplit/tool_test_support.h"

#include <QApplication>
#include <QTest>
#include <cstdlib>

#include "platform/shell/ui_language.h"

namespace qvf::test {

void EnsureApplication() {
    if (QApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "qvf_tool_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole test program
    // The windows' tests state the texts as written, in Japanese, unless the test program chose a language.
    // (Only for the windows: LANGUAGE in the environment would turn the system's error texts Japanese too.)
    if (qEnvironmentVariableIsSet("QVF_TEST_OWN_LANGUAGE")) {
        platform::UseUserLanguage();
    } else {
        platform::UseLanguage(platform::UiLanguage::Japanese);
    }
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) { return QTest::qWaitFor(done, timeoutMs); }

}  // namespace qvf::test
