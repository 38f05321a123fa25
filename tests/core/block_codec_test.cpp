// SPDX-License-Identifier: GPL-2.0-or-later
// What the LZ77 and the word-LZ block codecs share: encode/decode round trips, and defined results for
// damaged blocks. Blocks and destinations are copied into heap buffers of exactly their size, so a read
// or write outside them fails under the address sanitizer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/lz77.h"
#include "codecs/word_lz.h"
#include "tests/core/bench_planes.h"

namespace qvf {
namespace {

using Bytes = std::vector<uint8_t>;

// Each codec is a set of plain function pointers. Encode takes the input, its length as 32 bits, a
// destination and that destination's capacity, and returns the block size. Decode takes a block
// and its size plus a destination and its capacity. MaxEncodedSize gives the capacity that the
// fixture's Encode allocates.
struct BlockCodec {
    const char* Name;
    uint32_t (*Encode)(const uint8_t*, uint32_t, uint8_t*, size_t);
    DecodeResult (*Decode)(const uint8_t*, size_t, uint8_t*, size_t);
    size_t (*MaxEncodedSize)(size_t);
};

// The instantiation at the end of the file runs every BlockCodecTest case once for each entry
// here, and Name becomes the test suffix.
const BlockCodec kCodecs[] = {
    {"Lz77", Lz77Encode, Lz77Decode, [](size_t n) { return Lz77MaxEncodedSize(n); }},
    {"WordLz", WordLzEncode, WordLzDecode, [](size_t n) { return WordLzMaxEncodedSize(n); }},
};

class BlockCodecTest : public ::testing::TestWithParam<BlockCodec> {
protected:
    Bytes Encode(const Bytes& input) const {
        const size_t capacity = GetParam().MaxEncodedSize(input.size());
        auto buffer = std::make_unique<uint8_t[]>(capacity);
        const uint32_t size = GetParam().Encode(input.data(), uint32_t(input.size()), buffer.get(), capacity);
        EXPECT_LE(size, capacity);
        // At least four bytes are returned, so every block is long enough to hold the header that
        // the truncation test expects in the first four bytes.
        return Bytes(buffer.get(), buffer.get() + std::max<uint32_t>(size, 4));
    }

    // Decodes `block` into a destination of `capacity` bytes that starts filled with `fill`.
    DecodeResult Decode(const Bytes& block, size_t capacity, Bytes& out, uint8_t fill = 0xEE) const {
        auto in = std::make_unique<uint8_t[]>(block.size());
        std::copy(block.begin(), block.end(), in.get());
        auto dst = std::make_unique<uint8_t[]>(capacity);
        std::memset(dst.get(), fill, capacity);
        const DecodeResult r = GetParam().Decode(in.get(), block.size(), dst.get(), capacity);
        // The whole destination is returned, including bytes the decoder never touched, so tests
        // can check that the fill value survived.
        out.assign(dst.get(), dst.get() + capacity);
        EXPECT_LE(r.consumed, block.size());
        EXPECT_LE(r.written, capacity);
        return r;
    }

    // Bytes whose (i / 7) % 5 is 0 are 0xFF, which gives a run of seven 0xFF every 35 bytes. The
    // rest are (i * i / 3) % 11, in 0..10; for example, i = 7 gives 49 / 3 = 16, and 16 % 11 = 5.
    static Bytes Structured(size_t n) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i / 7) % 5 == 0 ? 0xFF : (i * i / 3) % 11);
        return b;
    }
};

std::vector<Bytes> RoundTripInputs() {
    std::mt19937 rng(11);
    // The inputs cover edge sizes: empty, one byte, two and three bytes, short 0xFF runs, and
    // 70000 equal bytes, which is more than 65536.
    std::vector<Bytes> inputs{{}, {0}, {0xFF}, {1, 2}, {1, 2, 3}, Bytes(17, 0xFF), Bytes(19, 0xFF), Bytes(70000, 3)};
    // Each length gets three inputs: noise, bytes limited to 0..2, and runs of 1 to 40 equal
    // bytes. The lengths sit on both sides of 64, 4096 and 65536.
    for (size_t len : {5u, 31u, 64u, 65u, 4095u, 4096u, 4097u, 10001u, 65536u}) {
        Bytes noise(len), few(len), runs;
        for (auto& x : noise) x = uint8_t(rng());
        for (auto& x : few) x = uint8_t(rng() % 3);
        while (runs.size() < len) runs.insert(runs.end(), 1 + rng() % 40, uint8_t(rng() % 4 == 0 ? 0xFF : rng()));
        // The last run can overshoot the length, so it is trimmed here.
        runs.resize(len);
        inputs.insert(inputs.end(), {noise, few, runs});
    }
    // Only every third benchmark plane is used. LoadBenchPlanes fails this test when it finds
    // none.
    for (auto& plane : test::LoadBenchPlanes(3)) inputs.push_back(std::move(plane));
    return inputs;
}

TEST_P(BlockCodecTest, DecodesWhatItEncoded) {
    for (const Bytes& input : RoundTripInputs()) {
        SCOPED_TRACE(std::to_string(input.size()) + " bytes");
        const Bytes block = Encode(input);
        Bytes decoded;
        // The capacity is exactly the input size, so a decoder that writes one byte too many falls
        // outside the heap buffer.
        const DecodeResult r = Decode(block, input.size(), decoded);
        ASSERT_EQ(r.status, DecodeStatus::Ok);
        EXPECT_EQ(r.written, input.size());
        ASSERT_EQ(decoded, input);
    }
}

TEST_P(BlockCodecTest, TruncatedBlockGivesItsPrefixThenZeros) {
    const Bytes input = Structured(700);
    const Bytes block = Encode(input);
    for (size_t cut = 0; cut < block.size(); ++cut) {
        SCOPED_TRACE("first " + std::to_string(cut) + " bytes");
        Bytes decoded;
        const DecodeResult r = Decode(Bytes(block.begin(), block.begin() + cut), input.size(), decoded);
        // Blocks shorter than four bytes leave the whole 0xEE fill untouched.
        if (cut < 4) {
            // No header: the size is unknown and nothing is written.
            EXPECT_EQ(r.status, DecodeStatus::InputEndedEarly);
            EXPECT_EQ(decoded, Bytes(input.size(), 0xEE));
            continue;
        }
        // The status is Ok only if every declared byte was produced. Otherwise the decoded prefix
        // must match the input, and everything after it up to the capacity must be zero.
        if (r.written == input.size()) {
            EXPECT_EQ(r.status, DecodeStatus::Ok);  // only padding or unused bytes were cut
        } else {
            EXPECT_EQ(r.status, DecodeStatus::InputEndedEarly);
        }
        ASSERT_TRUE(std::equal(decoded.begin(), decoded.begin() + r.written, input.begin()));
        ASSERT_TRUE(std::all_of(decoded.begin() + r.written, decoded.end(), [](uint8_t b) { return b == 0; }));
    }
}

TEST_P(BlockCodecTest, DeclaredSizeBeyondCapacityStopsAtTheCapacity) {
    const Bytes input = Structured(3000);
    const Bytes block = Encode(input);
    // Every capacity here is smaller than the declared 3000, including 0. The decoder must fill
    // exactly the capacity with the input's leading bytes.
    for (size_t capacity : {0u, 1u, 17u, 18u, 1500u, 2999u}) {
        SCOPED_TRACE(capacity);
        Bytes decoded;
        const DecodeResult r = Decode(block, capacity, decoded);
        EXPECT_EQ(r.status, DecodeStatus::SizeExceedsCapacity);
        EXPECT_EQ(r.written, capacity);
        EXPECT_EQ(decoded, Bytes(input.begin(), input.begin() + capacity));
    }
}

// Random bytes and damaged valid blocks: the output must depend on the block alone (not on what the
// destination held), stay inside min(declared size, capacity), and be zero after what the block produced
// when it ended early.
TEST_P(BlockCodecTest, DamagedBlocksHaveADefinedResult) {
    std::mt19937 rng(5);
    const Bytes valid = Encode(Structured(5000));
    for (int round = 0; round < 3000; ++round) {
        Bytes block;
        // Odd rounds use random blocks of 0..399 bytes. Even rounds use a random-length prefix of
        // a valid block with one to three bytes overwritten.
        if (round % 2) {
            block.resize(rng() % 400);
            for (auto& x : block) x = uint8_t(rng());
            if (block.size() >= 4 && round % 4 == 1) block[3] = 0;  // small declared sizes as often as huge ones
        } else {
            block.assign(valid.begin(), valid.begin() + rng() % valid.size());
            for (int flips = 1 + rng() % 3; flips > 0 && !block.empty(); --flips) block[rng() % block.size()] = uint8_t(rng());
        }
        // A third of the rounds get a capacity below 40, and the rest get one below 6000.
        const size_t capacity = round % 3 ? rng() % 6000 : rng() % 40;
        SCOPED_TRACE("round " + std::to_string(round));

        // The same block is decoded over a 0xEE fill and over a zero fill. Any difference below
        // the limit would mean the output depends on what the destination held before.
        Bytes a, b;
        const DecodeResult ra = Decode(block, capacity, a, 0xEE);
        const DecodeResult rb = Decode(block, capacity, b, 0x00);
        // Both codecs have their declared size read with the LZ77 helper.
        const size_t declared = Lz77DeclaredSize(block.data(), block.size());
        // A block under four bytes has no header, so the limit is 0 and no byte may change.
        const size_t limit = block.size() < 4 ? 0 : std::min(declared, capacity);
        ASSERT_EQ(ra.status, rb.status);
        ASSERT_EQ(ra.written, rb.written);
        ASSERT_TRUE(std::equal(a.begin(), a.begin() + limit, b.begin()));
        // Every byte past the limit must still hold the 0xEE fill.
        ASSERT_TRUE(std::all_of(a.begin() + limit, a.end(), [](uint8_t x) { return x == 0xEE; }));
        switch (ra.status) {
            case DecodeStatus::Ok:
                EXPECT_EQ(ra.written, declared);
                break;
            case DecodeStatus::SizeExceedsCapacity:
                EXPECT_GT(declared, capacity);
                EXPECT_EQ(ra.written, capacity);
                break;
            case DecodeStatus::InputEndedEarly:
                // The written count must stay below the limit. When the limit is 0, max makes this
                // require written == 0.
                EXPECT_LT(ra.written, std::max<size_t>(limit, 1));
                EXPECT_TRUE(std::all_of(a.begin() + ra.written, a.begin() + limit, [](uint8_t x) { return x == 0; }));
                break;
            case DecodeStatus::Damaged:
                ADD_FAILURE() << "no block is damaged beyond ending early or being too large";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, BlockCodecTest, ::testing::ValuesIn(kCodecs),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace qvf
