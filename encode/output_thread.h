#pragma once
// The in-order step of an encode (finishing each frame over the previous picture, writing it, feeding the
// sound up to it) on a thread of its own, so that it overlaps with reading and converting the source. Frames
// are handed over in their order and the step takes them in that order, so the movie is the same whatever
// the threads' timing. A bounded queue joins the two: a full queue makes the caller wait. The buffers of
// frames done come back for the next ones, and a failure of the step is rethrown by the next call.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "encode/frame_steps.h"

namespace qvf::encode {

class OutputThread {
public:
    using Step = std::function<void(PreparedFrame&)>;
    // `capacity`: frames that may wait (at least 1).
    OutputThread(Step step, size_t capacity);
    // Stops after the frame in hand; frames still waiting are dropped.
    ~OutputThread();
    OutputThread(const OutputThread&) = delete;
    OutputThread& operator=(const OutputThread&) = delete;

    void Push(PreparedFrame frame);
    // The buffers of a frame done, when there is one.
    bool TakeDone(PreparedFrame& into);
    // Frames the step has finished so far.
    uint32_t Done();
    // Waits until every frame handed over is done.
    void Finish();

private:
    void Work();
    void RethrowFailure();

    Step step_;
    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PreparedFrame> waiting_;
    std::vector<PreparedFrame> done_;
    uint32_t pushed_ = 0, finished_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace qvf::encode
