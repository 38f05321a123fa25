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
    do {
        uint32_t length = scan.MatchLength();
        if (length < kLzMinMatch) {
            length = 1;
            *out++ = scan.Window()[scan.Position()];
        } else {
            const uint32_t d = scan.MatchDisplacement();
            *flags |= uint8_t(mask);
            out[0] = uint8_t((length - kLzMinMatch) << 4 | d >> 8);
            out[1] = uint8_t(d);
            out += 2;
        }
        if ((mask >>= 1) == 0) {
            // A group is complete; the next one starts with its own flag byte.
            flags = out++;
            *flags = 0;
            mask = 0x80;
        }
        scan.Advance(length);
    } while (scan.BytesLeft() > 0);

    // An opened group without items is not part of the block.
    if (mask == 0x80) --out;
    while ((out - dst) % 4 != 0) *out++ = 0;
    return uint32_t(out - dst);
}

}  // namespace qvf
