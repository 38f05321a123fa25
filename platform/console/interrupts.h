// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the command line does on Ctrl-C, SIGTERM and SIGHUP while a long command runs. The first Ctrl-C
// only asks the command to stop (it then cleans up and says what it left). A second Ctrl-C, SIGTERM or
// SIGHUP ends the process at once, as the user or the system asked, but first deletes the temporary file
// of every save in progress, so that no hidden half-written file is left behind.

#include <atomic>

namespace qvf::console {

// Installs the handlers; `stopRequested` is set by the first Ctrl-C.
void WatchInterrupts(std::atomic<bool>& stopRequested);
// Puts back the handlers that were there before.
void StopWatchingInterrupts();

}  // namespace qvf::console
