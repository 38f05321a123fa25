// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codecs/lz77.h"
#include "tests/core/bench_planes.h"
#include "tests/support/lz77_reference_encoder.h"
#include "tests/support/temp_dir.h"

namespace qvf {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(const Bytes& input) {
    Bytes block(Lz77MaxEncodedSize(input.size()));
    const uint32_t size = Lz77Encode(input.data(), uint32_t(input.size()), block.data(), block.size());
    block.resize(input.empty() ? 4 : size);
    return block;
}

struct EncodeCase {
    std::string name;
    Bytes input;
    Bytes block;
    uint32_t result;
};

std::vector<EncodeCase> EncodeCases() {
    return {
        {"one literal, two padding bytes", {0x41}, {0x10, 0x01, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00}, 8},
        {"18 bytes 0xFF from the preset window", Bytes(18, 0xFF), {0x10, 0x12, 0x00, 0x00, 0x80, 0xF0, 0x11, 0x00}, 8},
        {"100 equal bytes, last match cut",
         Bytes(100, 0x07),
         {0x10, 0x64, 0x00, 0x00, 0x7E, 0x07, 0xF0, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0x60, 0x08,
          0x00, 0x00},
         20},
        {"multiple of 4 without padding", {1, 2, 3}, {0x10, 0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03}, 8},
        {"nine literals open a second group",
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         {0x10, 0x09, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 9, 0x00},
         16},
        {"empty input: header only, result 0", {}, {0x10, 0x00, 0x00, 0x00}, 0},
    };
}

TEST(Lz77Encode, ProducesTheKnownBlocksAndTheyDecodeBack) {
    for (const auto& c : EncodeCases()) {
        SCOPED_TRACE(c.name);
        Bytes block(Lz77MaxEncodedSize(c.input.size()), 0xEE);
        EXPECT_EQ(Lz77Encode(c.input.data(), uint32_t(c.input.size()), block.data(), block.size()), c.result);
        block.resize(c.block.size());
        EXPECT_EQ(block, c.block);

        Bytes decoded(c.input.size());
        const DecodeResult r = Lz77Decode(c.block.data(), c.block.size(), decoded.data(), decoded.size());
        EXPECT_EQ(r.status, DecodeStatus::Ok);
        EXPECT_EQ(r.written, c.input.size());
        EXPECT_EQ(decoded, c.input);
    }
}

TEST(Lz77Encode, RejectsTooSmallDestination) {
    const Bytes input(100, 1);
    Bytes block(Lz77MaxEncodedSize(input.size()) - 1);
    EXPECT_THROW(Lz77Encode(input.data(), uint32_t(input.size()), block.data(), block.size()), std::invalid_argument);
}

// Inputs where the choice among equally long candidates matters: few symbols, repeats at many distances,
// strings reaching back into the preset window, and inputs shorter than one look-ahead.
std::vector<Bytes> TieHeavyInputs() {
    std::mt19937 rng(7);
    std::vector<Bytes> inputs;
    for (size_t len = 0; len <= 40; ++len) {
        Bytes b(len);
        for (auto& x : b) x = uint8_t(rng() % 3 == 0 ? 0xFF : rng() % 4);
        inputs.push_back(b);
    }
    for (uint32_t alphabet : {2u, 3u, 16u, 256u}) {
        for (size_t len : {1000u, 5000u, 20000u}) {
            Bytes b(len);
            for (auto& x : b) x = uint8_t(rng() % alphabet);
            inputs.push_back(b);
        }
    }
    Bytes runs;
    while (runs.size() < 30000) runs.insert(runs.end(), 1 + rng() % 60, uint8_t(rng() % 5));
    inputs.push_back(runs);
    Bytes period;  // one pattern repeated at a distance just under and over the window
    for (size_t i = 0; i < 20000; ++i) period.push_back(uint8_t((i % 4093) * 31 % 7));
    inputs.push_back(period);
    inputs.push_back(Bytes(9000, 0xFF));
    return inputs;
}

TEST(Lz77Encode, EqualsThePlainEncoderByteForByte) {
    auto reference = std::make_unique<test::ReferenceEncoder>();
    auto inputs = TieHeavyInputs();
    for (auto& plane : test::LoadBenchPlanes(6)) inputs.push_back(std::move(plane));
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE("input " + std::to_string(i) + " of " + std::to_string(inputs[i].size()) + " bytes");
        ASSERT_EQ(Encode(inputs[i]), reference->Encode(inputs[i]));
    }
}

// Each call starts from a fresh window and tree. The inputs are ones whose encoding would change if the
// previous call's state leaked: text that the previous input also held (it would match that input instead
// of being sent as literals) and 0xFF bytes, which match the fresh window's preset only where the previous
// text has been cleared. Each is compared with its encoding by a match finder that never ran before.
TEST(Lz77Encode, CallsDoNotInfluenceEachOther) {
    Bytes text(300);
    for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t(i * 7 + i / 13);
    Bytes ffThenText(40, 0xFF);
    ffThenText.insert(ffThenText.end(), text.begin(), text.begin() + 100);
    Bytes shortText(text.begin(), text.begin() + 20);
    Bytes noFf(5000);  // fills the whole window with bytes other than 0xFF
    for (size_t i = 0; i < noFf.size(); ++i) noFf[i] = uint8_t(i % 251);
    const struct {
        const char* Name;
        Bytes Before, Input;
    } cases[] = {
        {"the same text again", text, text},
        {"a short part of the text before", text, shortText},
        {"0xFF bytes after a window of other bytes", noFf, ffThenText},
        {"the text after a longer one that held it", ffThenText, text},
    };
    for (const auto& c : cases) {
        Bytes fresh;
        std::thread([&] { fresh = Encode(c.Input); }).join();  // a new thread's match finder never ran
        Encode(c.Before);
        EXPECT_EQ(Encode(c.Input), fresh) << c.Name;
    }
}

// The tests that take the benchmark planes as input fail, saying where they looked, when the planes are
// missing, instead of running on without them.
TEST(BenchPlanes, MissingPlanesFailTheTestWithAMessage) {
    static test::TempDir empty;
    EXPECT_NONFATAL_FAILURE(test::LoadBenchPlanes(1, empty.path()), "no benchmark planes (*.planes) in");
    EXPECT_NONFATAL_FAILURE(test::LoadBenchPlanes(1, empty.path() / "missing"), "set QVF_BENCH_PLANES");
    EXPECT_FALSE(test::LoadBenchPlanes(60).empty());  // the real folder holds them
}

// Each thread has its own match finder: encoders running at the same time give what they give alone.
TEST(Lz77Encode, ThreadsEncodeIndependently) {
    auto inputs = TieHeavyInputs();
    for (auto& plane : test::LoadBenchPlanes(30)) inputs.push_back(std::move(plane));
    std::vector<Bytes> alone;
    for (const auto& input : inputs) alone.push_back(Encode(input));

    std::vector<Bytes> together[2];
    std::thread workers[2];
    for (int t = 0; t < 2; ++t) {
        workers[t] = std::thread([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (size_t i = 0; i < inputs.size(); ++i) together[t].push_back(Encode(inputs[(i + t) % inputs.size()]));
            }
        });
    }
    for (auto& w : workers) w.join();
    for (int t = 0; t < 2; ++t) {
        for (size_t k = 0; k < together[t].size(); ++k) {
            ASSERT_EQ(together[t][k], alone[(k % inputs.size() + t) % inputs.size()]) << "thread " << t << ", block " << k;
        }
    }
}

// A block by hand: literal 'A', then a match of 18 at distance 1, declaring only `size` bytes.
Bytes RunBlock(uint32_t size, uint8_t headerLow = 0x10) {
    return {headerLow, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), 0x40, 'A', 0xF0, 0x00};
}

TEST(Lz77Decode, StopsExactlyAtTheDeclaredSizeInsideAMatch) {
    for (uint32_t size : {1u, 2u, 5u, 18u, 19u}) {
        SCOPED_TRACE(size);
        Bytes dst(32, 0xEE);
        const Bytes block = RunBlock(size);
        const DecodeResult r = Lz77Decode(block.data(), block.size(), dst.data(), dst.size());
        EXPECT_EQ(r.status, DecodeStatus::Ok);
        EXPECT_EQ(r.written, size);
        Bytes expected(32, 0xEE);
        std::fill_n(expected.begin(), size, 'A');
        EXPECT_EQ(dst, expected);
    }
}

TEST(Lz77Decode, IgnoresTheTypeBitsAndTrailingBytes) {
    for (uint8_t low : {0x00, 0x11, 0x20, 0xFF}) {
        SCOPED_TRACE(int(low));
        Bytes block = RunBlock(10, low);
        block.insert(block.end(), {0x55, 0x66, 0x77});
        Bytes dst(10);
        EXPECT_EQ(Lz77Decode(block.data(), block.size(), dst.data(), dst.size()).status, DecodeStatus::Ok);
        EXPECT_EQ(dst, Bytes(10, 'A'));
    }
}

TEST(Lz77Decode, ReferencesBeforeTheStartReadThePresetByte) {
    // Match of 5 at distance 4096 at the very start, then a literal.
    const Bytes block{0x10, 0x06, 0x00, 0x00, 0x80, 0x2F, 0xFF, 0x42};
    Bytes dst(6);
    EXPECT_TRUE(Lz77Decode(block.data(), block.size(), dst.data(), dst.size()).ok());
    EXPECT_EQ(dst, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x42}));
}

}  // namespace
}  // namespace qvf
