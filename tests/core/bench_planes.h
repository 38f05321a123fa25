// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The benchmark index planes (256x192, 60 per file) as test input for the block codecs: realistic data
// whose matches, runs and references before the start are what the codecs meet in movies.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qvf::test {

constexpr size_t kBenchPlaneSize = 256 * 192;

// $QVF_BENCH_PLANES, else shared/bench/planes beside the source tree or, for a work tree kept one folder
// deeper, beside its parent.
inline std::filesystem::path BenchPlanesDir() {
    if (const char* dir = std::getenv("QVF_BENCH_PLANES")) return dir;
    const std::filesystem::path root = std::filesystem::path(QVF_TEST_DATA_DIR) / "..";
    const std::filesystem::path beside = root / ".." / "shared" / "bench" / "planes";
    const std::filesystem::path above = root / ".." / ".." / "shared" / "bench" / "planes";
    std::error_code ec;
    return std::filesystem::is_directory(beside, ec) || !std::filesystem::is_directory(above, ec) ? beside : above;
}

// Every `step`-th plane of every set, in file name order. A missing folder, or one without planes, fails
// the calling test with a message: the tests would otherwise lose these inputs without a word.
inline std::vector<std::vector<uint8_t>> LoadBenchPlanes(size_t step,
                                                         const std::filesystem::path& dir = BenchPlanesDir()) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().extension() == ".planes") files.push_back(entry.path());
    }
    if (files.empty()) {
        ADD_FAILURE() << "no benchmark planes (*.planes) in " << dir.string()
                      << ": set QVF_BENCH_PLANES to the folder that holds them";
    }
    std::sort(files.begin(), files.end());
    std::vector<std::vector<uint8_t>> planes;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (size_t at = 0, i = 0; at + kBenchPlaneSize <= bytes.size(); at += kBenchPlaneSize, ++i) {
            if (i % step == 0) planes.emplace_back(bytes.begin() + at, bytes.begin() + at + kBenchPlaneSize);
        }
    }
    return planes;
}

}  // namespace qvf::test
