// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Makes a run's first frame (MakeFirstFrame) on a thread of its own, for a window that shows it while the
// user edits the job: quantising a frame takes tens of milliseconds, too long for a window's thread on every
// step of a drag. Only the newest request counts: one made while a frame is in hand replaces any still
// waiting, so the thread never works through steps the window has already left behind.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "codecs/video_frame.h"
#include "encode/encode_job.h"
#include "encode/run_grab.h"

namespace qvf::encode {

class FirstFrameWorker {
public:
    // Called on the worker's thread with each frame made and the job it was made for.
    using Done = std::function<void(const EncodeJob& job, Picture shown)>;

    explicit FirstFrameWorker(Done done);
    // Waits for the frame in hand; a request still waiting is dropped.
    ~FirstFrameWorker();
    FirstFrameWorker(const FirstFrameWorker&) = delete;
    FirstFrameWorker& operator=(const FirstFrameWorker&) = delete;

    // The first frame of `job` from `source` (GrabFirstFrameSource of the same job).
    void Request(FirstFrameSource source, EncodeJob job);

private:
    struct Pending {
        FirstFrameSource Source;
        EncodeJob Job;
    };
    void Work();

    Done done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Pending> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace qvf::encode
