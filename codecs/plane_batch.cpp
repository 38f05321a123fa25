#include "codecs/plane_batch.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace qvf {

unsigned DefaultEncodeThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

void EncodePlanes(PlaneEncoder encode, std::span<PlaneEncodeJob> jobs, unsigned threads) {
    if (threads == 0) threads = DefaultEncodeThreads();
    threads = unsigned(std::min<size_t>(threads, jobs.size()));
    if (threads <= 1) {
        for (auto& job : jobs) job.BlockSize = encode(job.Input, job.Length, job.Destination, job.Capacity);
        return;
    }

    // A plane takes a millisecond or more, so one shared counter hands out the jobs without contention.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorLock;
    auto work = [&] {
        for (;;) {
            if (failed.load(std::memory_order_relaxed)) return;
            const size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= jobs.size()) return;
            PlaneEncodeJob& job = jobs[k];
            try {
                job.BlockSize = encode(job.Input, job.Length, job.Destination, job.Capacity);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(errorLock);
                if (!firstError) firstError = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
                return;
            }
        }
    };

    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    try {
        for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (...) {
        // No more threads to be had: the ones that started and this one share the work.
    }
    work();
    for (auto& helper : helpers) helper.join();
    if (firstError) std::rethrow_exception(firstError);
}

}  // namespace qvf
