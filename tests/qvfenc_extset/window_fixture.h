// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The settings window on a drawn stand-in source, started as the program starts it, with scripted prompts.

#include <QPoint>
#include <QSize>
#include <memory>
#include <optional>
#include <string>

#include "apps/qvfenc_extset/main_win.h"
#include "platform/shell/scripted_prompts.h"
#include "tests/support/generated_source_probe.h"
#include "tests/support/temp_dir.h"

namespace qvf::test {

struct ExtsetWindow {
    // `available`: the screen's free area the window is laid out for; `at`: where the window stands before
    // it is shown.
    ExtsetWindow(int32_t width, int32_t height, double rate, double length, QSize available = {4000, 4000},
                 std::optional<QPoint> at = std::nullopt);

    TempDir dir;
    platform::ScriptedPrompts prompts;
    qvf::source::GeneratedSourceProbe* probe = nullptr;  // owned by the window
    std::unique_ptr<qvfenc_extset::TMain> window;

    std::filesystem::path Video() const { return dir / "clip.avi"; }
};

std::string Text(const class QLabel* label);

}  // namespace qvf::test
