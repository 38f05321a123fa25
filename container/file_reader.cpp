// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/file_reader.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <algorithm>

namespace qvf {

// Opens in binary mode. When fopen fails, errno supplies the message, and the error is reported at
// offset 0.
FileReader::FileReader(const std::filesystem::path& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) {
        throw ReadError(path_, 0, std::string("cannot open file: ") + std::strerror(errno));
    }
    // The error_code form of file_size does not throw. A size it cannot find becomes 0, so Skip
    // rejects any nonzero count, while file reads still go to fread.
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    size_ = ec ? 0 : size;
}

FileReader::FileReader(const std::filesystem::path& name, const uint8_t* data, size_t size)
    : path_(name), memory_(data), size_(size) {}

FileReader::~FileReader() {
    if (file_) std::fclose(file_);
}

// Only the moved-from reader's FILE handle is cleared, so exactly one destructor closes it. The
// memory pointer, size and position are copied unchanged.
FileReader::FileReader(FileReader&& other) noexcept
    : path_(std::move(other.path_)),
      file_(std::exchange(other.file_, nullptr)),
      memory_(other.memory_),
      size_(other.size_),
      position_(other.position_) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this != &other) {
        // The handle held until now is closed before it is replaced, since nothing else would
        // close it.
        if (file_) std::fclose(file_);
        path_ = std::move(other.path_);
        file_ = std::exchange(other.file_, nullptr);
        memory_ = other.memory_;
        size_ = other.size_;
        position_ = other.position_;
    }
    return *this;
}

void FileReader::Seek(uint64_t offset) {
    // In memory mode there is no stream, so only position_ moves. An offset past the end is caught
    // by the next read, not here.
    if (!memory_ && std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
        FailAt(offset, "cannot seek");
    }
    position_ = offset;
}

void FileReader::ReadExact(void* dst, size_t count, std::string_view what) {
    size_t got = 0;
    if (memory_) {
        // left is 0 when position_ already lies past size_, so a read after a far Seek copies
        // nothing and fails rather than reaching outside the image.
        const uint64_t left = position_ < size_ ? size_ - position_ : 0;
        got = size_t(std::min<uint64_t>(count, left));
        if (got) std::memcpy(dst, memory_ + position_, got);
    } else {
        got = count ? std::fread(dst, 1, count, file_) : 0;
    }
    if (got != count) {
        // The error names the offset where this read began, while position_ still advances by the
        // bytes actually got.
        uint64_t at = position_;
        position_ += got;
        FailAt(at, std::string("unexpected end of file while reading ") + std::string(what));
    }
    position_ += count;
}

uint32_t FileReader::ReadU32(std::string_view what) {
    uint8_t b[4];
    ReadExact(b, 4, what);
    return LoadU32(b);
}

void FileReader::Skip(uint64_t count, std::string_view what) {
    // Checked against size_ before seeking, because fseek to a point past the end succeeds and
    // would not report the shortfall itself.
    if (position_ + count > size_) {
        FailAt(position_, std::string("unexpected end of file while reading ") + std::string(what));
    }
    Seek(position_ + count);
}

void FileReader::Fail(std::string_view what) const { FailAt(position_, what); }

void FileReader::FailAt(uint64_t offset, std::string_view what) const {
    throw ReadError(path_, offset, std::string(what));
}

}  // namespace qvf
