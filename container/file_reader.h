// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A read-only file stream that knows its position and turns every short read into a ReadError naming the
// file, the offset and what was being read.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "container/read_error.h"

namespace qvf {

class FileReader {
public:
    // Throws ReadError when the file cannot be opened.
    explicit FileReader(const std::filesystem::path& path);
    // Reads a file image held in memory (the caller keeps it alive); `name` is used in messages.
    FileReader(const std::filesystem::path& name, const uint8_t* data, size_t size);
    ~FileReader();
    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&& other) noexcept;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    const std::filesystem::path& path() const { return path_; }
    uint64_t size() const { return size_; }
    uint64_t position() const { return position_; }

    // Moves to an absolute offset; an offset past the end is allowed, the next read then fails.
    void Seek(uint64_t offset);
    // Reads exactly `count` bytes or throws ReadError("unexpected end of file while reading <what>").
    void ReadExact(void* dst, size_t count, std::string_view what);
    uint32_t ReadU32(std::string_view what);
    // Skips `count` bytes; fails like ReadExact when they are not all there.
    void Skip(uint64_t count, std::string_view what);

    [[noreturn]] void Fail(std::string_view what) const;
    [[noreturn]] void FailAt(uint64_t offset, std::string_view what) const;

private:
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    const uint8_t* memory_ = nullptr;  // set when reading a file image from memory
    uint64_t size_ = 0;
    uint64_t position_ = 0;
};

inline uint32_t LoadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t LoadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void StoreU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void StoreU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

}  // namespace qvf
