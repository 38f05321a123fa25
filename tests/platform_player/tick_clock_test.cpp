// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/clock/tick_clock.h"

#include <gtest/gtest.h>

namespace {

TEST(TickClockTest, TheRealClockWaitsOutTheLastMillisecondBeforeATick) {
    platform::SteadyTickClock clock;
    const uint32_t tick = clock.TickCount() + 2;
    const auto delay = clock.WakeDelay(tick);
    ASSERT_TRUE(delay.has_value());
    EXPECT_LE(*delay, 2u);
    clock.WaitForTick(tick);
    EXPECT_GE(clock.TickCount(), tick);
    EXPECT_EQ(clock.WakeDelay(tick - 10), 0u);  // a tick in the past: at once
    // A tick far ahead is left to the timer.
    const uint32_t before = clock.TickCount();
    clock.WaitForTick(before + 1000);
    EXPECT_LT(clock.TickCount(), before + 1000);
}

TEST(TickClockTest, TheManualClockMovesOnlyWhenToldAndFiresNoTimer) {
    platform::ManualTickClock clock(0xFFFFFFF0u);
    EXPECT_EQ(clock.TickCount(), 0xFFFFFFF0u);
    clock.Sleep(16);  // wraps like the system tick count
    EXPECT_EQ(clock.TickCount(), 0u);
    clock.Advance(5);
    EXPECT_EQ(clock.TickCount(), 5u);
    EXPECT_FALSE(clock.WakeDelay(100).has_value());
    clock.WaitForTick(100);
    EXPECT_EQ(clock.TickCount(), 5u);
}

}  // namespace
