// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/clock/event_set.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using platform::EventSet;

// Signalled events are checked from index 0 upwards, so with 1 and 2 both set, WaitAny returns 1
// first. A timeout of 0 polls without blocking.
TEST(EventSetTest, ReturnsTheLowestSignalledEventAndResetsOnlyIt) {
    EventSet events(3);
    events.Signal(2);
    events.Signal(1);
    EXPECT_EQ(events.WaitAny(0), 1);
    EXPECT_EQ(events.WaitAny(0), 2);
    EXPECT_EQ(events.WaitAny(0), EventSet::kTimeout);
    // Auto-reset: two signals before a wait count once.
    events.Signal(0);
    events.Signal(0);
    EXPECT_EQ(events.WaitAny(0), 0);
    EXPECT_EQ(events.WaitAny(0), EventSet::kTimeout);
    // Index 7 lies past the three events created; it must neither signal an event nor fail.
    events.Signal(7);  // out of range: ignored
    EXPECT_EQ(events.WaitAny(0), EventSet::kTimeout);
}

TEST(EventSetTest, WakesAWaiterFromAnotherThreadAndTimesOut) {
    EventSet events(3);
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        events.Signal(1);
    });
    EXPECT_EQ(events.WaitAny(5000), 1);
    signaller.join();

    // Wake ends a wait with kWoken, which differs from every event index. The elapsed-time check
    // shows the wait ended well before its 5000 ms timeout.
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        events.Wake();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(events.WaitAny(5000), EventSet::kWoken);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    waker.join();

    EXPECT_EQ(events.WaitAny(30), EventSet::kTimeout);
    events.Signal(0);
    events.Wake();
    // ResetAll clears both the pending signal and the pending wake, so the poll that follows times
    // out.
    events.ResetAll();
    EXPECT_EQ(events.WaitAny(0), EventSet::kTimeout);
}

}  // namespace
