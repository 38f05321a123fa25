// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/qvf_header.h"

#include <string>

#include "container/file_reader.h"

namespace qvf {

uint32_t ReadQvfInfo(const std::filesystem::path& fileName, TQvfInfo& info, uint32_t& fileSize) {
    FileReader in(fileName);
    return ReadQvfInfo(in, info, fileSize);
}

uint32_t ReadQvfInfo(FileReader& in, TQvfInfo& info, uint32_t& fileSize) {
    // The reader may have been used before, so reading always restarts at the magic. fileSize
    // keeps only the low 32 bits of a longer file.
    in.Seek(0);
    fileSize = static_cast<uint32_t>(in.size());

    uint8_t magicBytes[4];
    // Files under four bytes return 0 here instead of throwing from ReadExact.
    if (in.size() < 4) {
        // Shorter than a magic: not a QVF file, whatever it holds.
        return 0;
    }
    in.ReadExact(magicBytes, 4, "the magic");
    const uint32_t magic = LoadU32(magicBytes);
    if (!IsQvfMagic(magic)) return 0;

    // The fields are gathered in a local copy and written to info only at the end, so a ReadError
    // part-way leaves info as it was.
    TQvfInfo r{};
    r.Magic = magic;
    r.VideoOffset = in.ReadU32("the header (VideoOffset)");
    r.VideoSize = in.ReadU32("the header (VideoSize)");
    r.VideoSeekOffset = in.ReadU32("the header (VideoSeekOffset)");
    r.VideoSeekSize = in.ReadU32("the header (VideoSeekSize)");
    r.AudioOffset = in.ReadU32("the header (AudioOffset)");
    r.AudioSize = in.ReadU32("the header (AudioSize)");
    // A QVF0 header has no audio seek words: magic, six words and the rate word make its 32 bytes,
    // against 40 for QVF1 and QVF2.
    if (magic == kMagicQvf0) {
        r.AudioSeekOffset = 0;
        r.AudioSeekSize = 0;
    } else {
        r.AudioSeekOffset = in.ReadU32("the header (AudioSeekOffset)");
        r.AudioSeekSize = in.ReadU32("the header (AudioSeekSize)");
    }
    const uint32_t rateWord = in.ReadU32("the header (rate word)");
    // For example, 0xFF1DF851 has the top byte set, and 0x1DF851 = 1964113, which divided by 65536
    // is about 29.97 fps. Any other top byte means no stated rate.
    r.FrameRate = (rateWord & kRateWordStatedMask) == kRateWordStatedMask ? (rateWord & 0x00FFFFFFu) / 65536.0
                                                                          : 0.0;

    // Both sections are read at whatever offsets the header gives. An offset at or near the end
    // makes the next ReadU32 throw.
    in.Seek(r.VideoOffset);
    r.FrameCount = in.ReadU32("the video section (FrameCount)");
    r.Width = in.ReadU32("the video section (Width)");
    r.Height = in.ReadU32("the video section (Height)");
    r.SampleRate = in.ReadU32("the video section (SampleRate)");

    in.Seek(r.AudioOffset);
    r.AudioId = in.ReadU32("the audio section (AudioId)");
    r.Channels = in.ReadU32("the audio section (Channels)");
    r.BitsPerSample = in.ReadU32("the audio section (BitsPerSample)");
    r.AudioRate = in.ReadU32("the audio section (AudioRate)");
    r.AudioFrameLength = in.ReadU32("the audio section (AudioFrameLength)");
    r.AudioFrameCount = in.ReadU32("the audio section (AudioFrameCount)");

    info = r;
    return magic;
}

int32_t DerivedFrameRate(const TQvfInfo& info) {
    if (info.FrameCount == 0) return 1;  // no frames: no rate to derive
    const uint32_t totalSamples = info.AudioFrameLength * info.AudioFrameCount;  // wraps like the file's words
    const double s = double(totalSamples) / double(info.FrameCount);
    if (s == 0.0) return 1;
    // Adding 0.49 rounds up only from a fraction of .51. For example, 430 blocks of 1024 samples
    // over 300 frames is about 1467.7 samples per frame, and 22050 / 1467.7 + 0.49 ≈ 15.51 gives
    // 15.
    const double r = double(info.SampleRate) / s + 0.49;
    // Capped so that the cast below stays within int32_t.
    if (r >= 2147483647.0) return 2147483647;
    const int32_t whole = static_cast<int32_t>(r);
    return whole == 0 ? 1 : whole;
}

uint32_t RateWordFor(double framesPerSecond) {
    // For example, 29.97 × 65536 truncates to 0x1DF851, giving 0xFF1DF851. Rates at or above about
    // 256 fps are clamped to 0xFFFFFF.
    double fixed = framesPerSecond * 65536.0;
    if (fixed < 0) fixed = 0;
    if (fixed > double(0x00FFFFFF)) fixed = double(0x00FFFFFF);
    return kRateWordStatedMask | static_cast<uint32_t>(fixed);
}

void CheckMovieLimits(const std::filesystem::path& fileName, const TQvfInfo& info, uint64_t fileSize) {
    // Each frame record takes at least 4 + 4 + 512 bytes, each audio record at least its 4-byte count.
    const uint64_t videoStart = uint64_t(info.VideoOffset) + kVideoSectionHeaderSize;
    const uint64_t videoRoom = fileSize > videoStart ? fileSize - videoStart : 0;
    // The product is taken in 64 bits so it cannot wrap. With VideoOffset 40 and a 10000-byte
    // file, the room is 10000 − 56 = 9944 bytes, which holds at most 19 frames of 520.
    if (uint64_t(info.FrameCount) * (4 + 4 + 512) > videoRoom) {
        throw ReadError(fileName, info.VideoOffset,
                        "FrameCount " + std::to_string(info.FrameCount) + " is more than the file can hold");
    }
    const uint64_t audioStart = uint64_t(info.AudioOffset) + kAudioSectionHeaderSize;
    const uint64_t audioRoom = fileSize > audioStart ? fileSize - audioStart : 0;
    if (uint64_t(info.AudioFrameCount) * 4 > audioRoom) {
        // AudioFrameCount is the sixth word of the audio section, at +20. Likewise, the picture
        // size error below points at Width, at +4 of the video section.
        throw ReadError(fileName, uint64_t(info.AudioOffset) + 20,
                        "AudioFrameCount " + std::to_string(info.AudioFrameCount) +
                            " is more than the file can hold");
    }
    if (info.FrameCount > 0 && !IsComposablePictureSize(info.Width, info.Height)) {
        throw ReadError(fileName, uint64_t(info.VideoOffset) + 4,
                        "unsupported picture size " + std::to_string(info.Width) + "x" +
                            std::to_string(info.Height) + " (the width must be 256 and the height 1 to 192)");
    }
}

}  // namespace qvf
