// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/clock/event_set.h"

#include <algorithm>
#include <chrono>

namespace platform {

// Clamping keeps count_ within the fixed signalled_ array: EventSet(12) watches 8 events, and
// EventSet(-3) watches none, so every Signal is then ignored.
EventSet::EventSet(int count) : count_(std::clamp(count, 0, kMaxEvents)) {}

void EventSet::Signal(int index) {
    if (index < 0 || index >= count_) return;
    {
        std::lock_guard lock(mutex_);
        signalled_[index] = true;
    }
    // Notifying after the lock is released lets a woken waiter take the mutex at once.
    changed_.notify_all();
}

void EventSet::ResetAll() {
    std::lock_guard lock(mutex_);
    std::fill(std::begin(signalled_), std::end(signalled_), false);
    woken_ = false;
}

void EventSet::Wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    changed_.notify_all();
}

// Reads signalled_ without locking, so callers must already hold mutex_.
int EventSet::FirstSignalled() const {
    for (int i = 0; i < count_; ++i) {
        if (signalled_[i]) return i;
    }
    return -1;
}

int EventSet::WaitAny(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return woken_ || FirstSignalled() >= 0; };
    // The predicate is checked before any waiting, so an event or wake-up set before this call
    // returns at once, and a time-out of 0 only polls.
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) return kTimeout;
    // Events come before a wake-up, as a wait-for-any reports the lowest signalled handle first.
    const int first = FirstSignalled();
    if (first >= 0) {
        // Only the returned event is reset; any others stay set for later calls, and a pending
        // wake-up is kept until no event remains.
        signalled_[first] = false;
        return first;
    }
    woken_ = false;
    return kWoken;
}

bool EventSet::IsSignalled(int index) {
    std::lock_guard lock(mutex_);
    return index >= 0 && index < count_ && signalled_[index];
}

}  // namespace platform
