// SPDX-License-Identifier: GPL-2.0-or-later
#include <stdexcept>

#include "codecs/lz77.h"
#include "codecs/lz_shared.h"

namespace qvf {

namespace lz {

MatchTree& ThreadMatchTree() {
    // About 40 KiB per thread; each call resets what it reads.
    static thread_local MatchTree tree;
    return tree;
}

}  // namespace lz

uint32_t Lz77Encode(const uint8_t* input, uint32_t L, uint8_t* dst, size_t dstCapacity) {
    if (L > kLzMaxUncompressed) throw std::invalid_argument("Lz77Encode: input longer than 2^24 - 1 bytes");
    if (dstCapacity < Lz77MaxEncodedSize(L)) throw std::invalid_argument("Lz77Encode: destination too small");

    StoreU32(dst, L << 8 | 0x10);
    lz::MatchScanner scan(lz::ThreadMatchTree(), input, L);
    if (!scan.Begin()) return 0;

    uint8_t* out = dst + 4;
    uint8_t* flags = out++;
    *flags = 0;
    uint32_t mask = 0x80;
    for (uint32_t pos = 0; pos < L;) {
        const lz::MatchScanner::Match m = scan.At(pos);
        if (m.Length < kLzMinMatch) {
            *out++ = input[pos++];
        } else {
            *flags |= uint8_t(mask);
            out[0] = uint8_t((m.Length - kLzMinMatch) << 4 | m.Displacement >> 8);
            out[1] = uint8_t(m.Displacement);
            out += 2;
            pos += m.Length;
        }
        if ((mask >>= 1) == 0) {
            // A group is complete; the next one starts with its own flag byte.
            flags = out++;
            *flags = 0;
            mask = 0x80;
        }
    }

    // An opened group without items is not part of the block.
    if (mask == 0x80) --out;
    while ((out - dst) % 4 != 0) *out++ = 0;
    return uint32_t(out - dst);
}

}  // namespace qvf
