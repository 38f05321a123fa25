// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Our own QVF writer: makes QVF0, QVF1 and QVF2 files from 24-bit pictures with their sample stamps and
// from 8-bit stereo sound. Tests, the demo movie and the benchmarks are made with it.
//
// Pictures are reduced to RGB555 (what a palette entry can hold); a pixel equal to the previous composed
// picture's becomes index 0; the remaining colours get a palette of at most 255 entries (exact when a frame
// changes at most 255 distinct RGB555 colours, else a median-cut palette). A caller that makes its own
// palettes and planes hands them over as they are. Planes are LZ77 blocks (QVF0,
// QVF1) or, for QVF2, word-LZ blocks or raw planes (frame type 2). Sound is cut into blocks of
// AudioFrameLength samples that decode back to exactly the samples given.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "codecs/video_frame.h"
#include "container/qvf_header.h"

namespace qvf {

class ColourHistogram;
class PlaneEncodePool;

enum class Qvf2FrameMode { WordLz, Raw };

constexpr uint64_t kMaxQvfFileBytes = 0xFFFFFFFFu;

struct QvfWriterOptions {
    uint32_t Magic = kMagicQvf1;
    uint32_t Width = 256;
    uint32_t Height = 192;
    uint32_t SampleRate = 32768;
    // The rate word: a stated frame rate (top byte 0xFF, 8.16 fixed point) or, when empty, RawRateWord
    // as it stands (any top byte but 0xFF means no stated rate).
    std::optional<double> FrameRate = 30.0;
    uint32_t RawRateWord = 0;
    Qvf2FrameMode FrameMode = Qvf2FrameMode::WordLz;
    // The seek tables are opaque bytes to every reader; they are stored as given.
    std::vector<uint8_t> VideoSeekTable;
    std::vector<uint8_t> AudioSeekTable;
    uint32_t AudioId = MagicWord('Q', 'A', 'C', '0');
    uint32_t Channels = 2;
    uint32_t BitsPerSample = 8;
    uint32_t AudioRate = 32768;
    uint32_t AudioFrameLength = 2048;
    // Planes are encoded in runs of frames on this many threads (0: one per processor). The file is the
    // same byte for byte whatever the number.
    unsigned EncodeThreads = 0;
    // The largest file the writer makes: a QVF file addresses its sections with 32-bit offsets. A write that
    // would pass it throws instead of wrapping an offset.
    uint64_t MaxFileBytes = kMaxQvfFileBytes;
};

// Writes a movie frame by frame. The video section streams to the file in runs of frames whose planes are
// encoded together on several threads; the audio blocks wait in an unnamed temporary file (not in memory,
// which would grow with the movie's length) until Finish, which writes the last run, appends the audio
// section and the seek tables and fills in the header.
class QvfWriter {
public:
    // Throws std::runtime_error when the file cannot be created or the options are out of range. Its errors,
    // here and from every call, say what failed and why; the caller names the file.
    QvfWriter(const std::filesystem::path& path, const QvfWriterOptions& options);
    ~QvfWriter();
    QvfWriter(const QvfWriter&) = delete;
    QvfWriter& operator=(const QvfWriter&) = delete;

    // One picture of Width x Height pixels, blue, green, red bytes per pixel, rows top to bottom.
    void AddFrame(const uint8_t* bgr, uint32_t sampleStamp);
    // One frame as it is stored: a palette and a plane of Width x Height indices (index 0 keeps the previous
    // pixel), made by a caller that chose the colours itself (the encoder).
    void AddIndexedFrame(const TQvfPalette& palette, const uint8_t* plane, uint32_t sampleStamp);
    // Unsigned 8-bit samples (128 = silence), n per channel; cut into blocks of AudioFrameLength. A last
    // partial block is padded with silence when Finish is called.
    void AddAudio(const uint8_t* left, const uint8_t* right, size_t n);
    // Writes everything that remains and closes the file.
    void Finish();

    // The pictures a reader composes from the frames written so far equal these (RGB555 values shifted
    // left by 3); tests compare against them.
    const Picture& LastComposedPicture() const { return composed_; }

private:
    // A frame whose plane waits to be encoded with the next run of frames.
    struct PendingFrame {
        std::vector<uint8_t> Plane;
        TQvfPalette Palette;
        uint32_t SampleStamp;
    };

    // Appends to the file, within MaxFileBytes.
    void WriteBytes(const void* data, size_t n);
    // Writes where the file stands, without counting (the head, over the bytes reserved for it).
    void WriteInPlace(const void* data, size_t n);
    void CopyAudioRecords();
    void FlushFrames();
    void FlushAudioBlock();

    QvfWriterOptions options_;
    std::FILE* file_ = nullptr;
    uint32_t frameCount_ = 0;
    uint64_t position_ = 0;
    Picture composed_;
    std::vector<uint8_t> plane_;
    std::vector<PendingFrame> pendingFrames_;
    std::vector<std::vector<uint8_t>> blocks_;
    std::vector<uint8_t> pendingLeft_, pendingRight_;
    std::FILE* audioRecords_ = nullptr;  // the audio section's records, in order
    uint64_t audioRecordBytes_ = 0;
    std::vector<uint8_t> audioBlock_;
    uint32_t audioFrameCount_ = 0;
    bool finished_ = false;
    std::unique_ptr<ColourHistogram> histogram_;
    std::unique_ptr<PlaneEncodePool> pool_;  // the same threads for every run of frames  // for frames with more colours than a palette holds
};

}  // namespace qvf
