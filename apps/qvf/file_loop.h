// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The walk every qvf command makes over its files: each file in turn, a failure (or an exception, whose
// text is printed) reported and the rest still done, and one exit status for the run.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apps/qvf/qvf_cli.h"

namespace qvfcli {

enum class FileOutcome { Fine, Failed, Interrupted };

inline FileOutcome OutcomeOf(bool fine) { return fine ? FileOutcome::Fine : FileOutcome::Failed; }

// Runs `one` for each name (its index counts from 0). Returns kExitOk when every file was fine,
// kExitFailed when one was not, kExitInterrupted at once when a file's run was interrupted. A batch of
// jobs (`jobs` set) ends with a line on Err naming the jobs that failed, when more than one was given.
int ForEachFile(const std::vector<std::string>& names, CliIo& io,
                const std::function<FileOutcome(const std::filesystem::path& file, size_t index)>& one,
                bool jobs = false);

}  // namespace qvfcli
