#include "container/file_reader.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace qvf {

FileReader::FileReader(const std::filesystem::path& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) {
        throw ReadError(path_, 0, std::string("cannot open file: ") + std::strerror(errno));
    }
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    size_ = ec ? 0 : size;
}

FileReader::~FileReader() {
    if (file_) std::fclose(file_);
}

void FileReader::Seek(uint64_t offset) {
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
        FailAt(offset, "cannot seek");
    }
    position_ = offset;
}

void FileReader::ReadExact(void* dst, size_t count, std::string_view what) {
    size_t got = count ? std::fread(dst, 1, count, file_) : 0;
    if (got != count) {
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
