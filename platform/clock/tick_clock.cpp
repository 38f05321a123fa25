// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/clock/tick_clock.h"

#include <thread>

namespace platform {

uint32_t SteadyTickClock::TickCount() {
    const auto elapsed = std::chrono::steady_clock::now() - epoch_;
    // The cast keeps only the low 32 bits, so the count wraps to 0 after 2^32 ms.
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void SteadyTickClock::Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

namespace {
// Milliseconds from now to the start of `tick`, signed, so that a tick just behind a wrapped counter reads as
// past.
double MsUntil(const SteadyTickClock& clock, uint32_t tick) {
    const double now = clock.PreciseMs();
    const auto whole = int64_t(now);
    // The wrapped difference is read as signed. With now = 100.4, tick 103 gives 3 - 0.4 = 2.6 ms
    // and tick 99 gives -1 - 0.4 = -1.4 (past). With whole = 4294967295, tick 2 gives int32_t(3),
    // so it still reads as ahead.
    return double(int32_t(tick - uint32_t(whole))) - (now - double(whole));
}
}  // namespace

std::optional<uint32_t> SteadyTickClock::WakeDelay(uint32_t dueTick) {
    const double ahead = MsUntil(*this, dueTick);
    // Truncating rounds the wait down, so the timer fires in the millisecond before dueTick: 2.6
    // ms gives 2, and a past tick gives 0.
    return ahead > 0 ? uint32_t(ahead) : 0u;
}

void SteadyTickClock::WaitForTick(uint32_t dueTick) {
    const double ahead = MsUntil(*this, dueTick);
    // Sleeps off the fraction left after the timer, but only when dueTick is at most 2 ms ahead;
    // begun or farther ticks return at once.
    if (ahead > 0 && ahead <= 2.0) {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ahead));
    }
}

double SteadyTickClock::PreciseMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - epoch_).count();
}

uint32_t ManualTickClock::TickCount() {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualTickClock::Set(uint32_t tick) {
    std::lock_guard lock(mutex_);
    now_ = tick;
}

void ManualTickClock::Advance(uint32_t ms) {
    std::lock_guard lock(mutex_);
    now_ += ms;
}

SteadyTickClock& RealClock() {
    // A function-local static is built on the first call, so the epoch is the first use, and that
    // initialisation is thread-safe.
    static SteadyTickClock clock;
    return clock;
}

}  // namespace platform
