// SPDX-License-Identifier: GPL-2.0-or-later
// The ordered worker that the output and the writer stages run on: the step sees the items in their order,
// its failure comes back to the caller even while the caller waits on a full queue, and the worker stops
// on destruction with items still waiting.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "encode/ordered_worker.h"

namespace qvf::encode {
namespace {

TEST(OrderedWorker, TheStepSeesTheItemsInOrderAndDoneItemsComeBack) {
    std::vector<int> seen;
    OrderedWorker<std::vector<int>> worker([&seen](std::vector<int>& item) { seen.push_back(item.at(0)); }, 2, 3);
    int reused = 0;
    for (int i = 0; i < 200; ++i) {
        std::vector<int> item;
        if (worker.TakeDone(item)) ++reused;
        item.assign(1, i);
        worker.Push(std::move(item));
    }
    worker.WaitUntilDone();
    EXPECT_EQ(worker.Done(), 200u);
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(seen[size_t(i)], i);
    EXPECT_GT(reused, 0) << "the buffers of items done serve again";
}

// The step fails while the caller pushes into a full queue or waits for the end: the caller gets the
// step's exception, not a hang, and so does every call after it.
TEST(OrderedWorker, AFailingStepReachesTheCallerWhereverItIs) {
    for (const bool waitForTheEnd : {false, true}) {
        SCOPED_TRACE(waitForTheEnd ? "waiting for the end" : "pushing into a full queue");
        std::atomic<bool> release{false};
        OrderedWorker<int> worker(
            [&release](int& item) {
                while (!release) std::this_thread::yield();
                if (item == 3) throw std::runtime_error("cannot write frame 3");
            },
            1);
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release = true;
        });
        try {
            for (int i = 0; i < 100; ++i) worker.Push(i);
            if (waitForTheEnd) worker.WaitUntilDone();
            ADD_FAILURE() << "the step's failure was not rethrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "cannot write frame 3");
        }
        opener.join();
        EXPECT_THROW(worker.Push(200), std::runtime_error);
        EXPECT_THROW(worker.Done(), std::runtime_error);
        int into = 0;
        EXPECT_THROW(worker.TakeDone(into), std::runtime_error);
    }
}

// A cancel destroys the worker mid-way: it stops after the item in hand, the rest is never stepped.
TEST(OrderedWorker, DestroyingStopsAfterTheItemInHand) {
    std::atomic<int> stepped{0};
    std::atomic<bool> release{false};
    std::thread opener;
    {
        OrderedWorker<int> worker(
            [&](int&) {
                ++stepped;
                while (!release) std::this_thread::yield();
            },
            8);
        for (int i = 0; i < 8; ++i) worker.Push(i);
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release = true;
        });
    }
    opener.join();
    EXPECT_LE(stepped.load(), 1);
}

}  // namespace
}  // namespace qvf::encode
