// SPDX-License-Identifier: GPL-2.0-or-later
#include "encode/frame_line.h"

#include <algorithm>

#include "encode/frame_steps.h"
#include "scale/area_scale.h"

namespace qvf::encode {

FrameLine::FrameLine(const TExtendSetting& setting, QuantizerKind quantizer, unsigned threads)
    : setting_(setting), quantizer_(quantizer) {
    for (unsigned i = 0; i < std::max(threads, 1u); ++i) workers_.emplace_back([this] { Work(); });
}

FrameLine::~FrameLine() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void FrameLine::Push(Picture source, PreparedFrame reuse) {
    auto job = std::make_shared<Job>();
    job->Result.Source = std::move(source);
    job->Result.Frame = std::move(reuse);
    order_.push_back(job);
    {
        std::lock_guard lock(mutex_);
        todo_.push_back(std::move(job));
    }
    workReady_.notify_one();
}

FrameLine::Done FrameLine::PopOldest() {
    std::shared_ptr<Job> job = std::move(order_.front());
    order_.pop_front();
    std::unique_lock lock(mutex_);
    jobDone_.wait(lock, [&] { return job->Finished; });
    if (job->Error) std::rethrow_exception(job->Error);
    return std::move(job->Result);
}

void FrameLine::Work() {
    qvf::scale::AreaScaler scaler;  // keeps its weight tables from frame to frame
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
            PrepareFrame(job->Result.Source, setting_, quantizer_, scaler, job->Result.Frame);
        } catch (...) {
            job->Error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            job->Finished = true;
        }
        jobDone_.notify_all();
    }
}

}  // namespace qvf::encode
