// SPDX-License-Identifier: GPL-2.0-or-later
#include "png/png_writer.h"

#include <libdeflate.h>

#include <cstring>
#include <new>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QVF_PNG_SSSE3 1
#endif

namespace qvf {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kChunkFrame = 12;  // length, type and CRC around a chunk's data
constexpr uint8_t kColourTypeRgb = 2;
constexpr uint8_t kFilterNone = 0;

void PutU32(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v >> 24);
    at[1] = uint8_t(v >> 16);
    at[2] = uint8_t(v >> 8);
    at[3] = uint8_t(v);
}

// Frames the `length` bytes at `at` + 8 as one chunk of the type: its length before them, its CRC (of type and
// data) after. Returns the chunk's whole size.
size_t FrameChunk(uint8_t* at, const char (&type)[5], size_t length) {
    PutU32(at, uint32_t(length));
    std::memcpy(at + 4, type, 4);
    PutU32(at + 8 + length, libdeflate_crc32(0, at + 4, 4 + length));
    return kChunkFrame + length;
}

// One row of blue, green, red pixels as red, green, blue.
void SwapRedAndBlue(const uint8_t* src, uint8_t* dst, uint32_t pixels) {
    for (uint32_t x = 0; x < pixels; ++x, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

#ifdef QVF_PNG_SSSE3
// The same, five pixels per byte shuffle; the 16th byte each step loads and stores is the next step's first.
__attribute__((target("ssse3"))) void SwapRedAndBlueSsse3(const uint8_t* src, uint8_t* dst, uint32_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    uint32_t x = 0;
    for (; x + 6 <= pixels; x += 5) {  // 16 bytes from 3x stay inside the row
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * size_t(x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * size_t(x)), _mm_shuffle_epi8(v, order));
    }
    SwapRedAndBlue(src + 3 * size_t(x), dst + 3 * size_t(x), pixels - x);
}
#endif

void SwapRow(const uint8_t* src, uint8_t* dst, uint32_t pixels) {
#ifdef QVF_PNG_SSSE3
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return SwapRedAndBlueSsse3(src, dst, pixels);
#endif
    SwapRedAndBlue(src, dst, pixels);
}

}  // namespace

PngWriter::PngWriter() = default;
PngWriter::~PngWriter() = default;

std::span<const uint8_t> PngWriter::Encode(const uint8_t* bgr, uint32_t width, uint32_t height, size_t stride) {
    if (width == 0 || height == 0) throw std::runtime_error("cannot encode a picture with no pixels as PNG");
    // PNG limits both sides to 2^31 - 1; the rows must fit in memory as one block.
    const size_t rowBytes = 1 + size_t(width) * 3;
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || rowBytes > SIZE_MAX / height) {
        throw std::runtime_error("picture too large to encode as PNG");
    }

    // The image data before compression: each row is a filter byte (none: pictures composed from a palette
    // repeat exact pixel values, which deflate finds as they are) and the pixels in red, green, blue order.
    const size_t raw = rowBytes * height;
    if (rows_.size() < raw) rows_.resize(raw);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* dst = rows_.data() + size_t(y) * rowBytes;
        *dst = kFilterNone;
        SwapRow(bgr + size_t(y) * stride, dst + 1, width);
    }

    // Signature, header, one IDAT chunk holding the whole zlib stream, end. PNG's chunk length is 31 bits.
    const size_t zlibBound = PixelDeflater::Bound(rowBytes, height);
    const size_t headerEnd = sizeof kSignature + kChunkFrame + 13;
    const size_t bound = headerEnd + kChunkFrame + zlibBound + kChunkFrame;
    if (file_.size() < bound) file_.resize(bound);
    uint8_t* out = file_.data();
    std::memcpy(out, kSignature, sizeof kSignature);
    uint8_t* ihdr = out + sizeof kSignature + 8;
    PutU32(ihdr, width);
    PutU32(ihdr + 4, height);
    ihdr[8] = 8;               // bits per channel
    ihdr[9] = kColourTypeRgb;  // truecolour
    ihdr[10] = 0;              // deflate
    ihdr[11] = 0;              // adaptive filtering (every row says "none")
    ihdr[12] = 0;              // not interlaced
    FrameChunk(out + sizeof kSignature, "IHDR", 13);

    uint8_t* idat = out + headerEnd;
    const size_t compressed = deflater_.Compress(rows_.data(), rowBytes, height, idat + 8, zlibBound);
    if (compressed == 0 || compressed > 0x7FFFFFFFu) throw std::runtime_error("PNG encoding failed: deflate");
    size_t used = headerEnd + FrameChunk(idat, "IDAT", compressed);
    used += FrameChunk(out + used, "IEND", 0);
    return {file_.data(), used};
}

}  // namespace qvf
