#include "encode/encode_run.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "codecs/plane_batch.h"
#include "encode/frame_steps.h"
#include "encode/frame_line.h"
#include "encode/output_thread.h"
#include "encode/writer_thread.h"
#include "extset/settings_file.h"
#include "container/path_text.h"
#include "files/atomic_save.h"

namespace qvf::encode {

namespace {

std::string AtTime(double t) { return FormatClockTime(t); }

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
                throw EncodeError(PathText(source_) + ": sound at " + AtTime(start_ + double(done_) / rate_) + ": " +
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

// The source's clip rectangle, which is all the workers read of a source picture: only it is queued.
struct ClipRect {
    uint32_t X = 0, Y = 0, Width = 0, Height = 0;
};

// Within a picture of the given size, which is the probe's for every frame (a picture of another size
// than the stream's first is clamped the same way, never read past).
ClipRect ClipOf(const TExtendSetting& s, int64_t width, int64_t height) {
    const int64_t x0 = std::clamp<int64_t>(s.srcx, 0, width), y0 = std::clamp<int64_t>(s.srcy, 0, height);
    const int64_t x1 = std::clamp<int64_t>(int64_t(s.srcx) + s.srcw, x0, width);
    const int64_t y1 = std::clamp<int64_t>(int64_t(s.srcy) + s.srch, y0, height);
    return {uint32_t(x0), uint32_t(y0), uint32_t(x1 - x0), uint32_t(y1 - y0)};
}

void CopyClip(const Picture& frame, const ClipRect& clip, Picture& out) {
    if (out.Width != clip.Width || out.Height != clip.Height) out = Picture(clip.Width, clip.Height);
    for (uint32_t y = 0; y < clip.Height; ++y) {
        std::copy_n(frame.Row(clip.Y + y) + 3 * size_t(clip.X), 3 * size_t(clip.Width), out.Row(y));
    }
}

// Source pictures in flight between the reading thread and the workers take at most about this much memory
// (at least one picture, at most two per core): enough to keep the cores busy on 720p, bounded on 4K and
// on machines with many cores.
constexpr size_t kQueuedPictureBytes = 64u << 20;

size_t FramesAhead(const ClipRect& clip, unsigned cores) {
    const size_t bytes = std::max<size_t>(size_t(clip.Width) * clip.Height * 3, 1);
    return std::clamp<size_t>(kQueuedPictureBytes / bytes, 1, 2 * size_t(cores));
}

// The step that takes the prepared frames in their order: finishes each over the picture a reader shows
// (the steps that depend on the previous frame), writes it and feeds the sound up to the next frame's stamp.
class FrameOutput {
public:
    FrameOutput(const EncodeJob& job, WriterThread& writer, SoundFeed& sound, uint32_t frames, uint64_t samples,
                EncodeResult& result)
        : job_(job), writer_(writer), sound_(sound), frames_(frames), samples_(samples), result_(result),
          steps_(job.Quantizer, KeepTolerance(job)), shown_(uint32_t(job.Setting.dstw), uint32_t(job.Setting.dsth)) {}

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

}  // namespace

std::string EncodeWarning::Text() const {
    if (FileEnds)
        return PathText(Source) + ": the file cannot be read past " + AtTime(Time) +
               " (cut short or damaged); the movie ends there";
    return PathText(Source) + ": the picture at " + AtTime(Time) + " could not be decoded; the picture before it stands in";
}

EncodeResult RunEncode(const EncodeJob& job, qvf::source::SourceProbe& probe,
                       qvf::source::SourceAudio& audio, EncodeObserver& observer) {
    const TExtendSetting& s = job.Setting;
    const qvf::source::TSourceVideoInfo& info = probe.Info();
    const uint32_t frames = OutputFrameCount(s);
    const uint64_t samples = SoundSampleCount(s, job.SampleRate);

    EncodeResult result;
    result.Output = job.Output;
    observer.ShowProgress(0, frames);

    if (!audio.Open(job.Source, job.SampleRate) || !audio.Start(s.StartTimeSec)) {
        throw EncodeError(PathText(job.Source) + ": sound: " + audio.ErrorText());
    }
    result.SourceHasSound = audio.HasAudio();

    QvfWriterOptions options;
    options.Magic = job.Magic;
    options.Width = uint32_t(s.dstw);
    options.Height = uint32_t(s.dsth);
    options.SampleRate = job.SampleRate;
    options.AudioRate = job.SampleRate;
    options.FrameRate = s.FPS;
    options.AudioFrameLength = kAudioBlockSamples;
    options.FrameMode = Qvf2FrameMode::WordLz;
    options.MaxFileBytes = job.MaxMovieBytes;

    if (!job.SaveSteps) throw std::logic_error("an encode job needs the steps that save its movie");
    std::optional<qvf::files::AtomicSave> save;
    try {
        save.emplace(job.Output, *job.SaveSteps);
    } catch (const std::exception& e) {
        throw WriteFailed(job, e.what());
    }
    {
        std::optional<WriterThread> writer;
        try {
            writer.emplace(save->TemporaryPath(), options);
        } catch (const std::exception& e) {
            throw WriteFailed(job, e.what());
        }
        SoundFeed sound(job, audio, *writer, samples);
        FrameOutput output(job, *writer, sound, frames, samples, result);
        // Four stages on the cores: this thread reads the source pictures (the probe is used from one
        // thread only); workers make (and for the estimator's steps quantise) the output pictures a few frames
        // ahead; the output thread does the steps that depend on the previous picture, in frame order; the
        // writer's thread codes the planes.
        // The workers get the clip rectangle only. For the display quantiser the probe scales it to the
        // output size as it converts the colours (a fraction of the work of converting the whole picture);
        // the estimator's steps keep the estimator's way, the whole picture converted and then area-scaled,
        // byte for byte.
        const ClipRect clip = ClipOf(s, info.VideoWidth, info.VideoHeight);
        const bool probeScales = job.Quantizer == QuantizerKind::Display;
        TExtendSetting clipped = s;
        clipped.srcx = 0;
        clipped.srcy = 0;
        clipped.srcw = probeScales ? s.dstw : int32_t(clip.Width);
        clipped.srch = probeScales ? s.dsth : int32_t(clip.Height);
        const uint32_t queuedWidth = uint32_t(clipped.srcw), queuedHeight = uint32_t(clipped.srch);
        const unsigned cores = DefaultEncodeThreads();
        FrameLine line(clipped, job.Quantizer, cores);
        const size_t ahead = FramesAhead({0, 0, queuedWidth, queuedHeight}, cores);
        std::optional<OutputThread> ordered(std::in_place, [&output](PreparedFrame& frame) { output.Write(frame); },
                                            size_t(2 * cores));
        Picture whole;
        if (!probeScales) whole = Picture(uint32_t(info.VideoWidth), uint32_t(info.VideoHeight));
        std::vector<Picture> spare;  // pictures back from the workers
        std::set<double> warnedDamage;  // a damaged picture read again after a seek is told once
        bool warnedEnd = false;         // and so is the end of a damaged file
        uint32_t shown = 0;             // frames written and shown as progress, one at a time
        for (uint32_t k = 0; k < frames || line.InFlight() > 0;) {
            if (observer.CancelRequested()) {
                ordered.reset();  // the output thread stops before the result is read
                result.Outcome = EncodeOutcome::Cancelled;
                result.Frames = shown;
                return result;
            }
            if (shown < ordered->Done()) {
                observer.ShowProgress(++shown, frames);
                continue;
            }
            if (k == frames || line.InFlight() >= ahead) {
                FrameLine::Done done = line.PopOldest();
                spare.push_back(std::move(done.Source));
                ordered->Push(std::move(done.Frame));
                continue;
            }
            Picture source;
            if (!spare.empty()) {
                source = std::move(spare.back());
                spare.pop_back();
            }
            if (source.Width != queuedWidth || source.Height != queuedHeight) source = Picture(queuedWidth, queuedHeight);
            const double t = FrameTime(s, k);
            const bool grabbed = probeScales ? probe.GetScaledSourceFrame(source, {s.srcx, s.srcy, s.srcw, s.srch}, t)
                                             : probe.GetSourceFrame(whole, t);
            if (!grabbed) {
                throw EncodeError(PathText(job.Source) + ": frame " + std::to_string(k) + " at " + AtTime(t) + ": " +
                                  probe.GetProbeErrorText());
            }
            for (double damaged : probe.TakeSkippedPictureTimes()) {
                if (warnedDamage.insert(damaged).second) observer.Warn({job.Source, damaged});
            }
            if (const double end = probe.TakeDamagedEndTime(); !std::isnan(end) && !warnedEnd) {
                warnedEnd = true;
                observer.Warn({job.Source, end, true});
            }
            if (!probeScales) CopyClip(whole, ClipOf(s, whole.Width, whole.Height), source);
            PreparedFrame reuse;  // the buffers of a frame already written
            ordered->TakeDone(reuse);
            line.Push(std::move(source), std::move(reuse));
            ++k;
        }
        ordered->Finish();
        ordered.reset();
        while (shown < frames) observer.ShowProgress(++shown, frames);
        try {
            sound.FillTo(samples);
            writer->Finish();
        } catch (const EncodeError&) {
            throw;
        } catch (const std::exception& e) {
            throw WriteFailed(job, e.what());
        }
    }

    try {
        save->Commit();
    } catch (const std::exception& e) {
        throw WriteFailed(job, e.what());
    }
    result.Outcome = EncodeOutcome::Finished;
    result.Frames = frames;
    result.Seconds = double(samples) / job.SampleRate;
    std::error_code ec;
    result.Bytes = std::filesystem::file_size(job.Output, ec);
    return result;
}

}  // namespace qvf::encode
