// SPDX-License-Identifier: GPL-2.0-or-later
#include "split/wav_file.h"

#include <algorithm>
#include <cstring>

#include "container/file_reader.h"

namespace qvf {

std::array<uint8_t, kWavHeaderSize> WavHeader(uint32_t sampleRate, uint32_t fileSize) {
    // A size of 0 stands for an empty file, so the sizes below are those of a header alone and do
    // not wrap below zero.
    if (fileSize == 0) fileSize = kWavHeaderSize;
    std::array<uint8_t, kWavHeaderSize> h{};
    uint8_t* p = h.data();
    std::memcpy(p, "RIFF", 4);
    StoreU32(p + 4, fileSize - 8);
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    StoreU32(p + 16, 16);
    StoreU16(p + 20, 1);               // PCM
    StoreU16(p + 22, 2);               // channels
    StoreU32(p + 24, sampleRate);
    StoreU32(p + 28, sampleRate * 2);  // bytes per second
    StoreU16(p + 32, 2);               // bytes per sample frame
    StoreU16(p + 34, 8);               // bits per sample
    std::memcpy(p + 36, "data", 4);
    // A 1044-byte file gives a RIFF size of 1036 and a data size of 1000, which is 500 sample
    // frames of one left and one right byte.
    StoreU32(p + 40, fileSize - kWavHeaderSize);
    return h;
}

WavWriter::WavWriter(const std::filesystem::path& file, uint32_t sampleRate) : file_(file), sampleRate_(sampleRate) {
    WriteHeader();
}

WavWriter::~WavWriter() {
    if (finished_) return;
    try {
        Finish();
    } catch (...) {
        // The failure that stopped the run is the one being reported.
    }
}

void WavWriter::Append(const uint8_t* left, const uint8_t* right, uint32_t n) {
    // The buffer only grows, so blocks of equal length reuse it.
    if (interleaved_.size() < 2 * size_t(n)) interleaved_.resize(2 * size_t(n));
    uint8_t* out = interleaved_.data();
    for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    file_.Append({out, 2 * size_t(n)});
}

void WavWriter::Finish() {
    // Set first, so that if the header or the close throws, the destructor does not try again.
    finished_ = true;
    WriteHeader();
    file_.Close();
}

void WavWriter::WriteHeader() {
    // At construction nothing is written yet, so size 0 becomes 44 and the header describes an
    // empty file.
    const auto header = WavHeader(sampleRate_, uint32_t(std::max<uint64_t>(file_.size(), kWavHeaderSize)));
    file_.Overwrite(0, header);
}

}  // namespace qvf
