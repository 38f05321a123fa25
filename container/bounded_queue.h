// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The one hand-over between threads: a first-in first-out queue of at most `capacity` items, which any
// number of threads may push to and pop from. It is how a fast stage waits for a slow one with its memory
// bounded, and how a stop or a failure reaches every thread that waits on it.
//
// Who waits: Push while the queue is full, Pop while it is empty, WaitUntilFinished until every item
// pushed is finished. Nothing waits once the queue is closed or has failed, so neither can leave a thread
// blocked.
// Stop: Close() wakes every waiter. From then on Push drops its item and returns false, and Pop returns
// nothing even when items wait (they are dropped with the queue): a consumer stops after the item in hand.
// Failure: Fail(e) keeps the first exception, closes the queue and wakes every waiter; every later Push, Pop,
// TryPop, Finished and WaitUntilFinished rethrows it on its own thread. A consumer whose work throws hands the
// exception to its producer this way.
// Order: items come out in the order they went in. With one consumer they are also worked on in that order.
// Finishing: a consumer calls ItemFinished() once it is done with an item it popped; WaitUntilFinished lets
// a producer wait until the work, not only the queue, is empty.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace qvf {

template <typename T>
class BoundedQueue {
public:
    // No bound: for a producer that bounds its items in flight itself.
    static constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

    // `capacity`: items that may wait (at least 1).
    explicit BoundedQueue(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Waits for room. False, with the item dropped, once the queue is closed.
    bool Push(T item) {
        {
            std::unique_lock lock(mutex_);
            notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
            RethrowFailure();
            if (closed_) return false;
            items_.push_back(std::move(item));
            ++pushed_;
        }
        notEmpty_.notify_one();
        return true;
    }
    // Adds the item only when there is room and the queue is open, without waiting.
    bool TryPush(T item) {
        {
            std::lock_guard lock(mutex_);
            if (closed_ || items_.size() >= capacity_) return false;
            items_.push_back(std::move(item));
            ++pushed_;
        }
        notEmpty_.notify_one();
        return true;
    }
    // Waits for the oldest item. Nothing once the queue is closed.
    std::optional<T> Pop() {
        std::unique_lock lock(mutex_);
        notEmpty_.wait(lock, [&] { return closed_ || !items_.empty(); });
        return TakeOldest(lock);
    }
    // The oldest item when one waits, without waiting.
    std::optional<T> TryPop() {
        std::unique_lock lock(mutex_);
        return TakeOldest(lock);
    }
    // Called by a consumer once done with an item it popped.
    void ItemFinished() {
        {
            std::lock_guard lock(mutex_);
            ++finished_;
        }
        allFinished_.notify_all();
    }
    // Items finished so far.
    uint64_t Finished() {
        std::lock_guard lock(mutex_);
        RethrowFailure();
        return finished_;
    }
    // Waits until every item pushed is finished, or until the queue is closed.
    void WaitUntilFinished() {
        std::unique_lock lock(mutex_);
        allFinished_.wait(lock, [&] { return closed_ || finished_ == pushed_; });
        RethrowFailure();
    }
    void Close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        WakeAll();
    }
    // Keeps the first failure and closes the queue.
    void Fail(std::exception_ptr failure) {
        {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::move(failure);
            closed_ = true;
        }
        WakeAll();
    }

private:
    void RethrowFailure() const {
        if (failure_) std::rethrow_exception(failure_);
    }
    std::optional<T> TakeOldest(std::unique_lock<std::mutex>& lock) {
        RethrowFailure();
        if (closed_ || items_.empty()) return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        lock.unlock();
        notFull_.notify_one();
        return item;
    }
    void WakeAll() {
        notFull_.notify_all();
        notEmpty_.notify_all();
        allFinished_.notify_all();
    }

    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable notFull_, notEmpty_, allFinished_;
    std::deque<T> items_;
    uint64_t pushed_ = 0, finished_ = 0;
    bool closed_ = false;
    std::exception_ptr failure_;
};

}  // namespace qvf
