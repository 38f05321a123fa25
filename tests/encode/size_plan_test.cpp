// SPDX-License-Identifier: GPL-2.0-or-later
// Planning a movie's size: the encoder's own estimate against the movie the encoder then makes, on drawn
// footage like a still camera's, a slow pan and busy pictures; where the sample runs lie; sizes as text;
// and encoding to a target size: never over it, close under it, refused at once when out of reach,
// nothing left behind by a refusal or a cancel.

#include "encode/size_target.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "extset/startup_setting.h"
#include "platform/console/interrupts.h"
#include "platform/files/system_save_steps.h"
#include "tests/encode/encode_test_support.h"
#include "tests/support/generated_source_probe.h"
#include "tests/support/temp_dir.h"

namespace qvf::encode {
namespace {

namespace fs = std::filesystem;
using qvf::source::GeneratedSourceProbe;
using test::FilesIn;
using test::PatternAudio;
using test::JobFor;
using test::TempDir;

// Drawn footage: a textured scene under sensor noise that moves by `pan` pixels a frame, or, for busy
// footage, the stand-in probe's pictures, which change all over every frame. With `keyframeEvery` it tells
// keyframes that many frames apart, as a compressed source would.
class FootageProbe final : public qvf::source::SourceProbe {
public:
    enum class Kind { Still, Pan, Busy };
    FootageProbe(Kind kind, int noise, double seconds, int keyframeEvery = 0)
        : kind_(kind), noise_(noise), keyframeEvery_(keyframeEvery), drawn_(320, 180, 15, seconds) {
        info_ = {320, 180, seconds, 15};
        info_.OpenedFromIndex = true;
    }
    // Reads as a source without an index: opened by reading it whole.
    void ReadWhole() { info_.OpenedFromIndex = false; }
    void FailOpen() { failOpen_ = true; }
    // Every grab from this time on fails.
    void FailFrom(double time) { failFrom_ = time; }
    int Grabs() const { return grabs_; }
    // The sensor noise halves each time the first frame is read again (each pass of an encode to a size),
    // so that every movie comes out smaller than the one before it and than its estimate.
    void HalveNoiseAtEachStart() { halveAtStart_ = true; }
    // Grabs counted in `total` too, which outlives the probe.
    void CountGrabsIn(std::atomic<int>& total) { total_ = &total; }
    // Sets `stop` during its grab number `grab` (counted from 1), as a Cancel pressed meanwhile would.
    void StopAtGrab(int grab, std::atomic<bool>& stop) {
        stopAt_ = grab;
        stop_ = &stop;
    }
    // Each grab waits until `flag` is set (by another thread).
    void HoldGrabsUntil(const std::atomic<bool>& flag) { hold_ = &flag; }
    std::vector<double> KeyframeTimes() const override {
        std::vector<double> times;
        for (int k = 0; keyframeEvery_ > 0 && k < int(info_.StreamLength * 15); k += keyframeEvery_) {
            times.push_back(k / 15.0);
        }
        return times;
    }
    bool OpenSourceVideo(const fs::path& file) override { return !failOpen_ && drawn_.OpenSourceVideo(file); }
    const qvf::source::TSourceVideoInfo& Info() const override { return info_; }
    bool GetSourceFrame(Picture& picture, double t) override {
        while (hold_ && !*hold_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++grabs_;
        if (total_) ++*total_;
        if (stop_ && grabs_ == stopAt_) *stop_ = true;
        if (t >= failFrom_) return false;
        const int64_t k = drawn_.FrameIndexAt(t);
        if (halveAtStart_ && k == 0 && startsRead_++ > 0) noise_ /= 2;
        if (kind_ == Kind::Busy) return drawn_.GetSourceFrame(picture, t);
        const int shift = kind_ == Kind::Pan ? int(k) * 2 : 0;
        uint32_t seed = uint32_t(k) * 2654435761u + 1;
        for (uint32_t y = 0; y < picture.Height; ++y) {
            for (uint32_t x = 0; x < picture.Width; ++x) {
                const int u = int(x) + shift;
                // A sky, a street and houses: smooth areas and edges, as a camera sees them.
                const int base = y < 60 ? 150 + int(y) : ((u / 40) % 2 ? 90 : 60) + ((u * 7 + int(y) * 3) % 23);
                uint8_t* p = &picture.Pixels[(size_t(y) * picture.Width + x) * 3];
                for (int c = 0; c < 3; ++c) {
                    seed = seed * 1664525u + 1013904223u;
                    const int grain = noise_ ? int(seed >> 24) % (2 * noise_ + 1) - noise_ : 0;
                    p[c] = uint8_t(std::clamp(base + c * 25 + grain, 0, 255));
                }
            }
        }
        return true;
    }
    const std::string& GetProbeErrorText() const override { return drawn_.GetProbeErrorText(); }
    void ReleaseSourceVideo() override {}

private:
    Kind kind_;
    int noise_;
    int keyframeEvery_;
    bool failOpen_ = false;
    bool halveAtStart_ = false;
    int startsRead_ = 0;
    double failFrom_ = 1e9;
    std::atomic<int> grabs_{0};
    std::atomic<int>* total_ = nullptr;
    int stopAt_ = 0;
    std::atomic<bool>* stop_ = nullptr;
    const std::atomic<bool>* hold_ = nullptr;
    GeneratedSourceProbe drawn_;
    qvf::source::TSourceVideoInfo info_;
};

class NullObserver final : public EncodeObserver {
public:
    void ShowProgress(uint32_t done, uint32_t total) override {
        if (total < lastTotal || (total == lastTotal && done < lastDone)) wentBack = true;
        lastDone = done, lastTotal = total;
        ++calls;
    }
    bool CancelRequested() override { return cancelAfter >= 0 && calls > cancelAfter; }
    uint32_t lastDone = 0, lastTotal = 0;
    bool wentBack = false;
    int calls = 0, cancelAfter = -1;
};

struct Footage {
    const char* name;
    FootageProbe::Kind kind;
    int noise;
    int keyframeEvery;  // 0: every frame as cheap to reach
};
const Footage kFootage[] = {
    {"still, clean", FootageProbe::Kind::Still, 0, 0},
    {"still, sensor noise", FootageProbe::Kind::Still, 6, 0},
    {"still, sensor noise, keyframes 2 s apart", FootageProbe::Kind::Still, 6, 30},
    {"slow pan, sensor noise", FootageProbe::Kind::Pan, 4, 0},
    {"slow pan, sensor noise, keyframes 3 s apart", FootageProbe::Kind::Pan, 4, 45},
    {"busy", FootageProbe::Kind::Busy, 0, 0},
};

TEST(EncodeEstimate, LiesWithinTenPercentOfTheMovieAndNeverFiveBelow) {
    for (const Footage& f : kFootage) {
        for (const int tolerance : {0, 3}) {
            SCOPED_TRACE(std::string(f.name) + ", tolerance " + std::to_string(tolerance));
            TempDir dir;
            FootageProbe probe(f.kind, f.noise, 8, f.keyframeEvery);
            ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
            EncodeJob job = JobFor(dir, probe.Info());
            job.Tolerance = tolerance;
            PatternAudio audio;
            EncodeEstimator estimator(job, probe, &audio);
            while (estimator.MeasureNextRun()) {
            }
            EXPECT_EQ(estimator.RunsDone(), estimator.RunsTotal());
            if (f.keyframeEvery == 0) EXPECT_EQ(estimator.RunsTotal(), kSampleRuns);
            EXPECT_EQ(estimator.FramesRead(), estimator.FramesToRead());
            NullObserver observer;
            const EncodeResult movie = RunEncode(job, probe, audio, observer);
            // The likeliest size within ten percent; the size to plan with (what the user sees) no lower, and
            // never more than five percent under.
            const double error = estimator.TotalBytes() / double(movie.Bytes) - 1;
            EXPECT_LE(std::abs(error), 0.10) << estimator.TotalBytes() << " for " << movie.Bytes;
            const double planned = estimator.PlannedBytes() / double(movie.Bytes) - 1;
            EXPECT_GE(planned, error);
            EXPECT_LE(planned, 0.10) << estimator.PlannedBytes() << " for " << movie.Bytes;
            EXPECT_GE(planned, -0.05) << estimator.PlannedBytes() << " for " << movie.Bytes;
        }
    }
}

TEST(EncodeEstimate, AShortRangeIsMeasuredWholeAndExactly) {
    TempDir dir;
    FootageProbe probe(FootageProbe::Kind::Pan, 4, 1.5);  // 23 frames, no more than the runs would read
    ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
    EncodeJob job = JobFor(dir, probe.Info());
    job.Magic = kMagicQvf2;
    PatternAudio audio(false);
    EncodeEstimator estimator(job, probe, &audio);
    EXPECT_FALSE(estimator.MeasureNextRun());
    NullObserver observer;
    const EncodeResult movie = RunEncode(job, probe, audio, observer);
    // Every frame measured, the silence exactly: only the seek tables' absence could differ, and there are none.
    EXPECT_EQ(uint64_t(estimator.TotalBytes()), movie.Bytes);
}

TEST(EncodeEstimate, SampleRunsSpreadOverTheRange) {
    EXPECT_TRUE(PlanSampleRuns(0).empty());
    const std::vector<SampleRun> whole = PlanSampleRuns(kSampleRuns * (kRunFrames + kLeadFrames));
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].Count, kSampleRuns * (kRunFrames + kLeadFrames));
    EXPECT_FALSE(whole[0].From);

    // Every frame as cheap to reach: a run at the start of each slot; a longer range has more of them, one
    // every kFramesPerRun frames, up to kMaxSampleRuns.
    const std::pair<uint32_t, size_t> cases[] = {
        {1000, kSampleRuns}, {3600, 3600 / kFramesPerRun}, {36000, kMaxSampleRuns}};
    for (const auto& [frames, count] : cases) {
        SCOPED_TRACE(frames);
        const std::vector<SampleRun> runs = PlanSampleRuns(frames);
        ASSERT_EQ(runs.size(), count);
        EXPECT_EQ(runs.front().First, 0u);
        EXPECT_FALSE(runs.front().From);
        for (size_t r = 1; r < runs.size(); ++r) {
            ASSERT_TRUE(runs[r].From);
            EXPECT_EQ(*runs[r].From, frames * r / count);
            EXPECT_EQ(*runs[r].From + kLeadFrames, runs[r].First);
            EXPECT_EQ(runs[r].Count, kRunFrames);
        }
    }
}

// The frames decoded only to reach each run, as a probe reads: forward from the last run when no keyframe
// lies between, else from the keyframe at or before the run.
double ReachCost(const std::vector<SampleRun>& runs, const std::vector<uint32_t>& keyframes, double perFrame) {
    double cost = 0;
    for (size_t r = 1; r < runs.size(); ++r) {
        const uint32_t from = *runs[r].From;
        const auto after = std::upper_bound(keyframes.begin(), keyframes.end(), from);
        const uint32_t keyframe = after == keyframes.begin() ? 0 : *(after - 1);
        cost += double(from - std::max(keyframe, std::min(from, runs[r - 1].First + runs[r - 1].Count))) * perFrame;
    }
    return cost;
}

TEST(EncodeEstimate, SampleRunsStartAtKeyframesAndReachFewFramesBetween) {
    struct Case {
        const char* name;
        uint32_t frames;
        uint32_t keyframeEvery;
        double sourceFramesPerFrame;
        size_t runs;  // runs planned
    };
    const Case cases[] = {
        {"a keyframe in every slot", 600, 30, 1, kSampleRuns},
        {"keyframes 250 frames apart", 600, 250, 1, kSampleRuns},
        {"keyframes 400 frames apart", 600, 400, 1, 4},
        {"keyframes 400 source frames apart, half the rate out", 300, 200, 2, 4},
        {"one keyframe at the start", 600, 600, 1, 3},
        {"keyframes 5 frames apart, runs bunched after them", 120, 5, 1, kSampleRuns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> keyframes;
        for (uint32_t k = 0; k < c.frames; k += c.keyframeEvery) keyframes.push_back(k);
        const std::vector<SampleRun> runs = PlanSampleRuns(c.frames, keyframes, c.sourceFramesPerFrame);
        ASSERT_EQ(runs.size(), c.runs);
        EXPECT_EQ(runs.front().First, 0u);
        EXPECT_FALSE(runs.front().From);
        for (size_t r = 1; r < runs.size(); ++r) {
            ASSERT_TRUE(runs[r].From);
            EXPECT_GE(*runs[r].From, runs[r - 1].First + runs[r - 1].Count) << r;
            EXPECT_EQ(runs[r].First, *runs[r].From + kLeadFrames);
            EXPECT_LE(runs[r].First + runs[r].Count, c.frames);
            // One run a slot.
            EXPECT_GT(*runs[r].From * kSampleRuns / c.frames, runs[r - 1].From.value_or(0) * kSampleRuns / c.frames);
        }
        EXPECT_LE(ReachCost(runs, keyframes, c.sourceFramesPerFrame), c.frames * c.sourceFramesPerFrame * kReachShare);
        // A run whose slot holds a keyframe with room for the run after it starts at that keyframe.
        for (size_t r = 1; r < runs.size(); ++r) {
            const uint64_t slot = *runs[r].From * kSampleRuns / c.frames;
            const uint32_t next = uint32_t((slot + 1) * c.frames / kSampleRuns);
            const auto keyframe = std::lower_bound(keyframes.begin(), keyframes.end(), uint32_t(slot * c.frames / kSampleRuns));
            if (keyframe != keyframes.end() && *keyframe + kLeadFrames + kRunFrames <= next) {
                EXPECT_EQ(*runs[r].From, *keyframe) << r;
            }
        }
    }
}

// Runs that frames drawn alike make the same: nothing to add for a plan. Runs that differ: one standard
// error of their mean, which a run far off the others makes larger.
TEST(EncodeEstimate, ThePlannedSizeAddsTheRunsSpread) {
    TempDir dir;
    FootageProbe still(FootageProbe::Kind::Still, 0, 8);
    ASSERT_TRUE(still.OpenSourceVideo(dir / "clip.avi"));
    EncodeEstimator same(JobFor(dir, still.Info()), still, nullptr);
    while (same.MeasureNextRun()) {
    }
    EXPECT_DOUBLE_EQ(same.PlannedBytes(), same.TotalBytes());

    FootageProbe busy(FootageProbe::Kind::Busy, 0, 8);
    ASSERT_TRUE(busy.OpenSourceVideo(dir / "clip.avi"));
    EncodeEstimator differ(JobFor(dir, busy.Info()), busy, nullptr);
    while (differ.MeasureNextRun()) {
    }
    EXPECT_GT(differ.PlannedBytes(), differ.TotalBytes());
    // At most a few percent: the busy runs differ, but not wildly.
    EXPECT_LT(differ.PlannedBytes(), differ.TotalBytes() * 1.1);
}

TEST(EncodeEstimate, RunsSplitBetweenTwoReadersEvenly) {
    auto runsAt = [](std::vector<uint32_t> froms) {
        std::vector<SampleRun> runs{SampleRun{std::nullopt, 0, kRunFrames}};
        for (const uint32_t from : froms) runs.push_back({from, from + kLeadFrames, kRunFrames});
        return runs;
    };
    struct Case {
        const char* name;
        std::vector<SampleRun> runs;
        std::vector<uint32_t> keyframes;
        size_t split;
    };
    const Case cases[] = {
        {"one run", {SampleRun{std::nullopt, 0, 20}}, {}, 1},
        {"two runs: not worth a second reader", runsAt({100}), {}, 2},
        {"every frame as cheap: half each", runsAt({100, 200, 300, 400, 500}), {}, 3},
        {"keyframes in every slot: half each", runsAt({100, 200, 300, 400, 500}), {0, 100, 200, 300, 400, 500}, 3},
        // The last run is reached from the keyframe at 500, 80 frames before it: the helper's alone.
        {"one dear run at the end", runsAt({10, 20, 30, 40, 580}), {0, 500}, 5},
        // The first run after the start is dear: the helper takes everything after it.
        {"one dear run at the start", runsAt({300, 400, 410, 420, 430}), {0, 400}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitRunsBetweenTwo(c.runs, c.keyframes, 1.0), c.split);
    }
}

// With a second probe the runs are measured on two threads: the same estimate as one thread makes,
// whether the helper measures its part, cannot open the source, or is not started for a source that was
// read whole to open it.
TEST(EncodeEstimate, TwoThreadsMeasureWhatOneMeasures) {
    enum class Helper { Measures, CannotOpen, SourceReadWhole };
    for (const Helper helper : {Helper::Measures, Helper::CannotOpen, Helper::SourceReadWhole}) {
        SCOPED_TRACE(int(helper));
        TempDir dir;
        FootageProbe probe(FootageProbe::Kind::Pan, 4, 8, 45);
        ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
        if (helper == Helper::SourceReadWhole) probe.ReadWhole();
        const EncodeJob job = JobFor(dir, probe.Info());
        PatternAudio audio;
        EncodeEstimator one(job, probe, &audio);
        while (one.MeasureNextRun()) {
        }
        const int grabsOfOne = probe.Grabs();

        std::atomic<int> helperGrabs{0};
        int made = 0;
        PatternAudio audio2;
        EncodeEstimator two(job, probe, &audio2, [&]() -> std::unique_ptr<qvf::source::SourceProbe> {
            auto made_probe = std::make_unique<FootageProbe>(FootageProbe::Kind::Pan, 4, 8, 45);
            if (helper == Helper::CannotOpen) made_probe->FailOpen();
            made_probe->CountGrabsIn(helperGrabs);
            ++made;
            return made_probe;
        });
        uint32_t calls = 0;
        while (two.MeasureNextRun()) ++calls;
        EXPECT_EQ(two.RunsDone(), two.RunsTotal());
        EXPECT_EQ(two.FramesRead(), two.FramesToRead());
        EXPECT_EQ(two.TotalBytes(), one.TotalBytes());
        EXPECT_EQ(two.PlannedBytes(), one.PlannedBytes());
        EXPECT_EQ(two.SoundBytes(), one.SoundBytes());
        // Each call went on by a run at least, one of its own or of the helper's.
        EXPECT_LE(calls + 1, two.RunsTotal());
        two.StopMeasuring();  // the helper has ended: its probe is read no more
        const int grabsOfTwo = probe.Grabs() - grabsOfOne;
        if (helper == Helper::Measures) {
            EXPECT_EQ(made, 1);
            EXPECT_GT(helperGrabs, 0);
            EXPECT_LT(grabsOfTwo, grabsOfOne);
        } else {
            EXPECT_EQ(made, helper == Helper::CannotOpen ? 1 : 0);
            EXPECT_EQ(grabsOfTwo, grabsOfOne);
        }
    }
}

TEST(EncodeEstimate, AFrameTheHelperCannotReadIsAnError) {
    TempDir dir;
    FootageProbe probe(FootageProbe::Kind::Pan, 4, 8, 45);
    ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
    EncodeEstimator estimator(JobFor(dir, probe.Info()), probe, nullptr, [] {
        auto failing = std::make_unique<FootageProbe>(FootageProbe::Kind::Pan, 4, 8, 45);
        failing->FailFrom(0);
        return failing;
    });
    try {
        while (estimator.MeasureNextRun()) {
        }
        ADD_FAILURE() << "no error";
    } catch (const EncodeError& e) {
        EXPECT_NE(std::string(e.what()).find("frame "), std::string::npos) << e.what();
    }
}

// A cancel stops the helper after its run: the estimate is that of the runs done, and nothing waits.
TEST(EncodeEstimate, StoppingKeepsTheRunsDone) {
    TempDir dir;
    FootageProbe probe(FootageProbe::Kind::Pan, 4, 8, 45);
    ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
    EncodeEstimator estimator(JobFor(dir, probe.Info()), probe, nullptr,
                              [] { return std::make_unique<FootageProbe>(FootageProbe::Kind::Pan, 4, 8, 45); });
    ASSERT_TRUE(estimator.MeasureNextRun());
    estimator.StopMeasuring();
    const uint32_t done = estimator.RunsDone();
    EXPECT_GE(done, 1u);
    EXPECT_LE(done, estimator.RunsTotal());
    EXPECT_GT(estimator.PlannedBytes(), 0);
    EXPECT_GE(estimator.PlannedBytes(), estimator.TotalBytes());
    EXPECT_EQ(estimator.RunsDone(), done);
}

// A stop asked for while a frame is read ends the estimate before the next frame, on this thread and on the
// helper's: the run in hand is left, the runs done stay, and no call measures on.
TEST(EncodeEstimate, AStopEndsTheRunAtTheFrameInHand) {
    enum class Reader { ThisThread, Helper };
    for (const Reader reader : {Reader::ThisThread, Reader::Helper}) {
        SCOPED_TRACE(reader == Reader::Helper ? "helper" : "this thread");
        TempDir dir;
        FootageProbe probe(FootageProbe::Kind::Pan, 4, 8, 45);
        ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
        std::atomic<bool> stop{false};
        std::atomic<int> helperGrabs{0};
        // This thread's second run: its first frame is grab 4 (the first run reads frames 0 to 2).
        if (reader == Reader::ThisThread) probe.StopAtGrab(5, stop);
        ProbeMaker helper;
        if (reader == Reader::Helper) {
            probe.HoldGrabsUntil(stop);  // this thread reads only once the helper has stopped the estimate
            helper = [&]() -> std::unique_ptr<qvf::source::SourceProbe> {
                auto made = std::make_unique<FootageProbe>(FootageProbe::Kind::Pan, 4, 8, 45);
                made->CountGrabsIn(helperGrabs);
                made->StopAtGrab(2, stop);
                return made;
            };
        }
        EncodeEstimator estimator(JobFor(dir, probe.Info()), probe, nullptr, helper, [&] { return stop.load(); });
        uint32_t calls = 0;
        while (estimator.MeasureNextRun()) ++calls;
        EXPECT_TRUE(estimator.Stopped());
        EXPECT_FALSE(estimator.MeasureNextRun());
        estimator.StopMeasuring();
        if (reader == Reader::ThisThread) {
            EXPECT_EQ(probe.Grabs(), 5);
            EXPECT_EQ(calls, 1u);
            EXPECT_EQ(estimator.RunsDone(), 1u);
            EXPECT_GT(estimator.PlannedBytes(), 0);
        } else {
            EXPECT_EQ(helperGrabs, 2);  // not the four of its run
            EXPECT_LT(estimator.RunsDone(), estimator.RunsTotal());
        }
    }
}

// The smallest movie of a job, whatever its pictures, lies under any movie the encoder makes of it and
// under the estimate at the smallest quality step.
TEST(EncodeEstimate, TheFloorLiesUnderEveryMovie) {
    TempDir dir;
    FootageProbe probe(FootageProbe::Kind::Still, 0, 4);
    ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
    EncodeJob job = JobFor(dir, probe.Info());
    // A still picture without noise at the smallest step: as small as a movie of this job gets.
    ApplyQualityStep(job, QualityStepCount(job.Quantizer) - 1);
    PatternAudio audio(false);
    NullObserver observer;
    const EncodeResult made = RunEncode(job, probe, audio, observer);
    ASSERT_EQ(made.Outcome, EncodeOutcome::Finished);
    const uint64_t floor = MovieFloorBytes(job);
    EXPECT_LT(floor, fs::file_size(job.Output));
    // And close under it: a floor far below would refuse only the absurd.
    EXPECT_GT(double(floor), 0.75 * double(fs::file_size(job.Output))) << floor << " " << fs::file_size(job.Output);
    // Each frame's head and palette, at the least.
    EXPECT_GE(floor, uint64_t(OutputFrameCount(job.Setting)) * (8 + kPaletteBytes));
    EncodeEstimator estimator(job, probe, &audio);
    while (estimator.MeasureNextRun()) {
    }
    EXPECT_LT(double(floor), estimator.TotalBytes());
}

TEST(ByteSize, ReadsCountsAndPowersOf1024) {
    const std::pair<const char*, std::optional<uint64_t>> cases[] = {
        {"1234", 1234},        {"700K", 716800u},           {"700kb", 716800u}, {"12M", 12582912u},
        {"1G", 1073741824ull}, {"100B", 100},               {"0", std::nullopt},   {"", std::nullopt},
        {"-5M", std::nullopt}, {"5X", std::nullopt},        {"M", std::nullopt},   {"5 M", std::nullopt},
        {"5MM", std::nullopt}, {"16G", 17179869184ull},
        // whole numbers only, in decimal
        {"1e3", std::nullopt}, {"0x10", std::nullopt},      {"12.5M", std::nullopt}, {"+5", std::nullopt},
        {" 5", std::nullopt},  {"99999999999999999999", std::nullopt}, {"20000000000G", std::nullopt},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(ParseByteSize(text), bytes) << text;
}

class TargetSize : public ::testing::Test {
protected:
    TargetSize() : probe_(FootageProbe::Kind::Pan, 4, 8) {
        EXPECT_TRUE(probe_.OpenSourceVideo(dir_ / "clip.avi"));
        job_ = JobFor(dir_, probe_.Info());
    }
    uint64_t Untargeted() {
        EncodeJob job = job_;
        job.Output = dir_ / "untargeted.qvf";
        NullObserver observer;
        const uint64_t bytes = RunEncode(job, probe_, audio_, observer).Bytes;
        fs::remove(job.Output);
        return bytes;
    }
    TempDir dir_;
    FootageProbe probe_;
    PatternAudio audio_;
    EncodeJob job_;
};

TEST_F(TargetSize, LandsUnderTheTargetAndCloseToIt) {
    const uint64_t full = Untargeted();
    for (const double share : {0.85, 0.6, 0.4}) {
        SCOPED_TRACE(share);
        const uint64_t target = uint64_t(double(full) * share);
        NullObserver observer;
        const TargetSizeResult r = RunEncodeToSize(job_, target, probe_, audio_, observer);
        ASSERT_EQ(r.Encode.Outcome, EncodeOutcome::Finished);
        EXPECT_EQ(r.Encode.Bytes, fs::file_size(job_.Output));
        EXPECT_LE(r.Encode.Bytes, target);
        EXPECT_GE(double(r.Encode.Bytes), 0.9 * double(target));
        EXPECT_GT(r.Step, 0);
        EXPECT_GE(r.Passes, 1);
        EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"clip.qvf"});
        // One bar for the whole job: it never goes back and ends full.
        EXPECT_FALSE(observer.wentBack);
        EXPECT_EQ(observer.lastDone, observer.lastTotal);
    }
}

// The estimator's steps keep pixels by whole tolerance steps: the search takes each of those as a step and
// lands on the best of them within the target.
TEST_F(TargetSize, TheEstimatorsStepsAreItsWholeTolerances) {
    job_.Quantizer = QuantizerKind::Estimator;
    EXPECT_EQ(QualityStepCount(QuantizerKind::Estimator), kMaxTolerance + 1);
    const uint64_t full = Untargeted();
    for (const double share : {0.85, 0.4}) {
        SCOPED_TRACE(share);
        const uint64_t target = uint64_t(double(full) * share);
        NullObserver observer;
        const TargetSizeResult r = RunEncodeToSize(job_, target, probe_, audio_, observer);
        ASSERT_EQ(r.Encode.Outcome, EncodeOutcome::Finished);
        EXPECT_LE(r.Encode.Bytes, target);
        ASSERT_GT(r.Step, 0);
        EncodeJob kept = job_;
        ApplyQualityStep(kept, r.Step);
        EXPECT_EQ(kept.Tolerance, r.Step);
        EXPECT_EQ(kept.ToleranceEighths, 0);
        // The next better step's movie is over the target.
        EncodeJob better = job_;
        ApplyQualityStep(better, r.Step - 1);
        better.Output = dir_ / "better.qvf";
        const EncodeResult next = RunEncode(better, probe_, audio_, observer);
        EXPECT_GT(next.Bytes, target) << r.Passes << " passes, step " << r.Step;
        fs::remove(better.Output);
    }
}

// The movie is saved as every other movie: through a symbolic link the file it points to is replaced and
// keeps its permission bits, the link stays a link.
TEST_F(TargetSize, ThroughALinkTheLinkedFileIsReplacedAndKeepsItsPermissionBits) {
    const uint64_t full = Untargeted();
    fs::create_directory(dir_ / "movies");
    test::WriteWholeFile(dir_ / "movies" / "kept.qvf", {1, 2, 3});
    fs::permissions(dir_ / "movies" / "kept.qvf", fs::perms(0640));
    fs::create_symlink("movies/kept.qvf", dir_ / "clip.qvf");
    NullObserver observer;
    const TargetSizeResult r = RunEncodeToSize(job_, full * 6 / 10, probe_, audio_, observer);
    ASSERT_EQ(r.Encode.Outcome, EncodeOutcome::Finished);
    EXPECT_TRUE(fs::is_symlink(dir_ / "clip.qvf"));
    EXPECT_EQ(fs::file_size(dir_ / "movies" / "kept.qvf"), r.Encode.Bytes);
    EXPECT_EQ(fs::status(dir_ / "movies" / "kept.qvf").permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(FilesIn(dir_.path()), (std::vector<std::string>{"clip.qvf", "movies"}));
    EXPECT_EQ(FilesIn(dir_ / "movies"), std::vector<std::string>{"kept.qvf"});
}

// A target that a pan whose passes each fall under their estimate reaches only in a third pass or later.
uint64_t ThirdPassTarget(const TempDir& dir, const EncodeJob& job) {
    FootageProbe same(FootageProbe::Kind::Pan, 24, 8);
    if (!same.OpenSourceVideo(dir / "clip.avi")) return 0;
    PatternAudio audio;
    EncodeEstimator estimator(job, same, &audio);
    while (estimator.MeasureNextRun()) {
    }
    return SmallestEstimate(job, estimator) * 3 / 2;
}

// Calls OnThirdPass once, a few frames into the third pass (a pass starts where the progress total changes).
class ThirdPassWatcher : public EncodeObserver {
public:
    void ShowProgress(uint32_t done, uint32_t total) override {
        if (total != lastTotal_) ++totals_, lastTotal_ = total, passStart_ = done;
        if (totals_ == 3 && done > passStart_ + 10 && !reached) {
            reached = true;
            OnThirdPass();
        }
    }
    bool CancelRequested() override { return reached; }
    bool reached = false;

protected:
    virtual void OnThirdPass() = 0;

private:
    int totals_ = 0;
    uint32_t lastTotal_ = 0, passStart_ = 0;
};

// What a fatal signal removes (the temporaries the system's steps remember) is every hidden file a pass
// has made, the best pass so far included: a signal during the third pass leaves only what was there.
TEST(TargetSizePasses, AFatalSignalDuringTheThirdPassLeavesNoHiddenFile) {
    TempDir dir;
    FootageProbe probe(FootageProbe::Kind::Pan, 24, 8);
    probe.HalveNoiseAtEachStart();  // each pass smaller than its estimate: a pass for a better movie follows
    ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
    EncodeJob job = JobFor(dir, probe.Info());
    PatternAudio audio;
    const uint64_t target = ThirdPassTarget(dir, job);
    ASSERT_GT(target, 0u);
    class RemoveInThirdPass final : public ThirdPassWatcher {
    public:
        explicit RemoveInThirdPass(const fs::path& folder) : folder_(folder) {}
        std::vector<std::string> hiddenBefore, left;

    private:
        void OnThirdPass() override {
            hiddenBefore = FilesIn(folder_);
            qvf::files::RemoveTemporariesNow();  // what the fatal signal's handler does
            left = FilesIn(folder_);
        }
        fs::path folder_;
    } observer(dir.path());
    const TargetSizeResult r = RunEncodeToSize(job, target, probe, audio, observer);
    ASSERT_TRUE(observer.reached) << "no third pass: " << r.Passes << " passes";
    // A pass kept and the pass being made were there.
    EXPECT_EQ(observer.hiddenBefore.size(), 2u);
    EXPECT_TRUE(observer.left.empty()) << observer.left.front();
    EXPECT_EQ(r.Encode.Outcome, EncodeOutcome::Cancelled);
    EXPECT_TRUE(FilesIn(dir.path()).empty());
}

// The real signal through the command line's handler, in a child process: SIGTERM in the third pass ends
// the process as SIGTERM does, and the folder is as it was, the old movie whole and no hidden file.
TEST(TargetSizePasses, SigtermDuringTheThirdPassEndsTheProcessAndLeavesTheOldMovieWhole) {
    TempDir dir;
    const std::vector<uint8_t> old{'o', 'l', 'd'};
    test::WriteWholeFile(dir / "clip.qvf", old);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {  // no assertions here: the exit status tells the parent what went wrong
        FootageProbe probe(FootageProbe::Kind::Pan, 24, 8);
        probe.HalveNoiseAtEachStart();
        if (!probe.OpenSourceVideo(dir / "clip.avi")) _exit(10);
        const EncodeJob job = JobFor(dir, probe.Info());
        const uint64_t target = ThirdPassTarget(dir, job);
        PatternAudio audio;
        std::atomic<bool> stop{false};
        qvf::console::WatchInterrupts(stop);
        class SignalInThirdPass final : public ThirdPassWatcher {
            void OnThirdPass() override { raise(SIGTERM); }
        } observer;
        RunEncodeToSize(job, target, probe, audio, observer);
        _exit(observer.reached ? 11 : 12);  // 11: the signal left the process running; 12: no third pass
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"clip.qvf"});
    EXPECT_EQ(test::ReadWholeFile(dir / "clip.qvf"), old);
}

TEST_F(TargetSize, ATargetAboveTheBestMovieGetsTheBestMovie) {
    const uint64_t full = Untargeted();
    NullObserver observer;
    const TargetSizeResult r = RunEncodeToSize(job_, full * 2, probe_, audio_, observer);
    EXPECT_EQ(r.Step, 0);
    EXPECT_EQ(r.Passes, 1);
    EXPECT_EQ(r.Encode.Bytes, full);
}

TEST_F(TargetSize, AnUnreachableTargetIsRefusedBeforeEncodingAndLeavesNoFile) {
    NullObserver observer;
    try {
        RunEncodeToSize(job_, 20000, probe_, audio_, observer);
        ADD_FAILURE() << "no refusal";
    } catch (const UnreachableSize& e) {
        EXPECT_GT(e.Smallest, 20000u);
        EXPECT_NE(std::string(e.what()).find(std::to_string(e.Smallest) + " bytes"), std::string::npos) << e.what();
        // The smallest named is that of every lever together, the sound's lowest rate included.
        EncodeEstimator estimator(job_, probe_, &audio_);
        while (estimator.MeasureNextRun()) {
        }
        EXPECT_EQ(e.Smallest, SmallestEstimate(job_, estimator));
        EncodeJob pictures = job_;
        ApplyQualityStep(pictures, QualityStepCount(job_.Quantizer) - 1);
        EXPECT_LT(double(e.Smallest), 0.95 * estimator.TotalBytes(StepOptionsOf(pictures)));
    }
    EXPECT_TRUE(FilesIn(dir_.path()).empty());
}

// The size dial's levers, each alone on a still camera's footage under sensor noise, with sound: every step
// of a lever makes a movie no larger than the step before it, and its last step a clearly smaller one.
TEST(SizeDial, EachLeverMakesASmallerMovie) {
    struct Lever {
        const char* name;
        std::vector<int> steps;
        void (*apply)(EncodeJob&, int);
    };
    const Lever levers[] = {
        {"palette entries", {kMaxPaletteEntries, 192, 128, 96, 48}, [](EncodeJob& j, int n) { j.PaletteEntries = n; }},
        {"denoise", {0, 2, 4, 6, 8, 12, 16, 20, 24, 28}, [](EncodeJob& j, int n) { j.Denoise = n; }},
        {"sound rate", {32768, 22050, 16384, 11025, 8192}, [](EncodeJob& j, int n) { j.SampleRate = uint32_t(n); }},
    };
    TempDir dir;
    FootageProbe probe(FootageProbe::Kind::Still, 6, 3);
    ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
    const EncodeJob job = JobFor(dir, probe.Info());
    for (const Lever& lever : levers) {
        SCOPED_TRACE(lever.name);
        std::vector<uint64_t> bytes;
        for (const int step : lever.steps) {
            EncodeJob stepJob = job;
            lever.apply(stepJob, step);
            ASSERT_NO_THROW(CheckJob(stepJob, probe.Info()));
            PatternAudio audio;
            NullObserver observer;
            bytes.push_back(RunEncode(stepJob, probe, audio, observer).Bytes);
            if (bytes.size() > 1) {
                EXPECT_LE(bytes.back(), bytes[bytes.size() - 2]) << "at " << step;
            }
        }
        EXPECT_LT(bytes.back(), bytes.front());
    }
}

// Half the best movie of noisy footage: the palette cap and the denoise take it where the tolerance alone
// could not, and the movie lands within 90 to 100 % of the target; the sound keeps its rate.
TEST(SizeDial, HalfTheBestMovieOfNoisyFootageLandsWithinTheTarget) {
    TempDir dir;
    FootageProbe probe(FootageProbe::Kind::Still, 10, 8);
    ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
    const EncodeJob job = JobFor(dir, probe.Info());
    PatternAudio audio;
    NullObserver observer;
    EncodeJob best = job;
    best.Output = dir / "best.qvf";
    const uint64_t full = RunEncode(best, probe, audio, observer).Bytes;
    const uint64_t target = full / 2;
    const TargetSizeResult r = RunEncodeToSize(job, target, probe, audio, observer);
    ASSERT_EQ(r.Encode.Outcome, EncodeOutcome::Finished);
    EXPECT_LE(r.Encode.Bytes, target);
    EXPECT_GE(double(r.Encode.Bytes), 0.9 * double(target)) << r.Passes << " passes, step " << r.Step;
    EXPECT_EQ(r.SampleRate, job.SampleRate);
    EncodeJob kept = job;
    ApplyQualityStep(kept, r.Step);
    EXPECT_LT(kept.PaletteEntries, kMaxPaletteEntries);
    EXPECT_GT(kept.Denoise, 0);
}

// The steps in their order: the palette caps, the denoise, the tolerance's eighths, then the sound's rates
// below the job's; a lever the job already pulls further stays.
TEST(SizeDial, StepsGiveWayInTheirOrder) {
    EncodeJob job;
    const int picture = QualityStepCount(QuantizerKind::Display);
    EXPECT_EQ(SizeStepCount(job), picture + 4);
    struct Case {
        int step;
        int entries, denoise;
        double tolerance;
        uint32_t rate;
    };
    const Case cases[] = {
        {0, kMaxPaletteEntries, 0, 0, 32768}, {1, 192, 0, 0, 32768},   {3, 96, 0, 0, 32768},
        {4, 96, 1, 0, 32768},                 {31, 96, 28, 0, 32768},  {32, 96, 28, 0.125, 32768},
        {picture - 1, 96, 28, 31, 32768},     {picture, 96, 28, 31, 22050}, {picture + 3, 96, 28, 31, 8192},
    };
    for (const Case& c : cases) {
        EncodeJob stepJob = job;
        ApplyQualityStep(stepJob, c.step);
        EXPECT_EQ(stepJob.PaletteEntries, c.entries) << c.step;
        EXPECT_EQ(stepJob.Denoise, c.denoise) << c.step;
        EXPECT_EQ(KeepTolerance(stepJob), c.tolerance) << c.step;
        EXPECT_EQ(stepJob.SampleRate, c.rate) << c.step;
    }
    job.SampleRate = 16384;
    job.PaletteEntries = 64;
    job.Denoise = 8;
    EXPECT_EQ(SizeStepCount(job), picture + 2);
    ApplyQualityStep(job, 5);
    EXPECT_EQ(job.PaletteEntries, 64);
    EXPECT_EQ(job.Denoise, 8);
}

// A target the pictures alone cannot reach with sound that takes much of the movie: the sound's rate gives
// way, and the result says to which rate.
TEST(SizeDial, TheSoundGivesWayLastAndSaysToWhichRate) {
    TempDir dir;
    FootageProbe probe(FootageProbe::Kind::Still, 0, 6);
    ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
    const EncodeJob job = JobFor(dir, probe.Info());
    PatternAudio audio;
    NullObserver observer;
    EncodeJob smallestPictures = job;
    ApplyQualityStep(smallestPictures, QualityStepCount(job.Quantizer) - 1);
    smallestPictures.Output = dir / "pictures.qvf";
    const uint64_t floor = RunEncode(smallestPictures, probe, audio, observer).Bytes;
    fs::remove(smallestPictures.Output);
    const uint64_t target = floor * 9 / 10;
    const TargetSizeResult r = RunEncodeToSize(job, target, probe, audio, observer);
    ASSERT_EQ(r.Encode.Outcome, EncodeOutcome::Finished);
    EXPECT_LE(r.Encode.Bytes, target);
    EXPECT_LT(r.SampleRate, job.SampleRate);
    EXPECT_GE(r.Step, QualityStepCount(job.Quantizer));
    EXPECT_EQ(test::ReadEncodedMovie(job.Output).Info.SampleRate, r.SampleRate);
}

TEST_F(TargetSize, ACancelLeavesNoFile) {
    for (const int after : {2, 40}) {  // during the sample runs, during the encode
        NullObserver observer;
        observer.cancelAfter = after;
        const TargetSizeResult r = RunEncodeToSize(job_, 1 << 30, probe_, audio_, observer);
        EXPECT_EQ(r.Encode.Outcome, EncodeOutcome::Cancelled) << after;
        EXPECT_TRUE(FilesIn(dir_.path()).empty()) << after;
    }
}

}  // namespace
}  // namespace qvf::encode
