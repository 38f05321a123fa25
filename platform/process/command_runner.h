#pragma once
// Starting another program and waiting for it while the caller keeps its window alive. The program gets the
// caller's environment and its own working folder; nothing of its output is captured.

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
    std::string Error;  // why it could not be started (empty when it was)
};

// Starts the program and returns once it has ended. The wait goes in steps of `step`; after every step in
// which the program is still running, `betweenSteps` is called (to process window messages). The program's
// exit status is not reported: callers that run interactive tools let the tool tell the user itself.
ProcessRun RunAndWait(const ProcessStart& start, std::chrono::milliseconds step,
                      const std::function<void()>& betweenSteps);

}  // namespace platform
