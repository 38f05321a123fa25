// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Writing the splitter's output files: every failure names the file and what failed, so a program can show
// it as it stands.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

namespace qvf {

class WriteError : public std::runtime_error {
public:
    WriteError(std::filesystem::path file, const std::string& problem);
    const std::filesystem::path& file() const { return file_; }
    const std::string& problem() const { return problem_; }

private:
    std::filesystem::path file_;
    std::string problem_;
};

// Creates (or overwrites) the file with exactly these bytes.
void WriteWholeFile(const std::filesystem::path& file, std::span<const uint8_t> bytes);

// Creates the folder and its missing parents; an existing folder is fine.
void CreateFolder(const std::filesystem::path& folder);

// A file written front to back through a buffer, which may go back to rewrite bytes already written.
class OutputFile {
public:
    // Creates (or truncates) the file. An unbuffered file hands every Append straight to the system: for
    // files written in one piece.
    enum class Buffering { Buffered, Unbuffered };
    explicit OutputFile(const std::filesystem::path& file, Buffering buffering = Buffering::Buffered);
    ~OutputFile();  // closes without reporting; call Close to learn of a failure
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    uint64_t size() const { return size_; }

    void Append(std::span<const uint8_t> bytes);
    // Writes over bytes already written, starting at `offset`, then goes on appending at the end.
    void Overwrite(uint64_t offset, std::span<const uint8_t> bytes);
    void Close();

private:
    [[noreturn]] void Fail(const std::string& what) const;

    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
};

}  // namespace qvf
