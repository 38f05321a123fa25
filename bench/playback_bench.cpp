// SPDX-License-Identifier: GPL-2.0-or-later
// Plays a 300-frame, 30 frames per second, 256 x 192 movie with sound in the player window, in real time,
// and reports how late each frame was drawn after its due time (median, 99th percentile, maximum) and the
// process's CPU use during playback. Runs on Qt's offscreen platform with SDL's dummy sound driver unless
// the environment names others.
//
//   playback_bench [--frames N] [--keep MOVIE.qvf]

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "apps/qvfshow/main_win.h"
#include "bench/player_bench_support.h"
#include "tests/support/temp_dir.h"
#include "tools/parse_arguments.h"

namespace {

constexpr uint32_t kSampleRate = bench::kPlayerSampleRate;
constexpr double kFramesPerSecond = bench::kPlayerFramesPerSecond;

}  // namespace

int main(int argc, char** argv) {
    bench::UseHeadlessDriversByDefault();
    uint32_t frames = 300;
    std::string keepName;
    CLI::App app("Plays a movie in qvfshow in real time and reports frame lateness and CPU use.", "playback_bench");
    app.add_option("--frames", frames, "number of frames of the movie")->check(CLI::PositiveNumber);
    app.add_option("--keep", keepName, "write the movie to this file and keep it");
    if (const auto status = qvftools::ParseArguments(app, argc, argv)) return *status;
    QApplication application(argc, argv);
    qvf::test::TempDir dir;
    const std::filesystem::path movie = bench::PlayerMovie(keepName, dir.path(), false, frames, kSampleRate);

    platform::SteadyTickClock clock;
    std::vector<double> lateness, found;  // drawn and found due, after the due time
    lateness.reserve(frames);
    found.reserve(frames);
    std::clock_t cpuStart = 0, cpuEnd = 0;
    double wallStart = 0, wallEnd = 0;
    qvfshow::TMain window(bench::PlayerEnvironment(movie, dir.path(), clock));
    window.SetFrameObserver([&](const qvfshow::TFrameShown& shown) {
        const double now = clock.PreciseMs();
        if (lateness.empty()) {
            cpuStart = std::clock();
            wallStart = now;
        }
        const double due = shown.StartTick + double(shown.SampleStamp) * 1000.0 / kSampleRate;
        lateness.push_back(now - due);
        found.push_back(double(shown.Tick) - due);
        cpuEnd = std::clock();
        wallEnd = clock.PreciseMs();
    });
    window.show();
    const int code = application.exec();
    if (code != 0 || lateness.size() != frames) {
        std::fprintf(stderr, "playback_bench: the movie did not play to its end (%zu of %u frames)\n", lateness.size(),
                     frames);
        return 1;
    }
    const double cpuSeconds = double(cpuEnd - cpuStart) / CLOCKS_PER_SEC;
    const double wallSeconds = (wallEnd - wallStart) / 1000.0;
    std::printf("frames drawn:           %zu (%.0f fps, %ux%u, sound %u Hz in blocks of 2048)\n", lateness.size(),
                kFramesPerSecond, window.MovieInfo().Width, window.MovieInfo().Height, kSampleRate);
    std::printf("lateness median:        %.2f ms\n", bench::Percentile(lateness, 50));
    std::printf("lateness 99th pct:      %.2f ms\n", bench::Percentile(lateness, 99));
    std::printf("lateness maximum:       %.2f ms\n", *std::max_element(lateness.begin(), lateness.end()));
    std::printf("lateness minimum:       %.2f ms\n", *std::min_element(lateness.begin(), lateness.end()));
    // The tick at which the frame was found due counts whole milliseconds: it is up to 1 ms after the exact
    // due time by itself.
    std::printf("found due (tick) median %.2f ms, 99th pct %.2f ms\n", bench::Percentile(found, 50),
                bench::Percentile(found, 99));
    std::printf("CPU, first to last frame: %.2f s over %.2f s = %.1f %% of one core\n", cpuSeconds, wallSeconds,
                100.0 * cpuSeconds / wallSeconds);
    return 0;
}
