// SPDX-License-Identifier: GPL-2.0-or-later
#include "encode/writer_thread.h"

namespace qvf::encode {

namespace {
// Two runs of frames the writer encodes together, so that one can be gathered while the other is coded.
constexpr size_t kMaxQueued = 32;
}  // namespace

WriterThread::WriterThread(const std::filesystem::path& path, const QvfWriterOptions& options)
    : writer_(path, options), worker_([this](Item& item) { Write(item); }, kMaxQueued) {}

WriterThread::~WriterThread() = default;

void WriterThread::AddIndexedFrame(const TQvfPalette& palette, std::vector<uint8_t> plane, uint32_t sampleStamp) {
    Item item;
    item.IsFrame = true;
    item.Palette = palette;
    item.Plane = std::move(plane);
    item.SampleStamp = sampleStamp;
    worker_.Push(std::move(item));
}

void WriterThread::AddAudio(const uint8_t* left, const uint8_t* right, size_t n) {
    Item item;
    // An audio item carries the left channel in Plane and the right in Right. Its IsFrame stays
    // false, which is how Write tells it from a frame.
    item.Plane.assign(left, left + n);
    item.Right.assign(right, right + n);
    worker_.Push(std::move(item));
}

void WriterThread::Finish() {
    Item item;
    item.Finish = true;
    worker_.Push(std::move(item));
    // The Finish item is queued behind every frame and all sound, so writer_.Finish runs after
    // they are written. WaitUntilDone then returns once the worker has drained the queue.
    worker_.WaitUntilDone();
}

void WriterThread::Write(Item& item) {
    if (item.Finish) {
        writer_.Finish();
    } else if (item.IsFrame) {
        writer_.AddIndexedFrame(item.Palette, item.Plane.data(), item.SampleStamp);
    } else {
        writer_.AddAudio(item.Plane.data(), item.Right.data(), item.Plane.size());
    }
}

}  // namespace qvf::encode
