// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Running the installer's commands through the command interpreter, with every command written to a log
// file beside the program so that the user can see afterwards what was run and where.

#include <QString>
#include <filesystem>

#include "platform/process/command_runner.h"

namespace flvfilter_setup {

// The log file in force (set by InitLog): the program's path with its extension, if any, replaced by ".log".
const std::filesystem::path& LogFileName();

// Sets the log file from the program's path and deletes the log of an earlier run, so the log only ever
// holds the commands of the last run.
void InitLog(const std::filesystem::path& programPath);

// Appends `text` to the log file, creating it when it is missing. A log that cannot be written throws, which
// ends the user's action with the reason shown.
void AppendLog(const QString& text);

// Runs `command` through the interpreter named by ComSpec (else /bin/sh) with `folder` as its current
// folder and waits for it, processing window messages every 100 ms. The folder, the command and an empty
// line are logged first; a command that fails (or is ended by a signal) adds its result line and its output
// after them, then an empty line. Returns how it ran: not Started (the user has been told) when the
// interpreter cannot be started.
platform::ProcessRun RunCommand(const QString& folder, const QString& command);

// "exit status 127" or "ended by signal 9": how a command that ran ended.
QString CommandEndText(const platform::ProcessRun& run);

}  // namespace flvfilter_setup
