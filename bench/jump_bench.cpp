// SPDX-License-Identifier: GPL-2.0-or-later
// How long the player takes to jump: from the key press to the new picture drawn in the window (and the sound
// restarted, which the key's handling does right after the picture), in a 3,000-frame, 30 frames per second,
// 256 x 192 movie with sound. Beside it, as the yardstick of the same run, the time a full decode of the
// movie takes (every frame read, decoded and composed, as a play from the start does), and the cost of
// pausing and resuming. The window runs on Qt's offscreen platform with SDL's dummy sound driver unless the
// environment names others; the pacing clock is one the benchmark sets, so that jumps start from chosen
// positions.
//
//   jump_bench [--frames N] [--jumps N] [--movie MOVIE.qvf]   (an existing MOVIE.qvf is used as it is)

#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "apps/qvfshow/main_win.h"
#include "bench/player_bench_support.h"
#include "codecs/movie_readers.h"
#include "tests/support/temp_dir.h"
#include "tools/parse_arguments.h"

namespace {

constexpr uint32_t kSampleRate = bench::kPlayerSampleRate;
constexpr double kFramesPerSecond = bench::kPlayerFramesPerSecond;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Every frame read, decoded and composed once.
double FullDecodeMs(const std::filesystem::path& path, const qvf::TQvfInfo& info) {
    const auto start = Clock::now();
    qvf::VideoFrameReader reader(path, info);
    for (uint32_t i = 0; i < info.FrameCount; ++i) reader.ReadBodyAndCompose();
    return MsSince(start);
}

// Notes when the window has painted: the picture is then in the window's backing store, on screen.
class PaintClock final : public QObject {
public:
    Clock::time_point LastPainted{};
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        watched->event(event);  // the paint itself, then the time
        LastPainted = Clock::now();
        return true;
    }
};

struct Press {
    double PictureMs = 0;  // key to the new picture painted
    double HandledMs = 0;  // key to the end of its handling (the sound restarted after the picture)
};

// One key press handled by the window, timed.
Press PressKey(qvfshow::TMain& window, PaintClock& paints, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    const auto start = Clock::now();
    paints.LastPainted = start;
    QCoreApplication::sendEvent(&window, &press);
    const double handled = MsSince(start);
    return {std::chrono::duration<double, std::milli>(paints.LastPainted - start).count(), handled};
}

void Report(const char* what, const std::vector<Press>& presses, double yardstick) {
    for (const bool picture : {true, false}) {
        std::vector<double> ms;
        for (const Press& p : presses) ms.push_back(picture ? p.PictureMs : p.HandledMs);
        const double worst = *std::max_element(ms.begin(), ms.end());
        std::printf("%-30s %-9s median %6.2f ms  99th pct %6.2f ms  max %6.2f ms  (max = %.3f full decodes)\n",
                    picture ? what : "", picture ? "picture" : "handled", bench::Percentile(ms, 50),
                    bench::Percentile(ms, 99), worst, worst / yardstick);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::UseHeadlessDriversByDefault();
    uint32_t frames = 3000, jumps = 300;
    std::string movieName;
    CLI::App app("Measures how long the player takes to jump to a new picture, beside a full decode of the movie.",
                 "jump_bench");
    app.add_option("--frames", frames, "number of frames of the movie")->check(CLI::Range(2u, 1u << 30));
    app.add_option("--jumps", jumps, "number of jumps")->check(CLI::PositiveNumber);
    app.add_option("--movie", movieName, "the movie (made when it does not exist, used as it is when it does)");
    if (const auto status = qvftools::ParseArguments(app, argc, argv)) return *status;
    QApplication application(argc, argv);
    qvf::test::TempDir dir;
    const std::filesystem::path movie = bench::PlayerMovie(movieName, dir.path(), true, frames, 0);

    platform::ManualTickClock clock(1000);
    qvfshow::TMainEnvironment environment = bench::PlayerEnvironment(movie, dir.path(), clock);
    environment.EndProgram = [](int) {};
    qvfshow::TMain window(std::move(environment));
    PaintClock paints;
    window.installEventFilter(&paints);
    window.show();
    while (!window.Playing()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const qvf::TQvfInfo& info = window.MovieInfo();
    const double seconds = info.FrameCount / kFramesPerSecond;

    // A jump before the seeker's walk has got far: it decodes from the start or the reader.
    clock.Set(window.StartTick() + uint32_t(std::min(59.0, seconds - 5) * 1000));
    const Press cold = PressKey(window, paints, Qt::Key_Right);
    const auto walkStart = Clock::now();
    window.Seeker()->WaitForWalk();
    const double walkRest = MsSince(walkStart);

    double decode = 1e9;
    for (int i = 0; i < 3; ++i) decode = std::min(decode, FullDecodeMs(movie, info));

    // Jumps to anywhere: from the start (one frame shown), the clock set so that +5 s lands on a random
    // position of the movie.
    std::mt19937 random(7);
    std::vector<Press> anywhere, farthest, home;
    std::vector<double> pause, resume;
    for (uint32_t j = 0; j < jumps; ++j) {
        PressKey(window, paints, Qt::Key_Home);
        const double target = std::uniform_real_distribution<double>(5.0, seconds)(random);
        clock.Set(window.StartTick() + uint32_t((target - 5.0) * 1000.0));
        anywhere.push_back(PressKey(window, paints, Qt::Key_Right));
    }
    // The farthest jumps: 60 s forward from the start and to the start from the end.
    for (uint32_t j = 0; j < 50; ++j) {
        PressKey(window, paints, Qt::Key_Home);
        clock.Set(window.StartTick() + uint32_t(std::max(0.0, seconds - 60.0 - 0.01 * j) * 1000.0));
        farthest.push_back(PressKey(window, paints, Qt::Key_Up));
        home.push_back(PressKey(window, paints, Qt::Key_Home));
    }
    for (uint32_t j = 0; j < 200; ++j) {
        clock.Set(window.StartTick() + 10);
        pause.push_back(PressKey(window, paints, Qt::Key_Space).HandledMs);
        resume.push_back(PressKey(window, paints, Qt::Key_Space).HandledMs);
    }

    std::printf("movie: %u frames %ux%u at %.0f fps, sound %u Hz in blocks of %u; kept pictures every %u frames\n",
                info.FrameCount, info.Width, info.Height, kFramesPerSecond, info.SampleRate, info.AudioFrameLength,
                window.Seeker()->Spacing());
    std::printf("yardstick, full decode of the movie: %.1f ms (%.1f us a frame)\n", decode, decode * 1000.0 / info.FrameCount);
    std::printf("first jump, walk just started: picture %.2f ms (%.3f full decodes), handled %.2f ms; rest of the "
                "walk %.0f ms\n",
                cold.PictureMs, cold.PictureMs / decode, cold.HandledMs, walkRest);
    Report("jump +5 s to anywhere", anywhere, decode);
    Report("jump +60 s to the end", farthest, decode);
    Report("Home from the end", home, decode);
    // Pausing and resuming stop and restart the sound stream; they are measured against a frame's time.
    std::printf("pause:  median %6.1f us, max %6.1f us;  resume: median %6.1f us, max %6.1f us (a frame lasts %.0f us)\n",
                bench::Percentile(pause, 50) * 1000, *std::max_element(pause.begin(), pause.end()) * 1000,
                bench::Percentile(resume, 50) * 1000, *std::max_element(resume.begin(), resume.end()) * 1000,
                1e6 / kFramesPerSecond);
    window.close();
    return 0;
}
