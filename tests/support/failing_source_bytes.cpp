// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/failing_source_bytes.h"

#include <algorithm>
#include <fstream>

namespace qvf::test {

namespace {

// Passes reads through to the real file but refuses every byte at or after failFrom_, while Size
// still reports the whole file, so a reader plans for the full length and then meets a read error.
class FailingFile final : public platform::ffmpeg_input::SourceBytes {
public:
    FailingFile(const std::filesystem::path& file, uint64_t failFrom)
        : in_(file, std::ios::binary), size_(int64_t(std::filesystem::file_size(file))), failFrom_(failFrom) {}
    bool Opened() const { return bool(in_); }

    int64_t Read(uint8_t* buffer, size_t size) override {
        if (position_ >= failFrom_) return -1;
        // A read that straddles the limit is cut short at it: with failFrom_ 1000, position_ 900
        // and a 4096-byte request, only 100 bytes are asked for, and the next read returns -1.
        const uint64_t n = std::min<uint64_t>(size, failFrom_ - position_);
        in_.read(reinterpret_cast<char*>(buffer), std::streamsize(n));
        const int64_t got = int64_t(in_.gcount());
        // Clears eof after a short read at the file's end, so later Seek and Read calls still
        // work.
        in_.clear();
        position_ += uint64_t(got);
        return got;
    }
    bool Seek(uint64_t offset) override {
        in_.clear();
        in_.seekg(std::streamoff(offset));
        position_ = offset;
        return bool(in_);
    }
    int64_t Size() override { return size_; }

private:
    std::ifstream in_;
    int64_t size_;
    uint64_t failFrom_, position_ = 0;
};

}  // namespace

platform::ffmpeg_input::SourceBytesOpener FailingFrom(uint64_t offset) {
    return [offset](const std::filesystem::path& file) -> std::unique_ptr<platform::ffmpeg_input::SourceBytes> {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
        auto bytes = std::make_unique<FailingFile>(file, offset);
        if (!bytes->Opened()) return nullptr;
        return bytes;
    };
}

}  // namespace qvf::test
