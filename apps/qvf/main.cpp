// SPDX-License-Identifier: GPL-2.0-or-later
// qvf: the QVF tools on the command line (info, split, check, probe, grab).
#include <clocale>
#include <iostream>

#include "apps/qvf/qvf_cli.h"
#include "platform/console/terminal.h"

int main(int argc, char** argv) {
    // The info report groups digits with the user's thousands separator, as the windows do.
    std::setlocale(LC_ALL, "");
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    qvfcli::CliIo io{std::cout, std::cerr, platform::IsTerminal(stderr), platform::TerminalColumns(stderr, 80), {}, {}};
    const int status = qvfcli::RunCli(args, io);
    std::cout.flush();
    return status;
}
