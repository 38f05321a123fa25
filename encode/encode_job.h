// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// An encoding job: which source, which part of it (the settings record the settings tool prepares), where
// the movie goes and in which form. Jobs come from an extended-settings file, from a source video with the
// settings tool's start-up job, or from the settings window itself; every job is checked against the probed
// source before a frame is made.
//
// The frame cadence: frame k shows the source frame shown at StartTimeSec + k / FPS, computed from k each
// time rather than added up, so a long movie does not drift from its sound. At the source's own rate this
// takes every source frame once; at a lower rate it picks the frame on screen at each time, as a viewer would
// have seen it, rather than blending frames. The probe resolves a time to a frame with the container's
// rounding in mind (a frame stamped up to half a tick after the time is the frame meant where ticks are
// milliseconds), so that no frame falls out or repeats.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "container/qvf_header.h"
#include "files/atomic_save.h"
#include "quantize/display_quantizer.h"
#include "quantize/sub_level_denoise.h"
#include "writer/qvf_writer.h"
#include "extset/extend_setting.h"
#include "source/source_probe.h"

namespace qvf::encode {

// What an encoding cannot go on with: a settings file or job that does not fit the source, a source that
// cannot be read at some time, an output that cannot be written. The text says what and where.
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr uint32_t kDefaultSampleRate = 32768;
constexpr uint32_t kMinSampleRate = 4000;
constexpr uint32_t kMaxSampleRate = 96000;
constexpr uint32_t kAudioBlockSamples = 2048;
// The largest colour distance, in 5-bit steps per channel, that still counts as unchanged.
constexpr int kMaxTolerance = 31;

// How the pictures are quantised: the display quantiser (the default), or the size estimator's own steps, so
// that a movie made by them can be set beside the estimate.
enum class QuantizerKind { Display, Estimator };

struct EncodeJob {
    std::filesystem::path Source;        // the video
    std::filesystem::path SettingsFile;  // the extended-settings file the job came from, if any
    std::filesystem::path Output;        // the movie
    TExtendSetting Setting;
    uint32_t Magic = kMagicQvf1;   // QVF0, QVF1 (LZ77) or QVF2 (word-LZ)
    uint32_t SampleRate = kDefaultSampleRate;
    QuantizerKind Quantizer = QuantizerKind::Display;
    // How much change a viewer is taken not to see; larger keeps more pixels (index 0) and makes a smaller
    // movie. The display quantiser keeps a pixel whose shown colour lies within a distance that grows with
    // it of the colour wanted; the estimator's steps keep a pixel whose new colour lies within this many
    // 5-bit steps of the shown one in every channel (0: only exactly equal colours).
    int Tolerance = 0;
    // The largest movie written: a QVF file holds at most 4 GiB. The encode stops with an error when the
    // movie would pass it.
    uint64_t MaxMovieBytes = kMaxQvfFileBytes;
    // How the movie replaces the output: the system's steps (platform/files), or a test's that fail where
    // a disk would. Required by RunEncode.
    qvf::files::SaveSteps* SaveSteps = nullptr;
    // Eighths of a tolerance step on top of Tolerance (0..7), for the sizes between two steps; the
    // estimator's steps ignore them.
    int ToleranceEighths = 0;
    // The display quantiser's pattern on smooth areas (off by default); the estimator's steps have their own.
    DitherKind Dither = DitherKind::None;
    // Levers of the size dial, which the display quantiser honours (the estimator's steps ignore them): at
    // most this many palette entries a frame (kMinPaletteEntries..kMaxPaletteEntries), and the strength of
    // the denoise of changes under one display level before quantising (0, off, to kMaxDenoise: quarters
    // of the largest change a channel taken for noise).
    int PaletteEntries = kMaxPaletteEntries;
    int Denoise = 0;
};

// The tolerance the frame steps apply: Tolerance and its eighths.
inline double KeepTolerance(const EncodeJob& job) { return job.Tolerance + job.ToleranceEighths / 8.0; }

// The movie's default place: the video's name with ".qvf" in `folder`.
std::filesystem::path DefaultOutput(const std::filesystem::path& source, const std::filesystem::path& folder);

// Throws EncodeError naming the first setting or option that the source or the format cannot take: what
// the settings tool's own check refuses (a clip outside the frame, an output size other than 256 x 1..192,
// a rate of 0, a range out of order), a brightness outside 0..1000 %, a frame rate of 256 or more (the
// rate word cannot state it), a range past the stream's end or without a single frame, a video under a tenth
// of a frame a second (a damaged time scale), a range holding more than ten minutes of one picture (damaged
// sample times), a range longer than a few seconds over which the video shows
// at most one picture, a movie whose frames alone would pass MaxMovieBytes, a sample rate outside
// kMinSampleRate..kMaxSampleRate, a tolerance outside 0..31, a palette cap or denoise out of its range, or
// an output that is the source or the settings file.
void CheckJob(const EncodeJob& job, const qvf::source::TSourceVideoInfo& source);

// The same check for a job not yet given an output (one about to be saved or estimated): what is wrong
// with `setting` on `video`, or "" when it encodes.
std::string SettingRefusal(const std::filesystem::path& video, const TExtendSetting& setting,
                           const qvf::source::TSourceVideoInfo& source);

// Frames of the range: Trunc((EndTimeSec - StartTimeSec) x FPS), 0 for an empty or reversed range.
uint32_t OutputFrameCount(const TExtendSetting& setting);
// The stream time of frame k: StartTimeSec + k / FPS.
double FrameTime(const TExtendSetting& setting, uint32_t k);
// The SampleStamp of frame k: k x sampleRate / FPS, rounded down.
uint32_t SampleStampOf(uint32_t k, uint32_t sampleRate, double fps);
// Samples per channel of the range's sound: Trunc((EndTimeSec - StartTimeSec) x sampleRate).
uint64_t SoundSampleCount(const TExtendSetting& setting, uint32_t sampleRate);

}  // namespace qvf::encode
