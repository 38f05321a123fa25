// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/qvf_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "codecs/audio_codec.h"
#include "codecs/lz77.h"
#include "codecs/plane_batch.h"
#include "codecs/word_lz.h"
#include "container/file_reader.h"
#include "quantize/frame_pipeline.h"
#include "quantize/median_cut.h"

namespace qvf {

namespace {

constexpr uint32_t kMaxColoursPerFrame = 255;  // index 0 is reserved for "keep the previous pixel"

// Frames whose planes are encoded together: enough to keep every core busy while the planes are of very
// different cost, few enough that the planes waiting take little memory (48 KiB each).
constexpr size_t kFramesPerRun = 16;

struct ColourCount {
    uint16_t Colour;  // RGB555
    uint32_t Count;
};

// Keeps the top 5 bits of each byte, red low: blue 255, green 128, red 7 give 31<<10 | 16<<5 | 0 =
// 32256.
uint16_t ToRgb555(const uint8_t* bgr) {
    return uint16_t((bgr[2] >> 3) | (bgr[1] >> 3) << 5 | (bgr[0] >> 3) << 10);
}

// Rounds to the nearest of 32 steps instead of truncating: 12 gives 2, and 252 would give 32, so
// it is held at 31.
uint16_t NearestRgb555(const Rgb& c) {
    const auto five = [](uint8_t v) { return std::min(31, (v + 4) >> 3); };
    return uint16_t(five(c.Red) | five(c.Green) << 5 | five(c.Blue) << 10);
}

// The low 3 bits stay zero, so ToRgb555 of the stored bytes gives back colour; AddFrame's
// comparisons against composed_ rely on this.
void StoreRgb555(uint16_t colour, uint8_t* bgr) {
    bgr[0] = uint8_t(((colour >> 10) & 31) << 3);
    bgr[1] = uint8_t(((colour >> 5) & 31) << 3);
    bgr[2] = uint8_t((colour & 31) << 3);
}

uint32_t HeaderSize(uint32_t magic) { return magic == kMagicQvf0 ? kQvf0HeaderSize : kQvf12HeaderSize; }

}  // namespace

QvfWriter::QvfWriter(const std::filesystem::path& path, const QvfWriterOptions& options)
    : options_(options) {
    // Options are checked before fopen, so a bad option creates no file.
    if (!IsQvfMagic(options.Magic)) throw std::invalid_argument("QvfWriter: unknown version");
    if (!IsComposablePictureSize(options.Width, options.Height)) {
        throw std::invalid_argument("QvfWriter: pictures must be 256 wide and 1 to 192 high");
    }
    if (options.AudioFrameLength == 0) throw std::invalid_argument("QvfWriter: AudioFrameLength must not be 0");
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) throw std::runtime_error(std::string("cannot create the file: ") + std::strerror(errno));
    audioRecords_ = std::tmpfile();
    // A throwing constructor runs no destructor, so the output file is closed here; errno is saved
    // first because fclose may change it.
    if (!audioRecords_) {
        const int error = errno;
        std::fclose(file_);
        file_ = nullptr;
        throw std::runtime_error(std::string("cannot make a temporary file for the sound: ") + std::strerror(error));
    }
    composed_ = Picture(options.Width, options.Height);
    plane_.assign(size_t(options.Width) * options.Height, 0);

    // Header and video section head are filled in by Finish; reserve their bytes now.
    std::vector<uint8_t> zeros(HeaderSize(options.Magic) + kVideoSectionHeaderSize, 0);
    // position_ now counts these reserved bytes, so frames start right after the head.
    WriteBytes(zeros.data(), zeros.size());
}

QvfWriter::~QvfWriter() {
    // Without Finish the output keeps its zeroed head; the unnamed temporary file is removed by
    // the C library on close.
    if (file_) std::fclose(file_);
    if (audioRecords_) std::fclose(audioRecords_);
}

void QvfWriter::WriteBytes(const void* data, size_t n) {
    // Checked before writing, so a failing call leaves position_ and the file as they were.
    if (position_ + n > options_.MaxFileBytes) {
        throw std::runtime_error("the movie would pass " +
                                 (options_.MaxFileBytes == kMaxQvfFileBytes ? std::string("4 GiB")
                                                                            : std::to_string(options_.MaxFileBytes) + " bytes") +
                                 ", the most a QVF file can hold; encode a shorter range");
    }
    WriteInPlace(data, n);
    position_ += n;
}

void QvfWriter::WriteInPlace(const void* data, size_t n) {
    // n of 0 skips fwrite, since an empty seek table may give a null data pointer.
    if (n && std::fwrite(data, 1, n, file_) != n) throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
}

void QvfWriter::AddFrame(const uint8_t* bgr, uint32_t sampleStamp) {
    // bgr must hold 3 bytes for each of these Width*Height pixels.
    const size_t pixels = plane_.size();

    // Which pixels change, and their colours.
    std::vector<uint32_t> counts(32768, 0);
    std::vector<ColourCount> colours;
    std::vector<uint16_t> wanted(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const uint16_t c = ToRgb555(bgr + 3 * i);
        wanted[i] = c;
        if (c == ToRgb555(composed_.Pixels.data() + 3 * i)) continue;
        // Only changed pixels count; colours gets each changed RGB555 colour once, in first-seen
        // order, and its count after the scan.
        if (counts[c]++ == 0) colours.push_back({c, 0});
    }
    for (auto& c : colours) c.Count = counts[c.Colour];

    TQvfPalette palette{};
    std::vector<uint8_t> slotOf(32768, 0);
    // Up to 255 colours fit exactly in slots 1..255; more go through the histogram, made once and
    // cleared per frame.
    if (colours.size() <= kMaxColoursPerFrame) {
        for (size_t k = 0; k < colours.size(); ++k) {
            palette[k + 1] = colours[k].Colour;
            slotOf[colours[k].Colour] = uint8_t(k + 1);
        }
    } else {
        if (!histogram_) histogram_ = std::make_unique<ColourHistogram>();
        histogram_->Clear();
        for (const auto& c : colours) {
            const Bgr bgr = PaletteEntryToRgb(c.Colour);
            histogram_->Add(bgr.Red, bgr.Green, bgr.Blue, c.Count);
        }
        const std::vector<Rgb> reduced = MedianCut(*histogram_, kMedianCutLevels, kMaxColoursPerFrame);
        for (size_t k = 0; k < reduced.size(); ++k) palette[k + 1] = NearestRgb555(reduced[k]);
        for (const auto& c : colours) {
            const Bgr bgr = PaletteEntryToRgb(c.Colour);
            // Plus one steps over the reserved index 0.
            slotOf[c.Colour] = uint8_t(histogram_->EntryOf(bgr.Red, bgr.Green, bgr.Blue) + 1);
        }
    }

    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* shown = composed_.Pixels.data() + 3 * i;
        // composed_ is updated as the pass goes, so it ends holding what a reader shows after this
        // frame.
        if (wanted[i] == ToRgb555(shown)) {
            plane_[i] = 0;
            continue;
        }
        const uint8_t index = slotOf[wanted[i]];
        // Can match only after reduction: in the exact case palette[index] is the wanted colour,
        // which differs from the shown one.
        if (palette[index] == ToRgb555(shown)) {
            plane_[i] = 0;  // the reduced colour is what is already there
            continue;
        }
        plane_[i] = index;
        StoreRgb555(palette[index], shown);
    }

    // plane_ is copied, since the next AddFrame overwrites it; each 16th frame then writes a run.
    pendingFrames_.push_back({plane_, palette, sampleStamp});
    if (pendingFrames_.size() >= kFramesPerRun) FlushFrames();
}

void QvfWriter::AddIndexedFrame(const TQvfPalette& palette, const uint8_t* plane, uint32_t sampleStamp) {
    ComposePicture(palette, plane, composed_);
    // The caller's plane is copied, plane_.size() bytes, so its buffer need not outlive the call.
    pendingFrames_.push_back({std::vector<uint8_t>(plane, plane + plane_.size()), palette, sampleStamp});
    if (pendingFrames_.size() >= kFramesPerRun) FlushFrames();
}

// Encodes the planes of the waiting frames side by side, then writes the frames in their order.
void QvfWriter::FlushFrames() {
    const bool qvf2 = options_.Magic == kMagicQvf2;
    // Raw applies only to QVF2; QVF0 and QVF1 always use LZ77.
    const bool raw = qvf2 && options_.FrameMode == Qvf2FrameMode::Raw;
    const size_t pixels = plane_.size();
    std::vector<PlaneEncodeJob> jobs;
    if (!raw) {
        const size_t capacity = qvf2 ? WordLzMaxEncodedSize(pixels) : Lz77MaxEncodedSize(pixels);
        // blocks_ only grows and is kept across runs so its buffers are reused; each is sized to
        // the codec's worst case for one plane.
        if (blocks_.size() < pendingFrames_.size()) blocks_.resize(pendingFrames_.size());
        for (size_t k = 0; k < pendingFrames_.size(); ++k) {
            blocks_[k].resize(capacity);
            jobs.push_back({pendingFrames_[k].Plane.data(), uint32_t(pixels), blocks_[k].data(), capacity, 0});
        }
        if (!pool_) pool_ = std::make_unique<PlaneEncodePool>(options_.EncodeThreads);
        pool_->Encode(qvf2 ? WordLzEncode : Lz77Encode, jobs);
    }

    // Frames are written in the order they were added, whatever order the threads finished in.
    for (size_t k = 0; k < pendingFrames_.size(); ++k) {
        const PendingFrame& frame = pendingFrames_[k];
        const uint8_t* blockData = raw ? frame.Plane.data() : blocks_[k].data();
        const size_t blockSize = raw ? pixels : jobs[k].BlockSize;
        const uint32_t frameType = raw ? kFrameTypeRaw : 0;

        uint8_t head[12];
        // Counts what follows the length word: the stamp, the frame type for QVF2 only, the
        // palette and the block.
        const uint32_t recordLength = uint32_t(4 + (qvf2 ? 4 : 0) + kPaletteBytes + blockSize);
        StoreU32(head, recordLength);
        StoreU32(head + 4, frame.SampleStamp);
        StoreU32(head + 8, frameType);
        // QVF0 and QVF1 records have no frame-type word.
        WriteBytes(head, qvf2 ? 12 : 8);
        uint8_t paletteBytes[kPaletteBytes];
        for (uint32_t e = 0; e < kPaletteEntries; ++e) StoreU16(paletteBytes + 2 * e, frame.Palette[e]);
        WriteBytes(paletteBytes, sizeof paletteBytes);
        WriteBytes(blockData, blockSize);
        ++frameCount_;
    }
    pendingFrames_.clear();
}

void QvfWriter::AddAudio(const uint8_t* left, const uint8_t* right, size_t n) {
    pendingLeft_.insert(pendingLeft_.end(), left, left + n);
    pendingRight_.insert(pendingRight_.end(), right, right + n);
    while (pendingLeft_.size() >= options_.AudioFrameLength) FlushAudioBlock();
}

void QvfWriter::FlushAudioBlock() {
    const size_t n = options_.AudioFrameLength;
    // Pads with silence (128) only when fewer than n samples wait, which happens for the last
    // block from Finish.
    pendingLeft_.resize(std::max(pendingLeft_.size(), n), 128);
    pendingRight_.resize(std::max(pendingRight_.size(), n), 128);
    // The first 4 bytes take the record length once EncodeAudioBlock has returned it.
    audioBlock_.assign(4, 0);
    const size_t length = EncodeAudioBlock(pendingLeft_.data(), pendingRight_.data(), int32_t(n), audioBlock_);
    StoreU32(audioBlock_.data(), uint32_t(length));
    if (std::fwrite(audioBlock_.data(), 1, audioBlock_.size(), audioRecords_) != audioBlock_.size()) {
        throw std::runtime_error(std::string("cannot keep the sound in a temporary file: ") + std::strerror(errno));
    }
    audioRecordBytes_ += audioBlock_.size();
    // Exactly n samples are consumed; any beyond wait for the next block.
    pendingLeft_.erase(pendingLeft_.begin(), pendingLeft_.begin() + long(n));
    pendingRight_.erase(pendingRight_.begin(), pendingRight_.begin() + long(n));
    ++audioFrameCount_;
}

// Appends the audio records kept in the temporary file, piece by piece.
void QvfWriter::CopyAudioRecords() {
    // The temporary file was being written, so it is flushed and rewound before reading back.
    if (std::fflush(audioRecords_) != 0 || std::fseek(audioRecords_, 0, SEEK_SET) != 0) {
        throw std::runtime_error(std::string("cannot read back the sound: ") + std::strerror(errno));
    }
    std::vector<uint8_t> piece(1 << 16);
    // audioRecordBytes_ bounds the reads; each 64 KiB piece goes through WriteBytes, so the sound
    // also counts against MaxFileBytes.
    for (uint64_t left = audioRecordBytes_; left > 0;) {
        const size_t n = size_t(std::min<uint64_t>(left, piece.size()));
        if (std::fread(piece.data(), 1, n, audioRecords_) != n) {
            throw std::runtime_error(std::string("cannot read back the sound: ") + std::strerror(errno));
        }
        WriteBytes(piece.data(), n);
        left -= n;
    }
}

void QvfWriter::Finish() {
    if (finished_) return;
    FlushFrames();
    // A sound ending on a block boundary leaves nothing pending, so no empty block is written.
    if (!pendingLeft_.empty()) FlushAudioBlock();

    const uint32_t headerSize = HeaderSize(options_.Magic);
    const uint32_t videoOffset = headerSize;
    // videoSize runs from the end of the file header through the last frame, the video section
    // head included.
    const uint32_t videoSize = uint32_t(position_ - videoOffset);
    const uint32_t videoSeekOffset = uint32_t(position_);
    // After the frames come the video seek table, audio head, audio records and audio seek table,
    // each offset taken from position_ as it starts.
    WriteBytes(options_.VideoSeekTable.data(), options_.VideoSeekTable.size());

    const uint32_t audioOffset = uint32_t(position_);
    uint8_t audioHead[kAudioSectionHeaderSize];
    StoreU32(audioHead, options_.AudioId);
    StoreU32(audioHead + 4, options_.Channels);
    StoreU32(audioHead + 8, options_.BitsPerSample);
    StoreU32(audioHead + 12, options_.AudioRate);
    StoreU32(audioHead + 16, options_.AudioFrameLength);
    StoreU32(audioHead + 20, audioFrameCount_);
    WriteBytes(audioHead, sizeof audioHead);
    CopyAudioRecords();
    const uint32_t audioSize = uint32_t(position_ - audioOffset);

    const uint32_t audioSeekOffset = uint32_t(position_);
    WriteBytes(options_.AudioSeekTable.data(), options_.AudioSeekTable.size());

    // Sized for the QVF1/QVF2 header; QVF0's shorter header puts the rate word at 28 instead of 36
    // and the video head right after it.
    uint8_t header[kQvf12HeaderSize + kVideoSectionHeaderSize] = {};
    StoreU32(header, options_.Magic);
    StoreU32(header + 4, videoOffset);
    StoreU32(header + 8, videoSize);
    StoreU32(header + 12, videoSeekOffset);
    StoreU32(header + 16, uint32_t(options_.VideoSeekTable.size()));
    StoreU32(header + 20, audioOffset);
    StoreU32(header + 24, audioSize);
    uint32_t at = 28;
    if (options_.Magic != kMagicQvf0) {
        StoreU32(header + 28, audioSeekOffset);
        StoreU32(header + 32, uint32_t(options_.AudioSeekTable.size()));
        at = 36;
    }
    StoreU32(header + at, options_.FrameRate ? RateWordFor(*options_.FrameRate) : options_.RawRateWord);
    uint8_t* video = header + headerSize;
    StoreU32(video, frameCount_);
    StoreU32(video + 4, options_.Width);
    StoreU32(video + 8, options_.Height);
    StoreU32(video + 12, options_.SampleRate);

    // The head was reserved at the start: it is written over, and the file grows no more.
    if (std::fseek(file_, 0, SEEK_SET) != 0) throw std::runtime_error(std::string("cannot seek: ") + std::strerror(errno));
    // The same byte count the constructor reserved; WriteInPlace leaves position_ untouched.
    WriteInPlace(header, headerSize + kVideoSectionHeaderSize);
    // fclose can still fail on buffered bytes, so it is checked; file_ is cleared first so the
    // destructor does not close it again.
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
    // Set only after every step succeeded, so a Finish that threw is not marked done.
    finished_ = true;
}

}  // namespace qvf
