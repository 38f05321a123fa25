// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The in-order step of an encode (finishing each frame over the previous picture, writing it, feeding the
// sound up to it) on a thread of its own, so that it overlaps with reading and converting the source. Frames
// are handed over in their order and the step takes them in that order, so the movie is the same whatever
// the threads' timing. A full queue makes the caller wait; the buffers of frames done come back for the next
// ones, and a failure of the step is rethrown by the next call.

#include <cstddef>

#include "encode/frame_steps.h"
#include "encode/ordered_worker.h"

namespace qvf::encode {

class OutputThread : public OrderedWorker<PreparedFrame> {
public:
    // `capacity`: frames that may wait (at least 1).
    OutputThread(Step step, size_t capacity) : OrderedWorker(std::move(step), capacity, kMaxDoneKept) {}
    // Waits until every frame handed over is done.
    void Finish() { WaitUntilDone(); }

private:
    // Done frames kept for reuse; more are let go.
    static constexpr size_t kMaxDoneKept = 4;
};

}  // namespace qvf::encode
