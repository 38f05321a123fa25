// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One worker thread that runs a step on items in the order they are handed over. A bounded queue joins the
// caller and the worker: a full queue makes the caller wait. A failure of the step stops the worker and is
// rethrown by the caller's next call. Items the step is done with may be kept (a few) for the caller to take
// back, so that their buffers serve again.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qvf::encode {

template <typename Item>
class OrderedWorker {
public:
    using Step = std::function<void(Item&)>;
    // `capacity`: items that may wait (at least 1); `keepDone`: items done kept for TakeDone.
    OrderedWorker(Step step, size_t capacity, size_t keepDone = 0)
        : step_(std::move(step)), capacity_(std::max<size_t>(capacity, 1)), keepDone_(keepDone),
          thread_([this] { Work(); }) {}
    // Stops after the item in hand; items still waiting are dropped.
    ~OrderedWorker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    OrderedWorker(const OrderedWorker&) = delete;
    OrderedWorker& operator=(const OrderedWorker&) = delete;

    void Push(Item item) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return failure_ || waiting_.size() < capacity_; });
            RethrowFailure();
            waiting_.push_back(std::move(item));
            ++pushed_;
        }
        changed_.notify_all();
    }
    // An item done, when one is kept.
    bool TakeDone(Item& into) {
        std::lock_guard lock(mutex_);
        RethrowFailure();
        if (done_.empty()) return false;
        into = std::move(done_.back());
        done_.pop_back();
        return true;
    }
    // Items the step has finished so far.
    uint32_t Done() {
        std::lock_guard lock(mutex_);
        RethrowFailure();
        return finished_;
    }
    // Waits until every item handed over is done.
    void WaitUntilDone() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failure_ || finished_ == pushed_; });
        RethrowFailure();
    }

private:
    void RethrowFailure() {
        if (failure_) std::rethrow_exception(failure_);
    }
    void Work() {
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
                if (stopping_) return;
                item = std::move(waiting_.front());
                waiting_.pop_front();
            }
            changed_.notify_all();
            std::exception_ptr failure;
            try {
                step_(item);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                if (failure) {
                    failure_ = failure;
                } else {
                    ++finished_;
                    if (done_.size() < keepDone_) done_.push_back(std::move(item));
                }
            }
            changed_.notify_all();
            if (failure) return;
        }
    }

    Step step_;
    const size_t capacity_, keepDone_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> waiting_;
    std::vector<Item> done_;
    uint32_t pushed_ = 0, finished_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;  // last: it starts once everything above is made
};

}  // namespace qvf::encode
