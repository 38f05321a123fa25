// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvf/file_loop.h"

#include <exception>

#include "apps/qvf/cli_support.h"

namespace qvfcli {

// Each name runs in turn, and the status comes from all of their outcomes taken together.
int ForEachFile(const std::vector<std::string>& names, CliIo& io,
                const std::function<FileOutcome(const std::filesystem::path& file, size_t index)>& one, bool jobs) {
    std::vector<std::string> failed;
    for (size_t i = 0; i < names.size(); ++i) {
        // Starts as Failed, so a call that throws counts as a failed file once its text is
        // printed.
        FileOutcome outcome = FileOutcome::Failed;
        try {
            outcome = one(PathFromText(names[i]), i);
        } catch (const std::exception& e) {
            io.Err << e.what() << '\n';
        }
        // Returns at once: later names are not run and no summary is printed.
        if (outcome == FileOutcome::Interrupted) return kExitInterrupted;
        if (outcome != FileOutcome::Fine) failed.push_back(names[i]);
    }
    if (failed.empty()) return kExitOk;
    // With names a, b and c where only b failed, this prints "qvf: 1 of 3 jobs failed: b". A
    // single name gets no summary.
    if (jobs && names.size() > 1) {
        io.Err << "qvf: " << failed.size() << " of " << names.size() << " jobs failed:";
        for (const std::string& name : failed) io.Err << ' ' << name;
        io.Err << '\n';
    }
    return kExitFailed;
}

}  // namespace qvfcli
