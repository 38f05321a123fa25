// SPDX-License-Identifier: GPL-2.0-or-later
// The first frame of a run made alone, as the settings window previews it: the same picture a reader shows
// after the first frame of the movie the run writes, for each quantiser, brightness and clip; a failed grab;
// and the worker that makes it on a thread of its own, which works on the newest request only.

#include "encode/first_frame_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "encode/encode_run.h"
#include "encode/run_grab.h"
#include "tests/encode/encode_test_support.h"
#include "tests/support/generated_source_probe.h"
#include "tests/support/temp_dir.h"

namespace qvf::encode {
namespace {

using qvf::source::GeneratedSourceProbe;
using test::JobFor;
using test::PatternAudio;
using test::TempDir;

class QuietObserver final : public EncodeObserver {
public:
    void ShowProgress(uint32_t, uint32_t) override {}
    bool CancelRequested() override { return false; }
};

TEST(FirstFrame, EqualsWhatAReaderShowsAfterTheFirstFrameOfTheMovie) {
    struct Case {
        const char* name;
        QuantizerKind quantizer;
        TExtendSetting clip;  // srcx .. dsth and Bright; the range is set below
        int tolerance;
        DitherKind dither;
    };
    const Case cases[] = {
        {"display, whole frame", QuantizerKind::Display, {0, 0, 400, 300, 256, 192, 100}, 0, DitherKind::None},
        {"display, clip, bright", QuantizerKind::Display, {40, 30, 320, 180, 256, 144, 170}, 0, DitherKind::None},
        {"display, dark, dither", QuantizerKind::Display, {10, 20, 200, 100, 256, 128, 50}, 3, DitherKind::Fixed},
        // Past the frame's right and bottom edges: the run cuts the clip, the preview must too.
        {"display, cut clip", QuantizerKind::Display, {300, 200, 160, 120, 256, 192, 120}, 0, DitherKind::None},
        {"estimator, clip", QuantizerKind::Estimator, {40, 30, 320, 180, 256, 144, 130}, 2, DitherKind::None},
        {"estimator, cut clip", QuantizerKind::Estimator, {300, 200, 160, 120, 256, 192, 90}, 0, DitherKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        GeneratedSourceProbe probe(400, 300, 10, 3);
        ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
        EncodeJob job = JobFor(dir, probe.Info());
        job.Setting = c.clip;
        job.Setting.FPS = 10;
        job.Setting.StartTimeSec = 1.7;
        job.Setting.EndTimeSec = 1.8;
        job.Quantizer = c.quantizer;
        job.Tolerance = c.tolerance;
        job.Dither = c.dither;
        Picture preview;
        ASSERT_TRUE(FirstFrameOfRun(probe, job, preview));

        PatternAudio audio;
        QuietObserver observer;
        ASSERT_EQ(RunEncode(job, probe, audio, observer).Outcome, EncodeOutcome::Finished);
        const test::EncodedMovie movie = test::ReadEncodedMovie(job.Output);
        ASSERT_EQ(movie.Pictures.size(), 1u);
        EXPECT_EQ(preview.Width, uint32_t(c.clip.dstw));
        EXPECT_EQ(preview.Height, uint32_t(c.clip.dsth));
        EXPECT_TRUE(preview.Pixels == movie.Pictures[0].Pixels);
        // At the display's levels: every channel a multiple of 8 (the palette's 5 bits shown).
        EXPECT_TRUE(std::all_of(preview.Pixels.begin(), preview.Pixels.end(), [](uint8_t v) { return v % 8 == 0; }));
    }
}

TEST(FirstFrame, AGrabThatFailsLeavesThePictureAsItWas) {
    TempDir dir;
    GeneratedSourceProbe probe(320, 240, 25, 2);
    ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
    EncodeJob job = JobFor(dir, probe.Info());
    job.Setting.StartTimeSec = 0.4;
    probe.FailGrabAt(0.4, "Error FetchFrame $80004005");
    Picture shown(4, 4);
    shown.Pixels[5] = 77;
    const std::vector<uint8_t> before = shown.Pixels;
    EXPECT_FALSE(FirstFrameOfRun(probe, job, shown));
    EXPECT_EQ(shown.Pixels, before);
    EXPECT_EQ(probe.GetProbeErrorText(), "Error FetchFrame $80004005");
}

// A request made while one is in hand replaces the one waiting: of three quick requests, the first and the
// third are made, each told with its own job, and the second never is.
TEST(FirstFrame, TheWorkerMakesTheNewestRequestOnly) {
    TempDir dir;
    GeneratedSourceProbe probe(320, 240, 25, 2);
    ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
    std::atomic<bool> firstIn{false}, letGo{false};
    std::atomic<size_t> count{0};
    std::vector<double> madeAt;  // read once the worker is gone
    std::vector<Picture> made;
    {
        FirstFrameWorker worker([&](const EncodeJob& job, Picture shown) {
            if (madeAt.empty()) {
                firstIn = true;
                while (!letGo) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            madeAt.push_back(job.Setting.StartTimeSec);
            made.push_back(std::move(shown));
            ++count;
        });
        EncodeJob job = JobFor(dir, probe.Info());
        for (double t : {0.2, 0.6, 1.0}) {
            job.Setting.StartTimeSec = t;
            FirstFrameSource source;
            ASSERT_TRUE(GrabFirstFrameSource(probe, job, source));
            worker.Request(std::move(source), job);
            if (t == 0.2) {
                while (!firstIn) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        letGo = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (count < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(madeAt, (std::vector<double>{0.2, 1.0}));
    EncodeJob job = JobFor(dir, probe.Info());
    job.Setting.StartTimeSec = 1.0;
    Picture want;
    ASSERT_TRUE(FirstFrameOfRun(probe, job, want));
    EXPECT_TRUE(made[1].Pixels == want.Pixels);
}

}  // namespace
}  // namespace qvf::encode
