// SPDX-License-Identifier: GPL-2.0-or-later
// The size estimator on a drawn stand-in source: sample times and counts, the texts, cancel, an empty range
// and a failing grab.

#include <gtest/gtest.h>

#include "extset/output_picture.h"
#include "extset/size_estimator.h"
#include "tests/support/generated_source_probe.h"
#include "quantize/frame_pipeline.h"

namespace qvf {
namespace {

using qvf::source::GeneratedSourceProbe;

// probe is declared before estimator, so it is built first and the estimator is given a
// constructed probe.
struct Fixture {
    GeneratedSourceProbe probe;
    TExtendSetting job;
    SizeEstimator estimator{probe};

    Fixture(double rate, double length, double start, double end, double fps) : probe(640, 360, rate, length) {
        // The source is opened before its Info() feeds the reset; the reset leaves FPS alone, so
        // the rate is set here along with the range.
        probe.OpenSourceVideo("clip.avi");
        ResetExtendSetting(job, probe.Info(), true, true);
        job.StartTimeSec = start;
        job.EndTimeSec = end;
        job.FPS = fps;
    }
    // Runs ticks until the run ends or `limit` samples are done; returns the last result.
    SizeEstimator::TickResult Run(int32_t samples, int limit = 1000) {
        EXPECT_TRUE(estimator.Start(job, probe.Info(), samples));
        SizeEstimator::TickResult result = SizeEstimator::TickResult::Next;
        for (int i = 0; i < limit && result == SizeEstimator::TickResult::Next; ++i) result = estimator.Tick();
        return result;
    }
};

TEST(SizeEstimator, TenSecondsAt2997With25Samples) {
    Fixture f(29.97, 20, 2, 12, 29.97);
    ASSERT_TRUE(f.estimator.Start(f.job, f.probe.Info(), 25));
    // Ten seconds at 29.97 give 299 output frames, 299.7 cut down, more than the 25 samples, so
    // the step is the span over samples plus one, 10 / 26.
    EXPECT_DOUBLE_EQ(f.estimator.SampleStep, 10.0 / 26);
    EXPECT_EQ(f.estimator.SampleTotal, 25);
    EXPECT_EQ(f.estimator.OutputFrameCount, 299);
    EXPECT_EQ(f.estimator.FrameInfoText(), "0:00:02.000 -> 0:00:12.000 29.970fps 299frames");
    // The sound counts 18702 bytes a second: 187020 bytes over 10 s, 0.178 in units of 1048576
    // bytes.
    EXPECT_EQ(f.estimator.AudioSizeText(), "0.178MByte");

    EXPECT_EQ(f.estimator.Tick(), SizeEstimator::TickResult::Next);
    // After the first tick the progress text still counts 0 of 25; the run finishes on the 25th
    // tick.
    EXPECT_EQ(f.estimator.ProgressText(), "計測中です… 0/25フレームをチェックしました。");
    SizeEstimator::TickResult result = SizeEstimator::TickResult::Next;
    int ticks = 1;
    while (result == SizeEstimator::TickResult::Next) result = f.estimator.Tick(), ++ticks;
    EXPECT_EQ(result, SizeEstimator::TickResult::Finished);
    EXPECT_EQ(ticks, 25);
    EXPECT_EQ(f.estimator.ProgressText(), "走査完了。25/25フレームをチェックしました。");
    EXPECT_FALSE(f.estimator.Running());

    // The samples lie at the start, then every step, the last before the end.
    const std::vector<double>& times = f.probe.GrabTimes();
    ASSERT_EQ(times.size(), 25u);
    EXPECT_DOUBLE_EQ(times[0], 2);
    // Sample i lies at start + i × step: 2 + 10 / 26 = 2.385 and 2 + 24 × 10 / 26 = 11.231.
    EXPECT_NEAR(times[1], 2.385, 0.001);
    EXPECT_NEAR(times[24], 11.231, 0.001);

    // The estimate: the mean sample size over all 299 frames, plus the sound.
    EXPECT_GT(f.estimator.VideoBytesSum, 25.0 * 516);
    // The video estimate is the mean sample size times the output frame count.
    EXPECT_DOUBLE_EQ(f.estimator.VideoBytes(), f.estimator.VideoBytesSum / 25 * 299);
    EXPECT_EQ(f.estimator.TotalSizeText(), SizeEstimator::MByteText(f.estimator.VideoBytes() + 18702 * 10.0));
}

TEST(SizeEstimator, SampleIsTheClippedFrameAtItsTime) {
    // A 256 x 144 clip of the frame at 1:1 and brightness 100: the measured picture is the frame's corner.
    Fixture f(25, 10, 1, 1, 25);
    // A clip at 1:1 with brightness 100 makes the sample the frame's top-left 256 x 144 corner
    // unchanged; with start equal to end one sample is taken, at 1 s, which is frame 25 at 25 fps.
    f.job.srcx = 0, f.job.srcy = 0, f.job.srcw = 256, f.job.srch = 144, f.job.dsth = 144, f.job.Bright = 100;
    ASSERT_EQ(f.Run(25), SizeEstimator::TickResult::Finished);
    Picture frame(640, 360);
    GeneratedSourceProbe::DrawFrame(frame, 25);
    const Picture& sample = f.estimator.LastSample();
    ASSERT_EQ(sample.Width, 256u);
    ASSERT_EQ(sample.Height, 144u);
    for (uint32_t y = 0; y < 144; ++y) {
        ASSERT_TRUE(std::equal(sample.Row(y), sample.Row(y) + 256 * 3, frame.Row(y))) << "row " << y;
    }
    // A copy is measured, and with a single sample the sum equals its size.
    Picture copy = sample;
    EXPECT_EQ(f.estimator.VideoBytesSum, EstimateFrameSize(copy));
}

TEST(SizeEstimator, SampleCountsAndSteps) {
    struct Case {
        double span, fps;
        int32_t samples, total, frames;
        double step;
    };
    // When the span holds fewer frames than samples, one sample per frame is taken at 1 / fps with
    // one more at the end: 0.45 s at 30 fps is 13 frames and 14 samples; otherwise the step is
    // span / (samples + 1), as 10 / 51.
    for (const Case& c : {Case{0.45, 30, 100, 14, 13, 1.0 / 30}, Case{10, 29.97, 50, 50, 299, 10.0 / 51},
                          Case{100, 30, 100, 100, 3000, 100.0 / 101}, Case{1, 2, 25, 3, 2, 0.5} /* the last sample at the end */}) {
        Fixture f(30, 200, 0, c.span, c.fps);
        ASSERT_EQ(f.Run(c.samples), SizeEstimator::TickResult::Finished);
        EXPECT_DOUBLE_EQ(f.estimator.SampleStep, c.step) << c.span;
        EXPECT_EQ(f.estimator.SampleTotal, c.total) << c.span;
        EXPECT_EQ(f.estimator.SampleIndex, c.total) << c.span;
        EXPECT_EQ(f.estimator.OutputFrameCount, c.frames) << c.span;
        // Each sample is one grab from the probe.
        EXPECT_EQ(f.probe.GrabCount(), c.total) << c.span;
    }
}

TEST(SizeEstimator, CancelKeepsTheSamplesDoneAndANewRunStartsAfresh) {
    Fixture f(30, 20, 0, 10, 30);
    EXPECT_EQ(f.Run(50, 10), SizeEstimator::TickResult::Next);
    f.estimator.Cancel();
    EXPECT_FALSE(f.estimator.Running());
    EXPECT_EQ(f.estimator.ProgressText(), "キャンセルしました。");
    EXPECT_EQ(f.estimator.SampleIndex, 10);
    // After a cancel the estimate uses the samples done: the mean of 10 over 300 frames.
    EXPECT_DOUBLE_EQ(f.estimator.VideoBytes(), f.estimator.VideoBytesSum / 10 * 300);

    // A new Start begins again from zero samples.
    EXPECT_EQ(f.Run(25), SizeEstimator::TickResult::Finished);
    EXPECT_EQ(f.estimator.SampleIndex, 25);
    EXPECT_EQ(f.estimator.ProgressText(), "走査完了。25/25フレームをチェックしました。");
}

TEST(SizeEstimator, EmptyRangeMeasuresOneSampleAndEstimatesNothing) {
    Fixture f(30, 20, 4, 4, 30);
    EXPECT_EQ(f.Run(25), SizeEstimator::TickResult::Finished);
    // An empty range still takes one sample but counts no frames, so every size is zero.
    EXPECT_EQ(f.estimator.SampleTotal, 1);
    EXPECT_EQ(f.estimator.OutputFrameCount, 0);
    EXPECT_EQ(f.estimator.AudioSizeText(), "0.000MByte");
    EXPECT_EQ(f.estimator.VideoSizeText(), "0.000MByte");
    EXPECT_EQ(f.estimator.TotalSizeText(), "0.000MByte");
}

TEST(SizeEstimator, FailingGrabEndsTheRunWithTheProbesText) {
    Fixture f(30, 20, 0, 10, 30);
    // The failure is set at the time of sample 2, the step being 10 / 26 here, so two samples are
    // done before the run fails and their sizes still count.
    f.probe.FailGrabAt(2 * 10.0 / 26, "Error pMediaDet.GetBitmapBits(Buffer) $80004005");
    EXPECT_EQ(f.Run(25), SizeEstimator::TickResult::Failed);
    EXPECT_FALSE(f.estimator.Running());
    EXPECT_EQ(f.estimator.ProgressText(), "Error pMediaDet.GetBitmapBits(Buffer) $80004005");
    EXPECT_EQ(f.estimator.SampleIndex, 2);
    EXPECT_GT(f.estimator.VideoBytes(), 0);
}

TEST(SizeEstimator, ARateOfZeroStartsNoRun) {
    Fixture f(30, 20, 0, 10, 0);
    EXPECT_FALSE(f.estimator.Start(f.job, f.probe.Info(), 25));
    EXPECT_FALSE(f.estimator.Running());
}

}  // namespace
}  // namespace qvf
