#include "encode/encode_estimate.h"

#include <algorithm>
#include <span>

#include "codecs/audio_codec.h"
#include "codecs/lz77.h"
#include "codecs/plane_batch.h"
#include "codecs/word_lz.h"
#include "container/qvf_header.h"
#include "encode/frame_line.h"
#include "encode/frame_steps.h"
#include "extset/settings_file.h"

namespace qvf::encode {

namespace {

// Sound blocks coded at every run: enough to see the sound's loudness there, few enough to cost little.
constexpr uint32_t kSoundBlocksPerRun = 2;

}  // namespace

std::vector<SampleRun> PlanSampleRuns(uint32_t frames) {
    if (frames == 0) return {};
    // What the runs would read: the counted frames and, after the first run, the lead frames before each.
    if (frames <= kSampleRuns * (kRunFrames + kLeadFrames)) return {SampleRun{std::nullopt, 0, frames}};
    std::vector<SampleRun> runs;
    for (uint32_t r = 0; r < kSampleRuns; ++r) {
        // Run r begins r / kSampleRuns of the way in; the last one ends at the range's end.
        const uint32_t first = r + 1 == kSampleRuns ? frames - kRunFrames : uint32_t(uint64_t(frames) * r / kSampleRuns);
        SampleRun run{first ? std::optional<uint32_t>(first - std::min(first, kLeadFrames)) : std::nullopt, first,
                      kRunFrames};
        runs.push_back(run);
    }
    return runs;
}

EncodeEstimator::EncodeEstimator(const EncodeJob& job, qvf::source::SourceProbe& probe,
                                 qvf::source::SourceAudio* audio)
    : job_(job), probe_(probe), audio_(audio) {
    frames_ = OutputFrameCount(job.Setting);
    runs_ = PlanSampleRuns(frames_);
    for (const SampleRun& run : runs_) framesToRead_ += run.Count + (run.First - run.From.value_or(run.First));
    soundBlocks_ = (SoundSampleCount(job.Setting, job.SampleRate) + kAudioBlockSamples - 1) / kAudioBlockSamples;
    if (audio_) {
        if (!audio_->Open(job.Source, job.SampleRate)) throw EncodeError("sound: " + audio_->ErrorText());
        if (!audio_->HasAudio()) audio_ = nullptr;  // the movie's sound will be silence
    }
}

bool EncodeEstimator::MeasureNextRun() {
    if (measured_.size() >= runs_.size()) return false;
    const SampleRun& run = runs_[measured_.size()];
    const TExtendSetting& s = job_.Setting;
    const qvf::source::TSourceVideoInfo& info = probe_.Info();
    FrameLine line(s, job_.Quantizer, DefaultEncodeThreads());
    const uint32_t from = run.From.value_or(run.First);
    for (uint32_t k = from; k < run.First + run.Count; ++k) {
        Picture source(uint32_t(info.VideoWidth), uint32_t(info.VideoHeight));
        const double t = FrameTime(s, k);
        if (!probe_.GetSourceFrame(source, t)) {
            throw EncodeError("frame " + std::to_string(k) + " at " + FormatClockTime(t) + ": " +
                              probe_.GetProbeErrorText());
        }
        line.Push(std::move(source));
        ++framesRead_;
    }
    MeasuredRun measured;
    for (uint32_t k = from; k < run.First; ++k) measured.Lead.push_back(line.PopOldest().Frame);
    while (line.InFlight() > 0) measured.Frames.push_back(line.PopOldest().Frame);
    MeasureSound(FrameTime(s, run.First));
    measured_.push_back(std::move(measured));
    return measured_.size() < runs_.size();
}

void EncodeEstimator::MeasureSound(double time) {
    std::vector<uint8_t> left(kAudioBlockSamples, 128), right(kAudioBlockSamples, 128), block;
    if (!audio_) {
        // Silence codes the same everywhere: one block tells it.
        if (soundBlocksMeasured_ == 0) {
            soundBlockBytesSum_ = double(EncodeAudioBlock(left.data(), right.data(), int32_t(left.size()), block));
            soundBlocksMeasured_ = 1;
        }
        return;
    }
    if (!audio_->Start(time)) throw EncodeError("sound at " + FormatClockTime(time) + ": " + audio_->ErrorText());
    for (uint32_t b = 0; b < kSoundBlocksPerRun; ++b) {
        if (!audio_->Read(left.data(), right.data(), left.size())) {
            throw EncodeError("sound at " + FormatClockTime(time) + ": " + audio_->ErrorText());
        }
        block.clear();
        soundBlockBytesSum_ += double(EncodeAudioBlock(left.data(), right.data(), int32_t(left.size()), block));
        ++soundBlocksMeasured_;
    }
}

double EncodeEstimator::RunBytes(const MeasuredRun& run, double tolerance) const {
    const TExtendSetting& s = job_.Setting;
    Picture shown(uint32_t(s.dstw), uint32_t(s.dsth));  // black, as a reader starts
    FrameSteps steps(job_.Quantizer, tolerance);
    for (const PreparedFrame& lead : run.Lead) {
        PreparedFrame frame = lead;
        steps.Finish(frame, shown);
    }
    std::vector<std::vector<uint8_t>> planes;
    for (const PreparedFrame& prepared : run.Frames) {
        PreparedFrame frame = prepared;
        steps.Finish(frame, shown);
        planes.push_back(std::move(frame.Frame.Plane));
    }
    const bool wordLz = job_.Magic == kMagicQvf2;
    const size_t pixels = planes.empty() ? 0 : planes.front().size();
    const size_t capacity = wordLz ? WordLzMaxEncodedSize(pixels) : Lz77MaxEncodedSize(pixels);
    std::vector<std::vector<uint8_t>> blocks(planes.size(), std::vector<uint8_t>(capacity));
    std::vector<PlaneEncodeJob> jobs;
    for (size_t k = 0; k < planes.size(); ++k) {
        jobs.push_back({planes[k].data(), uint32_t(pixels), blocks[k].data(), capacity, 0});
    }
    EncodePlanes(wordLz ? WordLzEncode : Lz77Encode, std::span(jobs));
    // A frame record: its length and stamp (and the frame type in QVF2), the palette, the block.
    const double recordHead = wordLz ? 12 : 8;
    double bytes = 0;
    for (const PlaneEncodeJob& j : jobs) bytes += recordHead + kPaletteBytes + j.BlockSize;
    return bytes;
}

double EncodeEstimator::VideoBytes(std::optional<double> tolerance) const {
    if (measured_.empty()) return 0;
    const double keep = tolerance.value_or(KeepTolerance(job_));
    // The first run holds frame 0, which keeps nothing: it counts as it is; the others stand for the rest.
    const double first = RunBytes(measured_.front(), keep);
    const uint32_t firstFrames = uint32_t(measured_.front().Frames.size());
    if (measured_.size() == 1) {
        return runs_.size() == 1 ? first : first / firstFrames * frames_;
    }
    double rest = 0;
    uint32_t restFrames = 0;
    for (size_t r = 1; r < measured_.size(); ++r) {
        rest += RunBytes(measured_[r], keep);
        restFrames += uint32_t(measured_[r].Frames.size());
    }
    return first + rest / restFrames * double(frames_ - firstFrames);
}

double EncodeEstimator::SoundBytes() const {
    if (soundBlocksMeasured_ == 0) return 0;
    // Every block is stored with its length.
    return double(soundBlocks_) * (4 + soundBlockBytesSum_ / soundBlocksMeasured_);
}

double EncodeEstimator::TotalBytes(std::optional<double> tolerance) const {
    const double headers = (job_.Magic == kMagicQvf0 ? kQvf0HeaderSize : kQvf12HeaderSize) +
                           kVideoSectionHeaderSize + kAudioSectionHeaderSize;
    return headers + VideoBytes(tolerance) + SoundBytes();
}

}  // namespace qvf::encode
