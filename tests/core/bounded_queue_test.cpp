// SPDX-License-Identifier: GPL-2.0-or-later
// The hand-over between threads: items come out in order, a full queue holds its producer back, and a close
// or a failure reaches a thread that waits on either side, so that a stop never leaves a thread blocked.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "container/bounded_queue.h"

namespace qvf {
namespace {

// Gives a thread started just before time to reach its wait; the outcome must not depend on whether it did.
void LetItWait() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

TEST(BoundedQueue, ItemsComeOutInTheirOrderThroughASmallQueue) {
    BoundedQueue<int> queue(2);
    std::thread producer([&] {
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(queue.Push(i));
    });
    for (int i = 0; i < 1000; ++i) {
        std::optional<int> item = queue.Pop();
        EXPECT_EQ(item, i);
    }
    producer.join();
    EXPECT_FALSE(queue.TryPop().has_value());
}

TEST(BoundedQueue, ManyConsumersTakeEveryItemOnce) {
    BoundedQueue<int> queue(3);
    std::vector<std::vector<int>> taken(3);
    std::vector<std::thread> consumers;
    for (auto& mine : taken) {
        consumers.emplace_back([&queue, &mine] {
            while (std::optional<int> item = queue.Pop()) {
                mine.push_back(*item);
                queue.ItemFinished();
            }
        });
    }
    for (int i = 0; i < 300; ++i) queue.Push(i);
    queue.WaitUntilFinished();
    EXPECT_EQ(queue.Finished(), 300u);
    queue.Close();
    for (auto& c : consumers) c.join();
    std::vector<bool> once(300, false);
    for (const auto& mine : taken) {
        for (size_t k = 0; k < mine.size(); ++k) {
            if (k > 0) {
                EXPECT_LT(mine[k - 1], mine[k]) << "each consumer sees the items in their order";
            }
            EXPECT_FALSE(once[size_t(mine[k])]) << "item " << mine[k] << " taken twice";
            once[size_t(mine[k])] = true;
        }
    }
    EXPECT_EQ(std::count(once.begin(), once.end(), true), 300);
}

TEST(BoundedQueue, CloseReleasesABlockedProducerAndDropsItsItem) {
    BoundedQueue<int> queue(1);
    ASSERT_TRUE(queue.Push(1));
    auto blocked = std::async(std::launch::async, [&] { return queue.Push(2); });
    LetItWait();
    queue.Close();
    EXPECT_FALSE(blocked.get());
    EXPECT_FALSE(queue.Pop().has_value()) << "a closed queue gives nothing, not even what waited";
    EXPECT_FALSE(queue.Push(3));
    EXPECT_FALSE(queue.TryPush(3));
}

TEST(BoundedQueue, CloseReleasesABlockedConsumerAndAWaitForTheWork) {
    BoundedQueue<int> queue(4);
    auto consumer = std::async(std::launch::async, [&] { return queue.Pop(); });
    ASSERT_TRUE(queue.Push(7));  // pushed, but never finished
    EXPECT_EQ(consumer.get(), 7);
    auto waiter = std::async(std::launch::async, [&] { queue.WaitUntilFinished(); });
    auto second = std::async(std::launch::async, [&] { return queue.Pop(); });
    LetItWait();
    queue.Close();
    waiter.get();
    EXPECT_FALSE(second.get().has_value());
}

// A failure on one side is rethrown on the other, whichever call that side is waiting in.
TEST(BoundedQueue, AFailureReachesTheOtherSideWhereverItWaits) {
    struct Case {
        const char* Waiting;
        void (*Wait)(BoundedQueue<int>&);
    };
    const Case cases[] = {
        {"a producer on a full queue", [](BoundedQueue<int>& q) {
             q.Push(1);
             q.Push(2);
         }},
        {"a consumer on an empty queue", [](BoundedQueue<int>& q) { q.Pop(); }},
        {"a wait for the work", [](BoundedQueue<int>& q) {
             q.Push(1);
             q.WaitUntilFinished();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Waiting);
        BoundedQueue<int> queue(1);
        auto waiting = std::async(std::launch::async, [&] { c.Wait(queue); });
        LetItWait();
        queue.Fail(std::make_exception_ptr(std::runtime_error("disk full")));
        queue.Fail(std::make_exception_ptr(std::logic_error("a later failure")));  // the first one stays
        EXPECT_THROW(waiting.get(), std::runtime_error);
        EXPECT_THROW(queue.Push(3), std::runtime_error) << "and every call after it";
        EXPECT_THROW(queue.Pop(), std::runtime_error);
        EXPECT_THROW(queue.TryPop(), std::runtime_error);
        EXPECT_THROW(queue.Finished(), std::runtime_error);
    }
}

TEST(BoundedQueue, TryCallsNeverWait) {
    BoundedQueue<int> queue(1);
    EXPECT_FALSE(queue.TryPop().has_value());
    EXPECT_TRUE(queue.TryPush(1));
    EXPECT_FALSE(queue.TryPush(2)) << "full";
    EXPECT_EQ(queue.TryPop(), 1);
    EXPECT_EQ(queue.Finished(), 0u);
}

}  // namespace
}  // namespace qvf
