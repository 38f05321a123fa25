#include "encode/quantise_line.h"

#include <algorithm>

namespace qvf::encode {

QuantiseLine::QuantiseLine(unsigned threads) {
    // At least one worker is started, so a pushed picture always has a thread to take it.
    for (unsigned i = 0; i < std::max(threads, 1u); ++i) workers_.emplace_back([this] { Work(); });
}

QuantiseLine::~QuantiseLine() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void QuantiseLine::Push(Picture picture) {
    auto job = std::make_shared<Job>();
    job->Input = std::move(picture);
    // `order_` is changed outside the lock because only the owner thread touches it.
    order_.push_back(job);
    {
        std::lock_guard lock(mutex_);
        todo_.push_back(std::move(job));
    }
    workReady_.notify_one();
}

FramePaletteAndPlane QuantiseLine::PopOldest() {
    // The caller must have a job in flight (`InFlight() > 0`); this takes the front of `order_`
    // without checking.
    std::shared_ptr<Job> job = std::move(order_.front());
    order_.pop_front();
    std::unique_lock lock(mutex_);
    jobDone_.wait(lock, [&] { return job->Done; });
    // A failed job is still removed, so the next call moves on to the next picture.
    if (job->Error) std::rethrow_exception(job->Error);
    return std::move(job->Result);
}

void QuantiseLine::Work() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            workReady_.wait(lock, [&] { return stopping_ || !todo_.empty(); });
            if (stopping_) return;
            job = std::move(todo_.front());
            todo_.pop_front();
        }
        try {
            // Quantisation runs outside the lock, so several pictures are quantised at once.
            // `Input` is dithered in place.
            job->Result = QuantizeOutputPicture(job->Input);
        } catch (...) {
            job->Error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            // `Result` and `Error` are written before `Done` is set under the lock, so PopOldest
            // sees them once it sees `Done`.
            job->Done = true;
        }
        jobDone_.notify_all();
    }
}

}  // namespace qvf::encode
