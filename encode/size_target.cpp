#include "encode/size_target.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <vector>

#include "container/path_text.h"
#include "extset/real_text.h"

namespace qvf::encode {

namespace fs = std::filesystem;

void ApplyQualityStep(EncodeJob& job, int step) {
    step = std::clamp(step, 0, kQualitySteps - 1);
    job.Tolerance = step / 8;
    job.ToleranceEighths = step % 8;
}

std::optional<uint64_t> ParseByteSize(const std::string& text) {
    size_t end = 0;
    double value = 0;
    try {
        value = std::stod(text, &end);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
    double unit = 1;
    if (end < text.size()) {
        switch (std::toupper(static_cast<unsigned char>(text[end]))) {
            case 'K': unit = 1024.0; break;
            case 'M': unit = 1024.0 * 1024; break;
            case 'G': unit = 1024.0 * 1024 * 1024; break;
            case 'B': unit = 1; --end; break;
            default: return std::nullopt;
        }
        ++end;
        if (end < text.size() && std::toupper(static_cast<unsigned char>(text[end])) == 'B') ++end;
    }
    const double bytes = std::floor(value * unit);
    if (end != text.size() || !(bytes >= 1) || bytes > 1e18) return std::nullopt;
    return uint64_t(bytes);
}

namespace {

std::string MiB(double bytes) { return FormatFixed(bytes / 1024 / 1024, 3) + " MiB"; }

std::string SizeText(uint64_t bytes) { return std::to_string(bytes) + " bytes (" + MiB(double(bytes)) + ")"; }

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

void RemoveQuietly(const fs::path& path) {
    std::error_code ec;
    if (!path.empty()) fs::remove(path, ec);
}

}  // namespace

UnreachableSize::UnreachableSize(uint64_t target, uint64_t smallest)
    : EncodeError("the target size of " + SizeText(target) + " cannot be reached: the smallest movie this job makes " +
                  "is about " + SizeText(smallest)),
      Smallest(smallest) {}

TargetSizeResult RunEncodeToSize(const EncodeJob& job, uint64_t target, qvf::source::SourceProbe& probe,
                                 qvf::source::SourceAudio& audio, EncodeObserver& observer,
                                 ProbeMaker helperProbe) {
    TargetSizeResult result;
    result.Encode.Output = job.Output;
    const uint32_t frames = OutputFrameCount(job.Setting);

    EncodeEstimator estimator(job, probe, &audio, std::move(helperProbe));
    WholeJobProgress progress(observer, uint64_t(estimator.FramesToRead()) + frames);
    progress.Show(0);
    for (bool more = true; more;) {
        if (observer.CancelRequested()) return result;
        more = estimator.MeasureNextRun();
        progress.Show(estimator.FramesRead());
    }

    std::vector<std::optional<double>> estimates(kQualitySteps);
    auto estimateAt = [&](int step) {
        if (!estimates[size_t(step)]) {
            EncodeJob stepJob = job;
            ApplyQualityStep(stepJob, step);
            estimates[size_t(step)] = estimator.TotalBytes(KeepTolerance(stepJob));
        }
        return *estimates[size_t(step)];
    };
    const int last = kQualitySteps - 1;
    if (estimateAt(last) > double(target)) throw UnreachableSize(target, uint64_t(std::ceil(estimateAt(last))));

    // Steps at or below `over` made movies over the target; steps at or above `under` made ones within it.
    int over = -1, under = kQualitySteps;
    double correction = 1;  // the last movie's size over its estimate
    fs::path kept;          // the largest movie within the target so far
    uint64_t done = estimator.FramesRead();
    auto cleanUp = [&] { RemoveQuietly(kept); };
    for (int pass = 0; pass < kMaxPasses && over + 1 < under; ++pass) {
        // The best step whose corrected estimate lies under the aim, else the smallest movie left to try.
        int lo = over + 1, hi = under - 1;
        if (estimateAt(hi) * correction > kAimBelow * double(target)) {
            lo = hi;
        } else {
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                if (estimateAt(mid) * correction <= kAimBelow * double(target)) hi = mid; else lo = mid + 1;
            }
        }
        // With the passes spent and nothing within the target, the smallest movie is the last try.
        const int step = pass + 1 >= kMaxPasses && kept.empty() ? under - 1 : lo;
        progress.Next(done, pass > 0 ? frames : 0);
        EncodeJob passJob = job;
        ApplyQualityStep(passJob, step);
        passJob.Output = job.Output.parent_path() / ("." + PathText(job.Output.filename()) + ".pass" +
                                                     std::to_string(pass + 1));
        EncodeResult encoded;
        try {
            encoded = RunEncode(passJob, probe, audio, progress);
        } catch (...) {
            cleanUp();
            throw;
        }
        done += frames;
        ++result.Passes;
        if (encoded.Outcome == EncodeOutcome::Cancelled) {
            cleanUp();
            result.Encode = encoded;
            result.Encode.Output = job.Output;
            return result;
        }
        correction = double(encoded.Bytes) / estimateAt(step);
        if (encoded.Bytes > target) {
            RemoveQuietly(passJob.Output);
            // The smallest movie itself came out over: it names the smallest reachable size exactly.
            if (step == last && kept.empty()) throw UnreachableSize(target, encoded.Bytes);
            over = step;
            continue;
        }
        if (kept.empty() || encoded.Bytes > result.Encode.Bytes) {
            RemoveQuietly(kept);
            kept = passJob.Output;
            result.Encode = encoded;
            result.Step = step;
            result.Estimate = estimateAt(step);
        } else {
            RemoveQuietly(passJob.Output);
        }
        under = step;
        if (double(encoded.Bytes) >= kCloseEnough * double(target)) break;
    }
    if (kept.empty()) {
        throw EncodeError(PathText(job.Output) + ": no movie within the target size of " + SizeText(target) +
                          " after " + std::to_string(result.Passes) + " passes");
    }
    std::error_code ec;
    fs::rename(kept, job.Output, ec);
    if (ec) {
        cleanUp();
        throw EncodeError(PathText(job.Output) + ": cannot write the movie: " + ec.message());
    }
    result.Encode.Output = job.Output;
    return result;
}

}  // namespace qvf::encode
