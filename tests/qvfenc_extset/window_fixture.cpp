// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/qvfenc_extset/window_fixture.h"

#include <QLabel>
#include <gtest/gtest.h>

#include "tests/qvfsplit/tool_test_support.h"

namespace qvf::test {

ExtsetWindow::ExtsetWindow(int32_t width, int32_t height, double rate, double length, QSize available,
                           std::optional<QPoint> at) {
    EnsureApplication();
    // Writes a four-byte file at the video path before the window is built, so the path the window
    // is given names an existing file.
    WriteWholeFile(Video(), {'R', 'I', 'F', 'F'});
    auto source = std::make_unique<qvf::source::GeneratedSourceProbe>(width, height, rate, length);
    // Taken before the move below: the window then owns the probe, so this pointer stays valid
    // only while `window` lives.
    probe = source.get();
    window = std::make_unique<qvfenc_extset::TMain>(Video(), std::move(source), available);
    EXPECT_FALSE(window->EndRequested());
    if (at) window->move(*at);
    window->show();
    // Tests start only after startup has finished.
    EXPECT_TRUE(WaitUntil([&] { return window->StartupDone(); }));
}

std::string Text(const QLabel* label) { return label->text().toStdString(); }

}  // namespace qvf::test
