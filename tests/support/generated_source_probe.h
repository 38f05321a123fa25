// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A stand-in source for tests: a video of a given size, rate and length whose frames are drawn, not decoded.
// Frame k is shown from k / rate seconds on. Its red channel is (k * 53) mod 256 over the whole picture, so
// neighbouring frames differ visibly even after scaling, green rises from left to right and blue from top to
// bottom; the top-left pixel carries k itself (red = bits 0-7, green = bits 8-15, blue = bits 16-23), so a
// test can tell exactly which frame a grab returned.
//
// Tests can make the open fail or read a whole file first (with progress, cancellable), make grabs at given times fail with a given text, and read how many grabs
// were made and at which times.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "source/source_probe.h"

namespace qvf::source {

class GeneratedSourceProbe : public SourceProbe {
public:
    // `streamLength` in seconds; the video has max(1, ceil(streamLength * frameRate)) frames.
    GeneratedSourceProbe(int32_t width, int32_t height, double frameRate, double streamLength);

    bool OpenSourceVideo(const std::filesystem::path& file) override;
    const source::TSourceVideoInfo& Info() const override { return info_; }
    bool GetSourceFrame(qvf::Picture& picture, double streamTime) override;
    const std::string& GetProbeErrorText() const override { return errorText_; }
    void ReleaseSourceVideo() override { open_ = false; }

    // The next opens fail with this text (e.g. "Error SelectVideoStream $80040200").
    void FailOpen(std::string errorText) { openError_ = std::move(errorText); }
    // Only the next open fails with this text.
    void FailOpenOnce(std::string errorText) {
        FailOpen(std::move(errorText));
        failOnce_ = true;
    }
    // Opens from now on read the whole file first, reporting `reports` fractions from 0 to 1 to the open
    // progress; a cancel there fails the open with the cancel error.
    void ReadWholeFileOnOpen(int reports) { wholeFileReports_ = reports; }
    void SetOpenProgress(OpenProgress progress) override { openProgress_ = std::move(progress); }

    // Grabs at this stream time (within a nanosecond) fail with this text and leave the picture unchanged.
    void FailGrabAt(double streamTime, std::string errorText);

    int64_t FrameCount() const { return frameCount_; }
    // The frame shown at a stream time: the last frame starting at or before it, clamped to the video.
    int64_t FrameIndexAt(double streamTime) const;

    int GrabCount() const { return static_cast<int>(grabTimes_.size()); }
    const std::vector<double>& GrabTimes() const { return grabTimes_; }  // every grab, failed ones included
    const std::filesystem::path& OpenedFile() const { return openedFile_; }

    // Draws frame `index` into `picture` (which keeps its size).
    static void DrawFrame(qvf::Picture& picture, int64_t index);
    // The frame index the top-left pixel carries.
    static int64_t FrameIndexOf(const qvf::Picture& picture);

private:
    source::TSourceVideoInfo info_;
    int64_t frameCount_ = 1;
    bool open_ = false;
    std::string errorText_;
    std::optional<std::string> openError_;
    bool failOnce_ = false;
    int wholeFileReports_ = 0;
    OpenProgress openProgress_;
    std::vector<std::pair<double, std::string>> grabFailures_;
    std::vector<double> grabTimes_;
    std::filesystem::path openedFile_;
};

}  // namespace qvf::source
