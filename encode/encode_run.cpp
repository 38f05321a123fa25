#include "encode/encode_run.h"

#include <optional>
#include <random>

#include "codecs/plane_batch.h"
#include "encode/frame_steps.h"
#include "encode/frame_line.h"
#include "encode/writer_thread.h"
#include "extset/settings_file.h"
#include "container/path_text.h"

namespace qvf::encode {

namespace fs = std::filesystem;

namespace {

// A name beside the target that no file has yet: ".NAME.XXXXXXXX.part".
fs::path TemporaryNameFor(const fs::path& target) {
    std::random_device random;
    for (;;) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x.part", unsigned(random()));
        fs::path name = target.parent_path() / ("." + PathText(target.filename()) + suffix);
        std::error_code ec;
        if (!fs::exists(name, ec)) return name;
    }
}

// Removes the temporary file unless the run got as far as renaming it.
class TemporaryFile {
public:
    explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        std::error_code ec;
        if (!path_.empty()) fs::remove(path_, ec);
    }
    const fs::path& path() const { return path_; }
    void Release() { path_.clear(); }

private:
    fs::path path_;
};

std::string AtTime(double t) { return FormatClockTime(t); }

// Feeds the sound of the range to the writer up to a sample count.
class SoundFeed {
public:
    SoundFeed(qvf::source::SourceAudio& audio, WriterThread& writer, uint64_t total, double start,
              uint32_t rate)
        : audio_(audio), writer_(writer), total_(total), start_(start), rate_(rate) {}

    void FillTo(uint64_t samples) {
        samples = std::min(samples, total_);
        while (done_ < samples) {
            const size_t n = size_t(std::min<uint64_t>(samples - done_, kPiece));
            if (!audio_.Read(left_, right_, n)) {
                throw EncodeError("sound at " + AtTime(start_ + double(done_) / rate_) + ": " + audio_.ErrorText());
            }
            writer_.AddAudio(left_, right_, n);
            done_ += n;
        }
    }

private:
    static constexpr size_t kPiece = 4096;
    qvf::source::SourceAudio& audio_;
    WriterThread& writer_;
    uint64_t total_, done_ = 0;
    double start_;
    uint32_t rate_;
    uint8_t left_[kPiece], right_[kPiece];
};

}  // namespace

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
        throw EncodeError("sound: " + audio.ErrorText());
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

    auto writeFailed = [&](const std::string& why) {
        return EncodeError(PathText(job.Output) + ": cannot write the movie: " + why);
    };
    TemporaryFile temporary(TemporaryNameFor(job.Output));
    {
        std::optional<WriterThread> writer;
        try {
            writer.emplace(temporary.path(), options);
        } catch (const std::exception& e) {
            throw writeFailed(e.what());
        }
        SoundFeed sound(audio, *writer, samples, s.StartTimeSec, job.SampleRate);
        // Three stages on the cores: this thread reads the source pictures (the probe is used from one
        // thread only) and does the steps that depend on the previous picture, in frame order; workers make
        // (and for the estimator's steps quantise) the output pictures a few frames ahead; the writer's
        // thread codes the planes.
        const unsigned cores = DefaultEncodeThreads();
        FrameLine line(s, job.Quantizer, cores);
        FrameSteps steps(job.Quantizer, KeepTolerance(job));
        PreparedFrame reuse;  // the buffers of the frame last written
        const size_t ahead = 2 * size_t(cores);
        std::vector<Picture> spare;  // source pictures back from the workers
        Picture shown(uint32_t(s.dstw), uint32_t(s.dsth));  // what a reader shows after the last frame written
        uint32_t written = 0;
        auto writeOldest = [&] {
            FrameLine::Done done = line.PopOldest();
            spare.push_back(std::move(done.Source));
            result.ChangedPixels += steps.Finish(done.Frame, shown);
            FramePaletteAndPlane& frame = done.Frame.Frame;
            result.Pixels += frame.Plane.size();
            const uint32_t k = written;
            try {
                writer->AddIndexedFrame(frame.Palette, std::move(frame.Plane), SampleStampOf(k, job.SampleRate, s.FPS));
                sound.FillTo(k + 1 < frames ? SampleStampOf(k + 1, job.SampleRate, s.FPS) : samples);
            } catch (const EncodeError&) {
                throw;
            } catch (const std::exception& e) {
                throw writeFailed(e.what());
            }
            reuse = std::move(done.Frame);
            observer.ShowProgress(++written, frames);
        };

        for (uint32_t k = 0; k < frames || line.InFlight() > 0;) {
            if (observer.CancelRequested()) {
                result.Outcome = EncodeOutcome::Cancelled;
                result.Frames = written;
                return result;
            }
            if (k == frames || line.InFlight() >= ahead) {
                writeOldest();
                continue;
            }
            Picture source;
            if (spare.empty()) {
                source = Picture(uint32_t(info.VideoWidth), uint32_t(info.VideoHeight));
            } else {
                source = std::move(spare.back());
                spare.pop_back();
            }
            const double t = FrameTime(s, k);
            if (!probe.GetSourceFrame(source, t)) {
                throw EncodeError("frame " + std::to_string(k) + " at " + AtTime(t) + ": " + probe.GetProbeErrorText());
            }
            line.Push(std::move(source), std::move(reuse));
            reuse = PreparedFrame{};
            ++k;
        }
        try {
            sound.FillTo(samples);
            writer->Finish();
        } catch (const EncodeError&) {
            throw;
        } catch (const std::exception& e) {
            throw writeFailed(e.what());
        }
    }

    std::error_code ec;
    fs::rename(temporary.path(), job.Output, ec);
    if (ec) throw writeFailed(ec.message());
    temporary.Release();
    result.Outcome = EncodeOutcome::Finished;
    result.Frames = frames;
    result.Seconds = double(samples) / job.SampleRate;
    result.Bytes = fs::file_size(job.Output, ec);
    return result;
}

}  // namespace qvf::encode
