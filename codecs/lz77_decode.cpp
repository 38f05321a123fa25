// SPDX-License-Identifier: GPL-2.0-or-later
#include "codecs/lz77.h"
#include "codecs/lz_shared.h"

namespace qvf {

namespace {

// Policy for lz::DecodeBlock: eight items per flag byte and one-byte literals.
struct Lz77Format {
    static constexpr uint32_t kItems = 8;
    static constexpr uint32_t kLiteralBytes = 1;
    // A group reads at most 1 + 8 * 2 bytes plus the eight-byte literal load, and writes at most 8 * 18
    // bytes plus the overcopy of its last match.
    static constexpr size_t kGroupIn = 1 + 16 + 8;
    // The fast loop runs a whole group only while this much room is left before the limit.
    static constexpr size_t kGroupOut = 8 * kLzMaxMatch + lz::kMatchOvercopy;

    // Example: bytes 0x21 0x05 give length 2 + 3 = 5 and distance 0x105 + 1 = 262.
    static lz::Match ReadMatch(const uint8_t* in) {
        return {(in[0] >> 4) + kLzMinMatch, ((in[0] & 0x0Fu) << 8 | in[1]) + 1};
    }
    // At most 8 literals in a group.
    static void CopyLiterals(uint8_t* out, const uint8_t* in, uint32_t) { lz::Copy8(out, in); }

    static void Group(const uint8_t*& in, uint8_t*& out, uint8_t* dst) {
        const uint32_t flags = *in++;
        lz::DecodeGroup<Lz77Format>(flags, in, out, dst);
    }

    // Decodes the last items with every bound checked, reloading a flag byte after each eight
    // items.
    static uint8_t* Tail(const uint8_t*& in, const uint8_t* inEnd, uint8_t* out, uint8_t* limit, uint8_t* dst) {
        uint32_t flags = 0;
        uint32_t mask = 0;
        while (out < limit) {
            if (mask == 0) {
                if (in == inEnd) break;
                flags = *in++;
                mask = 0x80;
            }
            if ((flags & mask) == 0) {
                if (in == inEnd) break;
                *out++ = *in++;
            } else {
                // A match token cut off after one byte counts as consumed and ends decoding.
                if (inEnd - in < 2) {
                    in = inEnd;
                    break;
                }
                const lz::Match m = ReadMatch(in);
                in += 2;
                // Stops at limit even inside the match; positions before the data read 0xFF.
                out = lz::CopyMatchUpTo(dst, out, limit, m);
            }
            mask >>= 1;
        }
        return out;
    }
};

}  // namespace

uint32_t Lz77DeclaredSize(const uint8_t* block, size_t blockLen) { return lz::DeclaredSize(block, blockLen); }

DecodeResult Lz77Decode(const uint8_t* block, size_t blockLen, uint8_t* dst, size_t dstCapacity) {
    return lz::DecodeBlock<Lz77Format>(block, blockLen, dst, dstCapacity);
}

}  // namespace qvf
