// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The word-LZ block of QVF2 frames: u32 header (bits 8..31 = uncompressed size), then groups of one u32
// flag word (bit 31 first, 1 = match) and up to 32 u16 tokens. A literal token carries two output bytes
// (low byte first); a match token has the displacement in bits 0..11 (distance = displacement + 1) and
// length-3 in bits 12..15. Same 4096-byte window as the LZ77 block: preset 0xFF, start position 4078.

#include <cstddef>
#include <cstdint>

#include "codecs/decode_status.h"

namespace qvf {

// The largest block WordLzEncode can produce for L input bytes (all literal pairs).
constexpr size_t WordLzMaxEncodedSize(size_t L) {
    const size_t tokens = (L + 1) / 2;
    return 4 + tokens * 2 + (tokens + 31) / 32 * 4;
}

// Decodes one block into `dst` of `dstCapacity` bytes, with the same guarantees as Lz77Decode (bounds,
// zero fill, statuses, short blocks, window positions before the data read 0xFF). With an odd size the
// last literal pair's high byte is not written.
DecodeResult WordLzDecode(const uint8_t* block, size_t blockLen, uint8_t* dst, size_t dstCapacity);

// Encodes L bytes as a word-LZ block; returns its size (no padding; 4 for L = 0). Greedy over the LZ77
// match finder: the longest match found at each position when it has 3 bytes or more, else a literal pair
// (a lone last byte gets a high byte of 0). The header's low byte is 0. `dstCapacity` must be at least
// WordLzMaxEncodedSize(L) and L at most 2^24 - 1, else std::invalid_argument is thrown.
uint32_t WordLzEncode(const uint8_t* input, uint32_t L, uint8_t* dst, size_t dstCapacity);

}  // namespace qvf
