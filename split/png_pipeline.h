// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Encodes the frames' pictures as PNG on worker threads and writes each frame's files there too, while the
// split decodes the next frames. The files are written one frame at a time, in frame order, so what a failure
// or a Cancel leaves behind is the same as with one thread: every frame before it and none after.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "codecs/video_frame.h"

namespace qvf {

class PngPipeline {
public:
    // Writes one frame's files: called on a worker thread, never two at a time, in the order of submission.
    using FrameWriter =
        std::function<void(uint32_t frame, std::span<const uint8_t> block, std::span<const uint8_t> png)>;

    // `workers` threads, at most `depth` frames queued, encoded or waiting for their turn (memory stays flat).
    PngPipeline(unsigned workers, size_t depth, FrameWriter write);
    // Stops the workers; frames not yet written are not written.
    ~PngPipeline();
    PngPipeline(const PngPipeline&) = delete;
    PngPipeline& operator=(const PngPipeline&) = delete;

    // Worker threads for this machine: one per core, at least one.
    static unsigned DefaultWorkers();

    // Waits for room, then copies the frame's data block and picture into the queue. Throws what a frame
    // before it met (its encoding or its writing); from that frame on, nothing is written.
    void Submit(uint32_t frame, std::span<const uint8_t> block, const Picture& picture);
    // Waits until every submitted frame is written; throws as Submit does.
    void Finish();
    // How many frames are written, the first submitted and those after it in order.
    uint32_t FramesWritten() const;

private:
    enum class SlotState { Free, Queued, Encoding, Done };
    struct Slot {
        SlotState State = SlotState::Free;
        uint32_t Frame = 0;
        std::vector<uint8_t> Block;
        Picture Pixels;
        std::vector<uint8_t> Png;
        std::exception_ptr Error;
    };

    void Work();
    Slot* FirstQueued();
    bool OldestWritable() const;
    void ThrowIfFailed() const;

    FrameWriter write_;
    mutable std::mutex mutex_;
    std::condition_variable work_;  // a slot became Queued, or the pipeline stops
    std::condition_variable room_;  // a slot became Free, or a frame failed
    std::vector<Slot> slots_;       // a ring: the oldest at head_, count_ in use
    size_t head_ = 0;
    size_t count_ = 0;
    bool writing_ = false;       // a worker is writing the oldest frame's files
    std::exception_ptr failed_;  // what the first failed frame met; nothing is written after it
    uint32_t written_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace qvf
