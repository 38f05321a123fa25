// SPDX-License-Identifier: GPL-2.0-or-later
#include "encode/encode_estimate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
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

double HeaderBytes(const EncodeJob& job) {
    return (job.Magic == kMagicQvf0 ? kQvf0HeaderSize : kQvf12HeaderSize) + kVideoSectionHeaderSize +
           kAudioSectionHeaderSize;
}

// A frame record's length and stamp, and in QVF2 its frame type.
double RecordHeadBytes(const EncodeJob& job) { return job.Magic == kMagicQvf2 ? 12 : 8; }

// Where a reader starts decoding to reach frame `from`: at the last cheap start at or before it, or where the
// reader's last run left it (`previousEnd`) when that lies between. Every frame is cheap without cheap starts.
uint32_t ReachedFrom(uint32_t from, const std::vector<uint32_t>& cheapStarts, std::optional<uint32_t> previousEnd) {
    if (cheapStarts.empty()) return from;
    const auto after = std::upper_bound(cheapStarts.begin(), cheapStarts.end(), from);
    const uint32_t keyframe = after == cheapStarts.begin() ? 0 : *(after - 1);
    return previousEnd && *previousEnd <= from ? std::max(keyframe, *previousEnd) : keyframe;
}

}  // namespace

std::vector<uint32_t> CheapStarts(const TExtendSetting& setting, uint32_t frames, const std::vector<double>& keyframes) {
    std::vector<uint32_t> starts;
    for (const double time : keyframes) {
        // The first frame of the range shown at or after the keyframe.
        const double at = std::ceil((time - setting.StartTimeSec) * setting.FPS - 1e-6);
        if (!(at >= 0) || at >= double(frames)) continue;
        if (starts.empty() || starts.back() < uint32_t(at)) starts.push_back(uint32_t(at));
    }
    return starts;
}

uint32_t SampleRunsFor(uint32_t frames) {
    return std::clamp(frames / kFramesPerRun, kSampleRuns, kMaxSampleRuns);
}

std::vector<SampleRun> PlanSampleRuns(uint32_t frames, const std::vector<uint32_t>& cheapStarts,
                                      double sourceFramesPerFrame) {
    if (frames == 0) return {};
    constexpr uint32_t kRead = kLeadFrames + kRunFrames;  // frames a run after the first reads
    const uint32_t runs = SampleRunsFor(frames);
    if (frames <= runs * kRead) return {SampleRun{std::nullopt, 0, frames}};
    // Run r reads from its slot, which begins r / runs of the way in: at the first cheap start in it
    // where there is one, else at the slot's start, reached by decoding from the keyframe before it or from
    // the run before it, whichever is later.
    std::vector<uint32_t> starts(runs);
    std::vector<bool> cheap(runs, true);
    for (uint32_t r = 1; r < runs; ++r) {
        const uint32_t slot = uint32_t(uint64_t(frames) * r / runs);
        const uint32_t next = uint32_t(uint64_t(frames) * (r + 1) / runs);
        starts[r] = slot;
        if (cheapStarts.empty()) continue;
        const auto at = std::lower_bound(cheapStarts.begin(), cheapStarts.end(), slot);
        if (at != cheapStarts.end() && *at + kRead <= next) starts[r] = *at; else cheap[r] = false;
    }
    // In range order, a run whose start is dear to reach is kept while the source frames decoded only to
    // reach the runs stay within the budget: fewer places, but the estimate stays quick on a source whose
    // keyframes lie far apart.
    std::vector<bool> kept(runs, true);
    double budget = double(frames) * sourceFramesPerFrame * kReachShare;
    uint32_t lastEnd = kRunFrames;  // where the last run kept leaves the source
    for (uint32_t r = 1; r < runs; ++r) {
        if (!cheap[r]) {
            const double cost = double(starts[r] - ReachedFrom(starts[r], cheapStarts, lastEnd)) * sourceFramesPerFrame;
            kept[r] = cost <= budget;
            if (!kept[r]) continue;
            budget -= cost;
        }
        lastEnd = starts[r] + kRead;
    }
    std::vector<SampleRun> plan{SampleRun{std::nullopt, 0, kRunFrames}};
    for (uint32_t r = 1; r < runs; ++r) {
        if (kept[r]) plan.push_back({starts[r], starts[r] + kLeadFrames, kRunFrames});
    }
    return plan;
}

size_t SplitRunsBetweenTwo(const std::vector<SampleRun>& runs, const std::vector<uint32_t>& cheapStarts,
                           double sourceFramesPerFrame) {
    if (runs.size() < 3) return runs.size();
    // Source frames a reader decodes for run r, coming from where `before` (if any) left it.
    auto cost = [&](size_t r, const SampleRun* before) {
        const SampleRun& run = runs[r];
        const std::optional<uint32_t> previousEnd =
            before ? std::optional<uint32_t>(before->First + before->Count) : std::nullopt;
        const uint32_t reachedFrom = ReachedFrom(run.From.value_or(run.First), cheapStarts, previousEnd);
        return double(run.First + run.Count - reachedFrom) * sourceFramesPerFrame;
    };
    size_t best = runs.size();
    double bestLonger = 0;
    for (size_t split = 1; split < runs.size(); ++split) {
        double first = 0, second = 0;
        for (size_t r = 0; r < runs.size(); ++r) {
            const SampleRun* before = r == 0 || r == split ? nullptr : &runs[r - 1];
            (r < split ? first : second) += cost(r, before);
        }
        const double longer = std::max(first, second);
        if (best == runs.size() || longer < bestLonger) best = split, bestLonger = longer;
    }
    return best;
}

ProbeMaker EstimateHelperProbe(ReadingProbeMaker make) {
    if (!make) return {};
    return [make = std::move(make)] { return make(qvf::source::ProbeReading::AnyOrder); };
}

std::unique_ptr<EncodeEstimator> StartJobEstimate(const std::filesystem::path& video, const TExtendSetting& setting,
                                                  qvf::source::SourceProbe& probe, qvf::source::SourceAudio* audio,
                                                  ReadingProbeMaker newProbe, StopCheck stop) {
    EncodeJob job;
    job.Source = video;
    job.Setting = setting;
    return std::make_unique<EncodeEstimator>(job, probe, audio, EstimateHelperProbe(std::move(newProbe)),
                                             std::move(stop));
}

EncodeEstimator::EncodeEstimator(const EncodeJob& job, qvf::source::SourceProbe& probe,
                                 qvf::source::SourceAudio* audio, ProbeMaker helperProbe, StopCheck stop)
    : job_(job), probe_(probe), audio_(audio), stopCheck_(std::move(stop)) {
    frames_ = OutputFrameCount(job.Setting);
    const double sourceRate = probe.Info().VideoFrameRate;
    const double sourceFramesPerFrame = sourceRate > 0 && job.Setting.FPS > 0 ? sourceRate / job.Setting.FPS : 1.0;
    const std::vector<uint32_t> cheapStarts = CheapStarts(job.Setting, frames_, probe.KeyframeTimes());
    runs_ = PlanSampleRuns(frames_, cheapStarts, sourceFramesPerFrame);
    for (const SampleRun& run : runs_) framesToRead_ += run.Count + (run.First - run.From.value_or(run.First));
    soundBlocks_ = (SoundSampleCount(job.Setting, job.SampleRate) + kAudioBlockSamples - 1) / kAudioBlockSamples;
    if (audio_) {
        if (!audio_->Open(job.Source, job.SampleRate)) throw EncodeError("sound: " + audio_->ErrorText());
        if (!audio_->HasAudio()) audio_ = nullptr;  // the movie's sound will be silence
    }
    taken_.assign(runs_.size(), false);
    measured_.resize(runs_.size());
    soundMeasured_.assign(runs_.size(), false);
    // A source without an index would be read whole again before the helper could start.
    split_ = helperProbe && probe.Info().OpenedFromIndex ? SplitRunsBetweenTwo(runs_, cheapStarts, sourceFramesPerFrame)
                                                         : runs_.size();
    if (split_ < runs_.size()) {
        helping_ = true;
        helper_ = std::thread([this, make = std::move(helperProbe)]() mutable { Help(std::move(make)); });
    }
}

EncodeEstimator::~EncodeEstimator() { StopMeasuring(); }

void EncodeEstimator::StopMeasuring() {
    stop_ = true;
    if (helper_.joinable()) helper_.join();
}

uint32_t EncodeEstimator::RunsDone() const {
    std::lock_guard lock(mutex_);
    return uint32_t(done_);
}

std::optional<size_t> EncodeEstimator::TakeRun(bool helper) {
    std::lock_guard lock(mutex_);
    std::optional<size_t> run;
    if (helper) {
        for (size_t r = split_; r < runs_.size() && !run; ++r) {
            if (!taken_[r]) run = r;
        }
    } else {
        for (size_t r = 0; r < split_ && !run; ++r) {
            if (!taken_[r]) run = r;
        }
        for (size_t r = runs_.size(); r > split_ && !run; --r) {
            if (!taken_[r - 1]) run = r - 1;
        }
    }
    if (run) taken_[*run] = true;
    return run;
}

void EncodeEstimator::Store(size_t index, MeasuredRun run) {
    {
        std::lock_guard lock(mutex_);
        measured_[index] = std::make_unique<MeasuredRun>(std::move(run));
        ++done_;
    }
    stored_.notify_all();
}

void EncodeEstimator::Help(ProbeMaker makeProbe) {
    try {
        std::unique_ptr<qvf::source::SourceProbe> probe = makeProbe ? makeProbe() : nullptr;
        if (probe) probe->SetOpenProgress([this](double) { return !Stopped(); });
        if (probe && probe->OpenSourceVideo(job_.Source)) {
            while (!Stopped()) {
                const std::optional<size_t> run = TakeRun(true);
                if (!run) break;
                std::optional<MeasuredRun> measured = MeasureRun(*probe, runs_[*run]);
                if (!measured) break;  // stopped: the run stays taken and undone
                Store(*run, std::move(*measured));
            }
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        helperError_ = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        helping_ = false;
    }
    stored_.notify_all();
}

std::optional<EncodeEstimator::MeasuredRun> EncodeEstimator::MeasureRun(qvf::source::SourceProbe& probe,
                                                                        const SampleRun& run) {
    const TExtendSetting& s = job_.Setting;
    const qvf::source::TSourceVideoInfo& info = probe.Info();
    FrameLine line(s, job_.Quantizer, DefaultEncodeThreads());
    const uint32_t from = run.From.value_or(run.First);
    for (uint32_t k = from; k < run.First + run.Count; ++k) {
        if (Stopped()) return std::nullopt;
        Picture source(uint32_t(info.VideoWidth), uint32_t(info.VideoHeight));
        const double t = FrameTime(s, k);
        if (!probe.GetSourceFrame(source, t)) {
            throw EncodeError("frame " + std::to_string(k) + " at " + FormatClockTime(t) + ": " +
                              probe.GetProbeErrorText());
        }
        line.Push(std::move(source));
        ++framesRead_;
    }
    MeasuredRun measured;
    for (uint32_t k = from; k < run.First; ++k) measured.Lead.push_back(line.PopOldest().Frame);
    while (line.InFlight() > 0) measured.Frames.push_back(line.PopOldest().Frame);
    return measured;
}

bool EncodeEstimator::MeasureNextRun(std::optional<double> waitAtMost) {
    if (Stopped()) return false;
    if (const std::optional<size_t> run = TakeRun(false)) {
        std::optional<MeasuredRun> measured = MeasureRun(probe_, runs_[*run]);
        if (!measured) return false;
        Store(*run, std::move(*measured));
    } else {
        // Every run is taken: code what is in while the helper reads, then wait for one of its runs, or its
        // end. A helper takes a run only once its probe is open and stores every run it takes unless it
        // fails (its error is rethrown here) or is stopped: no run is left taken and undone for this thread.
        const size_t seen = RunsDone();
        CodeRunsAhead();
        WaitForHelper(seen, waitAtMost);
        if (Stopped()) return false;
    }
    // The sound of every run done, measured here where the sound source lives. Runs are over once every run
    // is in and its sound measured: one the helper stores from here on is seen by the next call.
    std::vector<size_t> done;
    DoneRuns(&done);
    for (const size_t r : done) {
        if (soundMeasured_[r]) continue;
        MeasureSound(FrameTime(job_.Setting, runs_[r].First));
        soundMeasured_[r] = true;
    }
    return done.size() < runs_.size();
}

void EncodeEstimator::WaitForHelper(size_t seen, std::optional<double> waitAtMost) {
    using Clock = std::chrono::steady_clock;
    // The stop check is asked now and then as well: nothing tells this thread when it turns true.
    constexpr auto kStopCheckEvery = std::chrono::milliseconds(50);
    std::optional<Clock::time_point> until;
    if (waitAtMost) until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*waitAtMost));
    std::unique_lock lock(mutex_);
    while (done_ <= seen && helping_ && !helperError_ && !Stopped()) {
        const Clock::time_point now = Clock::now();
        if (until && now >= *until) break;
        stored_.wait_until(lock, until ? std::min<Clock::time_point>(*until, now + kStopCheckEvery) : now + kStopCheckEvery);
    }
    if (helperError_) std::rethrow_exception(helperError_);
}

std::vector<const EncodeEstimator::MeasuredRun*> EncodeEstimator::DoneRuns(std::vector<size_t>* indices) const {
    std::lock_guard lock(mutex_);
    std::vector<const MeasuredRun*> done;
    for (size_t r = 0; r < measured_.size(); ++r) {
        if (!measured_[r]) continue;
        done.push_back(measured_[r].get());
        if (indices) indices->push_back(r);
    }
    return done;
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

double EncodeEstimator::CodeRun(Chain& chain, const MeasuredRun& run) const {
    // One movie through every run, as the encoder goes through the range: each run goes on from the picture
    // and the quantiser's state the run before it left, its lead frames bridging the frames between. A still
    // scene thus keeps what the movie has kept for long (a run started afresh costs more for dozens of
    // frames); a moving one has changed by the lead frames as it would have from one frame to the next.
    for (const PreparedFrame& lead : run.Lead) {
        PreparedFrame frame = lead;
        chain.Steps.Finish(frame, chain.Shown);
    }
    std::vector<std::vector<uint8_t>> planes;
    for (const PreparedFrame& prepared : run.Frames) {
        PreparedFrame frame = prepared;
        chain.Steps.Finish(frame, chain.Shown);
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
    // A frame record: its head, the palette, the block.
    const double recordHead = RecordHeadBytes(job_);
    double bytes = 0;
    for (const PlaneEncodeJob& job : jobs) bytes += recordHead + kPaletteBytes + job.BlockSize;
    return bytes;
}

void EncodeEstimator::CodeRunsAhead() {
    const TExtendSetting& s = job_.Setting;
    if (!codedAhead_) codedAhead_.emplace(StepOptionsOf(job_), uint32_t(s.dstw), uint32_t(s.dsth));
    for (;;) {
        const size_t next = codedAhead_->Bytes.size();
        const MeasuredRun* run = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (next < measured_.size()) run = measured_[next].get();
        }
        if (!run) return;
        codedAhead_->Bytes.push_back(CodeRun(*codedAhead_, *run));
    }
}

std::vector<double> EncodeEstimator::RunBytes(const FrameStepOptions& options, const std::vector<const MeasuredRun*>& done,
                                              const std::vector<size_t>& index) const {
    const TExtendSetting& s = job_.Setting;
    // The runs coded ahead are the first runs, all done: the chain goes on from there.
    const bool ahead = codedAhead_ && options == StepOptionsOf(job_);
    Chain chain = ahead ? *codedAhead_ : Chain(options, uint32_t(s.dstw), uint32_t(s.dsth));
    const size_t coded = ahead ? codedAhead_->Bytes.size() : 0;
    std::vector<double> bytes(done.size());
    for (size_t k = 0; k < done.size(); ++k) bytes[k] = index[k] < coded ? chain.Bytes[index[k]] : CodeRun(chain, *done[k]);
    return bytes;
}

double EncodeEstimator::VideoBytes(std::optional<double> tolerance, Reckoning reckoning) const {
    FrameStepOptions options = StepOptionsOf(job_);
    if (tolerance) options.Tolerance = *tolerance;
    return VideoBytes(options, reckoning);
}

double EncodeEstimator::VideoBytes(const FrameStepOptions& options, Reckoning reckoning) const {
    std::vector<size_t> index;
    const std::vector<const MeasuredRun*> done = DoneRuns(&index);
    if (done.empty()) return 0;
    // One list of the runs done for the bytes and their counting: the helper may add a run meanwhile.
    const std::vector<double> bytes = RunBytes(options, done, index);
    if (runs_.size() == 1) return bytes[0];
    // The first run holds frame 0, which keeps nothing: it counts as it is; the others stand for the rest.
    const size_t first = index[0] == 0 ? 1 : 0;
    const uint32_t firstFrames = first ? uint32_t(done[0]->Frames.size()) : 0;
    if (first == done.size()) return bytes[0] / firstFrames * frames_;
    const size_t n = done.size() - first;
    std::vector<double> perFrame(n);
    double mean = 0;
    for (size_t r = 0; r < n; ++r) {
        perFrame[r] = bytes[first + r] / double(done[first + r]->Frames.size());
        mean += perFrame[r] / double(n);
    }
    if (reckoning == Reckoning::High && n > 1) {
        // One standard error of the runs' mean frame: where the frames' sizes swing, a handful of places
        // can all fall low, and a plan had better be over than under.
        double squares = 0;
        for (const double x : perFrame) squares += (x - mean) * (x - mean);
        mean += std::sqrt(squares / double(n - 1) / double(n));
    }
    return (first ? bytes[0] : 0) + mean * double(frames_ - firstFrames);
}

double EncodeEstimator::SoundBytes() const {
    if (soundBlocksMeasured_ == 0) return 0;
    // Every block is stored with its length.
    return double(soundBlocks_) * (4 + soundBlockBytesSum_ / soundBlocksMeasured_);
}

uint64_t MovieFloorBytes(const EncodeJob& job) {
    // The least a frame's plane codes to: one that keeps every pixel (all index 0) is coded in the longest
    // matches the block allows, less a few bytes for how the first pixels of a plane may be coded.
    constexpr uint32_t kFirstPixelsSlack = 16;
    const uint32_t pixels = uint32_t(std::max(job.Setting.dstw, 0) * std::max(job.Setting.dsth, 0));
    const bool wordLz = job.Magic == kMagicQvf2;
    const std::vector<uint8_t> kept(pixels, 0);
    std::vector<uint8_t> block(wordLz ? WordLzMaxEncodedSize(pixels) : Lz77MaxEncodedSize(pixels));
    const uint32_t coded = wordLz ? WordLzEncode(kept.data(), pixels, block.data(), block.size())
                                  : Lz77Encode(kept.data(), pixels, block.data(), block.size());
    const uint64_t frameBytes = uint64_t(RecordHeadBytes(job)) + kPaletteBytes + (coded > kFirstPixelsSlack ? coded - kFirstPixelsSlack : 0);
    // Every sound block is stored with its length.
    const uint64_t soundBlocks =
        (SoundSampleCount(job.Setting, job.SampleRate) + kAudioBlockSamples - 1) / kAudioBlockSamples;
    return uint64_t(HeaderBytes(job)) + uint64_t(OutputFrameCount(job.Setting)) * frameBytes + soundBlocks * 4;
}

double EncodeEstimator::TotalBytes(std::optional<double> tolerance, Reckoning reckoning) const {
    FrameStepOptions options = StepOptionsOf(job_);
    if (tolerance) options.Tolerance = *tolerance;
    return TotalBytes(options, reckoning);
}

double EncodeEstimator::TotalBytes(const FrameStepOptions& options, Reckoning reckoning) const {
    return HeaderBytes(job_) + VideoBytes(options, reckoning) + SoundBytes();
}

}  // namespace qvf::encode
