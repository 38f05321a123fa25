// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The first half of each frame's steps (PrepareFrame) on worker threads, a few frames ahead of the thread
// that reads the source. It depends on nothing but the source picture, so source pictures go out to the
// workers as they are read, and the prepared frames come back in the same order, each with its source
// picture for the next read.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "codecs/video_frame.h"
#include "extset/extend_setting.h"
#include "encode/frame_steps.h"

namespace qvf::encode {

class FrameLine {
public:
    // `threads` workers (at least 1), which live until the line is destroyed.
    FrameLine(const TExtendSetting& setting, QuantizerKind quantizer, unsigned threads);
    ~FrameLine();
    FrameLine(const FrameLine&) = delete;
    FrameLine& operator=(const FrameLine&) = delete;

    // `reuse`: the buffers of a frame already written, for this one.
    void Push(Picture source, PreparedFrame reuse = {});
    struct Done {
        PreparedFrame Frame;
        Picture Source;  // the picture that was pushed, for reuse
    };
    // The oldest frame, once done; rethrows what its steps threw.
    Done PopOldest();
    size_t InFlight() const { return order_.size(); }

private:
    struct Job {
        Done Result;
        std::exception_ptr Error;
        bool Finished = false;
    };
    void Work();

    TExtendSetting setting_;
    QuantizerKind quantizer_;
    std::mutex mutex_;
    std::condition_variable workReady_, jobDone_;
    std::deque<std::shared_ptr<Job>> order_;  // every job not yet popped, oldest first (owner thread only)
    std::deque<std::shared_ptr<Job>> todo_;   // jobs no worker has taken
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace qvf::encode
