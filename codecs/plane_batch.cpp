// SPDX-License-Identifier: GPL-2.0-or-later
#include "codecs/plane_batch.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

namespace qvf {

unsigned DefaultEncodeThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

void EncodePlanes(PlaneEncoder encode, std::span<PlaneEncodeJob> jobs, unsigned threads) {
    if (threads == 0) threads = DefaultEncodeThreads();
    PlaneEncodePool(unsigned(std::clamp<size_t>(jobs.size(), 1, threads))).Encode(encode, jobs);
}

PlaneEncodePool::PlaneEncodePool(unsigned threads) {
    if (threads == 0) threads = DefaultEncodeThreads();
    try {
        for (unsigned t = 1; t < threads; ++t) helpers_.emplace_back([this] { Help(); });
    } catch (...) {
        // No more threads to be had: the ones that started and the caller share the work.
    }
}

PlaneEncodePool::~PlaneEncodePool() {
    turns_.Close();
    for (auto& helper : helpers_) helper.join();
}

void PlaneEncodePool::Encode(PlaneEncoder encode, std::span<PlaneEncodeJob> jobs) {
    if (helpers_.empty() || jobs.size() <= 1) {
        for (auto& job : jobs) job.BlockSize = encode(job.Input, job.Length, job.Destination, job.Capacity);
        return;
    }
    encode_ = encode;
    jobs_ = jobs;
    next_ = 0;
    failed_ = false;
    firstError_ = nullptr;
    for (size_t t = 0; t < helpers_.size(); ++t) turns_.Push(Turn{});  // the queue's lock publishes the batch
    Share();
    turns_.WaitUntilFinished();
    if (firstError_) std::rethrow_exception(firstError_);
}

// A helper that finds a second turn of the same batch finds no plane left in it.
void PlaneEncodePool::Help() {
    while (turns_.Pop()) {
        Share();
        turns_.ItemFinished();
    }
}

// Takes jobs of the current batch until none is left or one has failed. A plane takes a millisecond or
// more, so one shared counter hands out the jobs without contention.
void PlaneEncodePool::Share() {
    for (;;) {
        if (failed_.load(std::memory_order_relaxed)) return;
        const size_t k = next_.fetch_add(1, std::memory_order_relaxed);
        if (k >= jobs_.size()) return;
        PlaneEncodeJob& job = jobs_[k];
        try {
            job.BlockSize = encode_(job.Input, job.Length, job.Destination, job.Capacity);
        } catch (...) {
            std::lock_guard hold(errorMutex_);
            if (!firstError_) firstError_ = std::current_exception();
            failed_.store(true, std::memory_order_relaxed);
            return;
        }
    }
}

}  // namespace qvf
