// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/generated_source_probe.h"

#include <algorithm>
#include <cmath>

#include "source/probe_error_text.h"

namespace qvf::source {

GeneratedSourceProbe::GeneratedSourceProbe(int32_t width, int32_t height, double frameRate, double streamLength) {
    info_.VideoWidth = width;
    info_.VideoHeight = height;
    info_.VideoFrameRate = frameRate;
    info_.StreamLength = streamLength;
    // The small allowance keeps an exact product from rounding up a frame: 2 s at 25 frames a
    // second gives 50 frames even if the product lands just above 50. Counts below 1, NaN or
    // absurdly large ones fall back to one frame.
    const double frames = std::ceil(streamLength * frameRate - 1e-9);
    frameCount_ = frames >= 1 && frames < 1e15 ? static_cast<int64_t>(frames) : 1;
}

bool GeneratedSourceProbe::OpenSourceVideo(const std::filesystem::path& file) {
    errorText_.clear();
    openedFile_ = file;
    open_ = false;
    // Progress runs only when a callback is set. With 3 reports it gets 0, 0.5 and 1; with 1
    // report it gets just 1.
    for (int i = 0; i < wholeFileReports_ && openProgress_; ++i) {
        if (!openProgress_(wholeFileReports_ > 1 ? double(i) / (wholeFileReports_ - 1) : 1.0)) {
            errorText_ = ProbeErrorText(kErrorOpenFile, kCodeCancelled);
            return false;
        }
    }
    // OpenedFromIndex is set only when no whole-file read was asked for.
    info_.OpenedFromIndex = wholeFileReports_ == 0;
    if (openError_) {
        errorText_ = *openError_;
        open_ = false;
        // A failure set by FailOpenOnce clears itself here. One set by FailOpen stays for later
        // opens.
        if (failOnce_) openError_.reset();
        return false;
    }
    open_ = true;
    return true;
}

void GeneratedSourceProbe::FailGrabAt(double streamTime, std::string errorText) {
    grabFailures_.emplace_back(streamTime, std::move(errorText));
}

int64_t GeneratedSourceProbe::FrameIndexAt(double streamTime) const {
    // The small allowance keeps k / rate on frame k although the division may round it just below.
    const double position = std::floor(streamTime * info_.VideoFrameRate + 1e-6);
    // Negative times and NaN map to the first frame, and times past the end map to the last one.
    if (!(position > 0)) return 0;
    if (position >= static_cast<double>(frameCount_ - 1)) return frameCount_ - 1;
    return static_cast<int64_t>(position);
}

bool GeneratedSourceProbe::GetSourceFrame(qvf::Picture& picture, double streamTime) {
    // Recorded before any check, so GrabTimes also lists grabs that fail.
    grabTimes_.push_back(streamTime);
    if (!open_) {
        errorText_ = ProbeErrorText(kErrorFrameSize, kCodeUnexpected);
        return false;
    }
    // The caller must hand in a picture already sized to the video, with 3 bytes a pixel. Any
    // other size fails without drawing.
    if (picture.Width != static_cast<uint32_t>(info_.VideoWidth) ||
        picture.Height != static_cast<uint32_t>(info_.VideoHeight) ||
        picture.Pixels.size() != size_t(picture.Width) * picture.Height * 3) {
        errorText_ = ProbeErrorText(kErrorFrameSize, kCodeInvalidArgument);
        return false;
    }
    for (const auto& [time, text] : grabFailures_) {
        if (std::fabs(time - streamTime) <= 1e-9) {
            errorText_ = text;
            return false;
        }
    }
    DrawFrame(picture, FrameIndexAt(streamTime));
    return true;
}

void GeneratedSourceProbe::DrawFrame(qvf::Picture& picture, int64_t index) {
    const uint32_t width = picture.Width, height = picture.Height;
    if (width == 0 || height == 0) return;
    // For frame 5 this is 265 & 0xFF = 9.
    const uint8_t red = static_cast<uint8_t>((index * 53) & 0xFF);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = picture.Row(y);
        const uint8_t blue = height > 1 ? static_cast<uint8_t>(uint64_t(y) * 255 / (height - 1)) : 0;
        for (uint32_t x = 0; x < width; ++x) {
            row[3 * x] = blue;
            row[3 * x + 1] = width > 1 ? static_cast<uint8_t>(uint64_t(x) * 255 / (width - 1)) : 0;
            row[3 * x + 2] = red;
        }
    }
    // The top-left pixel is overwritten last with the index, so the gradients are lost there. Bits
    // 16-23 go into its first byte and bits 0-7 into its third.
    uint8_t* corner = picture.Row(0);
    corner[0] = static_cast<uint8_t>((index >> 16) & 0xFF);
    corner[1] = static_cast<uint8_t>((index >> 8) & 0xFF);
    corner[2] = static_cast<uint8_t>(index & 0xFF);
}

int64_t GeneratedSourceProbe::FrameIndexOf(const qvf::Picture& picture) {
    if (picture.Pixels.size() < 3) return -1;
    const uint8_t* corner = picture.Pixels.data();
    // Index 300 is stored as 0, 1, 44 and read back as (1 << 8) | 44 = 300. Only the low 24 bits
    // survive the round trip.
    return (int64_t(corner[0]) << 16) | (int64_t(corner[1]) << 8) | corner[2];
}

}  // namespace qvf::source
