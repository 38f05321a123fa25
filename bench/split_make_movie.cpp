// SPDX-License-Identifier: GPL-2.0-or-later
// Makes the movie the split benchmark takes apart: 256x192 pictures at 30 frames per second (a scrolling
// colour field under a still title band and two moving discs, so some of every picture is kept with index 0
// and the rest changes) with a generated stereo tune, written by our own QVF writer. With --raw it also
// writes the composed pictures, blue-green-red, back to back, for ffmpeg to encode the same pictures.
//
//   split_make_movie OUTPUT.qvf [--frames N] [--seconds S] [--raw FRAMES.raw]

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tools/parse_arguments.h"
#include "writer/qvf_writer.h"

namespace {

// The picture is 256x192, so each frame's blue-green-red buffer holds 256 × 192 × 3 = 147456
// bytes.
constexpr uint32_t kWidth = 256;
constexpr uint32_t kHeight = 192;
// At 30 frames per second one frame spans 32768 / 30 ≈ 1092.27 samples, so sample positions per
// frame are fractional before truncation.
constexpr uint32_t kSampleRate = 32768;
constexpr double kFramesPerSecond = 30.0;

// Clamps to 0..255 before rounding: -5 gives 0, 300 gives 255, 127.6 gives 128.
uint8_t Channel(double v) { return uint8_t(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); }

// The picture depends only on `index`, so the same frame number always draws the same pixels;
// `bgr` must hold kWidth × kHeight × 3 bytes.
void DrawFrame(uint32_t index, std::vector<uint8_t>& bgr) {
    const double t = index / kFramesPerSecond;
    const double discs[2][2] = {{128 + 90 * std::sin(t * 1.3), 110 + 60 * std::cos(t * 0.9)},
                                {128 + 100 * std::cos(t * 0.7), 120 + 50 * std::sin(t * 1.7)}};
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = bgr.data() + (size_t(y) * kWidth + x) * 3;
            // Rows 0 to 31 never use `t`, so they are identical in every frame.
            if (y < 32) {  // the still title band
                // Letters fill columns where x/8 is not a multiple of 3, in alternate 4-row
                // groups, inside rows 9 to 23 and columns 17 to 239.
                const bool letter = ((x / 8) % 3 != 0) && ((y / 4) % 2 == 0) && y > 8 && y < 24 && x > 16 && x < 240;
                p[0] = letter ? 240 : 40;
                p[1] = letter ? 240 : 24;
                p[2] = letter ? 240 : 16;
                continue;
            }
            bool inDisc = false;
            for (int d = 0; d < 2 && !inDisc; ++d) {
                const double dx = x - discs[d][0], dy = y - discs[d][1];
                // A radius of about 22.4 pixels; where the discs overlap, disc 0 wins because the
                // loop stops at the first hit.
                if (dx * dx + dy * dy < 500) {
                    // Brighter toward the upper left: at dx = dy = -15 the shade is 0.65 + 0.35 ×
                    // 30 / 45 ≈ 0.88.
                    const double shade = 0.65 + 0.35 * (-dx - dy) / 45.0;
                    p[0] = Channel(d ? 60 : 230 * shade);
                    p[1] = Channel(180 * shade);
                    p[2] = Channel(d ? 250 * shade : 50);
                    inDisc = true;
                }
            }
            if (inDisc) continue;
            // `v` lies in [-3, 3]; the three channels are the same wave shifted by 2.1 and 4.2
            // radians, each within 18..238.
            const double v = std::sin(x / 29.0 + t * 1.1) + std::sin(y / 19.0 - t * 0.8) + std::sin((x + y) / 41.0);
            p[0] = Channel(128 + 110 * std::sin(v));
            p[1] = Channel(128 + 110 * std::sin(v + 2.1));
            p[2] = Channel(128 + 110 * std::sin(v + 4.2));
        }
    }
}

void MakeTune(uint32_t samples, std::vector<uint8_t>& left, std::vector<uint8_t>& right) {
    static const int melody[] = {0, 4, 7, 12, 9, 7, 4, 2, 0, 5, 9, 12, 11, 7, 2, -1};
    left.resize(samples);
    right.resize(samples);
    // 32768 / 5 = 6553 samples, about 0.2 s per note; the 16 notes repeat every 104848 samples.
    const uint32_t noteLength = kSampleRate / 5;
    for (uint32_t i = 0; i < samples; ++i) {
        const double pos = double(i % noteLength) / noteLength;
        // Rises over the first thirtieth of a note, then decays to about 0.08 by its end.
        const double envelope = std::fmin(1.0, pos * 30) * std::exp(-pos * 2.5);
        // A step of 12 semitones doubles 392 Hz to 784 Hz; -1 gives about 370 Hz.
        const double f = 392.0 * std::pow(2.0, melody[(i / noteLength) % 16] / 12.0);
        // Time runs from the block's first sample, not the note's, so each sine continues without
        // a phase jump between notes.
        const double ts = double(i) / kSampleRate;
        const double lead = envelope * std::sin(2 * M_PI * f * ts);
        const double bass = 0.5 * std::sin(2 * M_PI * f / 4 * ts);
        // Peaks stay within 128 ± 85 on the left and 128 ± 72.5 on the right, so no clamping is
        // needed.
        left[i] = uint8_t(std::lround(128 + 70 * lead + 30 * bass));
        right[i] = uint8_t(std::lround(128 + 50 * lead + 45 * bass));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string output, rawName;
    // The defaults, 3000 frames at 30 per second, span the same 100 seconds as the sound.
    uint32_t frames = 3000;
    uint32_t seconds = 100;
    CLI::App app("Makes the movie the split benchmark takes apart.", "split_make_movie");
    app.add_option("OUTPUT", output, "the QVF file to write")->required();
    app.add_option("--frames", frames, "number of frames")->check(CLI::PositiveNumber);
    app.add_option("--seconds", seconds, "seconds of sound");
    app.add_option("--raw", rawName, "also write the composed pictures (blue, green, red) to this file");
    if (const auto status = qvftools::ParseArguments(app, argc, argv)) return *status;
    const char* raw = rawName.empty() ? nullptr : rawName.c_str();
    try {
        qvf::QvfWriterOptions options;
        options.Magic = qvf::kMagicQvf2;
        options.SampleRate = kSampleRate;
        options.AudioRate = kSampleRate;
        options.FrameRate = kFramesPerSecond;
        std::FILE* rawFile = raw ? std::fopen(raw, "wb") : nullptr;
        if (raw && !rawFile) throw std::runtime_error(std::string(raw) + ": cannot create file");
        qvf::QvfWriter writer(output, options);
        std::vector<uint8_t> bgr(size_t(kWidth) * kHeight * 3);
        for (uint32_t n = 0; n < frames; ++n) {
            DrawFrame(n, bgr);
            // The sample position is n × 32768 / 30, truncated: frame 3 gives 3276.8, stored as
            // 3276.
            writer.AddFrame(bgr.data(), uint32_t(n * (kSampleRate / kFramesPerSecond)));
            if (rawFile) {
                // Taken after AddFrame, so the raw file receives the writer's composed picture
                // rather than the drawn `bgr`.
                const auto& composed = writer.LastComposedPicture().Pixels;
                if (std::fwrite(composed.data(), 1, composed.size(), rawFile) != composed.size()) {
                    throw std::runtime_error(std::string(raw) + ": write failed");
                }
            }
        }
        std::vector<uint8_t> left, right;
        // The whole tune goes in as one call after every frame.
        MakeTune(seconds * kSampleRate, left, right);
        writer.AddAudio(left.data(), right.data(), left.size());
        writer.Finish();
        // Closing is checked as well, so a failure while flushing buffered data still reports an
        // error.
        if (rawFile && std::fclose(rawFile) != 0) throw std::runtime_error(std::string(raw) + ": write failed");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "split_make_movie: %s\n", e.what());
        return 1;
    }
    return 0;
}
