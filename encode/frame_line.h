#pragma once
// Making and quantising the output pictures on worker threads, a few frames ahead of the thread that reads
// the source. A frame's output picture and its quantisation depend on nothing but its source picture, so
// source pictures go out to the workers as they are read, and their palettes and planes come back in the
// same order, each with its source picture for the next read.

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
#include "quantize/frame_pipeline.h"

namespace qvf::encode {

class FrameLine {
public:
    // `threads` workers (at least 1), which live until the line is destroyed.
    FrameLine(const TExtendSetting& setting, unsigned threads);
    ~FrameLine();
    FrameLine(const FrameLine&) = delete;
    FrameLine& operator=(const FrameLine&) = delete;

    void Push(Picture source);
    struct Done {
        FramePaletteAndPlane Frame;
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
    std::mutex mutex_;
    std::condition_variable workReady_, jobDone_;
    std::deque<std::shared_ptr<Job>> order_;  // every job not yet popped, oldest first (owner thread only)
    std::deque<std::shared_ptr<Job>> todo_;   // jobs no worker has taken
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace qvf::encode
