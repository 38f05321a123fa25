// SPDX-License-Identifier: GPL-2.0-or-later
// The source probe over FFmpeg: opening a file.
//
// Open reads the file twice: once through the demuxer only, to learn where the video stream's keyframes lie
// and how long the stream really is (container headers often only estimate it), and then for decoding,
// starting with the first frame, whose time becomes stream time 0. The first reading takes the container's
// keyframe index where it has one and otherwise reads the whole file (keyframe_index.h).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include "source/frame_rate_windows.h"
#include "source/probe_error_text.h"
#include "source/source_probe.h"
#include "platform/ffmpeg_input/local_input.h"
#include "platform/video/ffmpeg_source_probe.h"
#include "platform/video/ffmpeg_source_probe_internal.h"
#include "platform/video/keyframe_index.h"
#include "platform/video/stream_time.h"

namespace platform::video {
using namespace qvf::source;
using namespace platform::ffmpeg_input;
namespace {

// Pictures above these bounds are refused: a damaged or hostile header must not make us allocate gigabytes.
constexpr int kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = int64_t(8192) * 8192;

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

}  // namespace

bool FfmpegSourceProbe::Fail(const char* prefix, int32_t code) {
    if (code == AVERROR_EXIT) return Fail(kErrorOpenFile, kCodeCancelled);
    if (code == int32_t(kCodeFileShrank))
        return Fail(prefix, kCodeFileShrank, "the file became shorter while it was being read");
    char words[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, words, sizeof words);
    errorText_ = ProbeErrorText(prefix, code, words);
    return false;
}

bool FfmpegSourceProbe::Fail(const char* prefix, uint32_t code, const std::string& words) {
    errorText_ = ProbeErrorText(prefix, code, words);
    return false;
}

// A cancel is no failure to explain: its text is only compared.
bool FfmpegSourceProbe::Fail(const char* prefix, uint32_t code) {
    errorText_ = ProbeErrorText(prefix, code);
    return false;
}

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
