// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The QVF container: header layout, the header reader every reading program shares, and the limits that
// keep a damaged header from sizing buffers.

#include <cstdint>
#include <filesystem>

namespace qvf {

constexpr uint32_t MagicWord(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kMagicQvf0 = MagicWord('Q', 'V', 'F', '0');
constexpr uint32_t kMagicQvf1 = MagicWord('Q', 'V', 'F', '1');
constexpr uint32_t kMagicQvf2 = MagicWord('Q', 'V', 'F', '2');

constexpr uint32_t kQvf0HeaderSize = 32;
constexpr uint32_t kQvf12HeaderSize = 40;
constexpr uint32_t kVideoSectionHeaderSize = 16;  // first frame record at VideoOffset + 16
constexpr uint32_t kAudioSectionHeaderSize = 24;  // first audio record at AudioOffset + 24

// Pictures are always 256 pixels wide (the index plane's row pitch) and at most 192 rows high.
constexpr uint32_t kPlanePitch = 256;
constexpr uint32_t kMaxWidth = 256;
constexpr uint32_t kMaxHeight = 192;
constexpr uint32_t kMaxPlaneSize = kMaxWidth * kMaxHeight;

// Rate word: top byte 0xFF means the low 24 bits hold frames per second as 8.16 fixed point.
constexpr uint32_t kRateWordStatedMask = 0xFF000000u;

struct TQvfInfo {
    uint32_t Magic = 0;
    uint32_t VideoOffset = 0;
    uint32_t VideoSize = 0;
    uint32_t VideoSeekOffset = 0;
    uint32_t VideoSeekSize = 0;
    uint32_t AudioOffset = 0;
    uint32_t AudioSize = 0;
    uint32_t AudioSeekOffset = 0;
    uint32_t AudioSeekSize = 0;
    double FrameRate = 0.0;  // 0.0: the file states no rate
    uint32_t FrameCount = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t SampleRate = 0;
    uint32_t AudioId = 0;
    uint32_t Channels = 0;
    uint32_t BitsPerSample = 0;
    uint32_t AudioRate = 0;
    uint32_t AudioFrameLength = 0;
    uint32_t AudioFrameCount = 0;
};

// Whether pictures of this size can be composed: the index plane has a fixed pitch of 256 bytes a row.
inline bool IsComposablePictureSize(uint32_t width, uint32_t height) {
    return width == kMaxWidth && height >= 1 && height <= kMaxHeight;
}

inline bool IsQvfMagic(uint32_t magic) {
    return magic == kMagicQvf0 || magic == kMagicQvf1 || magic == kMagicQvf2;
}

// Reads the header of a QVF file. Sets fileSize (low 32 bits of the length) before anything is checked.
// Returns the magic word, or 0 when the first four bytes are not one of the three magics (info then stays
// untouched). Throws ReadError when the file cannot be opened or ends before a word being read.
uint32_t ReadQvfInfo(const std::filesystem::path& fileName, TQvfInfo& info, uint32_t& fileSize);

class FileReader;
// The same, on an open reader (a file or a file image in memory).
uint32_t ReadQvfInfo(FileReader& in, TQvfInfo& info, uint32_t& fileSize);

// The whole frame rate derived from the sample counts, at least 1.
int32_t DerivedFrameRate(const TQvfInfo& info);

// Turns the frame rate into the rate word the header stores (top byte 0xFF, 8.16 fixed point).
uint32_t RateWordFor(double framesPerSecond);

// Checks a header against what the file can hold and the decoders can take, before any buffer is sized
// from it: a frame count or audio block count larger than the bytes behind the section offset can hold,
// a picture size other than 256 wide and 1 to 192 high (when there are frames). Throws ReadError naming
// the field; returns normally for every file the suite can play or split.
void CheckMovieLimits(const std::filesystem::path& fileName, const TQvfInfo& info, uint64_t fileSize);

}  // namespace qvf
