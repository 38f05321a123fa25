// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The commands of the qvf tool. Each adds its subcommand, with its options and help, to the application and
// returns what runs it once the command line has been parsed; the runner returns the exit status.

#include <functional>

#include "apps/qvf/qvf_cli.h"

namespace CLI {
class App;
}

namespace qvfcli {

using CommandRunner = std::function<int()>;

CommandRunner AddInfoCommand(CLI::App& app, CliIo& io);
CommandRunner AddSplitCommand(CLI::App& app, CliIo& io);
CommandRunner AddCheckCommand(CLI::App& app, CliIo& io);
CommandRunner AddProbeCommand(CLI::App& app, CliIo& io);
CommandRunner AddGrabCommand(CLI::App& app, CliIo& io);
CommandRunner AddEncodeCommand(CLI::App& app, CliIo& io);
CommandRunner AddExtsetCommand(CLI::App& app, CliIo& io);
CommandRunner AddEstimateCommand(CLI::App& app, CliIo& io);

}  // namespace qvfcli
