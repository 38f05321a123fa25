#pragma once
// The benchmark index planes (256x192, 60 per file) as test input for the block codecs: realistic data
// whose matches, runs and references before the start are what the codecs meet in movies.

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

inline std::filesystem::path BenchPlanesDir() {
    if (const char* dir = std::getenv("QVF_BENCH_PLANES")) return dir;
    return std::filesystem::path(QVF_TEST_DATA_DIR) / ".." / ".." / "shared" / "bench" / "planes";
}

// Every `step`-th plane of every set, in file name order; empty when the planes are not there.
inline std::vector<std::vector<uint8_t>> LoadBenchPlanes(size_t step) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(BenchPlanesDir(), ec)) {
        if (entry.path().extension() == ".planes") files.push_back(entry.path());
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
