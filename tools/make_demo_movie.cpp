// SPDX-License-Identifier: GPL-2.0-or-later
// Makes the demo movie: a few seconds of generated moving pictures (a scrolling plasma with a bouncing
// ball) and a generated tune, written by our own QVF writer. Prints the movie's info report.
//
//   make_demo_movie OUTPUT.qvf [--version 0|1|2] [--seconds N] [--raw]

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "container/info_report.h"
#include "tools/parse_arguments.h"
#include "writer/qvf_writer.h"

namespace {

constexpr uint32_t kWidth = 256;
constexpr uint32_t kHeight = 192;
constexpr uint32_t kSampleRate = 32768;
constexpr double kFramesPerSecond = 15.0;

// Fills bgr (kWidth*kHeight*3 bytes, blue first) for time t = index/15 s: a ball of radius 20
// whose centre swings over x 28..228 and bounces over y 96..166, drawn over a plasma of three
// summed sines.
void DrawFrame(uint32_t index, std::vector<uint8_t>& bgr) {
    const double t = index / kFramesPerSecond;
    const double ballX = 128 + 100 * std::sin(t * 1.7), ballY = 96 + 70 * std::fabs(std::cos(t * 2.3));
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = bgr.data() + (size_t(y) * kWidth + x) * 3;
            const double dx = x - ballX, dy = y - ballY;
            if (dx * dx + dy * dy < 400) {
                // Shade runs from about 0.88 at the ball's upper left (dx = dy = -14 gives 0.6 +
                // 0.4*28/40) to about 0.32 at its lower right.
                const double shade = 0.6 + 0.4 * (-dx - dy) / 40.0;
                p[0] = 40;
                p[1] = uint8_t(std::clamp(200 * shade, 0.0, 255.0));
                p[2] = uint8_t(std::clamp(255 * shade, 0.0, 255.0));
                continue;
            }
            // The upper half stays still (index 0 keeps it), the lower half scrolls.
            const double phase = y < kHeight / 2 ? 0.0 : t * 3.0;
            // v lies in -3..3; the channels take sin of v at phases 0, 2.1 and 4.2, so 128 +
            // 120*sin stays within 8..248 and each channel peaks elsewhere.
            const double v = std::sin(x / 23.0 + phase) + std::sin(y / 17.0) + std::sin((x + y) / 31.0 - phase);
            p[0] = uint8_t(128 + 120 * std::sin(v));
            p[1] = uint8_t(128 + 120 * std::sin(v + 2.1));
            p[2] = uint8_t(128 + 120 * std::sin(v + 4.2));
        }
    }
}

// A little tune: a melody over a bass line, with a soft attack and decay per note.
void MakeTune(uint32_t samples, std::vector<uint8_t>& left, std::vector<uint8_t>& right) {
    // Semitones above 440 Hz, one note per quarter second; the bass, from 220 Hz, steps every two
    // notes, so both repeat every 16 notes, 4 seconds.
    static const int melody[] = {0, 4, 7, 12, 7, 4, 5, 9, 12, 17, 12, 9, 7, 11, 14, 19};
    static const int bass[] = {-12, -12, -7, -7, -10, -10, -5, -5};
    const uint32_t noteLength = kSampleRate / 4;
    left.resize(samples);
    right.resize(samples);
    for (uint32_t i = 0; i < samples; ++i) {
        const uint32_t note = i / noteLength;
        const double pos = double(i % noteLength) / noteLength;
        // Rises over the first 1/40 of the note, about 205 samples, then decays to about 0.05 by
        // the note's end.
        const double envelope = std::min(1.0, pos * 40) * std::exp(-pos * 3);
        const double f = 440.0 * std::pow(2.0, melody[note % 16] / 12.0);
        const double fb = 220.0 * std::pow(2.0, bass[(note / 2) % 8] / 12.0);
        const double ts = double(i) / kSampleRate;
        const double lead = envelope * (std::sin(2 * M_PI * f * ts) + 0.3 * std::sin(6 * M_PI * f * ts));
        const double low = 0.6 * std::sin(2 * M_PI * fb * ts);
        // Left carries more lead, right more bass; the peaks around 128, 60*1.3 + 35*0.6 = 99 and
        // 45*1.3 + 50*0.6 = 88.5, keep every sample a byte.
        left[i] = uint8_t(std::lround(128 + 60 * lead + 35 * low));
        right[i] = uint8_t(std::lround(128 + 45 * lead + 50 * low));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    std::string output;
    int version = 1;
    double seconds = 6;
    bool raw = false;
    CLI::App app("Makes the demo movie (generated moving pictures and a tune) and prints its info report.",
                 "make_demo_movie");
    app.add_option("OUTPUT", output, "the QVF file to write")->required();
    app.add_option("--version", version, "QVF version: 0, 1 or 2")->check(CLI::IsMember({0, 1, 2}));
    app.add_option("--seconds", seconds, "length in seconds")->check(CLI::PositiveNumber);
    app.add_flag("--raw", raw, "QVF2 frames stored uncompressed");
    // --help or a parse error ends the program here with the status ParseArguments gives.
    if (const auto status = qvftools::ParseArguments(app, argc, argv)) return *status;

    qvf::QvfWriterOptions options;
    // --raw is accepted for every version, but the writer honours Raw only with the QVF2 magic.
    options.Magic = version == 0 ? qvf::kMagicQvf0 : version == 2 ? qvf::kMagicQvf2 : qvf::kMagicQvf1;
    if (raw) options.FrameMode = qvf::Qvf2FrameMode::Raw;
    options.Width = kWidth;
    options.Height = kHeight;
    options.SampleRate = kSampleRate;
    options.AudioRate = kSampleRate;
    // The 6 second default gives 196608 samples, exactly 96 blocks of 2048; other lengths leave a
    // partial block that Finish pads with silence.
    options.AudioFrameLength = 2048;
    options.FrameRate = kFramesPerSecond;
    try {
        qvf::QvfWriter writer(output, options);
        const auto frames = uint32_t(seconds * kFramesPerSecond);
        std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 3);
        for (uint32_t i = 0; i < frames; ++i) {
            DrawFrame(i, picture);
            // Stamps count audio samples: frame 1 stands at 32768/15 = 2184.53, rounded to 2185.
            writer.AddFrame(picture.data(), uint32_t(std::llround(i * kSampleRate / kFramesPerSecond)));
        }
        std::vector<uint8_t> left, right;
        MakeTune(uint32_t(seconds * kSampleRate), left, right);
        writer.AddAudio(left.data(), right.data(), left.size());
        // The header is filled in only here, so Finish must run before the report reads the file.
        writer.Finish();
        std::fputs(qvf::BuildQvfInfoText(output).c_str(), stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_demo_movie: %s\n", e.what());
        return 1;
    }
    return 0;
}
