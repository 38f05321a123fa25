// SPDX-License-Identifier: GPL-2.0-or-later
#include "encode/encode_job.h"

#include <algorithm>
#include <cmath>

#include "codecs/video_frame.h"
#include "extset/real_text.h"
#include "extset/settings_file.h"
#include "extset/job_check.h"
#include "container/path_text.h"

namespace qvf::encode {

namespace fs = std::filesystem;

fs::path DefaultOutput(const fs::path& source, const fs::path& folder) {
    fs::path name = source.filename();
    name.replace_extension(".qvf");
    return folder / name;
}

namespace {

// Output and source (or settings file) are the same file, or would be once the output exists.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

std::string Seconds(double t) { return FormatSettingReal(t) + " s"; }

// The fewest bytes a movie of the job takes: its heads and every frame record's words and palette.
uint64_t SmallestMovieBytes(const EncodeJob& job) {
    const uint64_t head = (job.Magic == kMagicQvf0 ? kQvf0HeaderSize : kQvf12HeaderSize) + kVideoSectionHeaderSize +
                          kAudioSectionHeaderSize;
    return head + uint64_t(OutputFrameCount(job.Setting)) * (8 + FrameBodyOverhead(job.Magic));
}

// Jobs no real video makes: a rate from a damaged time scale, a picture held for more than ten minutes
// (damaged sample times), a range over which the video shows at most one
// picture for longer than a few seconds, a movie past the most a QVF file holds. Refused before anything is
// written, as they would run for hours or make a movie of one picture.
void CheckJobIsAMovie(const EncodeJob& job, const qvf::source::TSourceVideoInfo& source) {
    const TExtendSetting& s = job.Setting;
    constexpr double kSlowestSourceRate = 0.1;  // frames a second
    constexpr double kFewSeconds = 5;
    if (!(source.VideoFrameRate >= kSlowestSourceRate)) {
        throw EncodeError("the video's frame rate " + FormatSettingReal(source.VideoFrameRate) +
                          " is under a tenth of a frame a second: its time scale is damaged");
    }
    // No camera or screen holds one picture this long; damaged sample times do, between frames of an
    // ordinary rate, and the job would write that picture for hours.
    constexpr double kLongestStill = 600;
    const double stillEnd = source.LongestStillStart + source.LongestStillLength;
    if (std::min(s.EndTimeSec, stillEnd) - std::max(s.StartTimeSec, source.LongestStillStart) > kLongestStill) {
        throw EncodeError("the video shows one picture for " + Seconds(source.LongestStillLength) + " from " +
                          Seconds(source.LongestStillStart) +
                          ": its frame times are damaged; encode a range that leaves that stretch out");
    }
    const double length = s.EndTimeSec - s.StartTimeSec;
    if (length > kFewSeconds && length * source.VideoFrameRate <= 1) {
        throw EncodeError("the range " + Seconds(s.StartTimeSec) + " to " + Seconds(s.EndTimeSec) +
                          " holds at most one picture of the video");
    }
    if (const uint64_t bytes = SmallestMovieBytes(job); bytes > job.MaxMovieBytes) {
        throw EncodeError("the movie would pass " +
                          (job.MaxMovieBytes == kMaxQvfFileBytes ? std::string("4 GiB")
                                                                 : std::to_string(job.MaxMovieBytes) + " bytes") +
                          ", the most a QVF file can hold: its " + std::to_string(OutputFrameCount(s)) +
                          " frames take at least " + std::to_string(bytes) + " bytes; encode a shorter range");
    }
}

}  // namespace

void CheckJob(const EncodeJob& job, const qvf::source::TSourceVideoInfo& source) {
    const TExtendSetting& s = job.Setting;
    auto fail = [](const std::string& what) { throw EncodeError(what); };
    if (const std::string wrong = CheckJobAgainstSource(s, source); !wrong.empty()) fail(wrong);
    if (s.Bright < 0 || s.Bright > 1000) fail("the brightness " + std::to_string(s.Bright) + " % is not 0 to 1000 %");
    if (!(s.FPS < 256)) fail("the frame rate " + FormatSettingReal(s.FPS) + " is not below 256");
    // The settings file writes the stream's length with 15 digits; allow for that rounding.
    const double end = source.StreamLength + 1e-9 * std::max(1.0, source.StreamLength);
    if (!(s.EndTimeSec <= end)) {
        fail("the range " + Seconds(s.StartTimeSec) + " to " + Seconds(s.EndTimeSec) + " does not lie within the " +
             Seconds(source.StreamLength) + " of the video");
    }
    if (OutputFrameCount(s) == 0) {
        fail("the range " + Seconds(s.StartTimeSec) + " to " + Seconds(s.EndTimeSec) + " holds no frame at " +
             FormatSettingReal(s.FPS) + " frames a second");
    }
    CheckJobIsAMovie(job, source);
    if (job.SampleRate < kMinSampleRate || job.SampleRate > kMaxSampleRate) {
        fail("the sample rate " + std::to_string(job.SampleRate) + " Hz is not " + std::to_string(kMinSampleRate) +
             " to " + std::to_string(kMaxSampleRate) + " Hz");
    }
    if (double(s.EndTimeSec - s.StartTimeSec) * job.SampleRate >= 4294967296.0) {
        fail("the range is too long for the movie's sample clock");
    }
    if (job.Tolerance < 0 || job.Tolerance > kMaxTolerance || job.ToleranceEighths < 0 || job.ToleranceEighths > 7 ||
        KeepTolerance(job) > kMaxTolerance) {
        fail("the tolerance " + FormatSettingReal(KeepTolerance(job)) + " is not 0 to " + std::to_string(kMaxTolerance));
    }
    if (job.PaletteEntries < kMinPaletteEntries || job.PaletteEntries > kMaxPaletteEntries) {
        fail("the palette entries " + std::to_string(job.PaletteEntries) + " are not " + std::to_string(kMinPaletteEntries) +
             " to " + std::to_string(kMaxPaletteEntries));
    }
    if (job.Denoise < 0 || job.Denoise > kMaxDenoise) {
        fail("the denoise " + std::to_string(job.Denoise) + " is not 0 to " + std::to_string(kMaxDenoise));
    }
    if (!IsQvfMagic(job.Magic)) fail("unknown movie format");
    if (SameFile(job.Output, job.Source) || (!job.SettingsFile.empty() && SameFile(job.Output, job.SettingsFile))) {
        fail(PathText(job.Output) + ": the movie would overwrite its own source");
    }
}

std::string SettingRefusal(const std::filesystem::path& video, const TExtendSetting& setting,
                           const qvf::source::TSourceVideoInfo& source) {
    EncodeJob job;
    job.Source = video;
    job.Setting = setting;
    try {
        CheckJob(job, source);
    } catch (const EncodeError& e) {
        return e.what();
    }
    return {};
}

namespace {

// The rate a range holds frames at. The broadcast rates 29.97, 23.976 and 59.94 stand for 30000/1001,
// 24000/1001 and 60000/1001, a millionth faster: a whole stream of N such frames times the rounded rate
// falls just short of N, and its last frame would be lost.
double CountingRate(double fps) {
    for (double whole : {24.0, 30.0, 60.0}) {
        const double exact = whole * 1000 / 1001;
        if (std::fabs(fps - exact) < 0.0005) return exact;
    }
    return fps;
}

}  // namespace

uint32_t OutputFrameCount(const TExtendSetting& s) {
    // A range that is a whole number of frames long counts them all despite the rounding of its times.
    const double frames = (s.EndTimeSec - s.StartTimeSec) * CountingRate(s.FPS) + 1e-6;
    if (!(frames >= 1)) return 0;
    return frames >= 4294967295.0 ? 4294967295u : uint32_t(frames);
}

double FrameTime(const TExtendSetting& s, uint32_t k) { return s.StartTimeSec + k / s.FPS; }

uint32_t SampleStampOf(uint32_t k, uint32_t sampleRate, double fps) {
    // A rate such as 29.97 has no exact double: let a product that is a whole number in decimal stay one.
    return uint32_t(std::floor(double(k) * sampleRate / fps + 1e-6));
}

uint64_t SoundSampleCount(const TExtendSetting& s, uint32_t sampleRate) {
    const double samples = (s.EndTimeSec - s.StartTimeSec) * sampleRate;
    return samples >= 1 ? uint64_t(samples) : 0;
}

}  // namespace qvf::encode
