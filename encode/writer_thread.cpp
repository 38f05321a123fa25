#include "encode/writer_thread.h"

namespace qvf::encode {

namespace {
// Two runs of frames the writer encodes together, so that one can be gathered while the other is coded.
constexpr size_t kMaxQueued = 32;
}  // namespace

WriterThread::WriterThread(const std::filesystem::path& path, const QvfWriterOptions& options)
    : writer_(path, options), thread_([this] { Work(); }) {}

WriterThread::~WriterThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void WriterThread::RethrowFailure() {
    if (failure_) std::rethrow_exception(failure_);
}

void WriterThread::Push(Item item) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failure_ || queue_.size() < kMaxQueued; });
        RethrowFailure();
        queue_.push_back(std::move(item));
    }
    changed_.notify_all();
}

void WriterThread::AddIndexedFrame(const TQvfPalette& palette, std::vector<uint8_t> plane, uint32_t sampleStamp) {
    Item item;
    item.IsFrame = true;
    item.Palette = palette;
    item.Plane = std::move(plane);
    item.SampleStamp = sampleStamp;
    Push(std::move(item));
}

void WriterThread::AddAudio(const uint8_t* left, const uint8_t* right, size_t n) {
    Item item;
    item.Plane.assign(left, left + n);
    item.Right.assign(right, right + n);
    Push(std::move(item));
}

void WriterThread::Finish() {
    Item item;
    item.Finish = true;
    Push(std::move(item));
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || finished_; });
    RethrowFailure();
}

void WriterThread::Work() {
    for (;;) {
        Item item;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        changed_.notify_all();
        try {
            if (item.Finish) {
                writer_.Finish();
            } else if (item.IsFrame) {
                writer_.AddIndexedFrame(item.Palette, item.Plane.data(), item.SampleStamp);
            } else {
                writer_.AddAudio(item.Plane.data(), item.Right.data(), item.Plane.size());
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            if (item.Finish && !failure_) finished_ = true;
        }
        changed_.notify_all();
        if (failure_) return;
    }
}

}  // namespace qvf::encode
