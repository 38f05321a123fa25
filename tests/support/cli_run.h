// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Running the qvf command line in the test process with its streams captured (the test links qvf_cli).

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "apps/qvf/qvf_cli.h"

namespace qvf::test {

struct CliRun {
    int Status = -1;
    std::string Out, Err;
};

// `prepare` may set the hooks, the progress bar and the width of the streams before the run.
inline CliRun RunQvfInProcess(const std::vector<std::string>& args,
                              const std::function<void(qvfcli::CliIo&)>& prepare = {}) {
    std::ostringstream out, err;
    qvfcli::CliIo io{out, err, false, 80, {}, {}};
    if (prepare) prepare(io);
    CliRun run;
    run.Status = qvfcli::RunCli(args, io);
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

}  // namespace qvf::test
