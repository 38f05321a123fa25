// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The command line of the programs in tools/ and bench/, parsed by CLI11: --help prints the usage and ends
// the program with status 0; an unknown option, a missing or malformed argument prints why and ends it with
// status 2, before anything is written.

#include <CLI/CLI.hpp>

#include <optional>

namespace qvftools {

// Parses the arguments into `app`'s options; returns the status to end the program with, or nothing to go on.
inline std::optional<int> ParseArguments(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
}

}  // namespace qvftools
