#include "split/png_pipeline.h"

#include <algorithm>

#include "platform/png/png_writer.h"

namespace qvf {

PngPipeline::PngPipeline(unsigned workers, size_t depth) : slots_(std::max<size_t>(depth, 1)) {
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
        queued_.notify_all();
        for (auto& t : workers_) t.join();
        throw;
    }
}

PngPipeline::~PngPipeline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (auto& t : workers_) t.join();
}

unsigned PngPipeline::DefaultWorkers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

bool PngPipeline::Full() const {
    std::lock_guard lock(mutex_);
    return count_ == slots_.size();
}

bool PngPipeline::Empty() const {
    std::lock_guard lock(mutex_);
    return count_ == 0;
}

void PngPipeline::Submit(uint32_t frame, std::span<const uint8_t> block, const Picture& picture) {
    Slot* slot;
    {
        std::lock_guard lock(mutex_);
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
    queued_.notify_one();
}

PngPipeline::Encoded PngPipeline::WaitOldest() {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[head_];
    encoded_.wait(lock, [&] { return slot.State == SlotState::Done; });
    if (slot.Error) std::rethrow_exception(slot.Error);
    return {slot.Frame, slot.Block, slot.Png};
}

void PngPipeline::PopOldest() {
    std::lock_guard lock(mutex_);
    slots_[head_].State = SlotState::Free;
    head_ = (head_ + 1) % slots_.size();
    --count_;
}

void PngPipeline::Work() {
    platform::PngWriter png;
    std::unique_lock lock(mutex_);
    for (;;) {
        Slot* slot = nullptr;
        queued_.wait(lock, [&] {
            if (stopping_) return true;
            for (size_t i = 0; i < count_ && !slot; ++i) {
                Slot& s = slots_[(head_ + i) % slots_.size()];
                if (s.State == SlotState::Queued) slot = &s;
            }
            return slot != nullptr;
        });
        if (stopping_) return;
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
        encoded_.notify_all();
    }
}

}  // namespace qvf
