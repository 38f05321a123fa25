// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The movie writer on a thread of its own, so that coding the planes of a run of frames overlaps with
// reading and quantising the next ones. Frames and sound are queued in the order given (at most a few dozen
// at a time: a full queue makes the caller wait) and handed to the writer in that order. A failure of the
// writer is rethrown by the next call.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "encode/ordered_worker.h"
#include "writer/qvf_writer.h"

namespace qvf::encode {

class WriterThread {
public:
    // Creates the file at once (so that a file that cannot be made fails here) and starts the thread.
    WriterThread(const std::filesystem::path& path, const QvfWriterOptions& options);
    // Stops the thread; what is still queued is dropped and the file is closed as it is.
    ~WriterThread();
    WriterThread(const WriterThread&) = delete;
    WriterThread& operator=(const WriterThread&) = delete;

    void AddIndexedFrame(const TQvfPalette& palette, std::vector<uint8_t> plane, uint32_t sampleStamp);
    void AddAudio(const uint8_t* left, const uint8_t* right, size_t n);
    // Waits until everything queued is written, then finishes the file.
    void Finish();

private:
    struct Item {
        bool IsFrame = false;
        TQvfPalette Palette{};
        std::vector<uint8_t> Plane;  // or the left channel
        std::vector<uint8_t> Right;
        uint32_t SampleStamp = 0;
        bool Finish = false;
    };
    void Write(Item& item);

    QvfWriter writer_;
    OrderedWorker<Item> worker_;  // after the writer it writes to, so that it stops first
};

}  // namespace qvf::encode
