#pragma once
// Runs a qvf command line in-process and keeps its exit status and both streams.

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

// `setup` may set the hooks of the run's CliIo (60 columns, no progress bar unless it sets one).
inline CliRun RunQvfWith(const std::vector<std::string>& args, const std::function<void(qvfcli::CliIo&)>& setup = {}) {
    std::ostringstream out, err;
    qvfcli::CliIo io{out, err, false, 60};
    if (setup) setup(io);
    CliRun run;
    run.Status = qvfcli::RunCli(args, io);
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

}  // namespace qvf::test
