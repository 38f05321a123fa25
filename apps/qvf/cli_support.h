// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the qvf commands share: file names as UTF-8 text, the checks before a file is opened, Ctrl-C while a
// long run goes on, and the progress bar drawn on a terminal.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "apps/qvf/qvf_cli.h"
#include "container/path_text.h"

namespace qvfcli {

using qvf::PathFromText;
using qvf::PathText;

// "FILE: TEXT (at byte offset N)"
std::string AtOffset(const std::filesystem::path& file, const std::string& text, uint64_t offset);

// True for an existing regular file; otherwise says why not on Err.
bool Readable(const std::filesystem::path& file, CliIo& io);

void SayNotQvf(const std::filesystem::path& file, CliIo& io);

// While it lives, the first Ctrl-C sets InterruptRequested() (cleared on entry); a second one, SIGTERM or
// SIGHUP ends the program at once, deleting the temporary files of unfinished saves first. A scope inside
// another changes nothing: the outer one goes on watching.
class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
};

// Work of a batch around the current pass of a progress bar, for the rate and the time left.
struct BatchWork {
    uint64_t DoneBefore = 0;  // units of this pass's kind done earlier in the run (earlier jobs)
    uint64_t Later = 0;       // units expected after this pass (jobs not started yet)
};

// "NAME LABEL [#####.....] POSITION/MAXIMUM ELAPSED RATE/s TIME left", redrawn in place on Err when
// io.ProgressBar is set and wiped when the bar is destroyed. ELAPSED counts from the first Show; RATE is
// units of the current label a second since that label was first shown, and TIME what the rate makes of
// the units still to do. A terminal too narrow for the times gets the bar and the count alone.
class ProgressBar {
public:
    ProgressBar(std::string name, CliIo& io) : name_(std::move(name)), io_(io) {}
    ~ProgressBar() { Clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // A batch names its current job in front of the bar.
    void Rename(std::string name) { name_ = std::move(name); }

    // `label` is padded to the longest label a command uses, so bars of one run line up.
    void Show(const std::string& label, uint64_t position, uint64_t maximum, BatchWork batch = {});
    void Clear();

private:
    using Clock = std::chrono::steady_clock;

    std::string name_;
    CliIo& io_;
    bool drawn_ = false;
    bool started_ = false;
    Clock::time_point start_;
    std::string passLabel_;
    Clock::time_point passStart_;
};

// "M:SS", or "H:MM:SS" from an hour on.
std::string ClockText(double seconds);

}  // namespace qvfcli
