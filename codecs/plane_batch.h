// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Encoding many index planes at once on several threads. Every plane is a block of its own and each
// thread has a match finder of its own, so the blocks are byte for byte what one call per plane gives;
// only the wall-clock time changes. Movie writers and size estimates encode whole runs of frames this way.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "container/bounded_queue.h"

namespace qvf {

// One plane and where its block goes. BlockSize is filled in by EncodePlanes.
struct PlaneEncodeJob {
    const uint8_t* Input = nullptr;
    uint32_t Length = 0;
    uint8_t* Destination = nullptr;
    size_t Capacity = 0;
    uint32_t BlockSize = 0;
};

// Lz77Encode or WordLzEncode: input, input length, destination, destination capacity -> block size.
using PlaneEncoder = uint32_t (*)(const uint8_t*, uint32_t, uint8_t*, size_t);

// The threads EncodePlanes uses when asked for 0: one per processor (at least 1).
unsigned DefaultEncodeThreads();

// Encodes every job with `encode`, sharing the jobs out among up to `threads` threads, the calling one
// included (0: DefaultEncodeThreads()). Jobs are taken in order as threads become free. When an
// encoder throws (a destination too small, an input too long), the remaining jobs are skipped, every
// thread is joined and the first exception is rethrown; the jobs already done keep their blocks.
void EncodePlanes(PlaneEncoder encode, std::span<PlaneEncodeJob> jobs, unsigned threads = 0);

// EncodePlanes on threads that stay for many batches: a movie writer encodes a run of frames at a time for
// a whole movie, and starting threads for every run would cost more than it should. One caller at a time.
// Each batch hands every helper a turn through a BoundedQueue (container/bounded_queue.h) and waits until
// every turn is finished; in its turn a helper takes the batch's planes from a shared counter, as the
// caller does, so no plane waits behind a lock. A plane that throws stops the batch, not the pool.
class PlaneEncodePool {
public:
    // `threads` threads in all, the caller of Encode included (0: DefaultEncodeThreads()).
    explicit PlaneEncodePool(unsigned threads = 0);
    ~PlaneEncodePool();
    PlaneEncodePool(const PlaneEncodePool&) = delete;
    PlaneEncodePool& operator=(const PlaneEncodePool&) = delete;

    // As EncodePlanes: every job, or the first exception once the threads have stopped.
    void Encode(PlaneEncoder encode, std::span<PlaneEncodeJob> jobs);

private:
    void Help();
    void Share();

    struct Turn {};
    BoundedQueue<Turn> turns_{BoundedQueue<Turn>::kUnbounded};  // one a helper for every batch
    std::mutex errorMutex_;
    PlaneEncoder encode_ = nullptr;
    std::span<PlaneEncodeJob> jobs_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::exception_ptr firstError_;
    std::vector<std::thread> helpers_;
};

}  // namespace qvf
