// SPDX-License-Identifier: GPL-2.0-or-later
// Video codec speed on the benchmark index planes (300 planes of 256x192 in five sets): LZ77 and word-LZ
// decode and encode, and picture composition, all reported as MB/s of uncompressed plane bytes. The LZ77
// encode benchmark also shows the compression ratio over all planes in its label.
//
// The planes are read from $QVF_BENCH_PLANES, else from the folder given at build time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codecs/lz77.h"
#include "codecs/plane_batch.h"
#include "codecs/video_frame.h"
#include "codecs/word_lz.h"
#include "tests/support/lz77_reference_encoder.h"

namespace {

using namespace qvf;

constexpr size_t kPlaneSize = kMaxPlaneSize;  // 256 x 192
constexpr int64_t kSetCount = 5;               // argument kSetCount stands for all sets together

struct PlaneSet {
    std::string Name;
    std::vector<std::vector<uint8_t>> Planes;
};

// The five sets in file name order. As a movie stores them, index 0 means "keep the previous pixel": the
// sets of palette indices 0..253 get 1 added, the delta set is already stored that way.
const std::vector<PlaneSet>& Sets() {
    static const std::vector<PlaneSet> sets = [] {
        const char* env = std::getenv("QVF_BENCH_PLANES");
        const std::filesystem::path dir = env ? env : QVF_BENCH_PLANES_DEFAULT;
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            if (entry.path().extension() == ".planes") files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        std::vector<PlaneSet> result;
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            PlaneSet set{file.stem().string(), {}};
            const bool isDelta = set.Name == "delta";
            for (size_t at = 0; at + kPlaneSize <= bytes.size(); at += kPlaneSize) {
                std::vector<uint8_t> plane(bytes.begin() + at, bytes.begin() + at + kPlaneSize);
                if (!isDelta) {
                    for (auto& b : plane) b = uint8_t(b + 1);
                }
                set.Planes.push_back(std::move(plane));
            }
            result.push_back(std::move(set));
        }
        return result;
    }();
    return sets;
}

// The planes of set `index`, or of all sets for index == kSetCount. Empty (and the benchmark skipped)
// when the planes are not there.
std::vector<const std::vector<uint8_t>*> Planes(benchmark::State& state) {
    const int64_t index = state.range(0);
    std::vector<const std::vector<uint8_t>*> planes;
    if (int64_t(Sets().size()) != kSetCount) {
        state.SkipWithError("the five .planes files are not there; set QVF_BENCH_PLANES");
        return planes;
    }
    for (int64_t s = 0; s < kSetCount; ++s) {
        if (index == kSetCount || s == index) {
            for (const auto& p : Sets()[s].Planes) planes.push_back(&p);
        }
    }
    return planes;
}

std::string SetName(int64_t index) { return index < int64_t(Sets().size()) ? Sets()[index].Name : "all"; }

void PlaneArgs(benchmark::internal::Benchmark* b) { b->DenseRange(0, kSetCount); }

struct Codec {
    uint32_t (*Encode)(const uint8_t*, uint32_t, uint8_t*, size_t);
    DecodeResult (*Decode)(const uint8_t*, size_t, uint8_t*, size_t);
    size_t (*MaxEncodedSize)(size_t);
};
const Codec kLz77{Lz77Encode, Lz77Decode, [](size_t n) { return Lz77MaxEncodedSize(n); }};
const Codec kWordLz{WordLzEncode, WordLzDecode, [](size_t n) { return WordLzMaxEncodedSize(n); }};

void Encode(benchmark::State& state, const Codec& codec) {
    const auto planes = Planes(state);
    if (planes.empty()) return;
    std::vector<uint8_t> block(codec.MaxEncodedSize(kPlaneSize));
    size_t compressed = 0;
    for (auto _ : state) {
        compressed = 0;
        for (const auto* p : planes) {
            compressed += codec.Encode(p->data(), uint32_t(p->size()), block.data(), block.size());
        }
        benchmark::DoNotOptimize(block.data());
    }
    const double ratio = double(compressed) / double(planes.size() * kPlaneSize);
    char label[128];
    std::snprintf(label, sizeof label, "%s: ratio %.4f (%zu of %zu bytes)", SetName(state.range(0)).c_str(), ratio,
                  compressed, planes.size() * kPlaneSize);
    state.SetLabel(label);
    state.SetBytesProcessed(int64_t(state.iterations() * planes.size() * kPlaneSize));
}

void Decode(benchmark::State& state, const Codec& codec) {
    const auto planes = Planes(state);
    if (planes.empty()) return;
    std::vector<std::vector<uint8_t>> blocks;
    for (const auto* p : planes) {
        std::vector<uint8_t> block(codec.MaxEncodedSize(kPlaneSize));
        block.resize(codec.Encode(p->data(), uint32_t(p->size()), block.data(), block.size()));
        blocks.push_back(std::move(block));
    }
    std::vector<uint8_t> plane(kPlaneSize);
    for (auto _ : state) {
        for (const auto& block : blocks) {
            benchmark::DoNotOptimize(codec.Decode(block.data(), block.size(), plane.data(), plane.size()));
            benchmark::ClobberMemory();
        }
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        codec.Decode(blocks[i].data(), blocks[i].size(), plane.data(), plane.size());
        if (plane != *planes[i]) state.SkipWithError("decoded plane differs from the input");
    }
    state.SetLabel(SetName(state.range(0)));
    state.SetBytesProcessed(int64_t(state.iterations() * planes.size() * kPlaneSize));
}

// The plain binary-tree encoder of the tests (same output), as a baseline measured in the same run: the
// speed of this machine moves from run to run, the ratio of the two much less.
void BM_Lz77EncodePlain(benchmark::State& state) {
    const auto planes = Planes(state);
    if (planes.empty()) return;
    auto plain = std::make_unique<test::ReferenceEncoder>();
    size_t compressed = 0;
    for (auto _ : state) {
        compressed = 0;
        for (const auto* p : planes) compressed += plain->Encode(*p).size();
    }
    state.SetLabel(SetName(state.range(0)) + ": " + std::to_string(compressed) + " bytes");
    state.SetBytesProcessed(int64_t(state.iterations() * planes.size() * kPlaneSize));
}

// All planes through EncodePlanes in runs of 16, as the movie writer encodes them, on range(1) threads:
// wall-clock time, since the work is spread over the cores.
void BM_Lz77EncodePlanes(benchmark::State& state) {
    const auto planes = Planes(state);
    if (planes.empty()) return;
    constexpr size_t kRun = 16;
    const unsigned threads = unsigned(state.range(1));
    std::vector<std::vector<uint8_t>> blocks(kRun, std::vector<uint8_t>(Lz77MaxEncodedSize(kPlaneSize)));
    size_t compressed = 0;
    for (auto _ : state) {
        compressed = 0;
        for (size_t first = 0; first < planes.size(); first += kRun) {
            std::vector<PlaneEncodeJob> jobs;
            for (size_t k = first; k < std::min(planes.size(), first + kRun); ++k) {
                auto& block = blocks[k - first];
                jobs.push_back({planes[k]->data(), uint32_t(planes[k]->size()), block.data(), block.size(), 0});
            }
            EncodePlanes(Lz77Encode, jobs, threads);
            for (const auto& job : jobs) compressed += job.BlockSize;
        }
    }
    char label[128];
    std::snprintf(label, sizeof label, "%s, %u threads: %zu bytes", SetName(state.range(0)).c_str(), threads,
                  compressed);
    state.SetLabel(label);
    state.SetBytesProcessed(int64_t(state.iterations() * planes.size() * kPlaneSize));
}

void BM_Lz77Decode(benchmark::State& state) { Decode(state, kLz77); }
void BM_Lz77Encode(benchmark::State& state) { Encode(state, kLz77); }
void BM_WordLzDecode(benchmark::State& state) { Decode(state, kWordLz); }
void BM_WordLzEncode(benchmark::State& state) { Encode(state, kWordLz); }

// Composes every plane of the set in turn over one picture with a palette per plane, as the player does.
void BM_ComposePicture(benchmark::State& state) {
    const auto planes = Planes(state);
    if (planes.empty()) return;
    TQvfPalette palette;
    for (uint32_t i = 0; i < kPaletteEntries; ++i) palette[i] = uint16_t(i * 0x0123);
    Picture picture(kMaxWidth, kMaxHeight);
    for (auto _ : state) {
        for (const auto* p : planes) {
            ComposePicture(palette, p->data(), picture);
            benchmark::ClobberMemory();
        }
    }
    state.SetLabel(SetName(state.range(0)));
    state.SetBytesProcessed(int64_t(state.iterations() * planes.size() * kPlaneSize));
}

BENCHMARK(BM_Lz77Decode)->Apply(PlaneArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz77Encode)->Apply(PlaneArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz77EncodePlain)->Arg(kSetCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz77EncodePlanes)->Args({kSetCount, 1})->Args({kSetCount, 2})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordLzDecode)->Apply(PlaneArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordLzEncode)->Apply(PlaneArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposePicture)->Apply(PlaneArgs)->Unit(benchmark::kMillisecond);

}  // namespace
