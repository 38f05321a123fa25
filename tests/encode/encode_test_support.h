// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Reading an encoded movie back with our own readers, and a stand-in for the source's sound.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/video_frame.h"
#include "container/qvf_header.h"
#include "encode/encode_job.h"
#include "source/source_audio.h"
#include "tests/support/temp_dir.h"

namespace qvf::test {

struct EncodedMovie {
    uint32_t Magic = 0;
    TQvfInfo Info;
    std::vector<uint32_t> Stamps;
    std::vector<Picture> Pictures;                 // as composed by a reader
    std::vector<std::vector<uint8_t>> Planes;      // as decoded
    std::vector<uint8_t> Left, Right;              // the decoded sound
};

EncodedMovie ReadEncodedMovie(const std::filesystem::path& file);

// The default job over the whole of `source` ("clip.avi" in `folder`, to "clip.qvf" beside it) at
// brightness 100, saved through the system's steps.
encode::EncodeJob JobFor(const TempDir& folder, const source::TSourceVideoInfo& source);

// The names of the files in a folder, sorted.
std::vector<std::string> FilesIn(const std::filesystem::path& folder);

// Peak signal-to-noise ratio of `got` against `want` over all bytes, in dB (99 for equal pictures).
double Psnr(const Picture& got, const Picture& want);

// Sound whose sample at stream time t is Pattern(round(t x rate)) on the left and its complement on the
// right, or silence when `hasSound` is false.
class PatternAudio final : public qvf::source::SourceAudio {
public:
    explicit PatternAudio(bool hasSound = true) : hasSound_(hasSound) {}
    static uint8_t Pattern(int64_t index) { return uint8_t((index * 7) >> 3); }

    bool Open(const std::filesystem::path&, uint32_t sampleRate) override {
        rate_ = sampleRate;
        return true;
    }
    bool HasAudio() const override { return hasSound_; }
    bool Start(double t) override;
    bool Read(uint8_t* left, uint8_t* right, size_t n) override;
    const std::string& ErrorText() const override { return error_; }

    // Reads fail once this many samples have been read.
    void FailAfter(int64_t samples) { failAfter_ = samples; }

private:
    bool hasSound_;
    uint32_t rate_ = 0;
    int64_t position_ = 0, read_ = 0, failAfter_ = -1;
    std::string error_;
};

}  // namespace qvf::test
