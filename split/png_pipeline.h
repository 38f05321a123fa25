#pragma once
// Encodes the frames' pictures as PNG on worker threads while the split decodes the next frames. Deflate is
// most of a split's work, so this is where a second core pays. The split still writes every file itself,
// in frame order, so what a failure or a Cancel leaves behind is the same as with one thread.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "codecs/video_frame.h"

namespace qvf {

class PngPipeline {
public:
    // `workers` threads, at most `depth` frames queued or encoded at a time (memory stays flat).
    PngPipeline(unsigned workers, size_t depth);
    ~PngPipeline();
    PngPipeline(const PngPipeline&) = delete;
    PngPipeline& operator=(const PngPipeline&) = delete;

    // Worker threads for this machine: one per core, at least one.
    static unsigned DefaultWorkers();

    bool Full() const;
    bool Empty() const;

    // Copies the frame's data block and picture into the queue; the caller makes room first (not Full).
    void Submit(uint32_t frame, std::span<const uint8_t> block, const Picture& picture);

    struct Encoded {
        uint32_t Frame;
        std::span<const uint8_t> Block;
        std::span<const uint8_t> Png;
    };
    // Waits for the oldest queued frame (not Empty) and returns its data block and PNG file; they stay valid
    // until PopOldest. Throws what its encoding threw.
    Encoded WaitOldest();
    void PopOldest();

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

    mutable std::mutex mutex_;
    std::condition_variable queued_;   // a slot became Queued, or the pipeline stops
    std::condition_variable encoded_;  // a slot became Done
    std::vector<Slot> slots_;          // a ring: the oldest at head_, count_ in use
    size_t head_ = 0;
    size_t count_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace qvf
