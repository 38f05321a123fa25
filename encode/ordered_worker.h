// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One worker thread that runs a step on items in the order they are handed over, so that what the step does
// (write a frame, finish it over the one before) comes out the same whatever the threads' timing. The caller
// and the worker meet at a BoundedQueue (container/bounded_queue.h), whose contract holds here: a full queue
// makes the caller wait; a failure of the step stops the worker and is rethrown by the caller's next call;
// the destructor stops the worker after the item in hand and drops the items still waiting. Items the step
// is done with may be kept (a few) for the caller to take back, so that their buffers serve again.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <utility>

#include "container/bounded_queue.h"

namespace qvf::encode {

template <typename Item>
class OrderedWorker {
public:
    using Step = std::function<void(Item&)>;
    // `capacity`: items that may wait (at least 1); `keepDone`: items done kept for TakeDone.
    OrderedWorker(Step step, size_t capacity, size_t keepDone = 0)
        : step_(std::move(step)), waiting_(capacity), done_(keepDone), keepDone_(keepDone > 0),
          thread_([this] { Work(); }) {}
    ~OrderedWorker() {
        waiting_.Close();
        thread_.join();
    }
    OrderedWorker(const OrderedWorker&) = delete;
    OrderedWorker& operator=(const OrderedWorker&) = delete;

    void Push(Item item) { waiting_.Push(std::move(item)); }
    // An item done, when one is kept.
    bool TakeDone(Item& into) {
        waiting_.Finished();  // rethrows the step's failure
        std::optional<Item> done = done_.TryPop();
        if (!done) return false;
        into = std::move(*done);
        return true;
    }
    // Items the step has finished so far.
    uint32_t Done() { return uint32_t(waiting_.Finished()); }
    // Waits until every item handed over is done.
    void WaitUntilDone() { waiting_.WaitUntilFinished(); }

private:
    void Work() {
        while (std::optional<Item> item = waiting_.Pop()) {
            try {
                step_(*item);
            } catch (...) {
                waiting_.Fail(std::current_exception());
                return;
            }
            if (keepDone_) done_.TryPush(std::move(*item));
            waiting_.ItemFinished();
        }
    }

    Step step_;
    BoundedQueue<Item> waiting_;
    BoundedQueue<Item> done_;  // the worker pushes, the caller takes; full, an item done is let go
    const bool keepDone_;
    std::thread thread_;  // last: it starts once everything above is made
};

}  // namespace qvf::encode
