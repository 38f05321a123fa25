// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/word_lz.h"

namespace qvf {
namespace {

using Bytes = std::vector<uint8_t>;

// Each case pairs one complete encoded block with the whole 8-byte destination as it must look
// after decoding, so any byte the decoder has to leave alone shows up as 0xEE.
struct DecodeCase {
    std::string name;
    Bytes block;
    Bytes expected;  // what the destination holds afterwards; it starts as 8 bytes 0xEE
};

// The cases are built afresh on each call. E marks a destination byte the decoder must not touch,
// and every size in these blocks is below 8, so the tail of each expected buffer checks that
// decoding stops at the size.
std::vector<DecodeCase> DecodeCases() {
    const uint8_t E = 0xEE;
    return {
        {"literal pair, then a match of 4 at distance 2",
         {0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x07, 0x07, 0x01, 0x10},
         {7, 7, 7, 7, 7, 7, E, E}},
        {"odd size: the last pair's high byte is not written",
         {0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x42, 0x43, 0x44, 0x45, 0x00},
         {0x41, 0x42, 0x43, 0x44, 0x45, E, E, E}},
        {"a match running past the size stops at it",
         {0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x07, 0x08, 0x01, 0xF0},
         {7, 8, 7, E, E, E, E, E}},
        {"header bits 0 to 7 are not examined",
         {0xA7, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x07, 0x07, 0x01, 0x10},
         {7, 7, 7, 7, 7, 7, E, E}},
        {"references before the start read 0xFF",
         {0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x11, 0x00, 0x41, 0x42},
         {0xFF, 0xFF, 0xFF, 0x41, E, E, E, E}},
    };
}

// Every block must decode with status Ok. SCOPED_TRACE puts the case's name on any failure inside
// the loop.
TEST(WordLzDecode, KnownBlocks) {
    for (const auto& c : DecodeCases()) {
        SCOPED_TRACE(c.name);
        // The fill is 0xEE, not zero, so a decoder writing zeros past the end is caught. The whole
        // destination is compared, not just its first size bytes.
        Bytes dst(8, 0xEE);
        const DecodeResult r = WordLzDecode(c.block.data(), c.block.size(), dst.data(), dst.size());
        EXPECT_EQ(r.status, DecodeStatus::Ok);
        EXPECT_EQ(dst, c.expected);
    }
}

// Each input is encoded and compared byte for byte with its expected block. distinct holds 0 to 63
// with no byte repeated, and its expected block is an 8-byte header followed by the input
// unchanged.
TEST(WordLzEncode, KnownBlocks) {
    Bytes distinct(64), allLiterals{0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (size_t i = 0; i < distinct.size(); ++i) distinct[i] = uint8_t(i);
    allLiterals.insert(allLiterals.end(), distinct.begin(), distinct.end());
    const struct {
        std::string name;
        Bytes input, block;
    } cases[] = {
        {"six equal bytes: a literal pair and a match",
         Bytes(6, 0x07),
         {0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x07, 0x07, 0x01, 0x10}},
        {"a lone last byte travels in a literal pair with high byte 0",
         {0x41, 0x42, 0x43},
         {0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x42, 0x43, 0x00}},
        {"32 literal pairs fill one group and open no second one", distinct, allLiterals},
        {"empty input: header only", {}, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer starts at the bound WordLzMaxEncodedSize gives and is cut to the length
        // WordLzEncode returns, so the comparison also checks that length.
        Bytes block(WordLzMaxEncodedSize(c.input.size()));
        block.resize(WordLzEncode(c.input.data(), uint32_t(c.input.size()), block.data(), block.size()));
        EXPECT_EQ(block, c.block);
    }
}

// For a 10-byte input, a destination one byte under WordLzMaxEncodedSize must be refused with
// std::invalid_argument.
TEST(WordLzEncode, RejectsTooSmallDestination) {
    const Bytes input(10, 1);
    Bytes block(WordLzMaxEncodedSize(input.size()) - 1);
    EXPECT_THROW(WordLzEncode(input.data(), uint32_t(input.size()), block.data(), block.size()), std::invalid_argument);
}

}  // namespace
}  // namespace qvf
