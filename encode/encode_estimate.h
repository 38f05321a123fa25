// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What our encoder will write for a job, measured before it runs: short runs of consecutive frames at
// places spread over the range go through the encoder's own steps (output picture, quantisation, keeping
// unchanged pixels, plane coding), and their mean is scaled up to the range.
// The runs make one movie, each going on from the picture the run before it left, after a lead frame that
// is not counted: a still scene keeps what it keeps in the movie, a moving one changes as it changes there.
// The first run starts at frame 0 from the black picture a reader starts with. A still scene thus costs
// what the encoder makes it cost, not a whole picture per frame.
//
// The runs start where the source is cheap to reach, at its keyframes where they are known, so that the
// estimate reads little more than the frames it measures.
//
// With a second probe the runs are measured on two threads: the runs of the range's first part on the
// caller's thread, those of its second part on a helper with its own probe (each decoding from its own
// place), and whichever is done first takes over what the other has not begun.
//
// The runs' output pictures are kept, so the estimate for another tolerance (the quality knob of a target
// size) costs only the steps that run in frame order and the coding, not the source again. The sound is measured
// the same way, a few blocks at every run, and scaled up to the range's blocks.
//
// Why runs and not single frames: what a frame costs depends on the frame before it (kept pixels cost almost
// nothing), so a frame coded alone costs as much as a whole picture and still footage would come out several
// times too large. Why one movie of the runs: a run started from a fresh picture costs more for dozens of
// frames while the shown picture settles, so each run goes on from the last. Why a run per 150 frames in long
// ranges: a movie of many scenes must have each of them seen, and the runs then stay a small part of the
// encode's time. Why the size to plan with adds one standard error: where frame sizes swing, a handful of
// places can all fall in the troughs, and a plan had better be a little over than under.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "encode/encode_job.h"
#include "encode/frame_steps.h"
#include "source/source_audio.h"
#include "source/source_probe.h"

namespace qvf::encode {

// Which frames a sample run covers: From .. First - 1 coded but not counted (none for the first run), and
// the counted frames First .. First + Count - 1.
struct SampleRun {
    std::optional<uint32_t> From;
    uint32_t First = 0;
    uint32_t Count = 0;
};

// The runs for a range of `frames` frames: at most SampleRunsFor(frames) runs, one in each of as many equal
// slots of the range, of kRunFrames counted frames after kLeadFrames uncounted ones; the first run is frame 0
// on. A range with no more frames than the runs would read is one run of all. `cheapStarts` (ascending): the
// frames a run can start at without decoding the source from far before (those at keyframes); a slot with
// one has its run there, one without starts at the slot's start, which costs the source frames decoded to
// reach it (`sourceFramesPerFrame` of them a frame): such runs are kept in range order while those frames
// stay within kReachShare of the range's source frames. Empty: every frame is as cheap to reach.
constexpr uint32_t kSampleRuns = 6;
constexpr uint32_t kRunFrames = 3;
constexpr uint32_t kLeadFrames = 1;
constexpr double kReachShare = 0.4;
// A longer range has more runs, one every kFramesPerRun frames (a movie of many scenes has them all seen),
// from kSampleRuns up to kMaxSampleRuns: the runs' cost then stays a small part of the encode's.
constexpr uint32_t kFramesPerRun = 150;
constexpr uint32_t kMaxSampleRuns = 64;
uint32_t SampleRunsFor(uint32_t frames);
std::vector<SampleRun> PlanSampleRuns(uint32_t frames, const std::vector<uint32_t>& cheapStarts = {},
                                      double sourceFramesPerFrame = 1.0);

// The frames of a range of `frames` frames of `setting` shown first at or after each keyframe time.
std::vector<uint32_t> CheapStarts(const TExtendSetting& setting, uint32_t frames, const std::vector<double>& keyframes);

// A probe not yet opened, for a helper thread.
using ProbeMaker = std::function<std::unique_ptr<qvf::source::SourceProbe>()>;
// A probe not yet opened that reads as asked: what a program hands the estimate to make its probes with.
using ReadingProbeMaker = std::function<std::unique_ptr<qvf::source::SourceProbe>(qvf::source::ProbeReading)>;
// The helper's probe of every estimate, from `make` (none when `make` is empty). The helper's runs lie apart,
// each reached by a seek and then read for a few frames only: a decoder on one thread reaches each sooner
// than a forward probe's several threads, whose every seek costs a frame or two more.
ProbeMaker EstimateHelperProbe(ReadingProbeMaker make);
// Asked between frames, on the caller's thread and the helper's (so it must be safe from both): true stops
// the estimate, which stays that of the runs done.
using StopCheck = std::function<bool()>;

// Splits runs measured in range order between two readers: the first `split` runs for the first reader,
// the rest for the second, so that the source frames each decodes (the runs' frames, and those decoded to
// reach a run from the keyframe or run before it, `sourceFramesPerFrame` a frame) are as even as can be.
// `cheapStarts` as for PlanSampleRuns. Returns runs.size() for fewer than three runs: one reader does all.
size_t SplitRunsBetweenTwo(const std::vector<SampleRun>& runs, const std::vector<uint32_t>& cheapStarts,
                           double sourceFramesPerFrame);

class EncodeEstimator {
public:
    // `audio` may be null: the sound is then estimated as silence. Both are used from this thread only.
    // `helperProbe`, when given and the source was opened from its index, makes the probe of the helper
    // thread, which opens it on the job's source (a probe that cannot open it leaves every run to this thread).
    // `stop`, when given, is asked between frames: see StopCheck.
    EncodeEstimator(const EncodeJob& job, qvf::source::SourceProbe& probe, qvf::source::SourceAudio* audio,
                    ProbeMaker helperProbe = {}, StopCheck stop = {});
    ~EncodeEstimator();
    EncodeEstimator(const EncodeEstimator&) = delete;
    EncodeEstimator& operator=(const EncodeEstimator&) = delete;

    // Measures a run on this thread, or waits for one the helper measures: until it has one, or at most
    // `waitAtMost` seconds when given (a window's thread, which must stay responsive, then comes back with
    // no new run). Throws EncodeError for a frame a probe cannot give or sound that cannot be read, and
    // rethrows what the helper threw. True while runs remain and the estimate has not been stopped.
    bool MeasureNextRun(std::optional<double> waitAtMost = std::nullopt);
    // Stops the estimate, the helper after the frame it is reading, and waits for the helper's end: the
    // estimate stays that of the runs done.
    void StopMeasuring();
    bool Stopped() const { return stop_ || (stopCheck_ && stopCheck_()); }
    uint32_t RunsDone() const;
    uint32_t RunsTotal() const { return uint32_t(runs_.size()); }
    // Frames the runs read from the source, and of them those read so far.
    uint32_t FramesToRead() const { return framesToRead_; }
    uint32_t FramesRead() const { return framesRead_; }

    // The estimated movie at a tolerance (KeepTolerance; the job's when none is given): the frames, the sound
    // and the file with its headers. From the runs done (0 frames before the first). Reckoning::Mean scales
    // the runs' mean frame up to the range, the likeliest size, for choosing between settings;
    // Reckoning::High adds one standard error of that mean, the size to plan with: footage whose frames swing
    // in size then comes out rather over than under.
    enum class Reckoning { Mean, High };
    double VideoBytes(std::optional<double> tolerance = std::nullopt, Reckoning reckoning = Reckoning::Mean) const;
    double SoundBytes() const;
    double TotalBytes(std::optional<double> tolerance = std::nullopt, Reckoning reckoning = Reckoning::Mean) const;
    // The same with every frame step as `options` says (the size dial's levers, the dither).
    double VideoBytes(const FrameStepOptions& options, Reckoning reckoning = Reckoning::Mean) const;
    double TotalBytes(const FrameStepOptions& options, Reckoning reckoning = Reckoning::Mean) const;
    // The size to plan with at the job's tolerance: what `qvf estimate` and the window show.
    // TotalBytes and PlannedBytes run on the thread that calls MeasureNextRun: they read the runs coded
    // ahead, which only that thread changes.
    double PlannedBytes() const { return TotalBytes(std::nullopt, Reckoning::High); }

private:
    struct MeasuredRun {
        std::vector<PreparedFrame> Lead;
        std::vector<PreparedFrame> Frames;
    };
    // The runs' movie at one tolerance, coded run after run in range order.
    struct Chain {
        Chain(const FrameStepOptions& options, uint32_t width, uint32_t height) : Steps(options), Shown(width, height) {}
        FrameSteps Steps;
        Picture Shown;              // black, as a reader starts
        std::vector<double> Bytes;  // of each run coded, its counted frames
    };
    // The runs done, in range order (each written once, under the lock, and then only read).
    std::vector<const MeasuredRun*> DoneRuns(std::vector<size_t>* indices = nullptr) const;
    // Codes the run on from where the chain is; returns the bytes of its counted frames.
    double CodeRun(Chain& chain, const MeasuredRun& run) const;
    // Codes, with the job's steps, the runs done in a row from the first that are not coded yet: this
    // thread's work while it waits for the helper, so that little is left to code once the last run is in.
    void CodeRunsAhead();
    // The bytes of the counted frames of each run in `done` (runs `index`, in range order, from DoneRuns).
    // It takes the runs coded ahead as they are: they are a prefix of the runs done (CodeRunsAhead codes
    // only runs done in a row from the first), so every index below their count is one of them.
    std::vector<double> RunBytes(const FrameStepOptions& options, const std::vector<const MeasuredRun*>& done,
                                 const std::vector<size_t>& index) const;
    // Nothing when the estimate is stopped before the run's last frame.
    std::optional<MeasuredRun> MeasureRun(qvf::source::SourceProbe& probe, const SampleRun& run);
    // Waits until the helper stores a run after the `seen` runs done, or ends, or (when given) the time is up.
    void WaitForHelper(size_t seen, std::optional<double> waitAtMost);
    // The next run for this thread (the first part in order, then the second part from its end) or for the
    // helper (the second part in order); none when every run is taken.
    std::optional<size_t> TakeRun(bool helper);
    void Store(size_t index, MeasuredRun run);
    void Help(ProbeMaker makeProbe);
    void MeasureSound(double time);

    EncodeJob job_;
    qvf::source::SourceProbe& probe_;
    qvf::source::SourceAudio* audio_;
    std::vector<SampleRun> runs_;
    size_t split_ = 0;  // the helper's part starts here
    uint32_t frames_ = 0, framesToRead_ = 0;
    std::atomic<uint32_t> framesRead_{0};

    mutable std::mutex mutex_;
    std::condition_variable stored_;
    std::vector<bool> taken_;
    std::vector<std::unique_ptr<MeasuredRun>> measured_;
    std::vector<bool> soundMeasured_;
    std::optional<Chain> codedAhead_;  // runs 0 .. its Bytes.size() - 1 with the job's steps (this thread only)
    size_t done_ = 0;
    bool helping_ = false;  // the helper may still take or store a run
    std::exception_ptr helperError_;
    std::atomic<bool> stop_{false};
    StopCheck stopCheck_;
    std::thread helper_;
    uint64_t soundBlocks_ = 0;
    double soundBlockBytesSum_ = 0;
    uint32_t soundBlocksMeasured_ = 0;
};

// No movie of the job is smaller than this, whatever its pictures: the file's headers, for each frame its
// record head, its palette and a plane that keeps every pixel, and for each sound block its length. Known
// before the source is read, so that a target size under it is refused before anything else is asked.
uint64_t MovieFloorBytes(const EncodeJob& job);

// The encoder's estimate of a job, as `qvf estimate` and the settings window's estimate make it: the job of
// `setting` on `video` with the encoder's defaults for all the settings do not hold, measured on `probe`
// (open on `video`, used from this thread only) with a helper probe made by EstimateHelperProbe(newProbe),
// the sound through `audio` (null: none). Throws EncodeError when the sound cannot be opened, as the
// encoder would.
std::unique_ptr<EncodeEstimator> StartJobEstimate(const std::filesystem::path& video, const TExtendSetting& setting,
                                                  qvf::source::SourceProbe& probe, qvf::source::SourceAudio* audio,
                                                  ReadingProbeMaker newProbe, StopCheck stop = {});

}  // namespace qvf::encode
