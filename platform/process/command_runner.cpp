// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/process/command_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// How often the wait looks whether the program has ended; finer than a step, so that the caller gets control
// back soon after the end rather than at the end of the step.
constexpr std::chrono::milliseconds kPollInterval{5};

class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSettings() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    // 0 or an error number. The child writes its standard output and error into `outputPipe`'s write end.
    int Prepare(const std::filesystem::path& workingFolder, const int outputPipe[2]) {
        if (!workingFolder.empty()) {
            if (int rc = posix_spawn_file_actions_addchdir_np(&actions_, workingFolder.c_str())) return rc;
        }
        if (int rc = posix_spawn_file_actions_adddup2(&actions_, outputPipe[1], STDOUT_FILENO)) return rc;
        if (int rc = posix_spawn_file_actions_adddup2(&actions_, outputPipe[1], STDERR_FILENO)) return rc;
        if (int rc = posix_spawn_file_actions_addclose(&actions_, outputPipe[0])) return rc;
        if (int rc = posix_spawn_file_actions_addclose(&actions_, outputPipe[1])) return rc;
        // The child starts with no blocked signals and the default action for SIGPIPE, whatever the GUI
        // toolkit did to the caller's.
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        if (int rc = posix_spawnattr_setsigmask(&attributes_, &none)) return rc;
        if (int rc = posix_spawnattr_setsigdefault(&attributes_, &defaults)) return rc;
        return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// The read end of the child's output, closed with the object.
class OutputPipe {
public:
    OutputPipe() {
        if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~OutputPipe() {
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    bool ok() const { return fds_[0] >= 0; }
    const int* fds() const { return fds_; }
    // After the start: the parent keeps only the read end, which never blocks.
    void KeepReadEnd() {
        close(fds_[1]);
        fds_[1] = -1;
        fcntl(fds_[0], F_SETFL, fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
    }
    // Appends what is there to read now (a grandchild may keep the pipe open: never waits for its end).
    void Drain(std::string& output) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fds_[0], buffer, sizeof buffer);
            if (n > 0) {
                const size_t room = kMaxProcessOutput - std::min(output.size(), kMaxProcessOutput);
                output.append(buffer, std::min(size_t(n), room));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return;  // nothing more now, or the end
        }
    }

private:
    int fds_[2] = {-1, -1};
};

std::string StartError(const ProcessStart& start, int error) {
    std::string text = "Cannot start " + start.Program.string();
    if (!start.WorkingFolder.empty()) text += " in " + start.WorkingFolder.string();
    return text + ": " + std::strerror(error);
}

}  // namespace

ProcessRun RunAndWait(const ProcessStart& start, std::chrono::milliseconds step,
                      const std::function<void()>& betweenSteps) {
    ProcessRun run;

    std::vector<std::string> words;
    words.reserve(start.Arguments.size() + 1);
    words.push_back(start.Program.string());
    words.insert(words.end(), start.Arguments.begin(), start.Arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    OutputPipe output;
    if (!output.ok()) {
        run.Error = StartError(start, errno);
        return run;
    }
    pid_t pid = 0;
    {
        SpawnSettings settings;
        int rc = settings.Prepare(start.WorkingFolder, output.fds());
        // posix_spawnp reports a failed chdir or exec in the child as its own result.
        if (rc == 0) rc = posix_spawnp(&pid, argv[0], settings.actions(), settings.attributes(), argv.data(), environ);
        if (rc != 0) {
            run.Error = StartError(start, rc);
            return run;
        }
    }
    run.Started = true;
    output.KeepReadEnd();

    using Clock = std::chrono::steady_clock;
    auto stepEnd = Clock::now() + step;
    for (;;) {
        output.Drain(run.Output);
        int status = 0;
        const pid_t reaped = waitpid(pid, &status, WNOHANG);
        if (reaped == pid) {
            output.Drain(run.Output);
            run.Exited = WIFEXITED(status);
            if (run.Exited) run.ExitStatus = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) run.Signal = WTERMSIG(status);
            return run;
        }
        if (reaped < 0 && errno != EINTR) return run;  // no longer our child to wait for
        const auto now = Clock::now();
        if (now >= stepEnd) {
            if (betweenSteps) betweenSteps();
            stepEnd = Clock::now() + step;
            continue;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(kPollInterval, stepEnd - now));
    }
}

}  // namespace platform
