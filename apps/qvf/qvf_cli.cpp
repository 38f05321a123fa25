// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvf/qvf_cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>

#include "apps/qvf/commands.h"
#include "platform/version/suite_version.h"

namespace qvfcli {

// A function-local static, made on the first call; every caller gets the same flag.
std::atomic<bool>& InterruptRequested() {
    static std::atomic<bool> requested{false};
    return requested;
}

int RunCli(const std::vector<std::string>& args, CliIo& io) {
    CLI::App app("qvf: the QVF tools for batch work and machines without a screen", "qvf");
    app.require_subcommand(1);
    app.set_version_flag("--version", platform::VersionLine("qvf"), "print the version and end");
    app.footer(
        "Run 'qvf COMMAND --help' for what a command does.\n"
        "Exit status: 0 when every file was fine, 1 when one was not, 2 for a wrong command line,\n"
        "130 when a long run was interrupted (Ctrl-C).");

    // Maps each subcommand to the runner its Add function returned, so the subcommand CLI11 parses
    // can be run afterwards.
    std::map<const CLI::App*, CommandRunner> runners;
    auto add = [&](CommandRunner (*addCommand)(CLI::App&, CliIo&)) {
        CommandRunner runner = addCommand(app, io);
        // Each Add function must add exactly one subcommand, because the last one listed is taken
        // as the one just added.
        runners[app.get_subcommands({}).back()] = std::move(runner);
    };
    add(AddInfoCommand);
    add(AddSplitCommand);
    add(AddCheckCommand);
    add(AddProbeCommand);
    add(AddGrabCommand);
    add(AddEncodeCommand);
    add(AddExtsetCommand);
    add(AddEstimateCommand);

    auto usageError = [&](const std::string& problem) {
        io.Err << "qvf: " << problem << "\nRun 'qvf --help' or 'qvf COMMAND --help' for more.\n";
        return kExitUsage;
    };
    if (args.empty()) return usageError("no command given");
    const std::string& first = args.front();
    const auto commands = app.get_subcommands({});
    const bool known = std::any_of(commands.begin(), commands.end(), [&](const CLI::App* c) { return c->check_name(first); });
    // A first word that is not an option, not "help" and not a command is refused before parsing,
    // with status 2. An empty first argument is left to CLI11.
    if (!first.empty() && first[0] != '-' && first != "help" && !known) {
        return usageError("unknown command '" + first + "'");
    }
    if (first == "help") {
        io.Out << app.help();
        return kExitOk;
    }

    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        io.Out << app.help();
        return kExitOk;
    } catch (const CLI::CallForVersion& e) {
        io.Out << e.what() << '\n';
        return kExitOk;
    } catch (const CLI::CallForAllHelp&) {
        io.Out << app.help("", CLI::AppFormatMode::All);
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        return usageError(e.what());
    }
    // Runs the runner of the parsed subcommand. require_subcommand(1) lets only one be given.
    for (const CLI::App* chosen : app.get_subcommands()) {
        const auto runner = runners.find(chosen);
        if (runner != runners.end()) return runner->second();
    }
    // Reached only when no parsed subcommand has a runner.
    return usageError("no command given");
}

}  // namespace qvfcli
