// SPDX-License-Identifier: GPL-2.0-or-later
#include "split/output_file.h"

#include "container/path_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace qvf {

namespace {

std::string Describe(const std::filesystem::path& file, const std::string& problem) {
    return PathText(file) + ": " + problem;
}

// errno is zeroed before each failing call, so 0 here means that call set no reason.
std::string SystemReason() { return errno ? std::strerror(errno) : "unknown reason"; }

}  // namespace

WriteError::WriteError(std::filesystem::path file, const std::string& problem)
    : std::runtime_error(Describe(file, problem)), file_(std::move(file)), problem_(problem) {}

// The bytes go out in one write, so no buffer is needed. Close is called explicitly so that a
// failing close throws; the destructor would close without reporting.
void WriteWholeFile(const std::filesystem::path& file, std::span<const uint8_t> bytes) {
    OutputFile out(file, OutputFile::Buffering::Unbuffered);
    out.Append(bytes);
    out.Close();
}

// Throws WriteError when creation fails, and also when the path exists but is not a folder.
void CreateFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw WriteError(folder, "cannot create the folder: " + ec.message());
    if (!std::filesystem::is_directory(folder, ec)) {
        throw WriteError(folder, "cannot create the folder: a file of that name is in the way");
    }
}

// When fopen fails, Fail throws from the constructor, so an OutputFile that exists holds an open
// stream until Close.
OutputFile::OutputFile(const std::filesystem::path& file, Buffering buffering) : path_(file) {
    errno = 0;
    file_ = std::fopen(file.c_str(), "wb");
    if (!file_) Fail("cannot create the file: " + SystemReason());
    // Large writes go straight through; small ones (a WAV block) are gathered. Thousands of small files
    // written in one piece each are spared the buffer and the system call that sizes it.
    if (buffering == Buffering::Unbuffered) {
        std::setvbuf(file_, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(file_, nullptr, _IOFBF, 1u << 16);
    }
}

OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
}

// size_ tracks the file's length as written through this object. An empty span writes nothing and
// leaves it unchanged.
void OutputFile::Append(std::span<const uint8_t> bytes) {
    errno = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        Fail("cannot write to the file: " + SystemReason());
    }
    size_ += bytes.size();
}

// Writes over earlier bytes, then seeks back to the end so the next Append continues there. size_
// grows only if the overwrite reaches past it.
void OutputFile::Overwrite(uint64_t offset, std::span<const uint8_t> bytes) {
    errno = 0;
    if (std::fseek(file_, long(offset), SEEK_SET) != 0 ||
        std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() || std::fseek(file_, 0, SEEK_END) != 0) {
        Fail("cannot write to the file: " + SystemReason());
    }
    size_ = std::max<uint64_t>(size_, offset + bytes.size());
}

// file_ is nulled before Fail can throw, so the destructor never closes the stream again and a
// second Close does nothing.
void OutputFile::Close() {
    if (!file_) return;
    errno = 0;
    const int result = std::fclose(file_);
    file_ = nullptr;
    if (result != 0) Fail("cannot finish writing the file: " + SystemReason());
}

// Never returns: every failure becomes a WriteError carrying this file's path.
void OutputFile::Fail(const std::string& what) const { throw WriteError(path_, what); }

}  // namespace qvf
