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

// The job of `file` (a settings file's, or a video's with the window's start-up job) on `probe`, opened on
// its video and checked as the encoder checks it. Nothing, the reason told, when it is not to be estimated.
std::optional<qvf::ExtendSettingFile> ReadJob(const std::filesystem::path& file, qvf::source::SourceProbe& probe,
                                              CliIo& io, FileOutcome& outcome) {
    outcome = FileOutcome::Failed;
    if (!Readable(file, io)) return std::nullopt;
    const bool settingsFile = qvf::IsSettingsFileName(file);
    qvf::ExtendSettingFile job;
    if (settingsFile) {
        job = qvf::ReadExtendSettingFile(file);
        if (!Readable(job.Video, io)) return std::nullopt;
    } else {
        job.Video = file;
    }
    if (const SourceOpened opened = OpenSourceVideo(probe, job.Video, io); opened != SourceOpened::Yes) {
        if (opened == SourceOpened::Cancelled) outcome = FileOutcome::Interrupted;
        return std::nullopt;
    }
    // A video given alone gets the window's start-up job, which a source wider than 256:1 makes 256 x 0:
    // it is checked like a saved one.
    if (!settingsFile) job.Setting = qvf::StartupSetting(probe.Info());
    // The encoder's own check: what is estimated here encodes.
    if (const std::string wrong = qvf::encode::SettingRefusal(job.Video, job.Setting, probe.Info()); !wrong.empty()) {
        io.Err << PathText(file) << ": " << wrong << '\n';
        return std::nullopt;
    }
    return job;
}

// The settings tool's estimate, a sample at a time, until it ends or Ctrl-C stops it (then `interrupted`).
qvf::SizeEstimator::TickResult MeasureSamples(qvf::SizeEstimator& estimator, EstimateBatch& batch, size_t index,
                                              CliIo& io, bool& interrupted) {
    const uint64_t later = uint64_t(estimator.SampleTotal) * (batch.Files - index - 1);
    qvf::SizeEstimator::TickResult result = qvf::SizeEstimator::TickResult::Next;
    while (result == qvf::SizeEstimator::TickResult::Next) {
        batch.Bar.Show("samples", uint64_t(estimator.SampleIndex), uint64_t(estimator.SampleTotal),
                       {batch.SamplesDone, later});
        if (InterruptRequested()) {
            estimator.Cancel();  // the estimate of the samples done still follows
            interrupted = true;
            break;
        }
        result = estimator.Tick();
        if (io.OnEstimateSample) io.OnEstimateSample(estimator.SampleIndex, estimator.SampleTotal);
    }
    return result;
}

// The encoder's own estimate, as the settings window makes it: its size to plan with, or nothing before its
// first run. Ctrl-C stops it between frames (then `interrupted`). Throws what the estimate throws.
std::optional<double> MeasureEncoderRuns(const qvf::ExtendSettingFile& job, qvf::source::SourceProbe& probe,
                                         ProgressBar& bar, bool& interrupted) {
    const auto audio = platform::audio_source::CreateSourceAudio();
    const std::unique_ptr<qvf::encode::EncodeEstimator> encoder = qvf::encode::StartJobEstimate(
        job.Video, job.Setting, probe, audio.get(),
        [](qvf::source::ProbeReading reading) { return platform::video::CreateSourceProbe(reading); },
        [] { return InterruptRequested().load(); });
    for (bool more = true; more;) {
        bar.Show("encoder runs", encoder->FramesRead(), encoder->FramesToRead());
        more = encoder->MeasureNextRun();
    }
    interrupted = InterruptRequested();
    if (encoder->RunsDone() == 0) return std::nullopt;
    return encoder->PlannedBytes();
}

FileOutcome RunEstimate(const std::filesystem::path& file, size_t index, int32_t samples, EstimateBatch& batch,
                        CliIo& io) {
    const auto probe = platform::video::CreateSourceProbe();
    FileOutcome refused = FileOutcome::Failed;
    const std::optional<qvf::ExtendSettingFile> job = ReadJob(file, *probe, io, refused);
    if (!job) return refused;
    qvf::SizeEstimator estimator(*probe);
    if (!estimator.Start(job->Setting, probe->Info(), samples)) {
        io.Err << PathText(file) << ": the frame rate is not positive\n";
        return FileOutcome::Failed;
    }
    if (batch.Files > 1) {
        batch.Bar.Rename(std::to_string(index + 1) + "/" + std::to_string(batch.Files) + " " +
                         PathText(file.filename()));
    }
    bool interrupted = false;
    const qvf::SizeEstimator::TickResult result = MeasureSamples(estimator, batch, index, io, interrupted);
    std::optional<double> encodeBytes;
    std::string encoderError;
    if (result == qvf::SizeEstimator::TickResult::Finished && !interrupted) {
        try {
            encodeBytes = MeasureEncoderRuns(*job, *probe, batch.Bar, interrupted);
        } catch (const std::exception& e) {
            encoderError = e.what();
        }
    }
    batch.Bar.Clear();
    batch.SamplesDone += uint64_t(estimator.SampleIndex);
    if (batch.Printed) io.Out << '\n';
    batch.Printed = true;
    if (batch.Files > 1) io.Out << "File=" << PathText(file) << '\n';
    io.Out << "Range=" << estimator.FrameInfoText() << "\nSamples=" << estimator.SampleIndex << '/'
           << estimator.SampleTotal << "\nAudioSize=" << estimator.AudioSizeText()
           << "\nVideoSize=" << estimator.VideoSizeText() << "\nTotalSize=" << estimator.TotalSizeText() << '\n';
    if (encodeBytes) io.Out << "EncodeSize=" << qvf::SizeEstimator::MByteText(*encodeBytes) << '\n';
    const std::string error =
        result == qvf::SizeEstimator::TickResult::Failed ? estimator.ProgressText() : encoderError;
    if (!error.empty()) {
        io.Err << PathText(job->Video) << ": " << error << '\n';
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
