// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Shared by the player's benchmarks: their movie, their window and their percentiles.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <QtGlobal>

#include "apps/qvfshow/main_win.h"
#include "tests/support/movie_factory.h"
#include "writer/qvf_writer.h"

namespace bench {

constexpr uint32_t kPlayerSampleRate = 32768;
constexpr double kPlayerFramesPerSecond = 30.0;

// A 256x192 QVF1 movie at 30 frames per second (generated pictures, each keeping part of the one before)
// with generated sound at 32768 Hz in blocks of 2048, lasting as long as the frames plus `extraSamples`.
inline void MakePlayerMovie(const std::filesystem::path& path, uint32_t frames, uint32_t extraSamples) {
    qvf::QvfWriterOptions options;
    options.Magic = qvf::kMagicQvf1;
    options.SampleRate = kPlayerSampleRate;
    options.AudioRate = kPlayerSampleRate;
    options.AudioFrameLength = 2048;
    options.FrameRate = kPlayerFramesPerSecond;
    qvf::QvfWriter writer(path, options);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto picture = qvf::test::GeneratePicture(options.Width, options.Height, i, 3);
        writer.AddFrame(picture.data(), uint32_t(std::llround(i * kPlayerSampleRate / kPlayerFramesPerSecond)));
    }
    std::vector<uint8_t> left, right;
    qvf::test::GenerateSound(uint32_t(frames / kPlayerFramesPerSecond * kPlayerSampleRate) + extraSamples, 3, left,
                             right);
    writer.AddAudio(left.data(), right.data(), left.size());
    writer.Finish();
}

// Qt's offscreen platform and SDL's dummy sound driver, unless the environment names others. Before the
// application is made.
inline void UseHeadlessDriversByDefault() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
}

// The movie a benchmark plays: `given` when named, else bench.qvf in `dir`; made unless `keepExisting` and it
// exists.
inline std::filesystem::path PlayerMovie(const std::filesystem::path& given, const std::filesystem::path& dir,
                                         bool keepExisting, uint32_t frames, uint32_t extraSamples) {
    const std::filesystem::path movie = given.empty() ? dir / "bench.qvf" : given;
    if (!keepExisting || !std::filesystem::exists(movie)) MakePlayerMovie(movie, frames, extraSamples);
    return movie;
}

// The player window's surroundings for a benchmark: the movie as its argument, its settings file in `dir`, the
// benchmark's clock.
inline qvfshow::TMainEnvironment PlayerEnvironment(const std::filesystem::path& movie, const std::filesystem::path& dir,
                                                   platform::TickClock& clock) {
    qvfshow::TMainEnvironment environment;
    environment.FirstArgument = movie;
    environment.SettingsFile = dir / "player_bench.ini";
    environment.Clock = &clock;
    return environment;
}

inline double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = size_t(std::ceil(p / 100.0 * double(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

}  // namespace bench
