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
        at += 4 + uint64_t(length);
        ++FReadableBlocks;
    }
    FBlockBuffer.assign(std::max<size_t>(kBlockBufferBytes, largest), 0);
    FLeft.assign(std::max<size_t>(kChannelArrayBytes, info.AudioFrameLength), 128);
    FRight.assign(FLeft.size(), 128);
    FAudioStream.Seek(FFirstRecord);
}

void TAudioReader::Restart() {
    FBlocksDelivered = 0;
    FAudioStream.Seek(FFirstRecord);
}

bool TAudioReader::ReadAudioBlock(uint8_t* Destination, size_t Capacity) {
    if (FBlocksDelivered == FInfo.AudioFrameCount) return false;
    if (FBlocksDelivered >= FReadableBlocks || BlockBytes() > Capacity) return false;
    const auto n = int32_t(FInfo.AudioFrameLength);
    try {
        const uint32_t length = FAudioStream.ReadU32("audio block byte count");
        if (length > FBlockBuffer.size()) {
            FReadableBlocks = FBlocksDelivered;  // the file changed under us
            return false;
        }
        FAudioStream.ReadExact(FBlockBuffer.data(), length, "audio block");
        qvf::DecodeAudioBlock(FBlockBuffer.data(), length, FLeft.data(), FRight.data(), n);
    } catch (const qvf::ReadError&) {
        FReadableBlocks = FBlocksDelivered;
        return false;
    }
    uint8_t* out = Destination;
    const auto put = [&out](int32_t sample) {
        const auto u = uint16_t(int16_t(sample));
        *out++ = uint8_t(u);
        *out++ = uint8_t(u >> 8);
    };
    for (int32_t i = 0; i < n; ++i) {
        // Each output is the mean of the current and the previous input sample of its channel.
        const int32_t left = (int32_t(FLeft[size_t(i)]) - 128) * 256;
        put((FLeftRegister + left) / 2);
        FLeftRegister = left;
        const int32_t right = (int32_t(FRight[size_t(i)]) - 128) * 256;
        put((FRightRegister + right) / 2);
        FRightRegister = right;
    }
    ++FBlocksDelivered;
    return true;
}

}  // namespace qvfshow
