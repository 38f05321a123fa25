// SPDX-License-Identifier: GPL-2.0-or-later
// The source probe over FFmpeg.
//
// Open reads the file twice: once through the demuxer only, to learn where the video stream's keyframes lie
// and how long the stream really is (container headers often only estimate it), and then for decoding,
// starting with the first frame, whose time becomes stream time 0. The first reading takes the container's
// keyframe index where it has one and otherwise reads the whole file (keyframe_index.h).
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
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "source/frame_rate_windows.h"
#include "source/probe_error_text.h"
#include "source/source_probe.h"
#include "platform/ffmpeg_input/local_input.h"
#include "platform/video/ffmpeg_source_probe.h"
#include "platform/video/keyframe_index.h"
#include "platform/video/stream_time.h"
#include "platform/video/frame_conversion.h"

namespace platform::video {
using namespace qvf::source;
using namespace platform::ffmpeg_input;
namespace {

// Pictures above these bounds are refused: a damaged or hostile header must not make us allocate gigabytes.
constexpr int kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = int64_t(8192) * 8192;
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

// Decoder threads for reading forward: one per core, at most four. Frame threads give the same pictures as
// one thread; they only keep a frame or more in flight, which a seek throws away.
int ForwardDecoderThreads() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

// Quarter turns clockwise that make the stream's pictures upright, from its display matrix (as the ffmpeg
// CLI turns them); 0 without one or for an angle that is no multiple of a quarter turn. Mirroring is ignored.
int ClockwiseQuarterTurns(const AVStream& stream) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t)) return 0;
    int32_t entries[9];
    std::memcpy(entries, matrix, sizeof entries);
    const double clockwise = -av_display_rotation_get(entries);
    if (!std::isfinite(clockwise)) return 0;
    const double turns = clockwise / 90;
    if (std::fabs(turns - std::round(turns)) > 0.01) return 0;
    return int(((std::lround(turns) % 4) + 4) % 4);
}

// The rate a snapped broadcast rate stands for, exactly (29.97 is 30000/1001); any other rate as stated.
AVRational ExactRate(double snapped, AVRational stated) {
    for (int whole : {24, 25, 30, 50, 60}) {
        if (snapped == whole) return {whole, 1};
        if (whole % 6 == 0 && std::fabs(snapped - whole / 1.001) < 0.0005) return {whole * 1000, 1001};
    }
    return stated;
}

// "0:00:08.833"
std::string ClockText(double seconds) {
    const int64_t milliseconds = std::isfinite(seconds) && seconds > 0 ? std::llround(std::min(seconds, 1e12) * 1000) : 0;
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02d:%02d.%03d", static_cast<long long>(milliseconds / 3600000),
                  int(milliseconds / 60000 % 60), int(milliseconds / 1000 % 60), int(milliseconds % 1000));
    return text;
}

constexpr const char* kPictureSizeWords = "the picture size is missing, negative or too large";
constexpr const char* kFrameRateWords = "the frame rate or the time scale is unknown";

bool PictureSizeAcceptable(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           int64_t(width) * height <= kMaxPicturePixels;
}

struct DecodedFrame {
    FramePtr Frame{av_frame_alloc()};
    int64_t Time = 0;  // stream time base units
};

class FfmpegSourceProbe final : public SourceProbe {
public:
    // Without `wantLength` an open learns no keyframes and no length (only stream time 0), and reads no
    // more of the file than its start.
    explicit FfmpegSourceProbe(int decoderThreads, SourceBytesOpener bytes = {}, bool wantLength = true)
        : decoderThreads_(decoderThreads), bytes_(std::move(bytes)), wantLength_(wantLength), packet_(av_packet_alloc()) {}
    ~FfmpegSourceProbe() override { ReleaseSourceVideo(); }

    bool OpenSourceVideo(const std::filesystem::path& file) override;
    const TSourceVideoInfo& Info() const override { return info_; }
    bool GetSourceFrame(qvf::Picture& picture, double streamTime) override;
    bool GetScaledSourceFrame(qvf::Picture& picture, const SourceRect& clip, double streamTime) override;
    const std::string& GetProbeErrorText() const override { return errorText_; }
    void ReleaseSourceVideo() override;
    std::vector<double> TakeSkippedPictureTimes() override { return std::exchange(skippedTimes_, {}); }
    double TakeDamagedEndTime() override {
        return std::exchange(damagedEnd_, std::numeric_limits<double>::quiet_NaN());
    }
    void SetOpenProgress(OpenProgress progress) override { openProgress_ = std::move(progress); }
    std::vector<double> KeyframeTimes() const override;
    // The file time of stream time 0, in seconds.
    double TimeZeroSeconds() const { return open_ ? static_cast<double>(firstFrameTime_) * av_q2d(timeBase_) : 0.0; }

private:
    // A library's error, with its own words (those of the codes we use for our own errors where it is one).
    bool Fail(const char* prefix, int32_t code) {
        if (code == AVERROR_EXIT) return Fail(kErrorOpenFile, kCodeCancelled);
        if (code == int32_t(kCodeFileShrank))
            return Fail(prefix, kCodeFileShrank, "the file became shorter while it was being read");
        char words[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, words, sizeof words);
        errorText_ = ProbeErrorText(prefix, code, words);
        return false;
    }
    bool Fail(const char* prefix, uint32_t code, const std::string& words) {
        errorText_ = ProbeErrorText(prefix, code, words);
        return false;
    }
    // A cancel is no failure to explain: its text is only compared.
    bool Fail(const char* prefix, uint32_t code) {
        errorText_ = ProbeErrorText(prefix, code);
        return false;
    }
    bool ReadVideoInfo(AVFormatContext& format, int streamIndex);
    int ReadKeyframesAndLength(FormatPtr& format, int streamIndex);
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
    const SourceBytesOpener bytes_;
    const bool wantLength_;
    OpenProgress openProgress_;
    TSourceVideoInfo info_;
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
    FormatPtr format_;
    CodecPtr codec_;
    int streamIndex_ = -1;
    PacketPtr packet_;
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

// Everything learnt from one file goes with it, so the next open starts as a fresh probe would.
void FfmpegSourceProbe::ReleaseSourceVideo() {
    open_ = false;
    ResetDecoding();
    codec_.reset();
    format_.reset();
    streamIndex_ = -1;
    waitingForKeyframe_ = false;
    timeBase_ = {1, 1};
    nominalRate_ = {1, 1};
    quarterTurns_ = 0;
    openedFileSize_ = 0;
    frameDuration_ = 1;
    firstFrameTime_ = 0;
    keyframeOffset_ = 0;
    keyframes_.clear();
    keyframes_.shrink_to_fit();
    keyframeShows_.clear();
    streamMarksKeyframes_ = false;
    scale_.reset();
    scaled_.reset();
    scaledStride_ = 0;
    rectangle_ = RectangleConverter();
    skippedTimes_.clear();
    skippedSinceFrame_ = 0;
    framesUnstamped_ = false;
    damagedEnd_ = std::numeric_limits<double>::quiet_NaN();
    damagedEndNoted_ = false;
}

bool FfmpegSourceProbe::OpenSourceVideo(const std::filesystem::path& file) {
    errorText_.clear();
    ReleaseSourceVideo();
    info_ = {};
    file_ = file;
    if (!packet_ || !current_.Frame || !next_.Frame) return Fail(kErrorCreateProbe, kCodeOutOfMemory, "out of memory");

    FormatPtr scan;
    if (int result = OpenLocalInput(file, scan, bytes_); result < 0) return Fail(kErrorOpenFile, result);
    const int streamIndex = FirstVideoStream(*scan);
    if (streamIndex < 0) return Fail(kErrorSelectVideoStream, kCodeInvalidMediaType, "the file holds no video stream");
    if (!ReadVideoInfo(*scan, streamIndex)) return false;
    if (wantLength_) {
        if (int result = ReadKeyframesAndLength(scan, streamIndex); result < 0) {
            if (result == kErrorTimesStepBack)
                return Fail(kErrorReadVideoInfo, kCodeInvalidMediaType,
                            "the frame times start again after " + ClockText(timesStepBackAfter_) +
                                " (recordings joined end to end?); the file holds more than one time line");
            return Fail(kErrorReadVideoInfo, result);
        }
    }
    scan.reset();

    if (int result = StartDecoding(); result < 0) {
        if (!decoderRefused_) return Fail(kErrorEnterGrabMode, result);
        char words[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(result, words, sizeof words);
        return Fail(kErrorEnterGrabMode, uint32_t(result),
                    std::string("the video decoder refuses this stream (picture size or format): ") + words);
    }
    const AVFrame& first = *current_.Frame;
    if (!PictureSizeAcceptable(first.width, first.height))
        return Fail(kErrorReadVideoInfo, kCodeInvalidMediaType, kPictureSizeWords);
    // A display rotation (phone videos) is shown as players show it: upright, a quarter turn swapping the sides.
    info_.VideoWidth = quarterTurns_ % 2 ? first.height : first.width;
    info_.VideoHeight = quarterTurns_ % 2 ? first.width : first.height;
    firstFrameTime_ = current_.Time;
    if (!keyframes_.empty()) {
        const int64_t offset = firstFrameTime_ - keyframes_.front();
        keyframeOffset_ = offset >= 0 && offset <= 16 * frameDuration_ ? offset : 0;
    }
    open_ = true;
    return true;
}

bool FfmpegSourceProbe::ReadVideoInfo(AVFormatContext& format, int streamIndex) {
    const AVStream& stream = *format.streams[streamIndex];
    const AVCodecParameters& parameters = *stream.codecpar;
    // A stated size is checked before anything is decoded; 0 means the decoder will tell.
    if (parameters.width < 0 || parameters.height < 0 ||
        ((parameters.width || parameters.height) && !PictureSizeAcceptable(parameters.width, parameters.height)))
        return Fail(kErrorReadVideoInfo, kCodeInvalidMediaType, kPictureSizeWords);

    AVRational rate = stream.avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) return Fail(kErrorReadVideoInfo, kCodeInvalidMediaType, kFrameRateWords);
    // An average over times rounded to milliseconds (FLV: 959/16 for 60000/1001) is a little off the rate
    // the frames were made at; the demuxer's guess of the real rate is that rate when it lies this close.
    const AVRational guessed = stream.r_frame_rate;
    if (guessed.num > 0 && guessed.den > 0 && std::fabs(av_q2d(guessed) / av_q2d(rate) - 1) < 0.001) rate = guessed;
    const int64_t duration100ns = av_rescale_rnd(10000000, rate.den, rate.num, AV_ROUND_NEAR_INF);
    if (duration100ns <= 0) return Fail(kErrorReadVideoInfo, kCodeInvalidMediaType, kFrameRateWords);
    info_.VideoFrameRate = FrameRateFromFrameDuration(duration100ns);

    quarterTurns_ = ClockwiseQuarterTurns(stream);
    nominalRate_ = ExactRate(info_.VideoFrameRate, rate);
    timeBase_ = stream.time_base;
    if (timeBase_.num <= 0 || timeBase_.den <= 0) return Fail(kErrorReadVideoInfo, kCodeInvalidMediaType, kFrameRateWords);
    // Bounded so that sums of a few frame durations cannot overflow, whatever the header says.
    frameDuration_ = std::clamp<int64_t>(av_rescale_q_rnd(1, av_inv_q(rate), timeBase_, AV_ROUND_NEAR_INF), 1,
                                         int64_t(1) << 40);
    return true;
}

// From the container's index where it has one; otherwise, or when the index proves unusable, by reading the
// whole file (from a fresh opening, as the index's reading leaves the demuxer anywhere).
int FfmpegSourceProbe::ReadKeyframesAndLength(FormatPtr& format, int streamIndex) {
    StreamExtent extent;
    const bool listed = ContainerListsKeyframes(*format, file_);
    info_.OpenedFromIndex = listed && ReadIndexedExtent(*format, streamIndex, frameDuration_, extent) == 0 && !extent.Empty();
    if (!info_.OpenedFromIndex) {
        if (listed) {
            if (int result = OpenLocalInput(file_, format, bytes_); result < 0) return result;
            if (format->nb_streams <= unsigned(streamIndex)) return AVERROR_INVALIDDATA;
        }
        if (openProgress_ && !openProgress_(0.0)) return AVERROR_EXIT;
        if (int result = ScanExtent(*format, streamIndex, frameDuration_, extent, openProgress_); result < 0) {
            if (extent.StepsBackAfter != AV_NOPTS_VALUE && !extent.Empty())
                timesStepBackAfter_ = double(SaturatingAdd(extent.StepsBackAfter, frameDuration_) - extent.First) * av_q2d(timeBase_);
            return result;
        }
    }
    keyframes_ = std::move(extent.Keyframes);
    streamMarksKeyframes_ = extent.MarksKeyframes;
    const double seconds = !extent.Empty() ? static_cast<double>(extent.End - extent.First) * av_q2d(timeBase_) : 0.0;
    info_.StreamLength = std::isfinite(seconds) && seconds > 0 ? WholeFramesLength(seconds) : 0.0;
    if (extent.LongestStill > 0 && extent.StillFrom != AV_NOPTS_VALUE) {
        const double tick = av_q2d(timeBase_);
        info_.LongestStillStart = std::max(0.0, (double(extent.StillFrom) - double(extent.First)) * tick);
        info_.LongestStillLength = double(extent.LongestStill) * tick;
    }
    return 0;
}

// A stream of N frames at a steady rate lasts N frame durations. Times rounded to ticks (milliseconds: 29.97
// frames a second end at 5939 + 33 ms, not 5972.6) put the measured end up to a tick or two off that; it is
// taken as the N frames' length, so that N x rate gives N again and no frame is lost at the end. A length
// further off, from a stream whose frames are not evenly spaced, stays as measured.
double FfmpegSourceProbe::WholeFramesLength(double seconds) const {
    const double frame = av_q2d(av_inv_q(nominalRate_));
    const double frames = std::round(seconds / frame);
    if (!(frames >= 1) || frames > 1e12) return seconds;
    const double tolerance = std::min(2 * av_q2d(timeBase_), frame / 4);
    const double whole = frames * nominalRate_.den / nominalRate_.num;
    return std::fabs(seconds - whole) <= tolerance ? whole : seconds;
}

// Opens the file for decoding and decodes its first frame into current_.
int FfmpegSourceProbe::StartDecoding() {
    ResetDecoding();
    decoderRefused_ = false;
    codec_.reset();
    format_.reset();
    if (int result = OpenLocalInput(file_, format_, bytes_); result < 0) return result;
    if (openedFileSize_ == 0 && format_->pb) openedFileSize_ = std::max<int64_t>(0, avio_size(format_->pb));
    streamIndex_ = FirstVideoStream(*format_);
    if (streamIndex_ < 0) return AVERROR_STREAM_NOT_FOUND;
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (static_cast<int>(i) != streamIndex_) format_->streams[i]->discard = AVDISCARD_ALL;
    const AVStream& stream = *format_->streams[streamIndex_];
    const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!decoder) return AVERROR_DECODER_NOT_FOUND;
    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_) return AVERROR(ENOMEM);
    if (int result = avcodec_parameters_to_context(codec_.get(), stream.codecpar); result < 0) return result;
    codec_->pkt_timebase = stream.time_base;
    codec_->thread_count = decoderThreads_;
    codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    codec_->max_pixels = kMaxPicturePixels;
    if (int result = avcodec_open2(codec_.get(), decoder, nullptr); result < 0) {
        // The stream's header asks for something the decoder cannot do; an unopened decoder is never used.
        codec_.reset();
        decoderRefused_ = true;
        return result;
    }
    // Drop everything before the first keyframe, as after a seek.
    waitingForKeyframe_ = true;
    if (int result = DecodeFirstFrameFromHere(); result < 0) return result == AVERROR_EOF ? AVERROR_INVALIDDATA : result;
    return 0;
}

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

bool FfmpegSourceProbe::GetSourceFrame(qvf::Picture& picture, double streamTime) {
    if (!open_) return Fail(kErrorFrameSize, kCodeUnexpected, "no video is open");
    if (picture.Width != static_cast<uint32_t>(info_.VideoWidth) ||
        picture.Height != static_cast<uint32_t>(info_.VideoHeight) ||
        picture.Pixels.size() != size_t(picture.Width) * picture.Height * 3)
        return Fail(kErrorFrameSize, kCodeInvalidArgument, "the picture is not the size of the video");
    if (!ShowFrameAt(streamTime)) return false;
    if (int result = ConvertCurrent(picture); result < 0) return Fail(kErrorFetchFrame, result);
    return true;
}

bool FfmpegSourceProbe::ShowFrameAt(double streamTime) {
    if (int result = PositionAt(TargetTime(streamTime)); result < 0) {
        // The position is unknown now; the next grab starts over from a keyframe.
        ResetDecoding();
        return Fail(kErrorFetchFrame, result);
    }
    return true;
}

// What the rectangle converter does not take goes the long way, from the frame already decoded.
bool FfmpegSourceProbe::GetScaledSourceFrame(qvf::Picture& picture, const SourceRect& clip, double streamTime) {
    if (!open_) return Fail(kErrorFrameSize, kCodeUnexpected, "no video is open");
    const SourceRect cut = CutToPicture(clip, info_.VideoWidth, info_.VideoHeight);
    if (cut.Width == 0 || cut.Height == 0 || picture.Width == 0 || picture.Height == 0 ||
        picture.Pixels.size() != size_t(picture.Width) * picture.Height * 3)
        return SourceProbe::GetScaledSourceFrame(picture, clip, streamTime);
    if (!ShowFrameAt(streamTime)) return false;
    const bool sideways = quarterTurns_ % 2 == 1;
    const int result = rectangle_.Convert(*current_.Frame, cut, quarterTurns_, sideways ? info_.VideoHeight : info_.VideoWidth,
                                          sideways ? info_.VideoWidth : info_.VideoHeight, picture);
    if (result == AVERROR(ENOTSUP)) return SourceProbe::GetScaledSourceFrame(picture, clip, streamTime);
    if (result < 0) return Fail(kErrorFetchFrame, result);
    return true;
}

int FfmpegSourceProbe::ConvertCurrent(qvf::Picture& picture) {
    const AVFrame& frame = *current_.Frame;
    // The decoded picture's size: the reported one turned back.
    const bool sideways = quarterTurns_ % 2 == 1;
    const int width = sideways ? info_.VideoHeight : info_.VideoWidth;
    const int height = sideways ? info_.VideoWidth : info_.VideoHeight;
    scale_.reset(sws_getCachedContext(scale_.release(), frame.width, frame.height,
                                      static_cast<AVPixelFormat>(frame.format), width, height, AV_PIX_FMT_BGR24,
                                      SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
    if (!scale_) return AVERROR(EINVAL);
    UseFrameColours(*scale_, frame);
    // Into a buffer with aligned, padded rows (the scaler may write whole vectors), then row by row.
    if (!scaled_) {
        scaledStride_ = FFALIGN(width * 3, 64);
        scaled_.reset(static_cast<uint8_t*>(av_malloc(size_t(scaledStride_) * (height + 1))));
        if (!scaled_) return AVERROR(ENOMEM);
    }
    uint8_t* destination[4] = {scaled_.get(), nullptr, nullptr, nullptr};
    int strides[4] = {scaledStride_, 0, 0, 0};
    if (sws_scale(scale_.get(), frame.data, frame.linesize, 0, frame.height, destination, strides) != height)
        return AVERROR(EINVAL);
    CopyTurned(scaled_.get(), scaledStride_, width, height, quarterTurns_, picture);
    return 0;
}

}  // namespace

std::unique_ptr<SourceProbe> CreateSourceProbe(ProbeReading reading, SourceBytesOpener bytes) {
    // Damaged sources make the decoders talk on stderr; the probe reports through its error text alone.
    av_log_set_level(AV_LOG_QUIET);
    return std::make_unique<FfmpegSourceProbe>(reading == ProbeReading::Forward ? ForwardDecoderThreads() : 1,
                                               std::move(bytes));
}

double VideoTimeZeroSeconds(const std::filesystem::path& file) {
    av_log_set_level(AV_LOG_QUIET);
    FfmpegSourceProbe probe(1, {}, false);
    return probe.OpenSourceVideo(file) ? probe.TimeZeroSeconds() : 0.0;
}

}  // namespace platform::video
