// SPDX-License-Identifier: GPL-2.0-or-later
#include "split/png_pipeline.h"

#include <algorithm>

#include "png/png_writer.h"

namespace qvf {

PngPipeline::PngPipeline(unsigned workers, size_t depth, FrameWriter write)
    : write_(std::move(write)), slots_(std::max<size_t>(depth, 1)) {
    workers = std::max(workers, 1u);
    workers_.reserve(workers);
    try {
        for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
    } catch (...) {
        // Threads that started are stopped by the destructor's logic; run it before rethrowing.
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (auto& t : workers_) t.join();
        throw;
    }
}

PngPipeline::~PngPipeline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (auto& t : workers_) t.join();
}

unsigned PngPipeline::DefaultWorkers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

void PngPipeline::ThrowIfFailed() const {
    if (failed_) std::rethrow_exception(failed_);
}

void PngPipeline::Submit(uint32_t frame, std::span<const uint8_t> block, const Picture& picture) {
    Slot* slot;
    {
        std::unique_lock lock(mutex_);
        // A full queue is let drain to half before the run goes on, so that it waits once for several frames.
        if (count_ == slots_.size()) room_.wait(lock, [&] { return count_ <= slots_.size() / 2 || failed_; });
        ThrowIfFailed();
        slot = &slots_[(head_ + count_) % slots_.size()];
    }
    // A Free slot belongs to the caller alone until it is marked Queued.
    slot->Frame = frame;
    slot->Block.assign(block.begin(), block.end());
    slot->Pixels.Width = picture.Width;
    slot->Pixels.Height = picture.Height;
    slot->Pixels.Pixels.assign(picture.Pixels.begin(), picture.Pixels.end());
    slot->Error = nullptr;
    {
        std::lock_guard lock(mutex_);
        slot->State = SlotState::Queued;
        ++count_;
    }
    work_.notify_one();
}

void PngPipeline::Finish() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return count_ == 0 || failed_; });
    ThrowIfFailed();
}

uint32_t PngPipeline::FramesWritten() const {
    std::lock_guard lock(mutex_);
    return written_;
}

PngPipeline::Slot* PngPipeline::FirstQueued() {
    for (size_t i = 0; i < count_; ++i) {
        Slot& s = slots_[(head_ + i) % slots_.size()];
        if (s.State == SlotState::Queued) return &s;
    }
    return nullptr;
}

bool PngPipeline::OldestWritable() const {
    return !writing_ && !failed_ && count_ > 0 && slots_[head_].State == SlotState::Done;
}

// A worker writes the oldest frame when its turn has come and no other worker is writing, and otherwise
// encodes the first queued frame. A worker that finishes encoding or writing looks again itself, so only new
// work needs a wake-up.
void PngPipeline::Work() {
    qvf::PngWriter png;
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || OldestWritable() || FirstQueued(); });
        if (stopping_) return;
        if (OldestWritable()) {
            Slot& slot = slots_[head_];
            writing_ = true;
            lock.unlock();
            std::exception_ptr error = slot.Error;
            if (!error) {
                try {
                    write_(slot.Frame, slot.Block, slot.Png);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            lock.lock();
            writing_ = false;
            if (error) {
                failed_ = error;  // the frame's slot stays taken: nothing after it is written
            } else {
                ++written_;
                slot.State = SlotState::Free;
                head_ = (head_ + 1) % slots_.size();
                --count_;
            }
            if (count_ <= slots_.size() / 2 || failed_) room_.notify_all();
            continue;
        }
        Slot* slot = FirstQueued();
        slot->State = SlotState::Encoding;
        lock.unlock();
        try {
            const Picture& p = slot->Pixels;
            const auto encoded = png.Encode(p.Pixels.data(), p.Width, p.Height, size_t(p.Width) * 3);
            slot->Png.assign(encoded.begin(), encoded.end());
        } catch (...) {
            slot->Error = std::current_exception();
        }
        lock.lock();
        slot->State = SlotState::Done;
    }
}

}  // namespace qvf
