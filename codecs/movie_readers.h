// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Walking a movie's two sections with a stream of their own: the frame records from VideoOffset + 16 and
// the audio records from AudioOffset + 24. The splitter, the checker and the player share these; each
// keeps its own buffers, sized once from the header, so nothing is allocated per frame or block.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codecs/audio_codec.h"
#include "codecs/video_frame.h"
#include "container/file_reader.h"
#include "container/qvf_header.h"

namespace qvf {

// The largest AudioFrameLength the readers accept: far above any real movie, low enough that a damaged
// header cannot make them allocate without bound.
constexpr uint32_t kMaxReadableAudioFrameLength = 1u << 20;

// The longest audio record the readers accept for blocks of n samples: the classic 16385-byte limit, or 64
// bytes a stereo sample for longer blocks, far more than any encoder spends. Memory stays bounded by the
// header, not by a damaged byte count.
constexpr uint64_t MaxAudioBlockBytes(uint32_t n) { return std::max<uint64_t>(kMaxAudioBlockBytes, 64ull * n); }

// What the audio blocks read so far tell about the header's AudioFrameLength.
struct AudioFrameLengthEvidence {
    uint32_t BlocksRead = 0;
    uint32_t BlocksRunShort = 0;   // blocks whose bits ran out before AudioFrameLength samples
    uint32_t BlocksWithBytes = 0;  // blocks of at least one byte
};

// The fault of an AudioFrameLength that the blocks read contradict, or nothing: a length of 0 while blocks
// hold bytes (all their sound is dropped), or a length that no block read holds (every one runs out of
// bits before that many samples). The text starts with "AudioFrameLength N"; its place is the header word
// at AudioOffset + 16.
std::optional<std::string> AudioFrameLengthProblem(uint32_t audioFrameLength, const AudioFrameLengthEvidence& evidence);

class VideoFrameReader {
public:
    // Opens the file and seeks to the first frame record. The picture starts all black.
    VideoFrameReader(const std::filesystem::path& path, const TQvfInfo& info);
    // The same on a reader of its own (for example a file image in memory).
    VideoFrameReader(FileReader stream, const TQvfInfo& info);

    uint32_t FrameCount() const { return info_.FrameCount; }
    // Index of the next record whose head ReadHead will read.
    uint32_t NextIndex() const { return next_; }
    bool HasNext() const { return next_ < info_.FrameCount; }

    // Reads the next record's RecordLength and SampleStamp.
    const FrameRecordHead& ReadHead();
    // Reads the body of the record whose head was just read, decodes its plane and composes the picture
    // over the previous one. A ReadError stops the walk; the returned status tells a damaged block.
    DecodeResult ReadBodyAndCompose();

    // Continues the walk at record `index`, which starts at `offset`, over `previous`: the picture composed
    // just before that record (all black when null).
    void SeekTo(uint32_t index, uint64_t offset, const Picture* previous);

    const FrameRecordHead& head() const { return head_; }
    const FrameRecordBody& body() const { return body_; }
    const std::vector<uint8_t>& plane() const { return plane_; }
    const Picture& picture() const { return picture_; }
    FileReader& stream() { return in_; }

private:
    TQvfInfo info_;
    FileReader in_;
    FrameRecordHead head_;
    FrameRecordBody body_;
    std::vector<uint8_t> plane_;
    Picture picture_;
    uint32_t next_ = 0;
    bool headRead_ = false;
};

class AudioBlockReader {
public:
    // Opens the file and seeks to the first audio record. Throws ReadError when AudioFrameLength is above
    // kMaxReadableAudioFrameLength.
    AudioBlockReader(const std::filesystem::path& path, const TQvfInfo& info);
    AudioBlockReader(FileReader stream, const TQvfInfo& info);

    uint32_t BlockCount() const { return info_.AudioFrameCount; }
    uint32_t SamplesPerBlock() const { return info_.AudioFrameLength; }
    uint32_t NextIndex() const { return next_; }
    bool HasNext() const { return next_ < info_.AudioFrameCount; }

    // Reads and decodes the next record into left()/right() (SamplesPerBlock() samples each). A byte count
    // larger than what is left of the file is a ReadError naming the block and its offset.
    DecodeResult ReadNext();

    const std::vector<uint8_t>& left() const { return left_; }
    const std::vector<uint8_t>& right() const { return right_; }
    const std::vector<uint8_t>& block() const { return block_; }
    uint64_t BlockOffset() const { return blockOffset_; }  // offset of the last record's byte count
    const AudioFrameLengthEvidence& evidence() const { return evidence_; }
    FileReader& stream() { return in_; }

private:
    TQvfInfo info_;
    FileReader in_;
    std::vector<uint8_t> block_, left_, right_;
    AudioFrameLengthEvidence evidence_;
    uint32_t next_ = 0;
    uint64_t blockOffset_ = 0;
};

}  // namespace qvf
