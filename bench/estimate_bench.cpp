// SPDX-License-Identifier: GPL-2.0-or-later
// Size estimator samples against two yardsticks, in one run (bench/README.md, Size estimator of the settings window).
//
// Makes a 12-second 640x480 source at 25 frames per second (MPEG-4 in AVI) with the ffmpeg CLI, then runs
// the estimator of the settings tool on it with the whole frame and stream as the job: --samples samples at
// increasing times, each timed as one timer tick does it (grab, area scaling to 256 x 192, brightness,
// dither, median cut, merged entries, LZ77). The pictures measured are kept, and the frame pipeline alone
// (EstimateFrameSize) and its quantizer part alone (QuantizeFrame and MergeDuplicateColours) are timed on
// them again.
//
// Yardsticks in the same run: memcpy of 64 MiB, and the ffmpeg CLI making a 254-colour palette per picture
// and mapping the picture to it (palettegen with stats_mode=single, paletteuse) on the same pictures, its
// time divided by their number.
//
//   build/bench/estimate_bench [--samples N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "extset/output_picture.h"
#include "extset/size_estimator.h"
#include "source/source_probe.h"
#include "quantize/frame_pipeline.h"
#include "tests/support/ffmpeg_cli.h"
#include "tests/support/temp_dir.h"
#include "tools/parse_arguments.h"
#include "platform/video/ffmpeg_source_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    std::vector<double> Ms;
    double Median() const {
        std::vector<double> s = Ms;
        std::sort(s.begin(), s.end());
        const size_t n = s.size();
        return n == 0 ? 0 : n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
    double Worst() const { return Ms.empty() ? 0 : *std::max_element(Ms.begin(), Ms.end()); }
};

// The best of five copies of 64 MiB, in milliseconds.
double MemcpyMilliseconds() {
    std::vector<char> from(64 << 20, 1), to(64 << 20);
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        std::memcpy(to.data(), from.data(), from.size());
        best = std::min(best, MillisecondsSince(start));
        from[size_t(i) * 4096] = to[size_t(i) * 8192];  // keep the copies
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int samples = 100;
    CLI::App app("Times size estimator samples on a 640x480 source against memcpy and the ffmpeg CLI's palette per picture.",
                 "estimate_bench");
    app.add_option("--samples", samples, "samples of the run (25, 50 or 100 in the window)")->check(CLI::Range(1, 300));
    if (const auto status = qvftools::ParseArguments(app, argc, argv)) return *status;

    qvf::test::TempDir folder;
    const auto source = folder / "source.avi";
    if (qvf::test::RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25", "-t", "12", "-c:v", "mpeg4", "-bf",
                              "2", "-g", "250", "-q:v", "4", source.string()}) != 0) {
        std::cerr << "ffmpeg could not make the source\n";
        return 1;
    }
    auto probe = platform::video::CreateSourceProbe();
    if (!probe->OpenSourceVideo(source)) {
        std::cerr << probe->GetProbeErrorText() << '\n';
        return 1;
    }
    qvf::TExtendSetting job;
    qvf::ResetExtendSetting(job, probe->Info(), true, true);
    job.FPS = 25;

    // The estimator, tick by tick.
    qvf::SizeEstimator estimator(*probe);
    estimator.Start(job, probe->Info(), samples);
    Figures ticks;
    std::vector<qvf::Picture> measured;
    for (auto result = qvf::SizeEstimator::TickResult::Next; result == qvf::SizeEstimator::TickResult::Next;) {
        const auto start = Clock::now();
        result = estimator.Tick();
        ticks.Ms.push_back(MillisecondsSince(start));
        if (result == qvf::SizeEstimator::TickResult::Failed) {
            std::cerr << estimator.ProgressText() << '\n';
            return 1;
        }
        measured.push_back(estimator.LastSample());
    }

    // The grabs alone, at the same times through a second probe, and the scaling with brightness.
    Figures grabs, scaling;
    auto second = platform::video::CreateSourceProbe();
    second->OpenSourceVideo(source);
    qvf::Picture frame(probe->Info().VideoWidth, probe->Info().VideoHeight), output;
    qvf::scale::AreaScaler scaler;
    for (int32_t k = 0; k < estimator.SampleTotal; ++k) {
        auto start = Clock::now();
        second->GetSourceFrame(frame, estimator.SampleTime(k));
        grabs.Ms.push_back(MillisecondsSince(start));
        start = Clock::now();
        qvf::MakeOutputPicture(frame, job, output, scaler);
        scaling.Ms.push_back(MillisecondsSince(start));
    }

    // The pipeline alone and its quantizer part, on the same pictures.
    Figures pipeline, quantizer;
    for (const qvf::Picture& picture : measured) {
        qvf::Picture copy = picture;
        auto start = Clock::now();
        qvf::EstimateFrameSize(copy);
        pipeline.Ms.push_back(MillisecondsSince(start));
        copy = picture;
        start = Clock::now();
        qvf::IndexedPicture quantised = qvf::QuantizeFrame(copy);
        qvf::MergeDuplicateColours(quantised);
        quantizer.Ms.push_back(MillisecondsSince(start));
    }

    // Yardsticks.
    const double memcpyMs = MemcpyMilliseconds();
    const auto raw = folder / "pictures.bgr";
    {
        std::ofstream out(raw, std::ios::binary);
        for (const qvf::Picture& p : measured) out.write(reinterpret_cast<const char*>(p.Pixels.data()), std::streamsize(p.Pixels.size()));
    }
    const std::string size = std::to_string(measured[0].Width) + "x" + std::to_string(measured[0].Height);
    const auto cliStart = Clock::now();
    const int cliStatus = qvf::test::RunFfmpeg(
        {"-f", "rawvideo", "-pix_fmt", "bgr24", "-s", size, "-i", raw.string(), "-vf",
         "split[a][b];[a]palettegen=stats_mode=single:max_colors=254[p];[b][p]paletteuse=new=1:dither=bayer", "-f", "null", "-"});
    const double cliMs = MillisecondsSince(cliStart) / double(measured.size());
    if (cliStatus != 0) std::cerr << "the ffmpeg CLI's palette run failed\n";

    std::printf("640x480 source, whole frame to %s, %zu samples, estimate %s\n", size.c_str(), measured.size(),
                estimator.TotalSizeText().c_str());
    std::printf("%-34s %8s %8s %14s %14s\n", "", "median", "worst", "/ memcpy 64MiB", "/ ffmpeg pal.");
    const auto row = [&](const char* name, const Figures& f) {
        std::printf("%-34s %8.2f %8.2f %14.3f %14.3f\n", name, f.Median(), f.Worst(), f.Median() / memcpyMs, f.Median() / cliMs);
    };
    row("sample (one timer tick), ms", ticks);
    row("grab alone", grabs);
    row("area scaling and brightness", scaling);
    row("pipeline alone (EstimateFrameSize)", pipeline);
    row("quantizer (dither, cut, merge)", quantizer);
    std::printf("%-34s %8.2f\n", "memcpy of 64 MiB, ms", memcpyMs);
    std::printf("%-34s %8.2f\n", "ffmpeg CLI palette per picture, ms", cliMs);
    return 0;
}
