// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The two options every window program answers before it opens a window (so they work without a display):
// --help (-h) prints what the program does and how it is started, --version the suite's version.

#include <optional>
#include <string>

namespace platform {

// The exit status when the first argument is --help, -h or --version (the text is then printed on standard
// output); nothing otherwise, and the program starts as usual.
std::optional<int> AnswerInfoOption(int argc, char** argv, const std::string& program, const std::string& usage);

}  // namespace platform
