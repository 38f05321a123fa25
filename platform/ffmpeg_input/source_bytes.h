// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The bytes of a source as its FFmpeg readers take them, for readers that do not read the file itself: the
// tests give ones that fail part way, as a disk or a network share does, where a real file cannot be made
// to. Without one, a source is read through FFmpeg's own access to local files.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace platform::ffmpeg_input {

class SourceBytes {
public:
    virtual ~SourceBytes() = default;
    // Up to `size` bytes from the current position: how many were read, 0 at the end, -1 when reading failed.
    virtual int64_t Read(uint8_t* buffer, size_t size) = 0;
    // Moves to `offset` bytes from the start; false when it cannot.
    virtual bool Seek(uint64_t offset) = 0;
    // The whole size in bytes, or -1 when it is not known.
    virtual int64_t Size() = 0;
};

// Gives the bytes of a source (nullptr when it cannot be opened).
using SourceBytesOpener = std::function<std::unique_ptr<SourceBytes>(const std::filesystem::path& file)>;

}  // namespace platform::ffmpeg_input
