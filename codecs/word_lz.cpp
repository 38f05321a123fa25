// SPDX-License-Identifier: GPL-2.0-or-later
#include "codecs/word_lz.h"

#include <stdexcept>

#include "codecs/lz_shared.h"

namespace qvf {

namespace {

struct WordLzFormat {
    static constexpr uint32_t kItems = 32;
    static constexpr uint32_t kLiteralBytes = 2;
    // A group reads at most 4 + 32 * 2 bytes plus the overrun of the 16-byte literal copies, and writes
    // at most 32 * 18 bytes plus the overcopy of its last match.
    static constexpr size_t kGroupIn = 4 + 2 * kItems + 16;
    static constexpr size_t kGroupOut = kItems * kLzMaxMatch + lz::kMatchOvercopy;

    static lz::Match ReadMatch(const uint8_t* in) {
        const uint32_t token = LoadU16(in);
        return {(token >> 12) + kLzMinMatch, (token & 0x0FFFu) + 1};
    }
    // Short runs of literal pairs are the common case: one wide copy, more only for long runs.
    static void CopyLiterals(uint8_t* out, const uint8_t* in, uint32_t bytes) {
        lz::Copy16(out, in);
        for (uint32_t i = 16; i < bytes; i += 16) lz::Copy16(out + i, in + i);
    }

    static void Group(const uint8_t*& in, uint8_t*& out, uint8_t* dst) {
        const uint32_t flags = LoadU32(in);
        in += 4;
        lz::DecodeGroup<WordLzFormat>(flags, in, out, dst);
    }

    static uint8_t* Tail(const uint8_t*& in, const uint8_t* inEnd, uint8_t* out, uint8_t* limit, uint8_t* dst) {
        uint32_t flags = 0;
        uint32_t mask = 0;
        while (out < limit) {
            if (mask == 0) {
                if (inEnd - in < 4) {
                    in = inEnd;
                    break;
                }
                flags = LoadU32(in);
                in += 4;
                mask = 0x80000000u;
            }
            if (inEnd - in < 2) {
                in = inEnd;
                break;
            }
            const uint32_t token = LoadU16(in);
            in += 2;
            if ((flags & mask) == 0) {
                *out++ = uint8_t(token);
                if (out < limit) *out++ = uint8_t(token >> 8);
            } else {
                const lz::Match m = ReadMatch(in - 2);
                out = lz::CopyMatchUpTo(dst, out, limit, m);
            }
            mask >>= 1;
        }
        return out;
    }
};

}  // namespace

DecodeResult WordLzDecode(const uint8_t* block, size_t blockLen, uint8_t* dst, size_t dstCapacity) {
    return lz::DecodeBlock<WordLzFormat>(block, blockLen, dst, dstCapacity);
}

uint32_t WordLzEncode(const uint8_t* input, uint32_t L, uint8_t* dst, size_t dstCapacity) {
    if (L > kLzMaxUncompressed) throw std::invalid_argument("WordLzEncode: input longer than 2^24 - 1 bytes");
    if (dstCapacity < WordLzMaxEncodedSize(L)) throw std::invalid_argument("WordLzEncode: destination too small");

    StoreU32(dst, L << 8);  // the low byte is not examined and stays 0
    lz::MatchScanner scan(lz::ThreadMatchTree(), input, L);
    if (!scan.Begin()) return 4;

    // Greedy: the longest match the tree finds at each position, else a literal pair.
    uint8_t* out = dst + 4;
    uint8_t* flagWord = nullptr;
    uint32_t flags = 0;
    uint32_t mask = 0;
    for (uint32_t pos = 0; pos < L;) {
        if (mask == 0) {
            if (flagWord) StoreU32(flagWord, flags);
            flagWord = out;
            out += 4;
            flags = 0;
            mask = 0x80000000u;
        }
        const lz::MatchScanner::Match m = scan.At(pos);
        if (m.Length < kLzMinMatch) {
            // A lone last byte gets a high byte of 0, which the decoder never writes.
            StoreU16(out, uint16_t(input[pos] | (pos + 1 < L ? input[pos + 1] << 8 : 0)));
            pos += 2;
        } else {
            flags |= mask;
            StoreU16(out, uint16_t((m.Length - kLzMinMatch) << 12 | m.Displacement));
            pos += m.Length;
        }
        out += 2;
        mask >>= 1;
    }
    StoreU32(flagWord, flags);
    return uint32_t(out - dst);
}

}  // namespace qvf
