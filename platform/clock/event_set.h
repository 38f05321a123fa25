// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A small group of auto-reset events that one thread waits on together: Signal(i) sets event i, WaitAny
// returns the lowest-numbered signalled event and resets only that one, or reports a time-out or a
// wake-up. The wake-up is how an owner asks the waiting thread to look at its stop flag at once instead of
// at the end of its time-out. Signal may be called from an audio callback: it only takes a short lock.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class EventSet {
public:
    static constexpr int kMaxEvents = 8;
    static constexpr int kTimeout = -1;
    static constexpr int kWoken = -2;

    explicit EventSet(int count);
    EventSet(const EventSet&) = delete;
    EventSet& operator=(const EventSet&) = delete;

    int count() const { return count_; }
    // Sets event `index` (out-of-range indices are ignored).
    void Signal(int index);
    // Clears every event and any pending wake-up.
    void ResetAll();
    // Makes the current or next WaitAny return kWoken.
    void Wake();
    // Waits at most `timeoutMs` for any event; returns its index (and resets it), kTimeout or kWoken.
    int WaitAny(uint32_t timeoutMs);
    bool IsSignalled(int index);

private:
    int FirstSignalled() const;

    std::mutex mutex_;
    std::condition_variable changed_;
    const int count_;
    bool signalled_[kMaxEvents] = {};
    bool woken_ = false;
};

}  // namespace platform
