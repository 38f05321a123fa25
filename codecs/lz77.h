// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The LZ77 block of QVF0 and QVF1 frames: the GBA/NDS BIOS layout (type 0x10) with a sliding window that
// starts preset to 0xFF, so a match may refer up to 18 bytes before the start of the data.
//
// Block: u32 header (bits 8..31 = uncompressed size), then groups of one flag byte (MSB first, 1 = match)
// and up to eight items; a literal is one byte, a match two bytes: length-3 in the high nibble, then a
// 12-bit displacement (distance = displacement + 1). Zero padding to a multiple of 4.

#include <cstddef>
#include <cstdint>

#include "codecs/decode_status.h"

namespace qvf {

constexpr uint32_t kLzWindowSize = 4096;   // N
constexpr uint32_t kLzMaxMatch = 18;       // F
constexpr uint32_t kLzMinMatch = 3;
constexpr uint32_t kLzStartPosition = kLzWindowSize - kLzMaxMatch;  // 4078
constexpr uint8_t kLzPresetByte = 0xFF;
constexpr uint32_t kLzMaxUncompressed = (1u << 24) - 1;

// The largest block Lz77Encode can produce for L input bytes: header, all literals, flags and padding.
constexpr size_t Lz77MaxEncodedSize(size_t L) { return 4 + L + (L + 7) / 8 + 3; }

// Decodes one block of `blockLen` bytes into `dst`, which holds `dstCapacity` bytes. Never reads or writes
// outside the two buffers, whatever the block says, and writes exactly min(declared size, capacity) bytes:
// - a block that ends before producing them leaves the rest 0 and reports InputEndedEarly;
// - a declared size above the capacity stops at the capacity and reports SizeExceedsCapacity (unless the
//   block ended even earlier);
// - a block shorter than its 4-byte header has no size: nothing is written, InputEndedEarly.
// The header's type bits are not examined. Window positions before the start of the data read 0xFF,
// including the 18 that a distance of 4079..4096 could reach before they are first written.
DecodeResult Lz77Decode(const uint8_t* block, size_t blockLen, uint8_t* dst, size_t dstCapacity);

// The declared uncompressed size of a block (0 when the block is shorter than its header).
uint32_t Lz77DeclaredSize(const uint8_t* block, size_t blockLen);

// Encodes L bytes with the binary-tree match finder; returns the block size in bytes, padding included
// (a multiple of 4), or 0 for L = 0 after writing the 4-byte header. `dstCapacity` must be at least
// Lz77MaxEncodedSize(L) and L at most kLzMaxUncompressed, else std::invalid_argument is thrown.
// The output depends on the input alone: each call starts from a fresh window (the text past a short
// input is cleared, as in a fresh program), and each thread has a match finder of its own.
uint32_t Lz77Encode(const uint8_t* input, uint32_t L, uint8_t* dst, size_t dstCapacity);

}  // namespace qvf
