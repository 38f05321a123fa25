// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The qvf command line, for batch work on machines without a screen. Each command lives in a file of its
// own (commands.h lists them); this header is what main() and the tests call.
// Exit status: 0 when every file was fine, 1 when one was not, 2 for a wrong command line, 130 when a long
// run was interrupted (Ctrl-C, which acts as the windows' Cancel).

#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ffmpeg_input/source_bytes.h"
#include "split/split_job.h"

namespace qvfcli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

struct CliIo {
    std::ostream& Out;
    std::ostream& Err;
    bool ProgressBar = false;  // draw the progress of long runs on Err (it is a terminal)
    int Columns = 80;
    // Called at every message point of a split (tests use it to interrupt a run at a known point).
    std::function<void(qvf::SplitPass pass, uint32_t position)> OnMessagePoint = {};
    // Called after every frame an encoding makes (tests use it to interrupt a run at a known frame).
    std::function<void(uint32_t done, uint32_t total)> OnEncodeProgress = {};
    // Called after every sample an estimate measures (tests use it to interrupt a run at a known sample).
    std::function<void(int32_t done, int32_t total)> OnEstimateSample = {};
    // Called at every progress report of a source video read whole at its open (tests interrupt it).
    std::function<void(double fractionRead)> OnSourceReading = {};
    // Read an encoding's source pictures and sound through these instead of the file, when given (tests
    // make the reading fail part way).
    platform::ffmpeg_input::SourceBytesOpener PictureBytes = {}, SoundBytes = {};
};

// Set by Ctrl-C while a long run goes on; the run stops at its next message point.
std::atomic<bool>& InterruptRequested();

// Runs one command line (without the program name) and returns the exit status.
int RunCli(const std::vector<std::string>& args, CliIo& io);

}  // namespace qvfcli
