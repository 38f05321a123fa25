/*
 * Runs a step on frames on one worker thread, in the order they are pushed. One mutex guards all
 * shared state, and one condition variable, `changed_`, wakes each kind of waiter: the worker, a
 * Push waiting for room, and Finish. `pushed_` and `finished_` count frames so Finish can tell
 * when all are through. Up to four finished frames are kept in `done_` so their buffers can be
 * reused. The first failure of the step is stored, and every later call rethrows it.
 */
#include "encode/output_thread.h"

#include <algorithm>

namespace qvf::encode {

namespace {
// Done frames kept for reuse; more are let go.
constexpr size_t kMaxDoneKept = 4;
}  // namespace

OutputThread::OutputThread(Step step, size_t capacity)
    : step_(std::move(step)), capacity_(std::max<size_t>(capacity, 1)), thread_([this] { Work(); }) {}

OutputThread::~OutputThread() {
    {
        std::lock_guard lock(mutex_);
        // Setting the flag under the lock means the worker's wait predicate cannot miss it. Work
        // checks `stopping_` before the queue, so frames still waiting are dropped.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void OutputThread::RethrowFailure() {
    if (failure_) std::rethrow_exception(failure_);
}

void OutputThread::Push(PreparedFrame frame) {
    {
        std::unique_lock lock(mutex_);
        // A stored failure also ends the wait. Otherwise a caller blocked on a full queue would
        // wait forever once the worker has exited.
        changed_.wait(lock, [&] { return failure_ || waiting_.size() < capacity_; });
        RethrowFailure();
        waiting_.push_back(std::move(frame));
        ++pushed_;
    }
    changed_.notify_all();
}

bool OutputThread::TakeDone(PreparedFrame& into) {
    std::lock_guard lock(mutex_);
    RethrowFailure();
    if (done_.empty()) return false;
    // This takes the most recently finished frame, not the oldest.
    into = std::move(done_.back());
    done_.pop_back();
    return true;
}

uint32_t OutputThread::Done() {
    std::lock_guard lock(mutex_);
    RethrowFailure();
    return finished_;
}

void OutputThread::Finish() {
    std::unique_lock lock(mutex_);
    // A frame whose step threw is never counted in `finished_`. Without the failure check, this
    // wait would never end after a failure.
    changed_.wait(lock, [&] { return failure_ || finished_ == pushed_; });
    RethrowFailure();
}

void OutputThread::Work() {
    for (;;) {
        PreparedFrame frame;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            if (stopping_) return;
            frame = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // Taking a frame frees a slot, so a Push waiting for room can go ahead.
        changed_.notify_all();
        std::exception_ptr failure;
        try {
            // The step runs outside the lock, so the caller can push, or take done frames, while
            // it works.
            step_(frame);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            if (failure) {
                failure_ = failure;
            } else {
                ++finished_;
                if (done_.size() < kMaxDoneKept) done_.push_back(std::move(frame));
            }
        }
        changed_.notify_all();
        // After a failure the worker exits, and frames still queued are never run.
        if (failure) return;
    }
}

}  // namespace qvf::encode
