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
// The runs' output pictures are kept, so the estimate for another tolerance (the quality knob of a target
// size) costs only the steps that run in frame order and the coding, not the source again. The sound is measured
// the same way, a few blocks at every run, and scaled up to the range's blocks.

#include <cstdint>
#include <optional>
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

// The runs for a range of `frames` frames: at most kSampleRuns runs, one in each of as many equal slots of
// the range, of kRunFrames counted frames after kLeadFrames uncounted ones; the first run is frame 0 on.
// A range with no more frames than the runs would read is one run of all. `cheapStarts` (ascending): the
// frames a run can start at without decoding the source from far before (those at keyframes); a slot with
// one has its run there, one without starts at the slot's start, which costs the source frames decoded to
// reach it (`sourceFramesPerFrame` of them a frame): such runs are kept in range order while those frames
// stay within kReachShare of the range's source frames. Empty: every frame is as cheap to reach.
constexpr uint32_t kSampleRuns = 6;
constexpr uint32_t kRunFrames = 3;
constexpr uint32_t kLeadFrames = 1;
constexpr double kReachShare = 0.4;
std::vector<SampleRun> PlanSampleRuns(uint32_t frames, const std::vector<uint32_t>& cheapStarts = {},
                                      double sourceFramesPerFrame = 1.0);

// The frames of a range of `frames` frames of `setting` shown first at or after each keyframe time.
std::vector<uint32_t> CheapStarts(const TExtendSetting& setting, uint32_t frames, const std::vector<double>& keyframes);

class EncodeEstimator {
public:
    // `audio` may be null: the sound is then estimated as silence. Both are used from this thread only.
    EncodeEstimator(const EncodeJob& job, qvf::source::SourceProbe& probe, qvf::source::SourceAudio* audio);

    // Measures the next run. Throws EncodeError for a frame the probe cannot give or sound that cannot be
    // read. True while runs remain.
    bool MeasureNextRun();
    uint32_t RunsDone() const { return uint32_t(measured_.size()); }
    uint32_t RunsTotal() const { return uint32_t(runs_.size()); }
    // Frames the runs read from the source, and of them the runs done.
    uint32_t FramesToRead() const { return framesToRead_; }
    uint32_t FramesRead() const { return framesRead_; }

    // The estimated movie at a tolerance (KeepTolerance; the job's when none is given): the frames, the sound
    // and the file with its headers. From the runs done (0 frames before the first).
    double VideoBytes(std::optional<double> tolerance = std::nullopt) const;
    double SoundBytes() const;
    double TotalBytes(std::optional<double> tolerance = std::nullopt) const;

private:
    struct MeasuredRun {
        std::vector<PreparedFrame> Lead;
        std::vector<PreparedFrame> Frames;
    };
    // The bytes of each run's counted frames.
    std::vector<double> RunBytes(double tolerance) const;
    void MeasureSound(double time);

    EncodeJob job_;
    qvf::source::SourceProbe& probe_;
    qvf::source::SourceAudio* audio_;
    std::vector<SampleRun> runs_;
    std::vector<MeasuredRun> measured_;
    uint32_t frames_ = 0, framesToRead_ = 0, framesRead_ = 0;
    uint64_t soundBlocks_ = 0;
    double soundBlockBytesSum_ = 0;
    uint32_t soundBlocksMeasured_ = 0;
};

}  // namespace qvf::encode
