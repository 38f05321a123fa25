// SPDX-License-Identifier: GPL-2.0-or-later
#include "encode/first_frame_worker.h"

#include "encode/frame_steps.h"

namespace qvf::encode {

// Only the newest request is kept: a call replaces any request still waiting.
FirstFrameWorker::FirstFrameWorker(Done done) : done_(std::move(done)), thread_([this] { Work(); }) {}

// Under the lock, sets stopping_ and drops any waiting request, so the thread returns at its next
// check; a frame already in hand is finished and passed to done_ before the join returns.
FirstFrameWorker::~FirstFrameWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.reset();
    }
    wake_.notify_one();
    thread_.join();
}

void FirstFrameWorker::Request(FirstFrameSource source, EncodeJob job) {
    {
        std::lock_guard lock(mutex_);
        waiting_.emplace(Pending{std::move(source), std::move(job)});
    }
    wake_.notify_one();
}

void FirstFrameWorker::Work() {
    for (;;) {
        Pending request;
        {
            std::unique_lock lock(mutex_);
            // The predicate guards against spurious wakes. Since stopping_ is tested first, a
            // request still waiting is never made once the destructor runs.
            wake_.wait(lock, [this] { return stopping_ || waiting_; });
            if (stopping_) return;
            // The request is moved out under the lock and made outside it, so Request never blocks
            // while a frame is being quantised.
            request = std::move(*waiting_);
            waiting_.reset();
        }
        Picture shown;
        try {
            MakeFirstFrame(request.Source.Source, request.Source.Queued, request.Job, shown);
        } catch (const std::exception&) {
            continue;  // no picture (memory ran out): the window keeps showing what it showed
        }
        done_(request.Job, std::move(shown));
    }
}

}  // namespace qvf::encode
