// SPDX-License-Identifier: GPL-2.0-or-later
#include "encode/encode_run.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>

#include "codecs/plane_batch.h"
#include "encode/frame_steps.h"
#include "encode/frame_line.h"
#include "encode/ordered_worker.h"
#include "encode/run_grab.h"
#include "encode/writer_thread.h"
#include "extset/settings_file.h"
#include "container/path_text.h"
#include "files/atomic_save.h"

namespace qvf::encode {

namespace {

EncodeError WriteFailed(const EncodeJob& job, const std::string& why) {
    return EncodeError(PathText(job.Output) + ": cannot write the movie: " + why);
}

// Feeds the sound of the range to the writer up to a sample count.
class SoundFeed {
public:
    SoundFeed(const EncodeJob& job, qvf::source::SourceAudio& audio, WriterThread& writer, uint64_t total)
        : audio_(audio), writer_(writer), source_(job.Source), total_(total), start_(job.Setting.StartTimeSec),
          rate_(job.SampleRate) {}

    void FillTo(uint64_t samples) {
        samples = std::min(samples, total_);
        while (done_ < samples) {
            const size_t n = size_t(std::min<uint64_t>(samples - done_, kPiece));
            if (!audio_.Read(left_, right_, n)) {
                throw EncodeError(PathText(source_) + ": sound at " + FormatClockTime(start_ + double(done_) / rate_) + ": " +
                                  audio_.ErrorText());
            }
            writer_.AddAudio(left_, right_, n);
            done_ += n;
        }
    }

private:
    static constexpr size_t kPiece = 4096;
    qvf::source::SourceAudio& audio_;
    WriterThread& writer_;
    const std::filesystem::path source_;
    uint64_t total_, done_ = 0;
    double start_;
    uint32_t rate_;
    uint8_t left_[kPiece], right_[kPiece];
};

// Source pictures in flight between the reading thread and the workers take at most about this much memory
// (at least one picture, at most two per core): enough to keep the cores busy on 720p, bounded on 4K and
// on machines with many cores.
constexpr size_t kQueuedPictureBytes = 64u << 20;

size_t FramesAhead(uint32_t width, uint32_t height, unsigned cores) {
    const size_t bytes = std::max<size_t>(size_t(width) * height * 3, 1);
    return std::clamp<size_t>(kQueuedPictureBytes / bytes, 1, 2 * size_t(cores));
}

// Frames the output thread has written, kept so that their buffers serve the next ones; more are let go.
constexpr size_t kFramesDoneKept = 4;

// The step that takes the prepared frames in their order: finishes each over the picture a reader shows
// (the steps that depend on the previous frame), writes it and feeds the sound up to the next frame's stamp.
class FrameOutput {
public:
    FrameOutput(const EncodeJob& job, WriterThread& writer, SoundFeed& sound, uint32_t frames, uint64_t samples,
                EncodeResult& result)
        : job_(job), writer_(writer), sound_(sound), frames_(frames), samples_(samples), result_(result),
          steps_(job), shown_(ShownBeforeFirstFrame(job.Setting)) {}

    void Write(PreparedFrame& prepared) {
        result_.ChangedPixels += steps_.Finish(prepared, shown_);
        FramePaletteAndPlane& frame = prepared.Frame;
        result_.Pixels += frame.Plane.size();
        const uint32_t k = written_;
        const double fps = job_.Setting.FPS;
        try {
            writer_.AddIndexedFrame(frame.Palette, std::move(frame.Plane), SampleStampOf(k, job_.SampleRate, fps));
            sound_.FillTo(k + 1 < frames_ ? SampleStampOf(k + 1, job_.SampleRate, fps) : samples_);
        } catch (const EncodeError&) {
            throw;
        } catch (const std::exception& e) {
            throw WriteFailed(job_, e.what());
        }
        ++written_;
    }
    uint32_t Written() const { return written_; }

private:
    const EncodeJob& job_;
    WriterThread& writer_;
    SoundFeed& sound_;
    const uint32_t frames_;
    const uint64_t samples_;
    EncodeResult& result_;
    FrameSteps steps_;
    Picture shown_;  // what a reader shows after the last frame written
    uint32_t written_ = 0;
};

// Reads each frame's source picture for the workers, as RunGrab reads it, from this reader's thread only
// (the probe's). A damaged picture is told once, even when a seek reads it again.
class SourceReader {
public:
    SourceReader(const EncodeJob& job, qvf::source::SourceProbe& probe, EncodeObserver& observer)
        : job_(job), probe_(probe), observer_(observer), grab_(job.Setting, job.Quantizer, probe.Info()) {}

    const RunGrab& Grab() const { return grab_; }

    // Frame k's picture. Throws EncodeError naming the source, the frame and its time.
    Picture Read(uint32_t k) {
        Picture source;
        if (!spare_.empty()) {
            source = std::move(spare_.back());
            spare_.pop_back();
        }
        const double t = FrameTime(job_.Setting, k);
        if (!grab_.Grab(probe_, t, source)) {
            throw EncodeError(PathText(job_.Source) + ": frame " + std::to_string(k) + " at " + FormatClockTime(t) + ": " +
                              probe_.GetProbeErrorText());
        }
        for (double damaged : probe_.TakeSkippedPictureTimes()) {
            if (warnedDamage_.insert(damaged).second) observer_.Warn({job_.Source, damaged});
        }
        if (const double end = probe_.TakeDamagedEndTime(); !std::isnan(end) && !warnedEnd_) {
            warnedEnd_ = true;
            observer_.Warn({job_.Source, end, true});
        }
        return source;
    }
    // A picture the workers are done with, for a later read.
    void GiveBack(Picture picture) { spare_.push_back(std::move(picture)); }

private:
    const EncodeJob& job_;
    qvf::source::SourceProbe& probe_;
    EncodeObserver& observer_;
    RunGrab grab_;
    std::vector<Picture> spare_;  // pictures back from the workers
    std::set<double> warnedDamage_;
    bool warnedEnd_ = false;  // the end of a damaged file is told once too
};

// Four stages on the cores: this thread reads the source pictures; workers make (and for the estimator's
// steps quantise) the output pictures a few frames ahead; the output thread does the steps that depend on
// the previous picture, in frame order; the writer's thread codes the planes. `shown` counts the frames
// written and shown as progress, one at a time. Returns false when cancelled.
bool RunFrames(const EncodeJob& job, SourceReader& reader, FrameOutput& output, EncodeObserver& observer,
               uint32_t frames, uint32_t& shown) {
    const unsigned cores = DefaultEncodeThreads();
    FrameLine line(reader.Grab().QueuedSetting(), job.Quantizer, cores);
    const size_t ahead = FramesAhead(reader.Grab().QueuedWidth(), reader.Grab().QueuedHeight(), cores);
    std::optional<OrderedWorker<PreparedFrame>> ordered(
        std::in_place, [&output](PreparedFrame& frame) { output.Write(frame); }, size_t(2 * cores), kFramesDoneKept);
    for (uint32_t k = 0; k < frames || line.InFlight() > 0;) {
        if (observer.CancelRequested()) {
            ordered.reset();  // the output thread stops before the result is read
            return false;
        }
        if (shown < ordered->Done()) {
            observer.ShowProgress(++shown, frames);
        } else if (k == frames || line.InFlight() >= ahead) {
            FrameLine::Done done = line.PopOldest();
            reader.GiveBack(std::move(done.Source));
            ordered->Push(std::move(done.Frame));
        } else {
            Picture source = reader.Read(k++);
            PreparedFrame reuse;  // the buffers of a frame already written
            ordered->TakeDone(reuse);
            line.Push(std::move(source), std::move(reuse));
        }
    }
    ordered->WaitUntilDone();
    return true;
}

QvfWriterOptions WriterOptions(const EncodeJob& job) {
    QvfWriterOptions options;
    options.Magic = job.Magic;
    options.Width = uint32_t(job.Setting.dstw);
    options.Height = uint32_t(job.Setting.dsth);
    options.SampleRate = job.SampleRate;
    options.AudioRate = job.SampleRate;
    options.FrameRate = job.Setting.FPS;
    options.AudioFrameLength = kAudioBlockSamples;
    options.FrameMode = Qvf2FrameMode::WordLz;
    options.MaxFileBytes = job.MaxMovieBytes;
    return options;
}

}  // namespace

std::string EncodeWarning::Text() const {
    if (FileEnds)
        return PathText(Source) + ": the file cannot be read past " + FormatClockTime(Time) +
               " (cut short or damaged); the movie ends there";
    return PathText(Source) + ": the picture at " + FormatClockTime(Time) + " could not be decoded; the picture before it stands in";
}

std::unique_ptr<qvf::files::AtomicSave> StartMovieSave(const EncodeJob& job) {
    if (!job.SaveSteps) throw std::logic_error("an encode job needs the steps that save its movie");
    try {
        return std::make_unique<qvf::files::AtomicSave>(job.Output, *job.SaveSteps);
    } catch (const std::exception& e) {
        throw WriteFailed(job, e.what());
    }
}

void CommitMovieSave(const EncodeJob& job, qvf::files::AtomicSave& save) {
    try {
        save.Commit();
    } catch (const std::exception& e) {
        throw WriteFailed(job, e.what());
    }
}

EncodeResult EncodeInto(const EncodeJob& job, qvf::source::SourceProbe& probe, qvf::source::SourceAudio& audio,
                        EncodeObserver& observer, qvf::files::AtomicSave& save) {
    const uint32_t frames = OutputFrameCount(job.Setting);
    const uint64_t samples = SoundSampleCount(job.Setting, job.SampleRate);
    EncodeResult result;
    result.Output = job.Output;
    observer.ShowProgress(0, frames);

    if (!audio.Open(job.Source, job.SampleRate) || !audio.Start(job.Setting.StartTimeSec)) {
        throw EncodeError(PathText(job.Source) + ": sound: " + audio.ErrorText());
    }
    result.SourceHasSound = audio.HasAudio();

    std::optional<WriterThread> writer;
    try {
        writer.emplace(save.TemporaryPath(), WriterOptions(job));
    } catch (const std::exception& e) {
        throw WriteFailed(job, e.what());
    }
    SoundFeed sound(job, audio, *writer, samples);
    FrameOutput output(job, *writer, sound, frames, samples, result);
    SourceReader reader(job, probe, observer);
    uint32_t shown = 0;
    if (!RunFrames(job, reader, output, observer, frames, shown)) {
        result.Outcome = EncodeOutcome::Cancelled;
        result.Frames = shown;
        return result;
    }
    while (shown < frames) observer.ShowProgress(++shown, frames);
    try {
        sound.FillTo(samples);
        writer->Finish();
    } catch (const EncodeError&) {
        throw;
    } catch (const std::exception& e) {
        throw WriteFailed(job, e.what());
    }
    result.Outcome = EncodeOutcome::Finished;
    result.Frames = frames;
    result.Seconds = double(samples) / job.SampleRate;
    std::error_code ec;
    result.Bytes = std::filesystem::file_size(save.TemporaryPath(), ec);
    return result;
}

EncodeResult RunEncode(const EncodeJob& job, qvf::source::SourceProbe& probe,
                       qvf::source::SourceAudio& audio, EncodeObserver& observer) {
    const std::unique_ptr<qvf::files::AtomicSave> save = StartMovieSave(job);
    EncodeResult result = EncodeInto(job, probe, audio, observer, *save);
    if (result.Outcome == EncodeOutcome::Finished) CommitMovieSave(job, *save);
    return result;
}

}  // namespace qvf::encode
