// SPDX-License-Identifier: GPL-2.0-or-later
// Compiled into every GUI test program: before main runs, point Qt at its offscreen platform and SDL at
// its silent dummy driver, unless the caller chose others. (Passing these through ctest's environment
// property does not survive the test discovery, which splits the list.)

#include <QByteArray>
#include <QtGlobal>

namespace {

void DefaultTo(const char* name, const char* value) {
    if (!qEnvironmentVariableIsSet(name)) qputenv(name, QByteArray(value));
}

const bool applied = [] {
    DefaultTo("QT_QPA_PLATFORM", "offscreen");
    DefaultTo("SDL_AUDIODRIVER", "dummy");
    return true;
}();

}  // namespace
