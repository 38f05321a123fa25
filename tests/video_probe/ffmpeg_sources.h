// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Source videos made with the ffmpeg CLI the first time a test asks for one, in a folder of the test process
// that is removed when it ends, and each movie's frames as the CLI decodes them in order (blue, green, red,
// with the probe's scaler settings). Every movie is drawn by testsrc2, whose neighbouring frames differ.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/video_frame.h"

namespace platform::video::test {

struct SourceMovie {
    std::filesystem::path Path;
    int32_t Width = 0, Height = 0;
    int RateNumerator = 25, RateDenominator = 1;  // the rate the movie was made at
    int64_t FrameCount = 0;
    double ExpectedFrameRate = 25;                 // what the probe must report

    double FrameDuration() const { return double(RateDenominator) / RateNumerator; }
    double FrameStart(int64_t k) const { return double(k) * RateDenominator / RateNumerator; }
    int64_t FrameShownAt(double time) const;
};

class FfmpegSources {
public:
    static const SourceMovie& Get(const std::string& name);
    static const std::vector<qvf::Picture>& ReferenceFrames(const std::string& name);
    // Files the probe must refuse: "audio_only", "audio_with_cover", "random_bytes", "unknown_rate",
    // "too_wide", "missing", "huge_avi" and "negative_avi" (sizes the decoder refuses).
    static std::filesystem::path PathOf(const std::string& name);
    static const std::filesystem::path& Folder();

    static std::vector<std::string> GrabbedNames();  // the containers and codecs every grab test runs on
    static std::vector<std::string> RateNames();     // one short movie per frame rate
    // MKV, WebM, FLV and WMV (stamps in whole milliseconds) at 30, 30000/1001, 24000/1001, 60000/1001.
    static std::vector<std::string> MillisecondStampedNames();
};

// Runs ffmpeg with the space-separated words of `inputs`, then the input files, the words of `options` and
// the output file; throws when it fails.
void RunFfmpeg(const std::string& inputs, const std::vector<std::string>& inputFiles, const std::string& options,
               const std::filesystem::path& output);

}  // namespace platform::video::test
