// SPDX-License-Identifier: GPL-2.0-or-later
// Audio block codec speed on three minutes of generated music: decode (what the player and the splitter
// do per block) and encode, both reported as stereo sample frames per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "codecs/audio_codec.h"

namespace {

// 32768 × 180 = 5,898,240 samples a channel, exactly 2880 blocks of 2048. Both block loops step by
// kBlockLength and read whole blocks, so the product must stay a multiple of kBlockLength.
constexpr int32_t kRate = 32768;
constexpr int32_t kSeconds = 180;
constexpr int32_t kBlockLength = 2048;

// One unsigned byte per sample and channel, centred on 128.
struct Sound {
    std::vector<uint8_t> left, right;
};

// Plucked notes of a small melody over a bass line: each note a fundamental with decaying overtones and an
// attack/decay envelope, the two instruments panned apart, plus a little hiss.
Sound MakeMusic() {
    const int32_t n = kRate * kSeconds;
    Sound s{std::vector<uint8_t>(n), std::vector<uint8_t>(n)};
    const double melody[] = {440.0, 493.9, 523.3, 587.3, 659.3, 587.3, 523.3, 493.9, 392.0, 440.0};
    const double bass[] = {110.0, 146.8, 130.8, 98.0};
    const double twoPi = 6.283185307179586;
    // 8192 samples, a quarter second. The melody repeats every 10 notes, and the bass changes
    // every 4 notes (one second).
    const int32_t noteLength = kRate / 4;
    // A fixed seed gives the same samples on every run, so bits_per_frame can be compared between
    // runs.
    std::mt19937 rng(42);
    std::normal_distribution<double> hiss(0.0, 1.5);
    for (int32_t i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const int32_t note = i / noteLength;
        const double tn = double(i % noteLength) / kRate;
        const double f = melody[note % 10];
        // Rises linearly to 1 within 1/200 s, about 164 samples, then decays. At the end of a note
        // (tn = 0.25) exp(-1.5) leaves about 0.22.
        const double env = std::min(1.0, tn * 200.0) * std::exp(-tn * 6.0);
        double lead = 0;
        // Overtone h has amplitude 1/h² and decays h times as fast, so the sum stays below about
        // 1.46.
        for (int h = 1; h <= 5; ++h) lead += std::sin(twoPi * f * h * t) / (h * h) * std::exp(-tn * h);
        const double fb = bass[(note / 4) % 4];
        const double tb = double(i % (4 * noteLength)) / kRate;
        const double low = (std::sin(twoPi * fb * t) + 0.3 * std::sin(twoPi * 2 * fb * t)) * std::exp(-tb * 1.5);
        // Left takes more lead and less bass than right, which pans the instruments apart. Peaks
        // reach about 128 + 80 + 46, so the hiss can push samples past 255.
        const double l = 128 + 55 * env * lead + 35 * low + hiss(rng);
        const double r = 128 + 30 * env * lead + 45 * low + hiss(rng);
        s.left[i] = static_cast<uint8_t>(std::clamp(std::lround(l), 0L, 255L));
        s.right[i] = static_cast<uint8_t>(std::clamp(std::lround(r), 0L, 255L));
    }
    return s;
}

// Built on first use and shared by both benchmarks, so generating the music is never timed.
const Sound& Music() {
    static const Sound sound = MakeMusic();
    return sound;
}

// Encoded once ahead of time, so the decode benchmark times decoding only.
const std::vector<std::vector<uint8_t>>& EncodedBlocks() {
    static const std::vector<std::vector<uint8_t>> blocks = [] {
        std::vector<std::vector<uint8_t>> b;
        const Sound& s = Music();
        for (size_t at = 0; at < s.left.size(); at += kBlockLength) {
            b.emplace_back();
            qvf::EncodeAudioBlock(s.left.data() + at, s.right.data() + at, kBlockLength, b.back());
        }
        return b;
    }();
    return blocks;
}

void BM_AudioDecode(benchmark::State& state) {
    const auto& blocks = EncodedBlocks();
    std::vector<uint8_t> left(kBlockLength), right(kBlockLength);
    size_t bytes = 0;
    for (const auto& b : blocks) bytes += b.size();
    for (auto _ : state) {
        for (const auto& b : blocks) {
            qvf::DecodeAudioBlock(b.data(), b.size(), left.data(), right.data(), kBlockLength);
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
            benchmark::ClobberMemory();
        }
    }
    // Counts stereo sample frames: iterations × 2880 blocks × 2048.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(blocks.size()) * kBlockLength);
    // Compressed bits per stereo frame: a 1024-byte block of 2048 frames gives 4.
    state.counters["bits_per_frame"] = double(bytes) * 8 / (double(blocks.size()) * kBlockLength);
}
BENCHMARK(BM_AudioDecode)->Unit(benchmark::kMillisecond);

void BM_AudioEncode(benchmark::State& state) {
    const Sound& s = Music();
    std::vector<uint8_t> out;
    // Space for 6144 bytes, so the timed loop reallocates only if a block encodes larger.
    out.reserve(3 * kBlockLength);
    for (auto _ : state) {
        for (size_t at = 0; at < s.left.size(); at += kBlockLength) {
            out.clear();
            qvf::EncodeAudioBlock(s.left.data() + at, s.right.data() + at, kBlockLength, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.left.size()));
}
BENCHMARK(BM_AudioEncode)->Unit(benchmark::kMillisecond);

}  // namespace
