#pragma once
// What the qvf commands share: file names as UTF-8 text, the checks before a file is opened, Ctrl-C while a
// long run goes on, and the progress bar drawn on a terminal.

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
// SIGHUP ends the program at once, deleting the temporary files of unfinished saves first.
class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
};

// "NAME LABEL [#####.....] POSITION/MAXIMUM", redrawn in place on Err when io.ProgressBar is set and
// wiped when the bar is destroyed.
class ProgressBar {
public:
    ProgressBar(std::string name, CliIo& io) : name_(std::move(name)), io_(io) {}
    ~ProgressBar() { Clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // `label` is padded to the longest label a command uses, so bars of one run line up.
    void Show(const std::string& label, uint64_t position, uint64_t maximum);
    void Clear();

private:
    std::string name_;
    CliIo& io_;
    bool drawn_ = false;
};

}  // namespace qvfcli
