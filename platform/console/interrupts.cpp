// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/console/interrupts.h"

#include <signal.h>

#include "platform/files/system_save_steps.h"

namespace qvf::console {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The handlers each signal had before, in kSignals order, which StopWatchingInterrupts puts back.
struct sigaction previous[3];
std::atomic<bool>* requested = nullptr;
// Counts SIGINTs since WatchInterrupts; volatile sig_atomic_t is the type a handler may write.
volatile sig_atomic_t interrupts = 0;

// Ends the process the way the signal would have, after deleting the temporaries.
void EndNow(int signal) {
    qvf::files::RemoveTemporariesNow();
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    // Restoring the default action before raise makes the repeated signal end the process instead
    // of entering OnSignal again.
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

extern "C" void OnSignal(int signal) {
    // Only the first SIGINT sets the flag and returns; a later SIGINT, or any SIGTERM or SIGHUP,
    // ends the process.
    if (signal == SIGINT && interrupts++ == 0) {
        if (requested) requested->store(true);
        return;
    }
    EndNow(signal);
}

}  // namespace

void WatchInterrupts(std::atomic<bool>& stopRequested) {
    // The flag pointer is set before the handlers are installed, so an early signal already finds
    // it.
    requested = &stopRequested;
    interrupts = 0;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previous[i]);
}

void StopWatchingInterrupts() {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous[i], nullptr);
    requested = nullptr;
}

}  // namespace qvf::console
