// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A fresh folder per test, removed afterwards.

#include <filesystem>
#include <string>
#include <vector>

namespace qvf::test {

// Owns the folder for its whole lifetime; copying is deleted so that only one object ever removes
// it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Joins a name onto the folder's path, e.g. dir / "clip.avi"; it creates nothing on disk.
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace qvf::test
