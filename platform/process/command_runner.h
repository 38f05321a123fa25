// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Starting another program and waiting for it while the caller keeps its window alive. The program gets the
// caller's environment and its own working folder; what it writes to its standard output and error is
// collected, and its exit status reported.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct ProcessStart {
    std::filesystem::path Program;        // an absolute path, or a bare name looked up on PATH
    std::vector<std::string> Arguments;   // after the program itself, each passed as one argument
    std::filesystem::path WorkingFolder;  // empty: the caller's current folder
};

struct ProcessRun {
    bool Started = false;
    std::string Error;   // why it could not be started (empty when it was)
    bool Exited = false;  // ended by itself (else by a signal, or it could not be waited for)
    int ExitStatus = -1;  // when it exited
    int Signal = 0;       // the signal that ended it, if one did
    std::string Output;   // its standard output and error as written, interleaved (the first 64 KiB)

    bool Succeeded() const { return Started && Exited && ExitStatus == 0; }
};

// The most of a program's output that a run keeps.
inline constexpr size_t kMaxProcessOutput = 64 * 1024;

// Starts the program and returns once it has ended. The wait goes in steps of `step`; after every step in
// which the program is still running, `betweenSteps` is called (to process window messages).
ProcessRun RunAndWait(const ProcessStart& start, std::chrono::milliseconds step,
                      const std::function<void()>& betweenSteps);

}  // namespace platform
