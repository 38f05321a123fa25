// SPDX-License-Identifier: GPL-2.0-or-later
#include "codecs/movie_readers.h"

#include <algorithm>
#include <string>

namespace qvf {

// Returns a message blaming the header's AudioFrameLength, or nullopt. There are two cases: a
// length of 0 while some block holds bytes, or a nonzero length that every block read runs short
// of. If only some blocks run short, nullopt is returned and the per-block reports stand.
std::optional<std::string> AudioFrameLengthProblem(uint32_t audioFrameLength, const AudioFrameLengthEvidence& evidence) {
    const std::string length = "AudioFrameLength " + std::to_string(audioFrameLength);
    // This gives "1 audio block" but "3 audio blocks".
    const std::string blocks = std::to_string(evidence.BlocksRead) + " audio block" + (evidence.BlocksRead == 1 ? "" : "s");
    if (audioFrameLength == 0 && evidence.BlocksWithBytes > 0) {
        return length + ", but " + std::to_string(evidence.BlocksWithBytes) + " of the " + blocks +
               " hold sound: all of it is dropped";
    }
    // BlocksRead > 0 keeps a movie with no audio blocks from being blamed, since 0 == 0 would
    // otherwise match.
    if (audioFrameLength > 0 && evidence.BlocksRead > 0 && evidence.BlocksRunShort == evidence.BlocksRead) {
        return length + " is more than the blocks hold: the bits of " +
               (evidence.BlocksRead == 1 ? std::string("the only audio block run") : "every one of the " + blocks + " run") +
               " out before that many samples";
    }
    return std::nullopt;
}

VideoFrameReader::VideoFrameReader(const std::filesystem::path& path, const TQvfInfo& info)
    : VideoFrameReader(FileReader(path), info) {}

// The picture size is checked before the plane is sized from Width times Height.
VideoFrameReader::VideoFrameReader(FileReader stream, const TQvfInfo& info) : info_(info), in_(std::move(stream)) {
    // The plane has a fixed pitch of 256: any other picture size cannot be composed without reading past it.
    if (info.FrameCount > 0 && !IsComposablePictureSize(info.Width, info.Height)) {
        in_.FailAt(uint64_t(info.VideoOffset) + 4, "unsupported picture size " + std::to_string(info.Width) + "x" +
                                                       std::to_string(info.Height));
    }
    // A movie without frames needs no plane, whatever size its header states.
    if (info.FrameCount > 0) {
        // The decoder writes into this plane, and bytes a frame does not write keep what the
        // earlier frames left there.
        plane_.assign(size_t(info.Width) * info.Height, 0);
        picture_ = Picture(info.Width, info.Height);
    }
    // The first record follows the section header.
    in_.Seek(uint64_t(info.VideoOffset) + kVideoSectionHeaderSize);
}

const FrameRecordHead& VideoFrameReader::ReadHead() {
    // next_ is passed as the index the record is expected to carry.
    head_ = ReadFrameRecordHead(in_, next_);
    headRead_ = true;
    return head_;
}

DecodeResult VideoFrameReader::ReadBodyAndCompose() {
    // Callers may skip ReadHead. Clearing headRead_ here makes the next call read a fresh head,
    // and next_ is advanced before the body is read.
    if (!headRead_) ReadHead();
    headRead_ = false;
    ++next_;
    // The plane's size is passed as the limit for the body read.
    ReadFrameRecordBody(in_, info_.Magic, head_, plane_.size(), body_);
    const DecodeResult result = DecodeVideoFrame(info_.Magic, body_.FrameType, body_.Data.data(), body_.DataLength,
                                                 picture_.Width, picture_.Height, plane_.data());
    // The picture is composed even after a failed decode, so it shows whatever the decoder wrote.
    ComposePicture(body_.Palette, plane_.data(), picture_);
    return result;
}

void VideoFrameReader::SeekTo(uint32_t index, uint64_t offset, const Picture* previous) {
    // The given picture is restored only if it matches this movie's size; otherwise the picture
    // starts from all zeros.
    if (previous && previous->Pixels.size() == picture_.Pixels.size()) {
        picture_.Pixels = previous->Pixels;
    } else {
        std::fill(picture_.Pixels.begin(), picture_.Pixels.end(), uint8_t(0));
    }
    next_ = index;
    headRead_ = false;
    in_.Seek(offset);
}

AudioBlockReader::AudioBlockReader(const std::filesystem::path& path, const TQvfInfo& info)
    : AudioBlockReader(FileReader(path), info) {}

AudioBlockReader::AudioBlockReader(FileReader stream, const TQvfInfo& info) : info_(info), in_(std::move(stream)) {
    // This limit is kMaxReadableAudioFrameLength, not the player limit that the checker reports
    // separately.
    if (info.AudioFrameCount > 0 && info.AudioFrameLength > kMaxReadableAudioFrameLength) {
        in_.FailAt(uint64_t(info.AudioOffset) + 16,
                   "AudioFrameLength " + std::to_string(info.AudioFrameLength) + " is larger than any movie can use");
    }
    // A movie without blocks needs no sample buffers, whatever length its header states.
    const size_t samples = info.AudioFrameCount > 0 ? info.AudioFrameLength : 0;
    // The sample buffers start at 128, and when there are no blocks they stay empty.
    left_.assign(samples, 128);
    right_.assign(samples, 128);
    in_.Seek(uint64_t(info.AudioOffset) + kAudioSectionHeaderSize);
}

DecodeResult AudioBlockReader::ReadNext() {
    // This offset is recorded before the byte count is read, so reports about the block point at
    // its count field.
    blockOffset_ = in_.position();
    const std::string name = "audio block " + std::to_string(next_);
    const uint32_t length = in_.ReadU32(name + " byte count");
    // The bytes left in the file are size minus position, clamped to 0 when the position lies past
    // the end, so the unsigned subtraction cannot wrap.
    if (length > in_.size() - std::min(in_.size(), in_.position())) {
        in_.FailAt(blockOffset_, name + ": byte count " + std::to_string(length) + " runs past the end of the file");
    }
    // Any byte count over what a block of AudioFrameLength samples can use is refused before the
    // buffer is resized.
    if (length > MaxAudioBlockBytes(info_.AudioFrameLength)) {
        in_.FailAt(blockOffset_, name + ": byte count " + std::to_string(length) + " is more than a block of " +
                                     std::to_string(info_.AudioFrameLength) + " samples can use");
    }
    block_.resize(length);
    in_.ReadExact(block_.data(), length, name);
    ++next_;
    const DecodeResult result =
        DecodeAudioBlock(block_.data(), block_.size(), left_.data(), right_.data(), int32_t(left_.size()));
    // Only blocks read in full are counted; a failure above leaves the evidence unchanged.
    ++evidence_.BlocksRead;
    if (result.status == DecodeStatus::InputEndedEarly) ++evidence_.BlocksRunShort;
    if (length > 0) ++evidence_.BlocksWithBytes;
    return result;
}

}  // namespace qvf
