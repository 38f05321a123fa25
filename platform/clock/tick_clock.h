// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The player's millisecond tick: a 32-bit count of milliseconds from a monotonic clock (the real one) or
// from a value that tests set and advance (the manual one). Sleeping and the arming of the player's timer
// go through the clock too, so that a test that drives the clock also drives every wait.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace platform {

class TickClock {
public:
    virtual ~TickClock() = default;
    // Milliseconds since the clock's epoch; wraps after 2^32 ms like the system tick count.
    virtual uint32_t TickCount() = 0;
    // Waits about `ms` milliseconds (the manual clock advances by that much instead).
    virtual void Sleep(uint32_t ms) = 0;
    // How many real milliseconds a timer should wait so that it fires within the millisecond before the tick
    // `dueTick` begins, or nothing when the clock does not run by itself and the timer events are fired by
    // hand (tests). Timers count whole milliseconds; WaitForTick takes up the rest.
    virtual std::optional<uint32_t> WakeDelay(uint32_t dueTick) = 0;
    // Blocks until the tick `dueTick` has begun when that is at most 2 ms away; returns at once otherwise
    // (and always on the manual clock).
    virtual void WaitForTick(uint32_t dueTick) = 0;
};

// The real clock: std::chrono::steady_clock, epoch at construction.
class SteadyTickClock final : public TickClock {
public:
    SteadyTickClock() : epoch_(std::chrono::steady_clock::now()) {}
    uint32_t TickCount() override;
    void Sleep(uint32_t ms) override;
    std::optional<uint32_t> WakeDelay(uint32_t dueTick) override;
    void WaitForTick(uint32_t dueTick) override;
    // Milliseconds since the epoch with their fraction (measurements).
    double PreciseMs() const;

private:
    std::chrono::steady_clock::time_point epoch_;
};

// A clock that moves only when told; Sleep advances it. Safe to read from several threads.
class ManualTickClock final : public TickClock {
public:
    explicit ManualTickClock(uint32_t start = 0) : now_(start) {}
    uint32_t TickCount() override;
    void Sleep(uint32_t ms) override { Advance(ms); }
    std::optional<uint32_t> WakeDelay(uint32_t) override { return std::nullopt; }
    void WaitForTick(uint32_t) override {}
    void Set(uint32_t tick);
    void Advance(uint32_t ms);

private:
    std::mutex mutex_;
    uint32_t now_;
};

// The program's real clock.
SteadyTickClock& RealClock();

}  // namespace platform
