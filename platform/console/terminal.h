// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a command-line program needs to know about where its output goes.

#include <cstdio>

namespace platform {

// Whether the stream writes to a terminal (a progress bar is then worth drawing).
bool IsTerminal(std::FILE* stream);

// The terminal's width in columns, or `fallback` when it cannot be told.
int TerminalColumns(std::FILE* stream, int fallback);

}  // namespace platform
