// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvfshow/audio_reader.h"

#include <algorithm>
#include <string>

#include "codecs/audio_codec.h"
#include "codecs/movie_readers.h"

namespace qvfshow {

namespace {
constexpr size_t kBlockBufferBytes = 16385;
constexpr size_t kChannelArrayBytes = 4097;
}  // namespace

TAudioReader::TAudioReader(qvf::FileReader stream, const qvf::TQvfInfo& info)
    : FInfo(info), FAudioStream(std::move(stream)),
      FFirstRecord(uint64_t(info.AudioOffset) + qvf::kAudioSectionHeaderSize) {
    if (info.AudioFrameCount > 0 && info.AudioFrameLength > qvf::kMaxReadableAudioFrameLength) {
        FAudioStream.FailAt(uint64_t(info.AudioOffset) + 16,
                            "AudioFrameLength " + std::to_string(info.AudioFrameLength) +
                                " is larger than the player can take");
    }
    // One pass over the records: the largest block sizes the buffer, so that nothing is allocated while
    // playing, and a record that runs past the end of the file ends the sound there.
    uint32_t largest = 0;
    const uint64_t size = FAudioStream.size();
    uint64_t at = FFirstRecord;
    while (FReadableBlocks < info.AudioFrameCount && at + 4 <= size) {
        FAudioStream.Seek(at);
        const uint32_t length = FAudioStream.ReadU32("audio block byte count");
        if (length > size - (at + 4)) break;
        largest = std::max(largest, length);
        FRecordOffsets.push_back(at);
        at += 4 + uint64_t(length);
        ++FReadableBlocks;
    }
    FBlockBuffer.assign(std::max<size_t>(kBlockBufferBytes, largest), 0);
    FLeft.assign(std::max<size_t>(kChannelArrayBytes, info.AudioFrameLength), 128);
    FRight.assign(FLeft.size(), 128);
    FAudioStream.Seek(FFirstRecord);
    FCursor = info.AudioFrameLength;
}

void TAudioReader::Restart() {
    FBlocksDelivered = 0;
    FCursor = FInfo.AudioFrameLength;
    FAudioStream.Seek(FFirstRecord);
}

void TAudioReader::Seek(uint64_t sample) {
    const uint32_t n = FInfo.AudioFrameLength;
    FLeftRegister = FRightRegister = 0;
    FCursor = n;
    if (n == 0) {
        Restart();
        return;
    }
    const uint64_t block = sample / n;
    if (block >= FReadableBlocks || block >= FInfo.AudioFrameCount) {
        FBlocksDelivered = std::min(FReadableBlocks, FInfo.AudioFrameCount);  // past the sound: silence
        return;
    }
    const auto offset = uint32_t(sample % n);
    // The register holds the input sample just before the target: in the block before it when the target
    // opens its block.
    if (offset == 0 && block > 0) {
        FBlocksDelivered = uint32_t(block - 1);
        FAudioStream.Seek(FRecordOffsets[block - 1]);
        if (DecodeNextBlock()) {
            FLeftRegister = (int32_t(FLeft[n - 1]) - 128) * 256;
            FRightRegister = (int32_t(FRight[n - 1]) - 128) * 256;
        }
    }
    FBlocksDelivered = uint32_t(block);
    FAudioStream.Seek(FRecordOffsets[block]);
    if (offset == 0) return;
    if (!DecodeNextBlock()) return;
    FLeftRegister = (int32_t(FLeft[offset - 1]) - 128) * 256;
    FRightRegister = (int32_t(FRight[offset - 1]) - 128) * 256;
    FCursor = offset;
}

bool TAudioReader::DecodeNextBlock() {
    if (FBlocksDelivered == FInfo.AudioFrameCount || FBlocksDelivered >= FReadableBlocks) return false;
    try {
        const uint32_t length = FAudioStream.ReadU32("audio block byte count");
        if (length > FBlockBuffer.size()) {
            FReadableBlocks = FBlocksDelivered;  // the file changed under us
            return false;
        }
        FAudioStream.ReadExact(FBlockBuffer.data(), length, "audio block");
        qvf::DecodeAudioBlock(FBlockBuffer.data(), length, FLeft.data(), FRight.data(),
                              int32_t(FInfo.AudioFrameLength));
    } catch (const qvf::ReadError&) {
        FReadableBlocks = FBlocksDelivered;
        return false;
    }
    ++FBlocksDelivered;
    return true;
}

bool TAudioReader::ReadAudioBlock(uint8_t* Destination, size_t Capacity) {
    const uint32_t n = FInfo.AudioFrameLength;
    if (BlockBytes() > Capacity) return false;
    uint8_t* out = Destination;
    const auto put = [&out](int32_t sample) {
        const auto u = uint16_t(int16_t(sample));
        *out++ = uint8_t(u);
        *out++ = uint8_t(u >> 8);
    };
    // One delivery is n samples: the rest of the decoded block, then as much of the next one as it takes
    // (the whole next block when the stream is aligned on blocks, as it is unless a jump moved it).
    uint32_t written = 0;
    bool decodedAny = false;
    while (written < n || (n == 0 && !decodedAny)) {
        if (FCursor == n) {
            if (!DecodeNextBlock()) break;
            decodedAny = true;
            FCursor = 0;
        }
        const uint32_t take = std::min(n - written, n - FCursor);
        for (uint32_t i = FCursor; i < FCursor + take; ++i) {
            // Each output is the mean of the current and the previous input sample of its channel.
            const int32_t left = (int32_t(FLeft[i]) - 128) * 256;
            put((FLeftRegister + left) / 2);
            FLeftRegister = left;
            const int32_t right = (int32_t(FRight[i]) - 128) * 256;
            put((FRightRegister + right) / 2);
            FRightRegister = right;
        }
        FCursor += take;
        written += take;
    }
    if (written == 0 && !decodedAny) return false;
    std::fill(out, Destination + BlockBytes(), uint8_t(0));
    return true;
}

}  // namespace qvfshow
