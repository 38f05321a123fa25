// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The player's audio reader: reads the movie's audio frame records one by one from a stream of its own,
// decodes each block and turns the two 8-bit channels into 16-bit stereo through a two-tap averaging
// filter whose registers carry over from block to block. It runs on the streamer's notify thread; the
// window thread only creates it and resets its block counter before playback starts.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/file_reader.h"
#include "container/qvf_header.h"

namespace qvfshow {

// What the streamer asks for a block: the reader of the player window, or a stand-in in tests.
class TAudioBlockSource {
public:
    virtual ~TAudioBlockSource() = default;
    // Writes one block of AudioFrameLength interleaved 16-bit stereo frames (4 bytes each) to Destination
    // and returns true, or returns false when there is no further block.
    virtual bool ReadAudioBlock(uint8_t* Destination, size_t Capacity) = 0;
    // Movie samples one delivery covers (0: as many as a half of the stream holds).
    virtual uint32_t SamplesPerDelivery() const { return 0; }
};

class TAudioReader final : public TAudioBlockSource {
public:
    // `stream` is a stream of the movie of its own. Walks the records once to size the block buffer for the
    // largest block and to find where the records stop fitting the file; the channel arrays hold
    // AudioFrameLength samples (at least the usual 4097 bytes each, the block buffer at least 16385).
    // Throws ReadError when AudioFrameLength is beyond what any movie can use.
    TAudioReader(qvf::FileReader stream, const qvf::TQvfInfo& info);

    // Blocks delivered := 0 (when playback starts). The smoothing registers are left alone.
    void Restart();
    // Repositions the stream at movie sample `sample` (a jump): the next ReadAudioBlock starts with it, in
    // the block that holds it, and each further one takes the next AudioFrameLength samples across block
    // boundaries. The smoothing registers take the input sample before it (0 at the start), so that the
    // stream equals what a play from the start gives from there. Window thread, stream stopped.
    void Seek(uint64_t sample);

    // Returns false once AudioFrameCount blocks have been delivered, or at the first record that does not
    // fit the file (the rest of the movie is then silent). After a Seek into the middle of a block, the last
    // delivery holds the sound that is left and silence after it.
    bool ReadAudioBlock(uint8_t* Destination, size_t Capacity) override;
    uint32_t SamplesPerDelivery() const override { return FInfo.AudioFrameLength; }

    uint32_t BlocksDelivered() const { return FBlocksDelivered; }
    // Records that lie wholly inside the file, from the first one on.
    uint32_t ReadableBlocks() const { return FReadableBlocks; }
    size_t BlockBufferSize() const { return FBlockBuffer.size(); }
    // Bytes one block takes in Destination.
    size_t BlockBytes() const { return size_t(FInfo.AudioFrameLength) * 4; }

private:
    // Reads and decodes block FBlocksDelivered into FLeft/FRight; false when there is none to read.
    bool DecodeNextBlock();

    qvf::TQvfInfo FInfo;
    qvf::FileReader FAudioStream;
    uint64_t FFirstRecord;
    uint32_t FBlocksDelivered = 0;
    uint32_t FReadableBlocks = 0;
    int32_t FLeftRegister = 0;   // the last input sample of each channel, scaled to 16 bits
    int32_t FRightRegister = 0;
    std::vector<uint8_t> FBlockBuffer, FLeft, FRight;
    std::vector<uint64_t> FRecordOffsets;  // of every readable record
    uint32_t FCursor = 0;  // samples of the decoded block already delivered (AudioFrameLength: none left)
};

}  // namespace qvfshow
