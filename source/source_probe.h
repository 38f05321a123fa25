// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The source video probe: opens a video once, makes its first video stream current, tells its picture size,
// length and frame rate, and copies the frame shown at any stream time into a 24-bit picture. The settings
// tool, its size estimator and the encoder read their source only through it, so tests can put a stand-in
// in its place.
//
// Stream time 0 is the first frame's presentation time; the frame shown at time T is the last frame whose
// time is at most T (before the first frame the first, past the last the last).
//
// Every failing call returns false and sets the error text: a fixed prefix naming the failing step followed
// by 8 upper-case hex digits (e.g. "Error SelectVideoStream $80040200"). An open clears it first.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "codecs/video_frame.h"

namespace qvf::scale {
class AreaScaler;
}

namespace qvf::source {

// A rectangle of the (upright) source picture, in pixels.
struct SourceRect {
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

struct TSourceVideoInfo {
    int32_t VideoWidth = 0;       // decoded picture size in pixels
    int32_t VideoHeight = 0;
    double StreamLength = 0;      // seconds, from the first frame to the end of the last
    double VideoFrameRate = 0;    // frames per second, never 0 after a successful open
    // Keyframes and length came from the container's own index; false when the whole file was read for them.
    bool OpenedFromIndex = false;
    // The longest stretch over which the stream shows one picture, in seconds, and where it starts; 0 and 0
    // when unknown. Damaged sample times make stretches of hours between frames of an ordinary rate.
    double LongestStillStart = 0;
    double LongestStillLength = 0;
};

// Told, while an open reads a whole file that has no keyframe index, the fraction of the file read so far
// (first 0, when that reading starts); returning false cancels the open.
using OpenProgress = std::function<bool(double fractionRead)>;

class SourceProbe {
public:
    SourceProbe();
    virtual ~SourceProbe();
    SourceProbe(const SourceProbe&) = delete;
    SourceProbe& operator=(const SourceProbe&) = delete;

    // True when the file is open with a video stream current and Info() filled.
    virtual bool OpenSourceVideo(const std::filesystem::path& file) = 0;
    virtual const TSourceVideoInfo& Info() const = 0;
    // `picture` must be VideoWidth x VideoHeight (rows top to bottom, blue, green, red); on failure it is
    // left as it was and later grabs may still succeed.
    virtual bool GetSourceFrame(qvf::Picture& picture, double streamTime) = 0;
    // The same frame's rectangle `clip` (cut to the picture) area-scaled to the size of `picture`, blue,
    // green, red; an empty rectangle or picture draws nothing. Here the whole picture is grabbed and then
    // scaled; a probe over a decoder may scale before it converts the colours, which is far less work.
    virtual bool GetScaledSourceFrame(qvf::Picture& picture, const SourceRect& clip, double streamTime);
    virtual const std::string& GetProbeErrorText() const = 0;
    virtual void ReleaseSourceVideo() = 0;
    // Stream times (seconds) of pictures the decoder rejected since the last call. A damaged picture does
    // not end the reading: the picture before it stands in for it, as in a player.
    virtual std::vector<double> TakeSkippedPictureTimes() { return {}; }
    // The stream time (seconds) where the file stopped reading cleanly (cut short or damaged when it was
    // opened), once, after the grab that reached it; NaN otherwise. Every frame before it is still given; a
    // file that becomes shorter while it is read fails the grab instead.
    virtual double TakeDamagedEndTime() { return std::numeric_limits<double>::quiet_NaN(); }
    // Opens from now on report a whole-file reading to `progress`; a cancel makes the open fail with
    // kCodeCancelled and leaves the probe closed. An empty function: opens read on silently.
    virtual void SetOpenProgress(OpenProgress progress) { (void)progress; }
    // Stream times (seconds) of the keyframes, ascending: a grab far from the last one decodes from the
    // keyframe at or before its time, so a grab at or just after a keyframe costs little. Empty when the probe
    // does not know them, or when every picture costs the same to reach (a stand-in that draws them).
    virtual std::vector<double> KeyframeTimes() const { return {}; }

private:
    // The whole picture and the scaler's tables, kept from grab to grab.
    qvf::Picture whole_;
    std::unique_ptr<qvf::scale::AreaScaler> scaler_;
    std::vector<uint32_t> scaled_;
};

// `clip` cut to a picture of the given size (possibly empty).
SourceRect CutToPicture(const SourceRect& clip, int64_t width, int64_t height);

// How a probe will be read. Forward: grabs at increasing times, frame after frame (an encoder); the decoder
// then runs on several threads, which makes each seek cost a frame or two more. Any order: one thread.
// Either way every grab gives the same picture.
enum class ProbeReading { AnyOrder, Forward };

}  // namespace qvf::source
