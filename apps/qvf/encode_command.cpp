// SPDX-License-Identifier: GPL-2.0-or-later
// qvf encode SETTINGS.ini|SOURCE: makes a QVF movie from an extended-settings file or from a source video
// with the settings tool's start-up job, with a progress bar on a terminal; Ctrl-C cancels.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <optional>

#include "apps/qvf/cli_support.h"
#include "apps/qvf/source_opening.h"
#include "apps/qvf/commands.h"
#include "apps/qvf/file_loop.h"
#include "encode/encode_run.h"
#include "extset/aspect_check.h"
#include "encode/size_target.h"
#include "extset/clip_edit.h"
#include "extset/settings_file.h"
#include "source/source_audio.h"
#include "source/source_probe.h"
#include "platform/files/system_save_steps.h"
#include "platform/video/ffmpeg_source_probe.h"
#include "platform/audio_source/ffmpeg_source_audio.h"
#include "extset/startup_setting.h"
#include "extset/real_text.h"

namespace qvfcli {

namespace {

namespace fs = std::filesystem;
using namespace qvf::encode;

// Filled in by the command's options when the command line is parsed. Denoise is kept in the
// option's 0 to 7 scale here and multiplied by kDenoisePerValue only in JobOf. Format accepts
// anything, but MagicOf turns every value other than QVF0 or QVF2 into QVF1.
struct EncodeOptions {
    std::vector<std::string> Inputs;
    std::string Output;
    std::string Format = "QVF1";
    uint32_t Rate = kDefaultSampleRate;
    int Tolerance = 0;
    std::string Size;  // a target size, empty for none
    std::string Quantizer = "display";
    std::string Dither = "none";
    int PaletteEntries = qvf::kMaxPaletteEntries;
    int Denoise = 0;
};

// What the size dial gave way on besides the tolerance, for the target's line: "palette entries 96, denoise 3, ".
std::string LeversText(const EncodeJob& job) {
    std::string text;
    // Each lever is named only when it moved off its default: the palette below its maximum, the
    // denoise above zero. The denoise is divided back by kDenoisePerValue, so the line shows the
    // option's own scale. The job passed in has already had ApplyQualityStep applied, so these are
    // the chosen step's values.
    if (job.PaletteEntries < qvf::kMaxPaletteEntries) text += "palette entries " + std::to_string(job.PaletteEntries) + ", ";
    if (job.Denoise > 0) text += "denoise " + qvf::FormatSettingReal(double(job.Denoise) / qvf::kDenoisePerValue) + ", ";
    return text;
}

// The jobs of one run: one progress bar for them all, and the movies made so far (a later job may not
// overwrite one).
class EncodeBatch {
public:
    // The bar has no name until StartJob gives it one; one bar serves every job, so its elapsed
    // time runs across the whole batch.
    EncodeBatch(size_t jobs, CliIo& io) : bar_("", io), jobs_(jobs) {}

    // jobTotal_ is reset so that the first positive total this job shows is counted once into the
    // running average. For example, with 3 jobs, index 1 and movie.qvf, the name is "job 2/3
    // movie.qvf"; a single job shows only the file name.
    void StartJob(size_t index, const fs::path& output) {
        index_ = index;
        jobTotal_ = 0;
        const std::string name = PathText(output.filename());
        bar_.Rename(jobs_ > 1 ? "job " + std::to_string(index + 1) + "/" + std::to_string(jobs_) + " " + name : name);
    }

    void Show(uint32_t done, uint32_t total) {
        // Only the first positive total of a job is recorded. Later passes of a size-targeted job
        // reuse jobTotal_ and do not add again, so totalsSeen_/jobsSeen_ stays an average per job.
        if (jobTotal_ == 0 && total > 0) {
            jobTotal_ = total;
            totalsSeen_ += total;
            ++jobsSeen_;
        }
        jobDone_ = done;
        // The jobs not started yet are taken to be as long as the ones seen so far.
        const uint64_t later = jobsSeen_ ? totalsSeen_ / jobsSeen_ * (jobs_ - index_ - 1) : 0;
        // framesDone_ holds the frames of the finished jobs, so the bar's rate and time left cover
        // the whole run, not only this job.
        bar_.Show("frames", done, total, {framesDone_, later});
    }

    void EndJob() {
        // Only the last done count shown is added, so a job encoded in several passes counts the
        // frames of its last pass. Clearing the bar lets the report or error that follows start on
        // a clean line.
        framesDone_ += jobDone_;
        jobDone_ = 0;
        bar_.Clear();
    }

    // True (and says so) when an earlier job of the run made this movie.
    bool MadeBefore(const fs::path& output, CliIo& io) const {
        // Both the lookup and Made use weakly_canonical, so "out/a.qvf", "./out/a.qvf" and an
        // absolute spelling of the same path all match one key even before the file exists. The
        // stored value is the input that made the movie, and it is named in the message.
        const auto at = made_.find(fs::weakly_canonical(output).string());
        if (at == made_.end()) return false;
        io.Err << PathText(output) << ": an earlier job of this run (" << PathText(at->second)
               << ") made this movie; not overwritten\n";
        return true;
    }
    void Made(const fs::path& output, const fs::path& input) { made_.emplace(fs::weakly_canonical(output).string(), input); }

private:
    ProgressBar bar_;
    size_t jobs_;
    size_t index_ = 0;
    uint64_t framesDone_ = 0, totalsSeen_ = 0, jobsSeen_ = 0;
    uint32_t jobTotal_ = 0, jobDone_ = 0;
    std::map<std::string, fs::path> made_;
};

class CliEncodeObserver final : public EncodeObserver {
public:
    // Links the encoder to the batch. Progress goes to the shared bar and then to the optional io
    // hook. Cancellation polls the flag that InterruptScope sets on the first Ctrl-C, and each
    // warning is printed on Err.
    CliEncodeObserver(EncodeBatch& batch, CliIo& io) : batch_(batch), io_(io) {}
    void ShowProgress(uint32_t done, uint32_t total) override {
        batch_.Show(done, total);
        if (io_.OnEncodeProgress) io_.OnEncodeProgress(done, total);
    }
    bool CancelRequested() override { return InterruptRequested().load(); }
    void Warn(const EncodeWarning& warning) override { io_.Err << "warning: " << warning.Text() << '\n'; }

private:
    EncodeBatch& batch_;
    CliIo& io_;
};

bool IsFolder(const std::string& name) {
    // The error_code overload makes a missing path or an unreadable one count as "not a folder"
    // instead of throwing; an empty name is never a folder.
    std::error_code ec;
    return !name.empty() && fs::is_directory(PathFromText(name), ec);
}

// --out as a folder takes each movie under its default name; as a file it is the one job's movie.
fs::path OutputOf(const EncodeOptions& options, const fs::path& source, const fs::path& input) {
    // With no --out, the movie takes the source's default name in the input's folder. That folder
    // is the settings file's folder when a settings file was given, not necessarily the video's.
    if (options.Output.empty()) return DefaultOutput(source, input.parent_path());
    if (IsFolder(options.Output)) return DefaultOutput(source, PathFromText(options.Output));
    return PathFromText(options.Output);
}

uint32_t MagicOf(const std::string& format) {
    // CLI11 admits only QVF0 to QVF2 in either case; QVF1 and qvf1 fall through to the last line
    // on purpose.
    if (format == "QVF0" || format == "qvf0") return qvf::kMagicQvf0;
    if (format == "QVF2" || format == "qvf2") return qvf::kMagicQvf2;
    return qvf::kMagicQvf1;
}

// The job's settings that come from the options alone.
EncodeJob JobOf(const EncodeOptions& options) {
    // Only the option-derived fields are set here. Source, Setting, SettingsFile and Output are
    // filled by Encode once the input is known. SaveSteps points at the real file steps that write
    // to a temporary file and rename it.
    EncodeJob job;
    job.Magic = MagicOf(options.Format);
    job.SaveSteps = &qvf::files::RealSaveSteps();
    job.SampleRate = options.Rate;
    job.Tolerance = options.Tolerance;
    job.Quantizer = options.Quantizer == "estimator" ? QuantizerKind::Estimator : QuantizerKind::Display;
    job.Dither = options.Dither == "fixed" ? qvf::DitherKind::Fixed : qvf::DitherKind::None;
    job.PaletteEntries = options.PaletteEntries;
    job.Denoise = options.Denoise * qvf::kDenoisePerValue;
    return job;
}

// A settings file gives the job its video and its settings; false, told, when its video is not there.
bool ReadSettingsFile(const fs::path& input, EncodeJob& job, CliIo& io) {
    // The job takes its video and settings from the file as read; only the video's existence is
    // checked here. The error_code overload turns a failure into "not found" instead of an
    // exception.
    const qvf::ExtendSettingFile read = qvf::ReadExtendSettingFile(input);
    job.SettingsFile = input;
    job.Source = read.Video;
    job.Setting = read.Setting;
    std::error_code ec;
    if (!fs::is_regular_file(job.Source, ec)) {
        io.Err << PathText(job.Source) << ": file not found (the video of " << PathText(input) << ")\n";
        return false;
    }
    return true;
}

// Encodes the job as the batch's job `index`: to the target size when there is one (`targeted` then tells
// the passes and the quality step, `lastStep` the last step there was), else once.
EncodeResult RunJob(EncodeJob& job, const std::optional<uint64_t>& target, qvf::source::SourceProbe& probe,
                    qvf::source::SourceAudio& audio, size_t index, EncodeBatch& batch, CliIo& io,
                    TargetSizeResult& targeted, int& lastStep) {
    // StartJob comes first so the bar names this job from its first frame on.
    batch.StartJob(index, job.Output);
    // This guard calls EndJob on every way out, whether by a return or by an exception from the
    // encoder. The batch's frame count then stays right, and the bar is wiped before an error
    // message is printed.
    struct EndJob {
        EncodeBatch& batch;
        ~EndJob() { batch.EndJob(); }
    } endJob{batch};
    CliEncodeObserver observer(batch, io);
    // Without a target the job is encoded once; targeted and lastStep keep their defaults, which
    // ReportMovie reads only when there is a target.
    if (!target) return RunEncode(job, probe, audio, observer);
    // The helper factory lets the size search open further probes in the reading mode it asks for,
    // sharing io.PictureBytes with the main probe.
    targeted = RunEncodeToSize(job, *target, probe, audio, observer,
                               EstimateHelperProbe([&io](qvf::source::ProbeReading reading) {
                                   return platform::video::CreateSourceProbe(reading, io.PictureBytes);
                               }));
    lastStep = SizeStepCount(job) - 1;  // before the step lowers the job's sound rate
    // The chosen step is applied to the job itself, so ReportMovie's levers, tolerance and sample
    // rate describe the movie actually made.
    ApplyQualityStep(job, targeted.Step);
    return targeted.Encode;
}

void ReportMovie(const EncodeJob& job, const EncodeResult& result, const std::optional<uint64_t>& target,
                 const TargetSizeResult& targeted, int lastStep, uint32_t requestedRate, CliIo& io) {
    // For example, 1000 pixels with 250 changed gives 75.000 %. When no pixels were coded, 0 is
    // shown instead of dividing by zero.
    const double kept = result.Pixels ? 100.0 * double(result.Pixels - result.ChangedPixels) / double(result.Pixels) : 0;
    io.Out << PathText(job.Output) << ": " << result.Frames << " frames, " << qvf::FormatFixed(result.Seconds, 3) << " seconds, "
           << result.Bytes << " bytes\n";
    io.Out << "  pixels kept from the previous picture: " << qvf::FormatFixed(kept, 3) << " %"
           << (KeepTolerance(job) > 0 ? " (tolerance " + qvf::FormatSettingReal(KeepTolerance(job)) + ")" : std::string())
           << '\n';
    if (target) {
        // For example, 9,500,000 bytes against a 10,000,000-byte target prints "95.0 % of it". The
        // step is shown against lastStep, which was counted before the step was applied.
        io.Out << "  target " << *target << " bytes: " << qvf::FormatFixed(100.0 * double(result.Bytes) / double(*target), 1)
               << " % of it at quality step " << targeted.Step << " of " << lastStep << " ("
               << LeversText(job) << "tolerance " << qvf::FormatSettingReal(KeepTolerance(job)) << "), "
               << targeted.Passes << (targeted.Passes == 1 ? " pass" : " passes") << '\n';
        // The sound is reported only when the size search dropped the rate below the --rate asked
        // for.
        if (targeted.SampleRate < requestedRate) {
            io.Out << "  lowered the sound to " << targeted.SampleRate << " Hz to reach the size\n";
        }
    }
    if (!result.SourceHasSound) io.Out << "  the source has no sound: the movie's sound is silence\n";
}

// The order matters here. The source must be open before a video's start-up setting and the
// default output name can be made, and the output must be known before an earlier job's movie can
// be detected. The --size text is parsed per job, after these checks, so a bad size fails each job
// on its own.
FileOutcome Encode(const EncodeOptions& options, const fs::path& input, size_t index, EncodeBatch& batch, CliIo& io) {
    if (!Readable(input, io)) return FileOutcome::Failed;
    EncodeJob job = JobOf(options);
    const bool fromSettings = qvf::IsSettingsFileName(input);
    if (fromSettings) {
        if (!ReadSettingsFile(input, job, io)) return FileOutcome::Failed;
    } else {
        job.Source = input;
    }

    std::unique_ptr<qvf::source::SourceProbe> probe = platform::video::CreateSourceProbe(qvf::source::ProbeReading::Forward, io.PictureBytes);
    // A Ctrl-C during opening becomes Interrupted, not Failed, so the outcome tells a cancel from
    // an error.
    if (const SourceOpened opened = OpenSourceVideo(*probe, job.Source, io); opened != SourceOpened::Yes)
        return opened == SourceOpened::Cancelled ? FileOutcome::Interrupted : FileOutcome::Failed;
    if (!fromSettings) job.Setting = qvf::StartupSetting(probe->Info());
    job.Output = OutputOf(options, job.Source, input);
    try {
        CheckJob(job, probe->Info());
    } catch (const EncodeError& e) {
        io.Err << PathText(input) << ": " << e.what() << '\n';
        return FileOutcome::Failed;
    }
    if (batch.MadeBefore(job.Output, io)) return FileOutcome::Failed;
    if (const auto warning = qvf::AspectWarning(job.Setting)) io.Err << PathText(input) << ": " << *warning << '\n';

    std::optional<uint64_t> target;
    // The assignment inside the condition runs only when --size was given; a nullopt from
    // ParseByteSize means the text was not a size.
    if (!options.Size.empty() && !(target = ParseByteSize(options.Size))) {
        io.Err << "--size " << options.Size << ": not a size in bytes (a whole number, or one with K, M or G)\n";
        return FileOutcome::Failed;
    }

    // The sound reader is made per job and shares io.SoundBytes.
    std::unique_ptr<qvf::source::SourceAudio> audio = platform::audio_source::CreateSourceAudio(io.SoundBytes);
    TargetSizeResult targeted;
    int lastStep = 0;
    const EncodeResult result = RunJob(job, target, *probe, *audio, index, batch, io, targeted, lastStep);
    // A cancelled job is not recorded as made, so a later job may still write that movie.
    if (result.Outcome == EncodeOutcome::Cancelled) {
        io.Err << PathText(job.Output) << ": interrupted after " << result.Frames << " frames; no movie written\n";
        return FileOutcome::Interrupted;
    }
    // The movie is recorded before the report, so any later job of this run aimed at the same file
    // is refused.
    batch.Made(job.Output, input);
    ReportMovie(job, result, target, targeted, lastStep, options.Rate, io);
    return FileOutcome::Fine;
}

// The options of how the picture is made and how small it gets.
void AddPictureOptions(CLI::App& command, EncodeOptions& options) {
    // CLI11 checks each range while parsing, before any job runs. The --denoise bound is the
    // internal maximum divided back to the option's scale.
    command.add_option("--tolerance", options.Tolerance,
                        "0 to 31, default 0: a larger N takes a larger change for unseen, keeps more pixels and "
                        "makes a smaller movie (estimator: keep a pixel when every channel is within N 5-bit "
                        "steps of it)")
        ->check(CLI::Range(0, kMaxTolerance));
    command.add_option("--size", options.Size,
                        "make the best movie of at most N bytes (a whole number; K, M, G: 1024, 1024^2, 1024^3); the picture "
                        "quality gives way, and last the sound's rate; never the frame rate, clip or range");
    command.add_option("--palette-entries", options.PaletteEntries,
                        "16 to 254, default 254: at most N palette entries a frame; fewer make a smaller movie "
                        "and cost shades where the picture has many (display quantiser)")
        ->check(CLI::Range(qvf::kMinPaletteEntries, qvf::kMaxPaletteEntries));
    command.add_option("--denoise", options.Denoise,
                        "0 (default) to 7: hold changes of at most N in every channel (sensor noise under one "
                        "display level) to their running mean before quantising, so still pixels stay still "
                        "and cost almost nothing (display quantiser)")
        ->check(CLI::Range(0, qvf::kMaxDenoise / qvf::kDenoisePerValue));
    command.add_option("--quantizer", options.Quantizer,
                        "display (default: a palette fitted at the console's levels) or estimator (the size "
                        "estimator's own steps)")
        ->check(CLI::IsMember({"display", "estimator"}));
    command.add_option("--dither", options.Dither,
                        "none (default) or fixed: the display quantiser adds a pattern fixed in place, under "
                        "one display level, where the picture is smooth, so gradients show texture instead of "
                        "flat bands; it costs bytes")
        ->check(CLI::IsMember({"none", "fixed"}));
}

}  // namespace

CommandRunner AddEncodeCommand(CLI::App& app, CliIo& io) {
    // The options live in a shared_ptr because CLI11 writes into them while parsing, and the
    // returned runner reads them after this function has returned. io is captured by reference, so
    // it must outlive the runner.
    auto options = std::make_shared<EncodeOptions>();
    CLI::App* command = app.add_subcommand("encode", "make a QVF movie from an extended-settings file or a video");
    command->footer(
        "Makes a QVF movie from an extended-settings file (the video is its VideoFilename, in the file's\n"
        "folder) or from a video, which is then encoded as qvfenc_extset would start it: the whole frame\n"
        "scaled to 256 wide, brightness 110 %, the whole stream at the video's own frame rate (at most 60).\n"
        "Each picture is clipped, area-scaled, brightened (a colour pushed past white keeps its hue) and\n"
        "quantised to a palette of at most 254 colours fitted at the levels the console shows; a pixel keeps\n"
        "the previous picture while that is as close to the source as its new colour, or a viewer would not\n"
        "see the difference and the source has not drifted away from it. --quantizer estimator uses the\n"
        "size estimator's own steps instead (4x4 dither, median cut, a pixel kept when its new colour\n"
        "equals the shown one within --tolerance), so a movie can be set beside `qvf estimate`. The sound\n"
        "is the video's first audio stream as 8-bit stereo, silence when it has none.\n"
        "Several jobs are made one after the other, each movie by default beside its job; a job that fails\n"
        "is reported and the rest go on (the exit status is then 1). The movie goes to --out, by default\n"
        "the video's name with .qvf beside the settings file or video; with several jobs --out must name\n"
        "a folder, which then takes every movie under its default name;\n"
        "it is written to a temporary file and renamed when complete, so a failure (a full disk, a movie\n"
        "past 4 GiB), Ctrl-C, SIGTERM or SIGHUP leaves no movie and no temporary file (an existing movie\n"
        "stays as it was). On a terminal a progress bar is drawn.\n"
        "With --size the quality step is chosen from sample runs of the encoder, the movie is made once\n"
        "and made again at a further step while it is over the size. The steps give way on fewer palette\n"
        "entries, then a denoise of changes under one display level, then the tolerance, and last the\n"
        "sound's sample rate (down to 8192 Hz, said in the output); a size even the last step cannot\n"
        "reach is refused before encoding, naming the smallest size it can reach.");
    command->add_option("INPUT", options->Inputs, "SETTINGS.ini files or videos, one job each")->required();
    command->add_option("--out", options->Output, "the movie to write (FILE.qvf), or the folder for the movies");
    command->add_option("--format", options->Format, "QVF0 or QVF1 (LZ77 planes) or QVF2 (word-LZ planes); default QVF1")
        ->check(CLI::IsMember({"QVF0", "QVF1", "QVF2", "qvf0", "qvf1", "qvf2"}));
    command->add_option("--rate", options->Rate, "the movie's SampleRate in Hz; default 32768")
        ->check(CLI::Range(kMinSampleRate, kMaxSampleRate));
    AddPictureOptions(*command, *options);
    return [options, &io] {
        // Several jobs with an --out that is not an existing folder is refused as a usage error
        // before any job starts. A folder that does not exist yet counts as a movie file here.
        if (options->Inputs.size() > 1 && !options->Output.empty() && !IsFolder(options->Output)) {
            io.Err << "qvf: --out names a movie, but " << options->Inputs.size()
                   << " jobs are given; give one job, or a folder for the movies\n";
            return kExitUsage;
        }
        // The scope spans every job, so the first Ctrl-C at any point cancels the job running
        // then.
        InterruptScope interrupts;
        EncodeBatch batch(options->Inputs.size(), io);
        return ForEachFile(options->Inputs, io, [&](const fs::path& input, size_t index) {
            return Encode(*options, input, index, batch, io);
        }, true);
    };
}

}  // namespace qvfcli
