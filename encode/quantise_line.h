#pragma once
// Quantising output pictures on worker threads a few frames ahead of the thread that reads the source and
// writes the movie. A picture's quantisation does not depend on the frames before it, so pictures go out to
// the workers as they are made and their palettes and planes come back in the same order.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "codecs/video_frame.h"
#include "encode/frame_steps.h"

namespace qvf::encode {

class QuantiseLine {
public:
    // `threads` workers (at least 1), which live until the line is destroyed.
    explicit QuantiseLine(unsigned threads);
    ~QuantiseLine();
    QuantiseLine(const QuantiseLine&) = delete;
    QuantiseLine& operator=(const QuantiseLine&) = delete;

    void Push(Picture picture);
    // The oldest picture's palette and plane, once done; rethrows what its quantisation threw.
    FramePaletteAndPlane PopOldest();
    size_t InFlight() const { return order_.size(); }

private:
    struct Job {
        Picture Input;
        FramePaletteAndPlane Result;
        std::exception_ptr Error;
        bool Done = false;
    };
    void Work();

    std::mutex mutex_;
    std::condition_variable workReady_, jobDone_;
    std::deque<std::shared_ptr<Job>> order_;  // every job not yet popped, oldest first (owner thread only)
    std::deque<std::shared_ptr<Job>> todo_;   // jobs no worker has taken
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace qvf::encode
