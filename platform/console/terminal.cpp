// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/console/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

bool IsTerminal(std::FILE* stream) { return stream && isatty(fileno(stream)) == 1; }

int TerminalColumns(std::FILE* stream, int fallback) {
    winsize size{};
    // A failed size query or a reported width of 0 also yields fallback, so 0 columns come back
    // only when fallback is 0.
    if (!IsTerminal(stream) || ioctl(fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return fallback;
    return size.ws_col;
}

}  // namespace platform
