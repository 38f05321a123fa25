// SPDX-License-Identifier: GPL-2.0-or-later
#include "encode/size_target.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <set>
#include <vector>

#include "container/path_text.h"
#include "extset/real_text.h"
#include "extset/size_estimator.h"

namespace qvf::encode {

namespace fs = std::filesystem;

namespace {

constexpr int kPaletteSteps = int(std::size(kPaletteCaps));

// The rates of kLowerSoundRates below the job's.
std::vector<uint32_t> LowerSoundRates(const EncodeJob& job) {
    std::vector<uint32_t> rates;
    for (const uint32_t rate : kLowerSoundRates) {
        if (rate < job.SampleRate) rates.push_back(rate);
    }
    return rates;
}

}  // namespace

int QualityStepCount(QuantizerKind quantizer) {
    return quantizer == QuantizerKind::Estimator ? kMaxTolerance + 1 : 1 + kPaletteSteps + kMaxDenoise + kMaxTolerance * 8;
}

int SizeStepCount(const EncodeJob& job) { return QualityStepCount(job.Quantizer) + int(LowerSoundRates(job).size()); }

void ApplyQualityStep(EncodeJob& job, int step) {
    step = std::clamp(step, 0, SizeStepCount(job) - 1);
    const int lastPicture = QualityStepCount(job.Quantizer) - 1;
    if (step > lastPicture) {
        job.SampleRate = LowerSoundRates(job)[size_t(step - lastPicture - 1)];
        step = lastPicture;
    }
    if (job.Quantizer == QuantizerKind::Estimator) {
        job.Tolerance = step;
        job.ToleranceEighths = 0;
        return;
    }
    if (const int cap = std::min(step, kPaletteSteps); cap > 0) {
        job.PaletteEntries = std::min(job.PaletteEntries, kPaletteCaps[cap - 1]);
    }
    job.Denoise = std::max(job.Denoise, std::clamp(step - kPaletteSteps, 0, kMaxDenoise));
    const int eighths = std::max(step - kPaletteSteps - kMaxDenoise, 0);
    job.Tolerance = eighths / 8;
    job.ToleranceEighths = eighths % 8;
}

std::optional<uint64_t> ParseByteSize(const std::string& text) {
    size_t end = 0;
    uint64_t value = 0;
    for (; end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])); ++end) {
        if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + uint64_t(text[end] - '0');
    }
    if (end == 0) return std::nullopt;
    int shift = 0;
    if (end < text.size()) {
        switch (std::toupper(static_cast<unsigned char>(text[end]))) {
            case 'K': shift = 10; break;
            case 'M': shift = 20; break;
            case 'G': shift = 30; break;
            case 'B': shift = -1; break;
            default: return std::nullopt;
        }
        ++end;
        if (shift > 0 && end < text.size() && std::toupper(static_cast<unsigned char>(text[end])) == 'B') ++end;
    }
    shift = std::max(shift, 0);
    if (end != text.size() || value == 0 || value > (uint64_t(1) << 60 >> shift)) return std::nullopt;
    return value << shift;
}

namespace {

// In the unit the estimate prints its sizes in.
std::string SizeText(uint64_t bytes) {
    return std::to_string(bytes) + " bytes (" + SizeEstimator::MByteText(double(bytes)) + ")";
}

// Keeps under the target by this much when choosing a step from estimates, for the estimate's error: an
// estimate within 5 % of the movie then makes one within 90 to 100 % of the target at the first pass.
constexpr double kAimBelow = 0.95;
// A movie this close under the target is close enough: no pass for a better one.
constexpr double kCloseEnough = 0.90;
constexpr int kMaxPasses = 4;

// One progress for the sample runs and every pass.
class WholeJobProgress final : public EncodeObserver {
public:
    WholeJobProgress(EncodeObserver& observer, uint64_t total) : observer_(observer), total_(total) {}
    void ShowProgress(uint32_t done, uint32_t) override { Show(base_ + done); }
    bool CancelRequested() override { return observer_.CancelRequested(); }
    // Every pass reads the same damaged pictures again: each is told once.
    void Warn(const EncodeWarning& warning) override {
        if (warned_.insert(warning.Time).second) observer_.Warn(warning);
    }
    void Show(uint64_t done) {
        const double scale = total_ > 0xFFFFFFFFull ? double(0xFFFFFFFFull) / double(total_) : 1.0;
        observer_.ShowProgress(uint32_t(double(std::min(done, total_)) * scale), uint32_t(double(total_) * scale));
    }
    // The next work starts after `done` and the whole job grows by `more`.
    void Next(uint64_t done, uint64_t more) {
        base_ = done;
        total_ += more;
    }
    uint64_t Base() const { return base_; }

private:
    EncodeObserver& observer_;
    uint64_t total_, base_ = 0;
    std::set<double> warned_;
};

// The estimated movie of the job at `step`: its pictures from the runs, its sound scaled to the step's rate
// (the runs measured it at the job's).
double StepEstimate(const EncodeJob& job, int step, const EncodeEstimator& estimator) {
    EncodeJob stepJob = job;
    ApplyQualityStep(stepJob, step);
    double bytes = estimator.TotalBytes(StepOptionsOf(stepJob));
    const auto blocks = [&](uint32_t rate) {
        return double((SoundSampleCount(job.Setting, rate) + kAudioBlockSamples - 1) / kAudioBlockSamples);
    };
    if (stepJob.SampleRate != job.SampleRate && blocks(job.SampleRate) > 0) {
        bytes += estimator.SoundBytes() * (blocks(stepJob.SampleRate) / blocks(job.SampleRate) - 1);
    }
    return bytes;
}

// The search for the step: the best step whose estimate, corrected by what the last movie made of its own,
// lies under the aim. Steps at or below `over` made movies over the target; steps at or above `under` made
// ones within it; the step is looked for between them.
class StepSearch {
public:
    StepSearch(const EncodeJob& job, const EncodeEstimator& estimator, uint64_t target)
        : job_(job), estimator_(estimator), target_(double(target)), steps_(SizeStepCount(job)),
          estimates_(size_t(steps_)), under_(steps_) {}

    int Last() const { return steps_ - 1; }
    bool Exhausted() const { return over_ + 1 >= under_; }
    // The step to encode next; `lastTry`: the smallest movie left to try, for a last pass that must land.
    int Next(bool lastTry) {
        if (lastTry) return under_ - 1;
        int lo = over_ + 1, hi = under_ - 1;
        if (EstimateAt(hi) * correction_ > kAimBelow * target_) return hi;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (EstimateAt(mid) * correction_ <= kAimBelow * target_) hi = mid; else lo = mid + 1;
        }
        return lo;
    }
    // The movie of `step` came out `bytes` long.
    void Tell(int step, uint64_t bytes) {
        correction_ = double(bytes) / EstimateAt(step);
        if (double(bytes) > target_) over_ = step; else under_ = step;
    }
    double EstimateAt(int step) {
        std::optional<double>& estimate = estimates_[size_t(step)];
        if (!estimate) estimate = StepEstimate(job_, step, estimator_);
        return *estimate;
    }

private:
    const EncodeJob& job_;
    const EncodeEstimator& estimator_;
    const double target_;
    const int steps_;
    std::vector<std::optional<double>> estimates_;
    int over_ = -1, under_;
    double correction_ = 1;  // the last movie's size over its estimate
};

// The largest movie within the target so far, kept as a save not yet committed: its temporary file lies
// beside the target and goes with the save (or with a fatal signal) unless it is put in place.
class BestPass {
public:
    bool Empty() const { return !save_; }
    const TargetSizeResult& Result() const { return result_; }
    // Keeps the pass's movie when it is larger than the one kept; the other one's file goes.
    void Offer(std::unique_ptr<qvf::files::AtomicSave> save, const EncodeResult& encoded, int step, double estimate) {
        if (save_ && encoded.Bytes <= result_.Encode.Bytes) return;
        save_ = std::move(save);
        result_.Encode = encoded;
        result_.Step = step;
        result_.Estimate = estimate;
    }
    // Puts the kept movie at job.Output with the same save as every other movie.
    TargetSizeResult Commit(const EncodeJob& job, int passes) {
        CommitMovieSave(job, *save_);
        save_.reset();
        result_.Encode.Output = job.Output;
        result_.Passes = passes;
        return result_;
    }

private:
    std::unique_ptr<qvf::files::AtomicSave> save_;
    TargetSizeResult result_;
};

// Measures the sample runs for every step's estimate. False when cancelled.
bool MeasureSampleRuns(EncodeEstimator& estimator, EncodeObserver& observer, WholeJobProgress& progress) {
    progress.Show(0);
    for (bool more = true; more;) {
        if (observer.CancelRequested()) return false;
        more = estimator.MeasureNextRun();
        progress.Show(estimator.FramesRead());
    }
    return true;
}

TargetSizeResult Cancelled(const EncodeJob& job, const EncodeResult& encoded, int passes) {
    TargetSizeResult result;
    result.Encode = encoded;
    result.Encode.Outcome = EncodeOutcome::Cancelled;
    result.Encode.Output = job.Output;
    result.Passes = passes;
    return result;
}

}  // namespace

UnreachableSize::UnreachableSize(uint64_t target, uint64_t smallest)
    : EncodeError("the target size of " + SizeText(target) + " cannot be reached: the smallest movie this job makes " +
                  "is about " + SizeText(smallest)),
      Target(target), Smallest(smallest) {}

uint64_t SmallestEstimate(const EncodeJob& job, const EncodeEstimator& estimator) {
    return uint64_t(std::ceil(StepEstimate(job, SizeStepCount(job) - 1, estimator)));
}

TargetSizeResult RunEncodeToSize(const EncodeJob& job, uint64_t target, qvf::source::SourceProbe& probe,
                                 qvf::source::SourceAudio& audio, EncodeObserver& observer,
                                 ProbeMaker helperProbe) {
    const uint32_t frames = OutputFrameCount(job.Setting);
    EncodeEstimator estimator(job, probe, &audio, std::move(helperProbe));
    WholeJobProgress progress(observer, uint64_t(estimator.FramesToRead()) + frames);
    if (!MeasureSampleRuns(estimator, observer, progress)) return Cancelled(job, {}, 0);

    StepSearch search(job, estimator, target);
    if (search.EstimateAt(search.Last()) > double(target)) throw UnreachableSize(target, SmallestEstimate(job, estimator));
    BestPass best;
    int passes = 0;
    for (uint64_t done = estimator.FramesRead(); passes < kMaxPasses && !search.Exhausted(); done += frames) {
        // With the passes spent and nothing within the target, the smallest movie is the last try.
        const int step = search.Next(passes + 1 >= kMaxPasses && best.Empty());
        progress.Next(done, passes > 0 ? frames : 0);
        EncodeJob passJob = job;
        ApplyQualityStep(passJob, step);
        std::unique_ptr<qvf::files::AtomicSave> save = StartMovieSave(passJob);
        const EncodeResult encoded = EncodeInto(passJob, probe, audio, progress, *save);
        ++passes;
        if (encoded.Outcome == EncodeOutcome::Cancelled) return Cancelled(job, encoded, passes);
        search.Tell(step, encoded.Bytes);
        if (encoded.Bytes > target) {
            // The smallest movie itself came out over: it names the smallest reachable size exactly.
            if (step == search.Last() && best.Empty()) throw UnreachableSize(target, encoded.Bytes);
            continue;
        }
        best.Offer(std::move(save), encoded, step, search.EstimateAt(step));
        if (double(encoded.Bytes) >= kCloseEnough * double(target)) break;
    }
    if (best.Empty()) {
        throw EncodeError(PathText(job.Output) + ": no movie within the target size of " + SizeText(target) +
                          " after " + std::to_string(passes) + " passes");
    }
    TargetSizeResult result = best.Commit(job, passes);
    EncodeJob kept = job;
    ApplyQualityStep(kept, result.Step);
    result.SampleRate = kept.SampleRate;
    return result;
}

}  // namespace qvf::encode
