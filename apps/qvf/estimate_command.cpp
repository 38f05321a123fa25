// SPDX-License-Identifier: GPL-2.0-or-later
// qvf estimate SETTINGS.ini|SOURCE [--samples 25|50|100]: the size estimate of a job, measured on sample
// frames as the settings tool's estimator measures it.
#include <CLI/CLI.hpp>

#include <memory>
#include <optional>

#include "apps/qvf/cli_support.h"
#include "apps/qvf/source_opening.h"
#include "apps/qvf/commands.h"
#include "apps/qvf/file_loop.h"
#include "extset/clip_edit.h"
#include "extset/settings_file.h"
#include "extset/size_estimator.h"
#include "encode/encode_estimate.h"
#include "platform/audio_source/ffmpeg_source_audio.h"
#include "source/source_probe.h"
#include "platform/video/ffmpeg_source_probe.h"
#include "encode/encode_job.h"
#include "extset/startup_setting.h"

namespace qvfcli {

namespace {

// The files of one run: one progress bar for them all.
struct EstimateBatch {
    EstimateBatch(size_t files, CliIo& io) : Bar("estimate", io), Files(files) {}
    ProgressBar Bar;
    size_t Files;
    uint64_t SamplesDone = 0;  // samples measured for the files before the current one
    bool Printed = false;      // an estimate has been printed: the next one follows an empty line
};

FileOutcome RunEstimate(const std::filesystem::path& file, size_t index, int32_t samples, EstimateBatch& batch,
                        CliIo& io) {
    if (!Readable(file, io)) return FileOutcome::Failed;
    const bool settingsFile = qvf::IsSettingsFileName(file);
    qvf::ExtendSettingFile job;
    if (settingsFile) {
        job = qvf::ReadExtendSettingFile(file);
        if (!Readable(job.Video, io)) return FileOutcome::Failed;
    } else {
        job.Video = file;
    }
    const auto probe = platform::video::CreateSourceProbe();
    if (const SourceOpened opened = OpenSourceVideo(*probe, job.Video, io); opened != SourceOpened::Yes)
        return opened == SourceOpened::Cancelled ? FileOutcome::Interrupted : FileOutcome::Failed;
    const qvf::source::TSourceVideoInfo source = probe->Info();
    // A video given alone gets the window's start-up job, which a source wider than 256:1 makes 256 x 0:
    // it is checked like a saved one.
    if (!settingsFile) job.Setting = qvf::StartupSetting(source);
    // The encoder's own check: what is estimated here encodes.
    if (const std::string wrong = qvf::encode::SettingRefusal(job.Video, job.Setting, source); !wrong.empty()) {
        io.Err << PathText(file) << ": " << wrong << '\n';
        return FileOutcome::Failed;
    }

    qvf::SizeEstimator estimator(*probe);
    if (!estimator.Start(job.Setting, source, samples)) {
        io.Err << PathText(file) << ": the frame rate is not positive\n";
        return FileOutcome::Failed;
    }
    ProgressBar& bar = batch.Bar;
    if (batch.Files > 1) {
        bar.Rename(std::to_string(index + 1) + "/" + std::to_string(batch.Files) + " " + PathText(file.filename()));
    }
    const uint64_t later = uint64_t(samples) * (batch.Files - index - 1);
    qvf::SizeEstimator::TickResult result = qvf::SizeEstimator::TickResult::Next;
    bool interrupted = false;
    while (result == qvf::SizeEstimator::TickResult::Next) {
        bar.Show("samples", uint64_t(estimator.SampleIndex), uint64_t(estimator.SampleTotal), {batch.SamplesDone, later});
        if (InterruptRequested()) {
            estimator.Cancel();  // the estimate of the samples done still follows
            interrupted = true;
            break;
        }
        result = estimator.Tick();
        if (io.OnEstimateSample) io.OnEstimateSample(estimator.SampleIndex, estimator.SampleTotal);
    }
    // The encoder's own estimate: its sample runs, with the encoder's defaults for everything the
    // settings file does not hold.
    std::optional<double> encodeBytes;
    if (result == qvf::SizeEstimator::TickResult::Finished) {
        qvf::encode::EncodeJob encodeJob;
        encodeJob.Source = job.Video;
        encodeJob.Setting = job.Setting;
        const auto audio = platform::audio_source::CreateSourceAudio();
        qvf::encode::EncodeEstimator encoder(encodeJob, *probe, audio.get(),
                                             [] { return platform::video::CreateSourceProbe(); });
        for (bool more = true; more;) {
            bar.Show("encoder runs", encoder.FramesRead(), encoder.FramesToRead());
            if (InterruptRequested()) {
                interrupted = true;
                break;
            }
            more = encoder.MeasureNextRun();
        }
        if (encoder.RunsDone() > 0) encodeBytes = encoder.PlannedBytes();
    }
    bar.Clear();
    batch.SamplesDone += uint64_t(estimator.SampleIndex);
    if (batch.Printed) io.Out << '\n';
    batch.Printed = true;
    if (batch.Files > 1) io.Out << "File=" << PathText(file) << '\n';
    io.Out << "Range=" << estimator.FrameInfoText() << "\nSamples=" << estimator.SampleIndex << '/'
           << estimator.SampleTotal << "\nAudioSize=" << estimator.AudioSizeText()
           << "\nVideoSize=" << estimator.VideoSizeText() << "\nTotalSize=" << estimator.TotalSizeText() << '\n';
    if (encodeBytes) io.Out << "EncodeSize=" << qvf::SizeEstimator::MByteText(*encodeBytes) << '\n';
    if (result == qvf::SizeEstimator::TickResult::Failed) {
        io.Err << PathText(job.Video) << ": " << estimator.ProgressText() << '\n';
        return FileOutcome::Failed;
    }
    return interrupted ? FileOutcome::Interrupted : FileOutcome::Fine;
}

}  // namespace

CommandRunner AddEstimateCommand(CLI::App& app, CliIo& io) {
    auto files = std::make_shared<std::vector<std::string>>();
    auto samples = std::make_shared<int32_t>(25);
    CLI::App* command = app.add_subcommand("estimate", "estimate the size of the movie a job makes");
    command->footer(
        "Measures the coded size of sample frames spread over the job's range, as qvfenc_extset's size\n"
        "estimator does, and prints the range, the samples measured and the estimated sizes of the sound,\n"
        "the pictures and the file. Last comes EncodeSize=, the size of the movie qvf encode makes, measured\n"
        "on short runs of consecutive frames through the encoder's own steps. The job is an\n"
        "extended-settings file (*.ini, its video in the same folder) or a source video with the job the\n"
        "settings window starts with. Ctrl-C stops the sampling and prints the estimate so far.\n"
        "With several files each estimate starts with File= naming its job, after an empty line between\n"
        "them; a file that fails is reported and the rest go on (the exit status is then 1).");
    command->add_option("FILE", *files, "extended-settings files or source videos")->required();
    command->add_option("--samples", *samples, "sample frames (25, 50 or 100)")->check(CLI::IsMember({25, 50, 100}));
    return [files, samples, &io] {
        InterruptScope interrupts;
        EstimateBatch batch(files->size(), io);
        return ForEachFile(*files, io, [&](const std::filesystem::path& file, size_t index) {
            try {
                return RunEstimate(file, index, *samples, batch, io);
            } catch (...) {
                batch.Bar.Clear();  // the error goes on a clean line
                throw;
            }
        }, true);
    };
}

}  // namespace qvfcli
