// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/shell/program_options.h"

#include <cstdio>
#include <string_view>

#include "platform/version/suite_version.h"

namespace platform {

std::optional<int> AnswerInfoOption(int argc, char** argv, const std::string& program, const std::string& usage) {
    // Only the first argument is looked at, so "prog file --help" starts as usual.
    if (argc < 2 || !argv[1]) return std::nullopt;
    const std::string_view first = argv[1];
    std::string text;
    if (first == "--help" || first == "-h") {
        // The usage text comes first, then a blank line and the option list.
        text = usage + "\n\n  -h, --help     print this text and end\n      --version  print the version and end\n";
    } else if (first == "--version") {
        text = VersionLine(program) + '\n';
    } else {
        return std::nullopt;
    }
    std::fputs(text.c_str(), stdout);
    // Status 0 once the text is flushed to standard output, 1 when the flush reports a write
    // error.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace platform
