// SPDX-License-Identifier: GPL-2.0-or-later
// The encoding run on drawn stand-in sources: which frames it takes and how it stamps them, the sound beside
// them, how close the pictures come, what a still scene costs, and that a cancel or a failure leaves no
// movie and no temporary file behind.

#include "encode/encode_run.h"

#include <gtest/gtest.h>

#include <cmath>

#include "encode/frame_steps.h"
#include "extset/clip_edit.h"
#include "extset/output_picture.h"
#include "scale/area_scale.h"
#include "tests/support/generated_source_probe.h"
#include "tests/encode/encode_test_support.h"
#include "tests/support/temp_dir.h"
#include "extset/startup_setting.h"
#include "platform/files/system_save_steps.h"

namespace qvf::encode {
namespace {

namespace fs = std::filesystem;
using qvf::source::GeneratedSourceProbe;
using test::FilesIn;
using test::PatternAudio;
using test::JobFor;
using test::TempDir;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class RecordingObserver final : public EncodeObserver {
public:
    void ShowProgress(uint32_t done, uint32_t total) override { progress.emplace_back(done, total); }
    bool CancelRequested() override { return cancelAfter >= 0 && int(progress.size()) > cancelAfter; }
    std::vector<std::pair<uint32_t, uint32_t>> progress;
    int cancelAfter = -1;  // frames done before the cancel
};

TEST(EncodeRun, TakesTheFramesOfTheRangeAndStampsThemOnTheSampleClock) {
    struct Case {
        const char* name;
        double sourceRate, length;  // the source
        double start, end, fps;     // the range
        uint32_t magic, sampleRate;
        uint32_t frames;
        std::vector<std::pair<uint32_t, uint32_t>> stamps;  // frame, its stamp
        std::vector<std::pair<uint32_t, double>> times;     // frame, the stream time grabbed
    };
    const Case cases[] = {
        {"QVF1 half rate from the middle", 30, 2, 0.5, 1.5, 15, kMagicQvf1, 32768, 15,
         {{0, 0}, {1, 2184}, {2, 4369}, {3, 6553}, {14, 30583}}, {{0, 0.5}, {1, 0.5 + 1 / 15.0}, {14, 0.5 + 14 / 15.0}}},
        {"QVF0 to the stream's end", 29.97, 1.2, 0, 1.2, 29.97, kMagicQvf0, 22050, 35,
         {{0, 0}, {1, 735}, {2, 1471}, {3, 2207}, {34, 25015}}, {{0, 0}, {1, 1 / 29.97}, {34, 34 / 29.97}}},
        {"QVF2 slower than a frame a second", 25, 9, 1, 9, 0.5, kMagicQvf2, 32768, 4,
         {{0, 0}, {1, 65536}, {2, 131072}, {3, 196608}}, {{0, 1}, {1, 3}, {2, 5}, {3, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        GeneratedSourceProbe probe(320, 180, c.sourceRate, c.length);
        ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
        EncodeJob job = JobFor(dir, probe.Info());
        job.Setting.StartTimeSec = c.start;
        job.Setting.EndTimeSec = c.end;
        job.Setting.FPS = c.fps;
        job.Magic = c.magic;
        job.SampleRate = c.sampleRate;
        ASSERT_NO_THROW(CheckJob(job, probe.Info()));
        PatternAudio audio;
        RecordingObserver observer;
        const EncodeResult result = RunEncode(job, probe, audio, observer);
        ASSERT_EQ(result.Outcome, EncodeOutcome::Finished);
        EXPECT_EQ(result.Frames, c.frames);
        EXPECT_EQ(result.Bytes, fs::file_size(job.Output));
        EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"clip.qvf"});
        EXPECT_EQ(observer.progress.front(), std::make_pair(0u, c.frames));
        EXPECT_EQ(observer.progress.back(), std::make_pair(c.frames, c.frames));

        const test::EncodedMovie movie = test::ReadEncodedMovie(job.Output);
        EXPECT_EQ(movie.Magic, c.magic);
        EXPECT_EQ(movie.Info.FrameCount, c.frames);
        EXPECT_EQ(movie.Info.Width, 256u);
        EXPECT_EQ(movie.Info.Height, 144u);
        EXPECT_EQ(movie.Info.SampleRate, c.sampleRate);
        EXPECT_EQ(movie.Info.AudioRate, c.sampleRate);
        EXPECT_NEAR(movie.Info.FrameRate, c.fps, 1 / 65536.0);
        ASSERT_EQ(probe.GrabTimes().size(), c.frames);
        ASSERT_EQ(movie.Stamps.size(), c.frames);
        for (const auto& [k, stamp] : c.stamps) EXPECT_EQ(movie.Stamps[k], stamp) << k;
        for (const auto& [k, time] : c.times) EXPECT_DOUBLE_EQ(probe.GrabTimes()[k], time) << k;
        // Between them, stamps and times step forward.
        for (uint32_t k = 1; k < c.frames; ++k) {
            EXPECT_GT(movie.Stamps[k], movie.Stamps[k - 1]) << k;
            EXPECT_GT(probe.GrabTimes()[k], probe.GrabTimes()[k - 1]) << k;
        }
        // The sound spans the range, in whole blocks of 2048 samples.
        const uint64_t samples = uint64_t((c.end - c.start) * c.sampleRate);
        EXPECT_EQ(movie.Info.AudioFrameLength, 2048u);
        EXPECT_EQ(movie.Left.size(), (samples + 2047) / 2048 * 2048);
        EXPECT_NEAR(result.Seconds, c.end - c.start, 1.0 / c.sampleRate);
    }
}

// The sound of the range starts with the sample at the range's start time and ends in silence.
TEST(EncodeRun, PutsTheRangesSoundBesideThePicturesOrSilence) {
    for (bool hasSound : {true, false}) {
        SCOPED_TRACE(hasSound);
        TempDir dir;
        GeneratedSourceProbe probe(64, 48, 25, 4);
        ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
        EncodeJob job = JobFor(dir, probe.Info());
        job.Setting.StartTimeSec = 1.25;
        job.Setting.EndTimeSec = 3;
        PatternAudio audio(hasSound);
        RecordingObserver observer;
        const EncodeResult result = RunEncode(job, probe, audio, observer);
        EXPECT_EQ(result.SourceHasSound, hasSound);
        const test::EncodedMovie movie = test::ReadEncodedMovie(job.Output);
        const size_t samples = size_t(1.75 * 32768);
        const int64_t first = 40960;  // 1.25 s
        ASSERT_GE(movie.Left.size(), samples);
        size_t wrong = 0;
        for (size_t i = 0; i < movie.Left.size(); ++i) {
            const uint8_t left = hasSound && i < samples ? PatternAudio::Pattern(first + int64_t(i)) : 128;
            const uint8_t right = hasSound && i < samples ? uint8_t(255 - left) : 128;
            wrong += movie.Left[i] != left || movie.Right[i] != right;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(EncodeRun, PicturesComeCloseToTheAreaScaledAndBrightenedSourceFrames) {
    TempDir dir;
    GeneratedSourceProbe probe(400, 300, 10, 2);
    ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
    EncodeJob job = JobFor(dir, probe.Info());
    job.Setting.srcx = 40, job.Setting.srcy = 30, job.Setting.srcw = 320, job.Setting.srch = 180;
    job.Setting.dsth = 144;
    job.Setting.Bright = 110;
    job.Setting.FPS = 7;
    PatternAudio audio;
    RecordingObserver observer;
    RunEncode(job, probe, audio, observer);
    const test::EncodedMovie movie = test::ReadEncodedMovie(job.Output);
    ASSERT_EQ(movie.Pictures.size(), 14u);
    // The reference: the frame shown at each time, clipped and scaled by area and brightened.
    qvf::scale::AreaScaler scaler;
    for (uint32_t k = 0; k < movie.Pictures.size(); ++k) {
        Picture source(400, 300);
        GeneratedSourceProbe::DrawFrame(source, probe.FrameIndexAt(k / 7.0));
        std::vector<uint32_t> scaled(256 * 144);
        scaler.Scale(source.Row(30) + 40 * 3, 320, 180, 400 * 3, scaled.data(), 256, 144, 256 * 4);
        Picture want(256, 144);
        for (size_t i = 0; i < scaled.size(); ++i) {
            for (int c = 0; c < 3; ++c) want.Pixels[3 * i + c] = uint8_t(std::min(255u, ((scaled[i] >> (8 * c)) & 255) * 281 >> 8));
        }
        EXPECT_GT(test::Psnr(movie.Pictures[k], want), 30) << "frame " << k;
    }
}

// A probe that shows one still picture, or the same picture one 5-bit step brighter on odd frames.
class StillProbe final : public qvf::source::SourceProbe {
public:
    explicit StillProbe(int flickerSteps) : inner_(320, 180, 30, 3), flicker_(flickerSteps) {}
    bool OpenSourceVideo(const fs::path& file) override { return inner_.OpenSourceVideo(file); }
    const qvf::source::TSourceVideoInfo& Info() const override { return inner_.Info(); }
    bool GetSourceFrame(Picture& picture, double t) override {
        GeneratedSourceProbe::DrawFrame(picture, 7);
        if (inner_.FrameIndexAt(t) % 2) {
            for (uint8_t& v : picture.Pixels) v = uint8_t(std::min(255, v + 8 * flicker_));
        }
        return true;
    }
    const std::string& GetProbeErrorText() const override { return inner_.GetProbeErrorText(); }
    void ReleaseSourceVideo() override {}

private:
    GeneratedSourceProbe inner_;
    int flicker_;
};

TEST(EncodeRun, AStillSceneKeepsThePreviousPictureAndTheToleranceIgnoresSmallChanges) {
    struct Case {
        QuantizerKind quantizer;
        int flicker, tolerance;
        size_t settled;      // frames from this one on are compared
        double mostChanged;  // the largest share of changed pixels in those frames; 1: more than half
        double leastPsnr;    // of every second picture from `settled` on against the picture at `settled`
    };
    const Case cases[] = {
        {QuantizerKind::Estimator, 0, 0, 1, 0.0, 99}, {QuantizerKind::Estimator, 1, 0, 1, 1.0, 99},
        {QuantizerKind::Estimator, 1, 2, 1, 0.1, 30},
        // The display quantiser refines a still picture over its first frames, then keeps it.
        {QuantizerKind::Display, 0, 0, 20, 0.0, 99},
        {QuantizerKind::Display, 1, 0, 5, 1.0, 30},
        {QuantizerKind::Display, 1, 5, 5, 0.1, 48},  // each changed pixel takes its exact nearest entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.quantizer)) + " " + std::to_string(c.flicker) + " " + std::to_string(c.tolerance));
        TempDir dir;
        StillProbe probe(c.flicker);
        ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
        EncodeJob job = JobFor(dir, probe.Info());
        job.Quantizer = c.quantizer;
        job.Tolerance = c.tolerance;
        PatternAudio audio;
        RecordingObserver observer;
        const EncodeResult result = RunEncode(job, probe, audio, observer);
        const test::EncodedMovie movie = test::ReadEncodedMovie(job.Output);
        ASSERT_EQ(movie.Planes.size(), 90u);
        double most = 0;
        for (size_t k = c.settled; k < movie.Planes.size(); ++k) {
            const auto& plane = movie.Planes[k];
            most = std::max(most, double(plane.size() - std::count(plane.begin(), plane.end(), 0)) / plane.size());
        }
        if (c.mostChanged == 1.0) {
            EXPECT_GT(most, 0.5);
        } else {
            EXPECT_LE(most, c.mostChanged);
        }
        EXPECT_EQ(result.Pixels, 90u * 256 * 144);
        // What the reader shows stays within the tolerance of the still picture.
        for (size_t k = c.settled + 2; k < movie.Pictures.size(); k += 2) {
            EXPECT_GE(test::Psnr(movie.Pictures[k], movie.Pictures[c.settled]), c.leastPsnr) << k;
        }
    }
}

// The estimator's steps give the frames that the output picture, QuantizeOutputPicture and
// KeepUnchangedPixels give one after the other; the default quantiser gives the same movie on every run.
TEST(EncodeRun, TheEstimatorsStepsStayAsTheyAreAndTheDefaultIsDeterministic) {
    TempDir dir;
    GeneratedSourceProbe probe(200, 120, 10, 2);
    ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
    auto encode = [&](QuantizerKind quantizer, const char* name, int tolerance) {
        EncodeJob job = JobFor(dir, probe.Info());
        job.Output = dir / name;
        job.Setting.Bright = 130;
        job.Quantizer = quantizer;
        job.Tolerance = tolerance;
        PatternAudio audio;
        RecordingObserver observer;
        RunEncode(job, probe, audio, observer);
        return job;
    };
    for (int tolerance : {0, 2}) {
        SCOPED_TRACE(tolerance);
        const EncodeJob job = encode(QuantizerKind::Estimator, "estimator.qvf", tolerance);
        const test::EncodedMovie movie = test::ReadEncodedMovie(job.Output);
        ASSERT_EQ(movie.Planes.size(), 20u);
        qvf::scale::AreaScaler scaler;
        Picture source(200, 120), output, shown(uint32_t(job.Setting.dstw), uint32_t(job.Setting.dsth));
        for (uint32_t k = 0; k < 20; ++k) {
            GeneratedSourceProbe::DrawFrame(source, probe.FrameIndexAt(FrameTime(job.Setting, k)));
            MakeOutputPicture(source, job.Setting, output, scaler);
            FramePaletteAndPlane frame = QuantizeOutputPicture(output);
            KeepUnchangedPixels(frame.Palette, frame.Plane, shown, tolerance);
            ASSERT_EQ(movie.Planes[k], frame.Plane) << k;
            ASSERT_EQ(movie.Pictures[k].Pixels, shown.Pixels) << k;
        }
    }
    const EncodeJob once = encode(QuantizerKind::Display, "once.qvf", 0);
    const EncodeJob again = encode(QuantizerKind::Display, "again.qvf", 0);
    EXPECT_EQ(test::ReadWholeFile(once.Output), test::ReadWholeFile(again.Output));
}

// A pixel keeps the previous picture when every channel lies within the tolerance of it, else it takes its
// entry's colour in the picture a reader composes.
TEST(EncodeRun, KeepsPixelsWithinTheToleranceInEveryChannel) {
    struct Case {
        int tolerance;
        int red, green, blue;  // the entry's 5-bit channels; the picture shows 10, 10, 10
        bool kept;
    };
    const Case cases[] = {{0, 10, 10, 10, true},  {0, 11, 10, 10, false}, {2, 12, 8, 10, true},
                          {2, 13, 10, 10, false}, {2, 10, 10, 7, false},  {2, 10, 7, 12, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tolerance) + ": " + std::to_string(c.red) + "," + std::to_string(c.green) + "," +
                     std::to_string(c.blue));
        TQvfPalette palette{};
        palette[5] = uint16_t(0x8000 | c.red | c.green << 5 | c.blue << 10);
        Picture shown(256, 1);
        for (size_t i = 0; i < shown.Pixels.size(); ++i) shown.Pixels[i] = 10 << 3 | 5;  // low bits do not count
        std::vector<uint8_t> plane(256, 5);
        const uint32_t changed = KeepUnchangedPixels(palette, plane, shown, c.tolerance);
        EXPECT_EQ(changed, c.kept ? 0u : 256u);
        EXPECT_EQ(plane[100], c.kept ? 0 : 5);
        const uint8_t* pixel = shown.Row(0) + 3 * 100;
        if (c.kept) {
            EXPECT_EQ(pixel[2], 10 << 3 | 5);
        } else {
            EXPECT_EQ(pixel[0], c.blue << 3);
            EXPECT_EQ(pixel[1], c.green << 3);
            EXPECT_EQ(pixel[2], c.red << 3);
        }
    }
}

class RefusedRename final : public qvf::files::SystemSaveSteps {
public:
    void Rename(const fs::path&, const fs::path&) override { throw qvf::files::SaveError("rename refused"); }
};

TEST(EncodeRun, ACancelOrAFailureLeavesNoMovieAndNoTemporaryFile) {
    struct Case {
        const char* name;
        int cancelAfter;
        double failGrabAt;      // < 0: none
        int64_t failSoundAfter;  // < 0: none
        const char* error;       // empty: cancelled
        uint64_t maxMovieBytes = kMaxQvfFileBytes;
        bool renameFails = false;
    };
    const Case cases[] = {
        {"cancel after 3 frames", 3, -1, -1, ""},
        {"cancel before the first frame", 0, -1, -1, ""},
        {"grab fails", -1, 20 / 30.0, -1, "frame 20 at 0:00:00.666: Error pMediaDet.GetBitmapBits(Buffer) $80004005"},
        {"sound fails", -1, -1, 40000, "clip.avi: sound at 0:00:01.1"},
        // the writer's thread fails after some frames, as on a full disk
        {"the movie outgrows its limit", -1, -1, -1, "clip.qvf: cannot write the movie: the movie would pass 6000 bytes, the most a QVF file can hold", 6000},
        {"the final rename fails", -1, -1, -1, "cannot write the movie: rename refused", kMaxQvfFileBytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        GeneratedSourceProbe probe(64, 48, 30, 3);
        if (c.failGrabAt >= 0) probe.FailGrabAt(c.failGrabAt, "Error pMediaDet.GetBitmapBits(Buffer) $80004005");
        ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
        EncodeJob job = JobFor(dir, probe.Info());
        test::WriteWholeFile(job.Output, {1, 2, 3});  // a movie of that name from before stays as it was
        job.MaxMovieBytes = c.maxMovieBytes;
        RefusedRename refused;
        if (c.renameFails) job.SaveSteps = &refused;
        PatternAudio audio;
        if (c.failSoundAfter >= 0) audio.FailAfter(c.failSoundAfter);
        RecordingObserver observer;
        observer.cancelAfter = c.cancelAfter;
        if (*c.error) {
            try {
                RunEncode(job, probe, audio, observer);
                ADD_FAILURE() << "no error";
            } catch (const EncodeError& e) {
                EXPECT_TRUE(Contains(e.what(), c.error)) << e.what();
            }
        } else {
            EXPECT_EQ(RunEncode(job, probe, audio, observer).Outcome, EncodeOutcome::Cancelled);
            EXPECT_EQ(observer.progress.back().first, uint32_t(c.cancelAfter));
        }
        EXPECT_EQ(test::ReadWholeFile(job.Output), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"clip.qvf"});
    }
}

// An output in a folder that does not exist fails before a frame is made; an output name that belongs to a
// folder fails at the final rename. Neither leaves a temporary file or touches the folder.
TEST(EncodeRun, AnOutputThatCannotBeWrittenIsAClearError) {
    for (const bool nameOfAFolder : {false, true}) {
        SCOPED_TRACE(nameOfAFolder ? "the name of a folder" : "no such folder");
        TempDir dir;
        GeneratedSourceProbe probe(64, 48, 30, 1);
        ASSERT_TRUE(probe.OpenSourceVideo(dir / "clip.avi"));
        EncodeJob job = JobFor(dir, probe.Info());
        if (nameOfAFolder) {
            fs::create_directory(job.Output);
            test::WriteWholeFile(job.Output / "inside", {7});
        } else {
            job.Output = dir / "no such folder" / "clip.qvf";
        }
        PatternAudio audio;
        RecordingObserver observer;
        try {
            RunEncode(job, probe, audio, observer);
            ADD_FAILURE() << "no error";
        } catch (const EncodeError& e) {
            EXPECT_TRUE(Contains(e.what(), job.Output.string() + ": cannot write the movie")) << e.what();
        }
        if (nameOfAFolder) {
            EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"clip.qvf"});
            EXPECT_EQ(FilesIn(job.Output), std::vector<std::string>{"inside"});
        } else {
            EXPECT_FALSE(fs::exists(dir / "no such folder"));
        }
    }
}

}  // namespace
}  // namespace qvf::encode
