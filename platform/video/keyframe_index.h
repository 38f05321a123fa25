// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where a video stream's keyframes lie and where the stream ends. Read from the container's own index where
// it has one (MP4 sample tables, AVI idx1, Matroska and WebM Cues, an ASF simple index, FLV `keyframes`
// metadata), so that opening a long file costs no more than opening a short one; otherwise by reading every
// packet of the file once, with progress and a way to stop.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform::video {

struct StreamExtent {
    std::vector<int64_t> Keyframes;  // packet times of the keyframes, ascending, in the stream's time base
    int64_t First = std::numeric_limits<int64_t>::max();  // the earliest packet time
    int64_t End = std::numeric_limits<int64_t>::min();    // the latest packet time plus its duration
    bool MarksKeyframes = false;  // the stream flags keyframes at all (some old codecs flag none)
    // Where the packet times went back by more than reordering explains (recordings joined end to end): the
    // latest time before the step; AV_NOPTS_VALUE when they never did.
    int64_t StepsBackAfter = AV_NOPTS_VALUE;
    // The longest stretch over which no packet starts (one picture shows), and the decode time it starts at:
    // a damaged sample table makes ones of hours in a stream of a few seconds.
    int64_t LongestStill = 0;
    int64_t StillFrom = AV_NOPTS_VALUE;
    // The duration of the packet with the latest decode time; 0 when it states none.
    int64_t LastDuration = 0;

    bool Empty() const { return First > End; }
};

// The reading's error when the packet times go back (StreamExtent::StepsBackAfter says where).
constexpr int kErrorTimesStepBack = FFERRTAG('S', 'T', 'E', 'P');

// Told the fraction of the file read so far; returning false stops the reading.
using ReadProgress = std::function<bool(double fractionRead)>;

// Whether the file's container lists the keyframes of its video itself. Only the file's first bytes and the
// places its headers point to are read.
bool ContainerListsKeyframes(const AVFormatContext& format, const std::filesystem::path& file);

// The stream's keyframes and extent from the container's list, reading only the stream's first packets and
// those after its last listed keyframe. `format` must be freshly opened; afterwards its position is
// anywhere. 0, or a negative library error (the list is then unusable and a scan must be made).
int ReadIndexedExtent(AVFormatContext& format, int streamIndex, int64_t frameDuration, StreamExtent& extent);

// Reads every packet of the stream from the file's current position to its end. AVERROR_EXIT when
// `progress` stopped it.
int ScanExtent(AVFormatContext& format, int streamIndex, int64_t frameDuration, StreamExtent& extent,
               const ReadProgress& progress);

}  // namespace platform::video
