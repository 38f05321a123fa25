// SPDX-License-Identifier: GPL-2.0-or-later
#include "encode/frame_line.h"

#include <algorithm>
#include <exception>

#include "encode/frame_steps.h"
#include "scale/area_scale.h"

namespace qvf::encode {

FrameLine::FrameLine(const TExtendSetting& setting, QuantizerKind quantizer, unsigned threads)
    : setting_(setting), quantizer_(quantizer), todo_(BoundedQueue<std::shared_ptr<Job>>::kUnbounded) {
    // At least one worker is started even when `threads` is 0.
    for (unsigned i = 0; i < std::max(threads, 1u); ++i) workers_.emplace_back([this] { Work(); });
}

FrameLine::~FrameLine() {
    todo_.Close();
    // Close lets each worker finish the job it holds and then leave its loop, so join returns.
    for (std::thread& t : workers_) t.join();
}

void FrameLine::Push(Picture source, PreparedFrame reuse) {
    auto job = std::make_shared<Job>();
    job->Work.Source = std::move(source);
    job->Work.Frame = std::move(reuse);
    // The job is recorded in `order_` before any worker can take it. PopOldest therefore returns
    // frames in push order, whichever worker finishes first.
    order_.push_back(job);
    todo_.Push(std::move(job));
}

FrameLine::Done FrameLine::PopOldest() {
    // The caller must have a job in flight (`InFlight() > 0`); this takes the front of `order_`
    // without checking.
    std::shared_ptr<Job> job = std::move(order_.front());
    order_.pop_front();
    return std::move(*job->Result.Pop());  // rethrows the steps' failure
}

void FrameLine::Work() {
    // Each worker has its own scaler; workers do not share it.
    qvf::scale::AreaScaler scaler;  // keeps its weight tables from frame to frame
    while (std::optional<std::shared_ptr<Job>> job = todo_.Pop()) {
        Job& j = **job;
        try {
            PrepareFrame(j.Work.Source, setting_, quantizer_, scaler, j.Work.Frame);
            // `Work` is moved out, so the job keeps no buffers once its result is handed back.
            j.Result.Push(std::move(j.Work));
        } catch (...) {
            j.Result.Fail(std::current_exception());
        }
    }
}

}  // namespace qvf::encode
