// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qvf::test {

// Names the folder from the steady clock's tick count plus a process-wide counter, so two folders
// made within the same tick still differ, e.g. qvf-test-<ticks>-0 then qvf-test-<ticks>-1;
// create_directories throws if the folder cannot be made.
TempDir::TempDir() {
    // Atomic, so folders made on several threads still get distinct numbers.
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("qvf-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

// Each step takes the error_code form, so the destructor never throws; a failure only leaves the
// folder behind.
TempDir::~TempDir() {
    std::error_code ec;
    // A test may have made a folder read-only to provoke a write error; give the rights back first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    // The iterator visits only what lies beneath the folder, so the folder's own rights are
    // restored here.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

// Reads the bytes raw, with no newline translation; an empty file gives an empty vector.
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    // A failed open also leaves the stream failed, so the single check below covers both cases.
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace qvf::test
