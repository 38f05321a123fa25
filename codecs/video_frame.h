// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One video frame as stored: the frame record (length, sample stamp, QVF2 type word, 256-entry RGB555
// palette, frame data block), its decoding into an 8-bit index plane and the composition of the 24-bit
// picture over the previous one (index 0 keeps the previous pixel).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/decode_status.h"
#include "container/file_reader.h"
#include "container/qvf_header.h"

namespace qvf {

constexpr uint32_t kPaletteEntries = 256;
constexpr uint32_t kPaletteBytes = kPaletteEntries * 2;
constexpr uint32_t kFrameTypeRaw = 2;  // QVF2: the frame data block is the plane itself

using TQvfPalette = std::array<uint16_t, kPaletteEntries>;

struct FrameRecordHead {
    int32_t RecordLength = 0;  // bytes after the length word, as the file states it (signed)
    uint32_t SampleStamp = 0;
    uint32_t FrameIndex = 0;   // 0-based, for messages ("frame 0" is the first record)
    uint64_t Offset = 0;       // file offset of the record's length word
};

// The body of one record. `Data` is sized once for the largest block a plane of the movie can need and
// reused from frame to frame; `DataLength` says how much of it this record uses.
struct FrameRecordBody {
    uint32_t FrameType = 0;  // 0 for QVF0/QVF1
    TQvfPalette Palette{};
    std::vector<uint8_t> Data;
    size_t DataLength = 0;
};

// Bytes of the record after its SampleStamp word that precede the frame data block.
inline uint32_t FrameBodyOverhead(uint32_t magic) { return magic == kMagicQvf2 ? 4 + kPaletteBytes : kPaletteBytes; }

// The largest frame data block a valid record for a plane of `planeSize` bytes can hold: an LZ77 block of
// all literals, a word-LZ block of all literal pairs or a raw plane, whichever the version allows.
size_t MaxFrameDataSize(uint32_t magic, size_t planeSize);

// Reads RecordLength and SampleStamp of the next record. Throws ReadError at the end of the file
// ("unexpected end of file while reading frame N RecordLength").
FrameRecordHead ReadFrameRecordHead(FileReader& in, uint32_t frameIndex);

// Checks the head's RecordLength (negative, too small for the words that follow, or larger than the
// largest valid block for the plane): throws ReadError at the record's offset, whose problem starts with
// "frame N: " (N 0-based), e.g. "frame 12: RecordLength -5 is negative". An empty frame data block is valid.
void CheckFrameRecordLength(const FileReader& in, uint32_t magic, const FrameRecordHead& head, size_t planeSize);

// Reads the rest of the record (type word for QVF2, palette, frame data block) after checking its length;
// the stream is left at the start of the next record.
void ReadFrameRecordBody(FileReader& in, uint32_t magic, const FrameRecordHead& head, size_t planeSize,
                         FrameRecordBody& body);

// Decodes the frame data block into `plane` (Width x Height bytes, row pitch 256; Width is 256). The
// whole plane is always written: indices no block byte reached are 0 (keep the previous pixel).
// - QVF2 type 2 (raw): the first Width x Height bytes; a shorter block is InputEndedEarly.
// - QVF2 other types (word-LZ), QVF0/QVF1 (LZ77): the decoder's status; a block declaring fewer bytes than
//   the plane is Ok with `written` telling how many, one declaring more is SizeExceedsCapacity.
DecodeResult DecodeVideoFrame(uint32_t magic, uint32_t frameType, const uint8_t* data, size_t dataLength,
                              uint32_t width, uint32_t height, uint8_t* plane);

struct Bgr {
    uint8_t Blue, Green, Red;
    bool operator==(const Bgr&) const = default;
};
Bgr PaletteEntryToRgb(uint16_t entry);

// A 24-bit picture: blue, green, red bytes per pixel, rows top to bottom, no padding between rows.
struct Picture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Pixels;  // Width * Height * 3

    Picture() = default;
    Picture(uint32_t width, uint32_t height) : Width(width), Height(height), Pixels(size_t(width) * height * 3, 0) {}
    uint8_t* Row(uint32_t y) { return Pixels.data() + size_t(y) * Width * 3; }
    const uint8_t* Row(uint32_t y) const { return Pixels.data() + size_t(y) * Width * 3; }
};

// Composes the new picture from palette and plane over `picture`, which holds the previous picture on entry
// and the new one on return (so it always holds the last composed picture): only the pixels whose index is
// not 0 are written. The plane has a row pitch of 256; a picture wider than that is std::invalid_argument.
void ComposePicture(const TQvfPalette& palette, const uint8_t* plane, Picture& picture);

}  // namespace qvf
