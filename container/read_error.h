// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The one error type of the core: every failed read says which file, at which byte offset, and what was
// being read, so that a program can show it as it stands.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace qvf {

class ReadError : public std::runtime_error {
public:
    ReadError(std::filesystem::path file, uint64_t offset, const std::string& what);

    const std::filesystem::path& file() const { return file_; }
    uint64_t offset() const { return offset_; }
    // What failed, without the file and offset.
    const std::string& problem() const { return problem_; }

private:
    std::filesystem::path file_;
    uint64_t offset_;
    std::string problem_;
};

}  // namespace qvf
