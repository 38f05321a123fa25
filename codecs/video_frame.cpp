// SPDX-License-Identifier: GPL-2.0-or-later
#include "codecs/video_frame.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "codecs/lz77.h"
#include "codecs/lz_shared.h"
#include "codecs/word_lz.h"

namespace qvf {

namespace {

// "frame N" with the 0-based index, as every message about a record begins.
std::string FrameName(uint32_t index) { return "frame " + std::to_string(index); }

// Bytes after the length word that precede the frame data block: stamp, QVF2 type word, palette.
uint32_t RecordOverhead(uint32_t magic) { return 4 + FrameBodyOverhead(magic); }

}  // namespace

// QVF2 takes the largest of the raw, word-LZ and LZ77 bounds, so a buffer of this size holds any
// block a QVF2 record may carry; other versions are bounded by the LZ77 bound alone.
size_t MaxFrameDataSize(uint32_t magic, size_t planeSize) {
    if (magic != kMagicQvf2) return Lz77MaxEncodedSize(planeSize);
    return std::max({planeSize, WordLzMaxEncodedSize(planeSize), Lz77MaxEncodedSize(planeSize)});
}

FrameRecordHead ReadFrameRecordHead(FileReader& in, uint32_t frameIndex) {
    FrameRecordHead head;
    head.FrameIndex = frameIndex;
    // The offset of the length word is kept so later checks can report the record's position and
    // the body read can seek back to Offset + 8.
    head.Offset = in.position();
    const std::string frame = FrameName(frameIndex) + " ";
    // The word is reinterpreted as signed, so a length with its top bit set shows up as negative
    // and CheckFrameRecordLength rejects it.
    head.RecordLength = int32_t(in.ReadU32(frame + "RecordLength"));
    head.SampleStamp = in.ReadU32(frame + "SampleStamp");
    return head;
}

void CheckFrameRecordLength(const FileReader& in, uint32_t magic, const FrameRecordHead& head, size_t planeSize) {
    // Widened to 64 bits so the comparison with the unsigned overhead below stays signed and a
    // negative length cannot wrap into a huge one.
    const int64_t length = head.RecordLength;
    // 516 bytes for QVF0/QVF1 (stamp 4 + palette 512) and 520 for QVF2 (plus the type word); a
    // QVF2 length of exactly 520 means an empty data block.
    const uint32_t overhead = RecordOverhead(magic);
    const std::string frame = FrameName(head.FrameIndex) + ": ";
    if (length < 0) {
        in.FailAt(head.Offset, frame + "RecordLength " + std::to_string(length) + " is negative");
    }
    if (length < overhead) {
        in.FailAt(head.Offset, frame + "RecordLength " + std::to_string(length) + " is smaller than the " +
                                   std::to_string(overhead) + " bytes of " +
                                   (magic == kMagicQvf2 ? "stamp, type word and palette" : "stamp and palette") +
                                   " that follow it");
    }
    // Cannot wrap: both checks above have already thrown for any length below the overhead.
    const uint64_t dataSize = uint64_t(length) - overhead;
    const size_t maxData = MaxFrameDataSize(magic, planeSize);
    if (dataSize > maxData) {
        in.FailAt(head.Offset, frame + "frame data block of " + std::to_string(dataSize) +
                                   " bytes is larger than the " + std::to_string(maxData) +
                                   " bytes a plane of " + std::to_string(planeSize) + " bytes can need");
    }
}

void ReadFrameRecordBody(FileReader& in, uint32_t magic, const FrameRecordHead& head, size_t planeSize,
                         FrameRecordBody& body) {
    CheckFrameRecordLength(in, magic, head, planeSize);
    // The body starts after the 4-byte length word and the 4-byte stamp; the seek happens only
    // when the stream has been moved since the head was read.
    const uint64_t bodyStart = head.Offset + 8;
    if (in.position() != bodyStart) in.Seek(bodyStart);

    const std::string frame = FrameName(head.FrameIndex) + " ";
    // Only QVF2 records have a type word; other versions report type 0.
    body.FrameType = magic == kMagicQvf2 ? in.ReadU32(frame + "FrameType") : 0;

    uint8_t palette[kPaletteBytes];
    in.ReadExact(palette, sizeof palette, frame + "palette");
    // Each entry is two bytes loaded with LoadU16, in palette order.
    for (uint32_t i = 0; i < kPaletteEntries; ++i) body.Palette[i] = LoadU16(palette + 2 * i);

    // Sized once for the largest block the movie's plane can need, so frames allocate nothing.
    const size_t maxData = MaxFrameDataSize(magic, planeSize);
    // The buffer only grows, so a later call with a smaller plane reuses it without allocating.
    if (body.Data.size() < maxData) body.Data.resize(maxData);
    // The check above ensures this is at most maxData, which is never more than Data.size(), so
    // ReadExact stays inside the buffer.
    body.DataLength = size_t(uint32_t(head.RecordLength) - RecordOverhead(magic));
    in.ReadExact(body.Data.data(), body.DataLength, frame + "frame data block");
}

DecodeResult DecodeVideoFrame(uint32_t magic, uint32_t frameType, const uint8_t* data, size_t dataLength,
                              uint32_t width, uint32_t height, uint8_t* plane) {
    const size_t planeSize = size_t(width) * height;
    DecodeResult result;
    size_t touched = 0;  // bytes of the plane the block's decoder has defined
    if (magic == kMagicQvf2 && frameType == kFrameTypeRaw) {
        // Bytes past the plane are ignored and are not counted as consumed; a shorter block leaves
        // the rest of the plane for the zero fill below.
        touched = std::min(dataLength, planeSize);
        if (touched) std::memcpy(plane, data, touched);
        result.written = result.consumed = touched;
        if (touched < planeSize) result.status = DecodeStatus::InputEndedEarly;
    } else {
        result = magic == kMagicQvf2 ? WordLzDecode(data, dataLength, plane, planeSize)
                                     : Lz77Decode(data, dataLength, plane, planeSize);
        // The extent comes from the block's declared size, clamped to the plane, rather than from
        // the decoder's written count.
        touched = std::min<size_t>(lz::DeclaredSize(data, dataLength), planeSize);
    }
    // Indices no block byte reached keep the previous pixel.
    std::memset(plane + touched, 0, planeSize - touched);
    return result;
}

Bgr PaletteEntryToRgb(uint16_t entry) {
    // Bits 10..14 go to Blue, 5..9 to Green and 0..4 to Red, each scaled by 8: 0x7FFF gives 248,
    // 248, 248 and 0x7C00 gives Blue 248 only.
    return Bgr{uint8_t(((entry >> 10) & 31) << 3), uint8_t(((entry >> 5) & 31) << 3), uint8_t((entry & 31) << 3)};
}

void ComposePicture(const TQvfPalette& palette, const uint8_t* plane, Picture& picture) {
    // Plane rows are kPlanePitch bytes apart, so a wider picture would read the next row's
    // indices.
    if (picture.Width > kPlanePitch) throw std::invalid_argument("ComposePicture: picture wider than the plane pitch");
    // Blue, green, red in the low three bytes of each entry. Entry 0 is never used: index 0 keeps the pixel.
    uint64_t bgr[kPaletteEntries];
    for (uint32_t i = 0; i < kPaletteEntries; ++i) {
        const Bgr c = PaletteEntryToRgb(palette[i]);
        // Each colour is packed into the low 24 bits so that eight pixels can be assembled with
        // shifts.
        bgr[i] = uint64_t(c.Blue) | uint64_t(c.Green) << 8 | uint64_t(c.Red) << 16;
    }
    const auto put = [&bgr](uint8_t* px, uint8_t i) {
        if (i) {
            px[0] = uint8_t(bgr[i]);
            px[1] = uint8_t(bgr[i] >> 8);
            px[2] = uint8_t(bgr[i] >> 16);
        }
    };
    const uint32_t width = picture.Width;
    for (uint32_t y = 0; y < picture.Height; ++y) {
        const uint8_t* src = plane + size_t(y) * kPlanePitch;
        uint8_t* row = picture.Row(y);
        uint32_t x = 0;
        // Eight indices at a time; the last width % 8 pixels of a row go through the single-pixel
        // loop.
        for (; x + 8 <= width; x += 8) {
            const uint64_t indices = lz::Load64(src + x);
            if (indices == 0) continue;  // nothing changed in these eight pixels
            uint8_t* px = row + 3 * x;
            // A zero byte among the eight indices (the classic has-zero-byte test).
            const bool anyKept = ((indices - 0x0101010101010101ull) & ~indices & 0x8080808080808080ull) != 0;
            // With no zero index every one of the 24 output bytes is written. w0 holds pixels 0
            // and 1 and the first two bytes of pixel 2 (the shift drops its third byte). w1 holds
            // that third byte, pixels 3 and 4 and the first byte of pixel 5. w2 holds pixel 5's
            // last two bytes and pixels 6 and 7.
            if (!anyKept) {
                const uint8_t* s = src + x;
                const uint64_t w0 = bgr[s[0]] | bgr[s[1]] << 24 | bgr[s[2]] << 48;
                const uint64_t w1 = bgr[s[2]] >> 16 | bgr[s[3]] << 8 | bgr[s[4]] << 32 | bgr[s[5]] << 56;
                const uint64_t w2 = bgr[s[5]] >> 8 | bgr[s[6]] << 16 | bgr[s[7]] << 40;
                // Only on little-endian hosts does copying these words put the bytes in pixel
                // order; other hosts fall through to the per-pixel loop.
                if constexpr (std::endian::native == std::endian::little) {
                    std::memcpy(px, &w0, 8);
                    std::memcpy(px + 8, &w1, 8);
                    std::memcpy(px + 16, &w2, 8);
                    continue;
                }
            }
            // Groups containing a zero index write pixel by pixel, so the kept pixels stay
            // untouched.
            for (uint32_t k = 0; k < 8; ++k) put(px + 3 * k, src[x + k]);
        }
        for (; x < width; ++x) put(row + 3 * x, src[x]);
    }
}

}  // namespace qvf
