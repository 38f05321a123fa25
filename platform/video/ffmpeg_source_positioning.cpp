// SPDX-License-Identifier: GPL-2.0-or-later
// The source probe over FFmpeg: decoding to the frame shown at a time.
//
// A grab decodes forward from the current frame while no keyframe lies between it and the wanted time, so
// grabs at increasing times cost only the frames in between. Otherwise it seeks to the keyframe at or
// before the time and checks where the demuxer really landed: packets before the first keyframe and frames
// that show before it (open-GOP leading pictures) are dropped, and a landing after the wanted time is
// retried from an earlier keyframe and at last from the start of the file. The frame shown at a time is
// known only when the frame after it has been seen, so one decoded frame is held back.
//
// Frame times are the decoder's best-effort timestamps; a frame without one follows its predecessor by its
// duration. They may differ from the packet times by a constant (AVI frames with B-frames carry only decode
// times, and the decoder hands out each frame with the time of the packet that completed it); that offset is
// learnt from the first frame and only steers the choice of keyframe, never the answer.

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "source/probe_error_text.h"
#include "source/source_probe.h"
#include "platform/ffmpeg_input/local_input.h"
#include "platform/video/ffmpeg_source_probe_internal.h"
#include "platform/video/stream_time.h"

namespace platform::video {
using namespace qvf::source;
using namespace platform::ffmpeg_input;
namespace {

// Landings after the wanted time retried from ever earlier keyframes before decoding from the start.
constexpr int kSeekAttempts = 3;
// Frames at least this many ticks long have their times rounded to the nearest tick by the container.
constexpr int64_t kTicksForStampRounding = 8;
// Rejected pictures in a row after which the stream counts as undecodable from there on.
constexpr int64_t kMaxSkippedInARow = 256;
// Skipped pictures remembered for the warnings between two takes.
constexpr size_t kMaxSkippedKept = 1000;
// A target this many frames ahead is reached by decoding forward even across a keyframe: a seek costs more.
constexpr int64_t kForwardFrames = 12;
// On the way to a target far ahead, pictures no other picture refers to are not decoded while they lie more
// than this many frames before it: more than any reordering delay, so every picture near the target decodes
// as it always does and the one shown there is the same.
constexpr int64_t kDecodedBeforeTarget = 16;

}  // namespace

void FfmpegSourceProbe::ResetDecoding() {
    if (codec_ && avcodec_is_open(codec_.get())) avcodec_flush_buffers(codec_.get());
    av_frame_unref(current_.Frame.get());
    av_frame_unref(next_.Frame.get());
    haveCurrent_ = haveNext_ = false;
    demuxerEnded_ = decoderEnded_ = false;
    startPacketTime_ = AV_NOPTS_VALUE;
    lastKeyframePacket_ = AV_NOPTS_VALUE;
    previousTime_ = AV_NOPTS_VALUE;
    previousDuration_ = 0;
    undecodedUpTo_ = AV_NOPTS_VALUE;
    sentUpTo_ = std::numeric_limits<int64_t>::min();
}

// The time the file stops at: the end of the last packet read, which is where the opening's reading ended;
// where the decoding stopped before any packet (a seek to the last keyframe), the start of the packet the
// file ends inside of, or else the stream's end.
void FfmpegSourceProbe::NoteDamagedEnd(int64_t cutAt) {
    if (damagedEndNoted_) return;
    damagedEndNoted_ = true;
    const int64_t end = sentUpTo_ != std::numeric_limits<int64_t>::min() ? sentUpTo_ : cutAt;
    const double seconds = end != AV_NOPTS_VALUE && end != std::numeric_limits<int64_t>::min()
                               ? double(end - firstFrameTime_) * av_q2d(timeBase_)
                               : info_.StreamLength;
    damagedEnd_ = std::max(0.0, std::isfinite(seconds) ? seconds : 0.0);
}

// A picture the decoder rejected (damaged data) is left out like a player leaves it out; the frame before
// it goes on showing. Anything else (no memory, a decoder that cannot go on) still ends the grab, and so does
// a run of rejections long enough to mean that nothing decodes any more.
bool FfmpegSourceProbe::SkipDamagedPicture(int result, int64_t packetTime) {
    if (result == AVERROR(ENOMEM) || result == AVERROR(EINVAL) || result == AVERROR_EOF) return false;
    if (++skippedSinceFrame_ > kMaxSkippedInARow) return false;
    // A picture rejected on the way out (decoder threads) is the one after the last that came out.
    const int64_t time = packetTime != AV_NOPTS_VALUE    ? packetTime
                         : previousTime_ != AV_NOPTS_VALUE ? SaturatingAdd(previousTime_, previousDuration_)
                                                           : AV_NOPTS_VALUE;
    const double seconds = time != AV_NOPTS_VALUE ? static_cast<double>(time - firstFrameTime_) * av_q2d(timeBase_) : 0.0;
    if (skippedTimes_.size() < kMaxSkippedKept) skippedTimes_.push_back(std::max(0.0, seconds));
    return true;
}

// The next frame in display order with its time. AVERROR_EOF once the stream is drained.
int FfmpegSourceProbe::ReceiveFrame(DecodedFrame& into) {
    for (;;) {
        if (decoderEnded_) return AVERROR_EOF;
        int result = avcodec_receive_frame(codec_.get(), into.Frame.get());
        if (result == 0) {
            StampFrame(into);
            return 0;
        }
        if (result == AVERROR_EOF) {
            decoderEnded_ = true;
            return AVERROR_EOF;
        }
        if (result != AVERROR(EAGAIN)) {
            if (SkipDamagedPicture(result, AV_NOPTS_VALUE)) continue;
            return result;
        }
        if (demuxerEnded_) return AVERROR_EOF;  // a drained decoder never asks for more
        if (result = SendNextPacket(); result < 0) return result;
    }
}

// Gives the frame just received its time, and learns from it where its keyframe shows.
void FfmpegSourceProbe::StampFrame(DecodedFrame& into) {
    const AVFrame& frame = *into.Frame;
    int64_t time = frame.best_effort_timestamp;
    if (time == AV_NOPTS_VALUE || time != frame.pts) framesUnstamped_ = true;
    if (time == AV_NOPTS_VALUE)
        time = previousTime_ != AV_NOPTS_VALUE ? SaturatingAdd(previousTime_, previousDuration_) : firstFrameTime_;
    into.Time = time;
    if (lastKeyframePacket_ != AV_NOPTS_VALUE && (frame.key_frame || frame.pict_type == AV_PICTURE_TYPE_I)) {
        if (keyframeShows_.size() <= keyframes_.size()) keyframeShows_[lastKeyframePacket_] = time;
        lastKeyframePacket_ = AV_NOPTS_VALUE;
    }
    previousTime_ = time;
    previousDuration_ = frame.pkt_duration > 0 ? frame.pkt_duration : frameDuration_;
    skippedSinceFrame_ = 0;
}

// Reads the next packet and gives it to the decoder when it is one of the stream's; at the end of the file
// starts the decoder's drain.
int FfmpegSourceProbe::SendNextPacket() {
    int result = av_read_frame(format_.get(), packet_.get());
    // A packet the file ends inside of (cut short, even by one byte) holds a part of a picture: the file
    // ends before it, as where the demuxer stops at a cut.
    int64_t cutAt = AV_NOPTS_VALUE;
    if (result == 0 && (packet_->flags & AV_PKT_FLAG_CORRUPT) && format_->pb && avio_feof(format_->pb)) {
        if (packet_->stream_index == streamIndex_) cutAt = PacketTime(*packet_);
        av_packet_unref(packet_.get());
        result = AVERROR_INVALIDDATA;
    }
    if (result < 0) return EndOfInput(result, cutAt);
    const bool wanted = packet_->stream_index == streamIndex_ &&
                        (!waitingForKeyframe_ || !streamMarksKeyframes_ || (packet_->flags & AV_PKT_FLAG_KEY));
    const int64_t packetTime = PacketTime(*packet_);
    if (wanted) {
        if (waitingForKeyframe_) startPacketTime_ = packetTime;
        waitingForKeyframe_ = false;
        if (packet_->flags & AV_PKT_FLAG_KEY) lastKeyframePacket_ = packetTime;
        if (packet_->pts == AV_NOPTS_VALUE) framesUnstamped_ = true;
        if (packetTime != AV_NOPTS_VALUE)
            sentUpTo_ = std::max(sentUpTo_, SaturatingAdd(packetTime, packet_->duration > 0 ? packet_->duration : frameDuration_));
        // Frame threads take the setting with the packet.
        const bool unreferenced = Unreferenced(*packet_);
        codec_->skip_frame = unreferenced ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        if (unreferenced) undecodedUpTo_ = std::max(undecodedUpTo_, packet_->pts);
        result = avcodec_send_packet(codec_.get(), packet_.get());
    }
    av_packet_unref(packet_.get());
    if (wanted && result < 0 && result != AVERROR(EAGAIN) && !SkipDamagedPicture(result, packetTime)) return result;
    return 0;
}

// The end of the file, or a file cut short: what was decoded so far still shows. A file that has become
// shorter since it was opened (cut while an encode reads it) has lost frames the stream's length promised:
// that is an error, not an end. So is a read error the demuxer took for the end.
int FfmpegSourceProbe::EndOfInput(int result, int64_t cutAt) {
    if (result == AVERROR(ENOMEM)) return result;
    if (const int failed = ReadError(*format_); failed < 0) return failed;
    if (openedFileSize_ > 0 && format_->pb && avio_size(format_->pb) < openedFileSize_) return int32_t(kCodeFileShrank);
    // A file damaged or cut when it was opened stops where a full reading stops: the opening's reading of the
    // packets stopped there too. The pictures still in the decoder come out first.
    if (result != AVERROR_EOF) NoteDamagedEnd(cutAt);
    demuxerEnded_ = true;
    // The drain has begun even where the call hands back the error of a picture still in flight.
    result = avcodec_send_packet(codec_.get(), nullptr);
    if (result < 0 && result != AVERROR_EOF && !SkipDamagedPicture(result, AV_NOPTS_VALUE)) return result;
    return 0;
}

// After a fresh start or a seek: the first frame at or after the keyframe the decoding starts from. Leading
// pictures of an open GOP show before the keyframe and lack a reference; they are dropped (a few at most, so
// a keyframe with a wrong time cannot make us drop the whole stream).
int FfmpegSourceProbe::DecodeFirstFrameFromHere() {
    haveCurrent_ = haveNext_ = false;
    constexpr int kMaxLeadingPictures = 16;
    for (int dropped = 0;; ++dropped) {
        if (int result = ReceiveFrame(current_); result < 0) return result;
        if (dropped >= kMaxLeadingPictures || startPacketTime_ == AV_NOPTS_VALUE || current_.Time >= startPacketTime_) {
            haveCurrent_ = true;
            return 0;
        }
    }
}

int64_t FfmpegSourceProbe::KeyframeShows(ptrdiff_t index) const {
    const int64_t packetTime = keyframes_[size_t(index)];
    const auto learnt = keyframeShows_.find(packetTime);
    return learnt != keyframeShows_.end() ? learnt->second : SaturatingAdd(packetTime, keyframeOffset_);
}

std::vector<double> FfmpegSourceProbe::KeyframeTimes() const {
    std::vector<double> times;
    if (!open_ || !streamMarksKeyframes_) return times;
    times.reserve(keyframes_.size());
    const double tick = av_q2d(timeBase_);
    for (ptrdiff_t i = 0; i < ptrdiff_t(keyframes_.size()); ++i) {
        times.push_back(std::max(0.0, (double(KeyframeShows(i)) - double(firstFrameTime_)) * tick));
    }
    // Where only packet times are known, reordering may show a keyframe a little out of their order.
    std::sort(times.begin(), times.end());
    return times;
}

// The last keyframe showing at or before `time`, or -1. A keyframe never shows before its packet time plus
// the offset and reordering delays it by a few pictures at most, so a few steps back from there suffice.
ptrdiff_t FfmpegSourceProbe::LastKeyframeAtOrBefore(int64_t time) const {
    ptrdiff_t index = (std::upper_bound(keyframes_.begin(), keyframes_.end(), SaturatingAdd(time, -keyframeOffset_)) -
                       keyframes_.begin()) - 1;
    for (int step = 0; index >= 0 && step < 8 && KeyframeShows(index) > time; ++step) --index;
    return index;
}

bool FfmpegSourceProbe::KeyframeBetween(int64_t after, int64_t upTo) const {
    const ptrdiff_t index = LastKeyframeAtOrBefore(upTo);
    return index >= 0 && KeyframeShows(index) > after;
}

int64_t FfmpegSourceProbe::TargetTime(double streamTime) const {
    // Before the first frame (NaN included) it is the first.
    if (!(streamTime > 0)) return firstFrameTime_;
    // A time given as a frame's exact start must not fall a rounding error short of it. Where a tick is far
    // shorter than a frame (milliseconds in MKV, WebM, FLV, ASF), the container rounds each frame's time to
    // the nearest tick, so a frame stamped up to half a tick after the time is the frame meant. Where a tick
    // is a whole frame (AVI) there is no rounding, and half a tick would show the next frame early.
    const double margin = frameDuration_ >= kTicksForStampRounding ? 0.5 : 0.0;
    const double ticks = std::floor(streamTime * timeBase_.den / timeBase_.num + margin + 1e-4);
    if (!(ticks < 9.0e18)) return std::numeric_limits<int64_t>::max();
    return SaturatingAdd(firstFrameTime_, static_cast<int64_t>(ticks));
}

// Whether the pictures of this packet that nothing refers to may be left undecoded: it shows well before the
// target being caught up with. Never without times of its own (a frame's time would then follow from the
// pictures before it).
bool FfmpegSourceProbe::Unreferenced(const AVPacket& packet) const {
    return catchUpTarget_ != AV_NOPTS_VALUE && !framesUnstamped_ && packet.pts != AV_NOPTS_VALUE &&
           frameDuration_ < std::numeric_limits<int64_t>::max() / kDecodedBeforeTarget &&
           packet.pts < SaturatingAdd(catchUpTarget_, -kDecodedBeforeTarget * frameDuration_);
}

// Makes current_ the frame shown at the target. Where a picture left undecoded on the way shows after the
// frame reached (a gap in the frames before the target, a target past the end), it might have been the one
// shown, and where a frame without a time came, its time may have followed from the wrong frame: the target
// is then reached again decoding every picture.
int FfmpegSourceProbe::PositionAt(int64_t target) {
    catchUpTarget_ = target;
    const int result = PositionNoCheck(target);
    catchUpTarget_ = AV_NOPTS_VALUE;
    if (result < 0 || undecodedUpTo_ == AV_NOPTS_VALUE ||
        (!framesUnstamped_ && haveCurrent_ && current_.Time >= undecodedUpTo_))
        return result;
    ResetDecoding();
    return PositionNoCheck(target);
}

int FfmpegSourceProbe::PositionNoCheck(int64_t target) {
    if (haveCurrent_ && current_.Time <= target &&
        (target <= SaturatingAdd(current_.Time, kForwardFrames * frameDuration_) ||
         !KeyframeBetween(current_.Time, target)))
        return AdvanceTo(target);
    for (int attempt = 0;; ++attempt) {
        const int result = SeekNear(target, attempt);
        if (result < 0 && result != AVERROR_EOF) return result;
        if (result == 0 && current_.Time <= target) return AdvanceTo(target);
        if (attempt >= kSeekAttempts) {
            // Decode from the start of the file; its first frame is the first frame whatever its time says.
            if (int start = StartDecoding(); start < 0) return start;
            return AdvanceTo(target);
        }
    }
}

// Seeks to the keyframe `attempt` places before the last one at or before the target and decodes the first
// frame there into current_. The seek asks for the time the keyframe shows, not its packet's decode time:
// MP4 with B-frames seeks on the shown times, and its keyframe's decode time lies before its own entry there,
// so the demuxer went back a whole group of pictures (decoded for nothing). Going backward from the shown
// time still finds the keyframe where the demuxer seeks on decode times, as the next keyframe lies further on.
int FfmpegSourceProbe::SeekNear(int64_t target, int attempt) {
    const ptrdiff_t index = std::max<ptrdiff_t>(0, LastKeyframeAtOrBefore(target) - attempt);
    const int64_t seekTime = keyframes_.empty() ? firstFrameTime_ : std::max(keyframes_[index], KeyframeShows(index));
    ResetDecoding();
    if (int result = av_seek_frame(format_.get(), streamIndex_, seekTime, AVSEEK_FLAG_BACKWARD); result < 0)
        return result;
    waitingForKeyframe_ = true;
    return DecodeFirstFrameFromHere();
}

// Decodes forward until the frame after current_ shows after the target; current_ is then the frame shown.
int FfmpegSourceProbe::AdvanceTo(int64_t target) {
    for (;;) {
        if (haveNext_) {
            if (next_.Time > target) return 0;
            std::swap(current_, next_);
            haveNext_ = false;
            continue;
        }
        const int result = ReceiveFrame(next_);
        if (result == AVERROR_EOF) return 0;  // current_ is the last frame
        if (result < 0) return result;
        haveNext_ = true;
    }
}

bool FfmpegSourceProbe::ShowFrameAt(double streamTime) {
    if (int result = PositionAt(TargetTime(streamTime)); result < 0) {
        // The position is unknown now; the next grab starts over from a keyframe.
        ResetDecoding();
        return Fail(kErrorFetchFrame, result);
    }
    return true;
}

}  // namespace platform::video
