// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The encoding job that the settings tool prepares: the clipping rectangle in the source, the output
// picture size, brightness, time range and output frame rate; its reset from the probed source, the
// brightness operation every picture of the job goes through, and the clock text of times.

#include <cstdint>
#include <string>

#include "codecs/video_frame.h"
#include "source/source_probe.h"

namespace qvf {

// The identifier of the settings file's format, also the window's caption.
inline constexpr const char* kExtendSettingId = "qvfenc ExtendSetting format0";

struct TExtendSetting {
    int32_t srcx = 0, srcy = 0, srcw = 0, srch = 0;  // clipping rectangle, source pixels
    int32_t dstw = 256, dsth = 192;                    // output picture size
    int32_t Bright = 110;                              // percent; 100 leaves pictures unchanged
    double StartTimeSec = 0, EndTimeSec = 0;           // range, seconds of stream time
    double FPS = 0;                                    // output frame rate
    bool operator==(const TExtendSetting&) const = default;
};

// Clip part: the whole frame, output 256 wide and as high as the frame's proportions give (at most 192, no
// lower bound), brightness 110. Time part: the whole stream. FPS is left alone.
void ResetExtendSetting(TExtendSetting& setting, const source::TSourceVideoInfo& source, bool clipPart, bool timePart);

// Scales every byte of the picture by Bright percent (in steps of 1/256), capped at 255; 100 changes nothing.
void ApplyBrightness(Picture& picture, int32_t bright);

struct ClockParts {
    int64_t Hours, Minutes, Seconds, Milliseconds;
};
// Each part truncated toward zero: 83.5 s is 0, 1, 23, 500.
ClockParts ClockPartsOf(double seconds);
// "H:MM:SS.mmm", e.g. 0:01:23.500.
std::string FormatClockTime(double seconds);

}  // namespace qvf
