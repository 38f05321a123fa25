// SPDX-License-Identifier: GPL-2.0-or-later
// The two estimates of `qvf estimate` on one source, each timed on its own (bench/size_plan_bench.sh runs it):
// the settings tool's estimator (25 whole-picture samples) and the encoder's own estimate (its sample runs),
// each from a fresh open of the source, as the window's start-up job sets it. Prints one line:
//   samples_s=S runs_s=R encode_mib=M mean_mib=A frames_read=F
// where R covers the open of the source and its sound, the runs (on two threads, as `qvf estimate` measures
// them, or with --one-thread on one) and the sound blocks; M is the size to plan with (EncodeSize=), A the
// runs' mean scaled up.
//
//   build/bench/size_plan_estimate_time SOURCE

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "encode/encode_estimate.h"
#include "extset/size_estimator.h"
#include "extset/startup_setting.h"
#include "platform/audio_source/ffmpeg_source_audio.h"
#include "platform/video/ffmpeg_source_probe.h"
#include "tools/parse_arguments.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Times the settings tool's estimator and the encoder's own estimate on one source, apart.");
    std::string source;
    bool runsOnly = false, oneThread = false;
    app.add_option("SOURCE", source, "a source video")->required();
    app.add_flag("--runs-only", runsOnly, "time the encoder's own estimate alone (samples_s is then 0)");
    app.add_flag("--one-thread", oneThread, "measure the runs on one thread, without a second probe");
    if (const auto status = qvftools::ParseArguments(app, argc, argv)) return *status;

    auto start = Clock::now();
    const auto probe = platform::video::CreateSourceProbe();
    if (!probe->OpenSourceVideo(source)) {
        std::cerr << source << ": " << probe->GetProbeErrorText() << '\n';
        return 1;
    }
    const qvf::TExtendSetting setting = qvf::StartupSetting(probe->Info());
    qvf::SizeEstimator samples(*probe);
    if (!samples.Start(setting, probe->Info(), 25)) return 1;
    qvf::SizeEstimator::TickResult tick =
        runsOnly ? qvf::SizeEstimator::TickResult::Finished : qvf::SizeEstimator::TickResult::Next;
    while (tick == qvf::SizeEstimator::TickResult::Next) tick = samples.Tick();
    if (tick == qvf::SizeEstimator::TickResult::Failed) {
        std::cerr << source << ": " << samples.ProgressText() << '\n';
        return 1;
    }
    const double samplesSeconds = SecondsSince(start);

    start = Clock::now();
    const auto runsProbe = platform::video::CreateSourceProbe();
    if (!runsProbe->OpenSourceVideo(source)) return 1;
    qvf::encode::EncodeJob job;
    job.Source = source;
    job.Setting = setting;
    const auto audio = platform::audio_source::CreateSourceAudio();
    double bytes = 0, mean = 0, runsSeconds = 0;
    uint32_t framesRead = 0;
    try {
        qvf::encode::ProbeMaker helper;
        if (!oneThread) helper = [] { return platform::video::CreateSourceProbe(); };
        qvf::encode::EncodeEstimator runs(job, *runsProbe, audio.get(), helper);
        while (runs.MeasureNextRun()) {
        }
        bytes = runs.PlannedBytes();
        runsSeconds = SecondsSince(start);  // what `qvf estimate` computes; the mean below only for the report
        mean = runs.TotalBytes();
        framesRead = runs.FramesRead();
    } catch (const std::exception& e) {
        std::cerr << source << ": " << e.what() << '\n';
        return 1;
    }
    std::printf("samples_s=%.3f runs_s=%.3f encode_mib=%.3f mean_mib=%.3f frames_read=%u\n", samplesSeconds,
                runsSeconds, bytes / 1024 / 1024, mean / 1024 / 1024, framesRead);
    return 0;
}
