// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The FFmpeg source probe's state, shared by its units: ffmpeg_source_probe.cpp opens the file and learns
// what the probe tells about it, ffmpeg_source_positioning.cpp decodes to the frame shown at a time, and
// frame_conversion.cpp turns that frame into a picture.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "platform/ffmpeg_input/local_input.h"
#include "platform/ffmpeg_input/source_bytes.h"
#include "platform/video/frame_conversion.h"
#include "source/source_probe.h"

namespace platform::video {

struct DecodedFrame {
    ffmpeg_input::FramePtr Frame{av_frame_alloc()};
    int64_t Time = 0;  // stream time base units
};

class FfmpegSourceProbe final : public qvf::source::SourceProbe {
public:
    // Without `wantLength` an open learns no keyframes and no length (only stream time 0), and reads no
    // more of the file than its start.
    explicit FfmpegSourceProbe(int decoderThreads, ffmpeg_input::SourceBytesOpener bytes = {}, bool wantLength = true)
        : decoderThreads_(decoderThreads), bytes_(std::move(bytes)), wantLength_(wantLength), packet_(av_packet_alloc()) {}
    ~FfmpegSourceProbe() override { ReleaseSourceVideo(); }

    bool OpenSourceVideo(const std::filesystem::path& file) override;
    const qvf::source::TSourceVideoInfo& Info() const override { return info_; }
    bool GetSourceFrame(qvf::Picture& picture, double streamTime) override;
    bool GetScaledSourceFrame(qvf::Picture& picture, const qvf::source::SourceRect& clip, double streamTime) override;
    const std::string& GetProbeErrorText() const override { return errorText_; }
    void ReleaseSourceVideo() override;
    std::vector<double> TakeSkippedPictureTimes() override { return std::exchange(skippedTimes_, {}); }
    double TakeDamagedEndTime() override {
        return std::exchange(damagedEnd_, std::numeric_limits<double>::quiet_NaN());
    }
    void SetOpenProgress(qvf::source::OpenProgress progress) override { openProgress_ = std::move(progress); }
    std::vector<double> KeyframeTimes() const override;
    // The file time of stream time 0, in seconds.
    double TimeZeroSeconds() const { return open_ ? static_cast<double>(firstFrameTime_) * av_q2d(timeBase_) : 0.0; }

private:
    // A library's error, with its own words (those of the codes we use for our own errors where it is one).
    bool Fail(const char* prefix, int32_t code);
    bool Fail(const char* prefix, uint32_t code, const std::string& words);
    // A cancel is no failure to explain: its text is only compared.
    bool Fail(const char* prefix, uint32_t code);
    bool ReadVideoInfo(AVFormatContext& format, int streamIndex);
    int ReadKeyframesAndLength(ffmpeg_input::FormatPtr& format, int streamIndex);
    double WholeFramesLength(double seconds) const;
    int StartDecoding();
    void ResetDecoding();
    void NoteDamagedEnd(int64_t cutAt);
    int ReceiveFrame(DecodedFrame& into);
    void StampFrame(DecodedFrame& into);
    int SendNextPacket();
    // `cutAt`: the time of the packet the file ends inside of, if any.
    int EndOfInput(int result, int64_t cutAt = AV_NOPTS_VALUE);
    bool SkipDamagedPicture(int result, int64_t packetTime);
    int DecodeFirstFrameFromHere();
    int PositionAt(int64_t target);
    int PositionNoCheck(int64_t target);
    bool Unreferenced(const AVPacket& packet) const;
    int SeekNear(int64_t target, int attempt);
    int AdvanceTo(int64_t target);
    bool KeyframeBetween(int64_t after, int64_t upTo) const;
    int64_t KeyframeShows(ptrdiff_t index) const;
    ptrdiff_t LastKeyframeAtOrBefore(int64_t time) const;
    int64_t TargetTime(double streamTime) const;
    bool ShowFrameAt(double streamTime);
    int ConvertCurrent(qvf::Picture& picture);

    const int decoderThreads_;
    const ffmpeg_input::SourceBytesOpener bytes_;
    const bool wantLength_;
    qvf::source::OpenProgress openProgress_;
    qvf::source::TSourceVideoInfo info_;
    std::string errorText_;
    std::filesystem::path file_;
    bool open_ = false;
    bool decoderRefused_ = false;  // the last start of the decoding could not open the decoder
    double timesStepBackAfter_ = 0;  // seconds from the first packet, where the reading found the times going back
    int64_t openedFileSize_ = 0;  // bytes when opened; 0 when unknown

    // From the open.
    AVRational timeBase_{1, 1};
    int quarterTurns_ = 0;               // clockwise, that make the decoded picture upright
    AVRational nominalRate_{1, 1};       // frames per second, as the stream states it
    int64_t frameDuration_ = 1;        // nominal, in time base units, at least 1
    int64_t firstFrameTime_ = 0;       // stream time 0
    int64_t keyframeOffset_ = 0;       // first frame's time minus the first keyframe packet's time
    // Frame times of keyframes seen decoding, by packet time. A keyframe packet that carries only a decode
    // time shows later than that by the pictures reordered around it, which only decoding tells.
    std::unordered_map<int64_t, int64_t> keyframeShows_;
    int64_t lastKeyframePacket_ = AV_NOPTS_VALUE;  // sent to the decoder, its frame not yet out
    std::vector<int64_t> keyframes_;   // packet times of the keyframes, ascending
    bool streamMarksKeyframes_ = false;

    // The decoding position.
    ffmpeg_input::FormatPtr format_;
    ffmpeg_input::CodecPtr codec_;
    int streamIndex_ = -1;
    ffmpeg_input::PacketPtr packet_;
    DecodedFrame current_, next_;
    bool haveCurrent_ = false, haveNext_ = false;
    bool demuxerEnded_ = false, decoderEnded_ = false;
    bool waitingForKeyframe_ = false;
    int64_t startPacketTime_ = AV_NOPTS_VALUE;  // time of the keyframe packet decoding started from
    int64_t previousTime_ = AV_NOPTS_VALUE, previousDuration_ = 0;
    // The target being decoded toward, while unreferenced pictures well before it may be left undecoded.
    int64_t catchUpTarget_ = AV_NOPTS_VALUE;
    // The latest time of a packet sent while such pictures were left undecoded.
    int64_t undecodedUpTo_ = AV_NOPTS_VALUE;
    // A packet or frame came without a time of its own, or a frame's time is not its packet's: a frame's
    // time may then follow from other frames, so every picture decodes.
    bool framesUnstamped_ = false;

    // The end of the latest packet sent to the decoder since it was reset.
    int64_t sentUpTo_ = std::numeric_limits<int64_t>::min();
    // Where the file stopped reading cleanly, in seconds of stream time: NaN before, and once taken.
    double damagedEnd_ = std::numeric_limits<double>::quiet_NaN();
    bool damagedEndNoted_ = false;  // told once per opening

    // Pictures the decoder rejected, not yet taken.
    std::vector<double> skippedTimes_;
    int64_t skippedSinceFrame_ = 0;

    std::unique_ptr<SwsContext, ScaleFreer> scale_;
    std::unique_ptr<uint8_t, BufferFreer> scaled_;
    int scaledStride_ = 0;
    RectangleConverter rectangle_;
};

}  // namespace platform::video
