// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The splitter's sound file: a 44-byte RIFF/WAVE header for 8-bit unsigned stereo PCM, then the sample
// frames (left byte, right byte). The header is written when the file is created (sizes of an empty file)
// and again with the real sizes when the file is finished, so a run that stops early still leaves a valid
// file holding the blocks written so far.

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "split/output_file.h"

namespace qvf {

constexpr uint32_t kWavHeaderSize = 44;
// RIFF sizes are 32-bit: the data part can hold at most this many bytes.
constexpr uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - kWavHeaderSize;

// The header of a WAV file `fileSize` bytes long (44 when the file is empty), played at `sampleRate`.
std::array<uint8_t, kWavHeaderSize> WavHeader(uint32_t sampleRate, uint32_t fileSize);

class WavWriter {
public:
    // Creates (or overwrites) the file and writes the header of an empty file.
    WavWriter(const std::filesystem::path& file, uint32_t sampleRate);
    // A writer not finished (its run failed) still rewrites the header to match the data it holds.
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends n sample frames: left[0], right[0], left[1], right[1], ...
    void Append(const uint8_t* left, const uint8_t* right, uint32_t n);
    // Rewrites the header with the real size and closes the file.
    void Finish();

    uint64_t DataBytes() const { return file_.size() - kWavHeaderSize; }

private:
    void WriteHeader();

    OutputFile file_;
    uint32_t sampleRate_;
    std::vector<uint8_t> interleaved_;
    bool finished_ = false;
};

}  // namespace qvf
