// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The first half of each frame's steps (PrepareFrame) on worker threads, a few frames ahead of the thread
// that reads the source. It depends on nothing but the source picture, so source pictures go out to the
// workers as they are read, and the prepared frames come back in the same order, each with its source
// picture for the next read. The frames go out through one BoundedQueue (container/bounded_queue.h) that
// every worker pops from, and each comes back through a queue of its own, which carries the frame or what
// its steps threw; the caller bounds the frames in flight (InFlight), so nothing waits on a full queue. The
// owner's calls come from one thread. The destructor closes the queue: each worker stops after the frame in
// hand, and frames not yet taken are dropped.

#include <cstddef>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "codecs/video_frame.h"
#include "container/bounded_queue.h"
#include "encode/frame_steps.h"
#include "extset/extend_setting.h"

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
        Done Work;                         // the worker's alone from Push until it hands it back
        BoundedQueue<Done> Result{1};      // the frame prepared, or the failure of its steps
    };
    void Work();

    TExtendSetting setting_;
    QuantizerKind quantizer_;
    std::deque<std::shared_ptr<Job>> order_;   // every job not yet popped, oldest first
    BoundedQueue<std::shared_ptr<Job>> todo_;  // jobs no worker has taken
    std::vector<std::thread> workers_;
};

}  // namespace qvf::encode
