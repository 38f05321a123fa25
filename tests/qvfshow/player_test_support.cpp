// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/qvfshow/player_test_support.h"

#include <atomic>
#include <fstream>
#include <stdexcept>

#include "apps/qvfshow/ddsd.h"
#include "tests/support/movie_factory.h"

namespace qvfshow::test {

namespace {

// Counts halts reported by the sound component since the test program started; fixtures compare
// HaltCount before and after a test.
std::atomic<int> gHalts{0};

void RecordHalt() { ++gHalts; }

// Installed before any test runs: a halt is counted instead of ending the test program.
const bool gHaltRecorderInstalled = [] {
    // Runs during static initialisation of this file, so the handler is in place before any test
    // body reaches the sound component.
    SetDDSDHaltHandler(RecordHalt);
    return true;
}();

}  // namespace

int HaltCount() { return gHalts.load(); }

qvf::TQvfInfo WriteMovie(const std::filesystem::path& path, const std::vector<uint8_t>& left,
                         const std::vector<uint8_t>& right, uint32_t frameLength, uint32_t frames,
                         uint32_t samplesPerFrame, uint32_t sampleRate, uint32_t magic) {
    qvf::QvfWriterOptions options;
    options.Magic = magic;
    options.SampleRate = sampleRate;
    // The audio section's rate is given the same value as the sample clock.
    options.AudioRate = sampleRate;
    options.AudioFrameLength = frameLength;
    {
        qvf::QvfWriter writer(path, options);
        for (uint32_t i = 0; i < frames; ++i) {
            const auto picture = qvf::test::GeneratePicture(options.Width, options.Height, i, 7);
            // Frame i gets sample stamp i * samplesPerFrame, e.g. 0, 1024, 2048 with the default.
            writer.AddFrame(picture.data(), i * samplesPerFrame);
        }
        // With no left samples no audio is added; otherwise right must hold at least left.size()
        // samples.
        if (!left.empty()) writer.AddAudio(left.data(), right.data(), left.size());
        writer.Finish();
    }
    qvf::TQvfInfo info;
    uint32_t size = 0;
    // The writer's scope has ended, so the header is read back from the finished file; a zero
    // result means it was not recognised.
    if (qvf::ReadQvfInfo(path, info, size) == 0) throw std::runtime_error("the test movie is not a QVF file");
    return info;
}

std::vector<uint8_t> SmoothedStream(const std::vector<uint8_t>& left, const std::vector<uint8_t>& right) {
    std::vector<uint8_t> out;
    // Two channels of two bytes each per input sample.
    out.reserve(left.size() * 4);
    int32_t previous[2] = {0, 0};
    for (size_t i = 0; i < left.size(); ++i) {
        const uint8_t in[2] = {left[i], right[i]};
        for (int c = 0; c < 2; ++c) {
            // Centres the 8-bit sample on 0 and scales it to 16 bits: 200 becomes 72 * 256 =
            // 18432, and against a previous 0 the output is 9216.
            const int32_t s = (int32_t(in[c]) - 128) * 256;
            // Integer division truncates toward zero; the int16 then uint16 casts keep the two's
            // complement bits for the byte split below.
            const auto v = uint16_t(int16_t((previous[c] + s) / 2));
            previous[c] = s;
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        }
    }
    return out;
}

void PatchWord(const std::filesystem::path& path, uint64_t offset, uint32_t value) {
    // Opened for reading and writing so the rest of the file stays as it was; the file must
    // already exist.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(offset));
    const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    f.write(bytes, 4);
    // The stream's state covers a failed open, seek or write alike.
    if (!f) throw std::runtime_error("cannot patch " + path.string());
}

void NoisySound(uint32_t n, uint32_t seed, std::vector<uint8_t>& left, std::vector<uint8_t>& right) {
    left.resize(n);
    right.resize(n);
    // Spreads the seed before the first step; each step's high bytes then feed the two channels.
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        left[i] = uint8_t(x >> 24);
        right[i] = uint8_t(x >> 16);
    }
}

}  // namespace qvfshow::test
