// The source probe over FFmpeg.
//
// Open reads the file twice: once through the demuxer only, to learn where the video stream's keyframes lie
// and how long the stream really is (container headers often only estimate it), and then for decoding,
// starting with the first frame, whose time becomes stream time 0.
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
#include <thread>
#include <unordered_map>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "source/frame_rate_windows.h"
#include "source/probe_error_text.h"
#include "source/source_probe.h"
#include "platform/ffmpeg_input/local_input.h"
#include "platform/video/ffmpeg_source_probe.h"

namespace platform::video {
using namespace qvf::source;
using namespace platform::ffmpeg_input;
namespace {

// Pictures above these bounds are refused: a damaged or hostile header must not make us allocate gigabytes.
constexpr int kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = int64_t(8192) * 8192;
// Keyframe times kept from the scan; beyond this every other one is dropped (only seeking gets coarser).
constexpr size_t kMaxKeyframes = size_t(1) << 22;
// Landings after the wanted time retried from ever earlier keyframes before decoding from the start.
constexpr int kSeekAttempts = 3;
// A target this many frames ahead is reached by decoding forward even across a keyframe: a seek costs more.
constexpr int64_t kForwardFrames = 12;

// Decoder threads for reading forward: one per core, at most four. Frame threads give the same pictures as
// one thread; they only keep a frame or more in flight, which a seek throws away.
int ForwardDecoderThreads() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

int64_t SaturatingAdd(int64_t a, int64_t b) {
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
    if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) return std::numeric_limits<int64_t>::min();
    return a + b;
}

int64_t PacketTime(const AVPacket& packet) { return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts; }

bool PictureSizeAcceptable(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           int64_t(width) * height <= kMaxPicturePixels;
}

struct ScaleFreer {
    void operator()(SwsContext* scale) const { sws_freeContext(scale); }
};
struct BufferFreer {
    void operator()(uint8_t* buffer) const { av_free(buffer); }
};

struct DecodedFrame {
    FramePtr Frame{av_frame_alloc()};
    int64_t Time = 0;  // stream time base units
};

class FfmpegSourceProbe final : public SourceProbe {
public:
    explicit FfmpegSourceProbe(int decoderThreads) : decoderThreads_(decoderThreads), packet_(av_packet_alloc()) {}
    ~FfmpegSourceProbe() override { ReleaseSourceVideo(); }

    bool OpenSourceVideo(const std::filesystem::path& file) override;
    const TSourceVideoInfo& Info() const override { return info_; }
    bool GetSourceFrame(qvf::Picture& picture, double streamTime) override;
    const std::string& GetProbeErrorText() const override { return errorText_; }
    void ReleaseSourceVideo() override;
    // The file time of stream time 0, in seconds.
    double TimeZeroSeconds() const { return open_ ? static_cast<double>(firstFrameTime_) * av_q2d(timeBase_) : 0.0; }

private:
    bool Fail(const char* prefix, int32_t code) {
        errorText_ = ProbeErrorText(prefix, code);
        return false;
    }
    bool Fail(const char* prefix, uint32_t code) {
        errorText_ = ProbeErrorText(prefix, code);
        return false;
    }
    bool ReadVideoInfo(AVFormatContext& format, int streamIndex);
    int ScanPackets(AVFormatContext& format, int streamIndex);
    int StartDecoding();
    void ResetDecoding();
    int ReceiveFrame(DecodedFrame& into);
    int DecodeFirstFrameFromHere();
    int PositionAt(int64_t target);
    int SeekNear(int64_t target, int attempt);
    int AdvanceTo(int64_t target);
    bool KeyframeBetween(int64_t after, int64_t upTo) const;
    int64_t KeyframeShows(ptrdiff_t index) const;
    ptrdiff_t LastKeyframeAtOrBefore(int64_t time) const;
    int64_t TargetTime(double streamTime) const;
    int ConvertCurrent(qvf::Picture& picture);

    const int decoderThreads_;
    TSourceVideoInfo info_;
    std::string errorText_;
    std::filesystem::path file_;
    bool open_ = false;

    // From the open.
    AVRational timeBase_{1, 1};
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

    std::unique_ptr<SwsContext, ScaleFreer> scale_;
    std::unique_ptr<uint8_t, BufferFreer> scaled_;
    int scaledStride_ = 0;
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
}

bool FfmpegSourceProbe::OpenSourceVideo(const std::filesystem::path& file) {
    errorText_.clear();
    ReleaseSourceVideo();
    info_ = {};
    file_ = file;
    if (!packet_ || !current_.Frame || !next_.Frame) return Fail(kErrorCreateProbe, kCodeOutOfMemory);

    FormatPtr scan;
    if (int result = OpenLocalInput(file, scan); result < 0) return Fail(kErrorOpenFile, result);
    const int streamIndex = FirstVideoStream(*scan);
    if (streamIndex < 0) return Fail(kErrorSelectVideoStream, kCodeInvalidMediaType);
    if (!ReadVideoInfo(*scan, streamIndex)) return false;
    if (int result = ScanPackets(*scan, streamIndex); result < 0) return Fail(kErrorReadVideoInfo, result);
    scan.reset();

    if (int result = StartDecoding(); result < 0) return Fail(kErrorEnterGrabMode, result);
    const AVFrame& first = *current_.Frame;
    if (!PictureSizeAcceptable(first.width, first.height)) return Fail(kErrorReadVideoInfo, kCodeInvalidMediaType);
    info_.VideoWidth = first.width;
    info_.VideoHeight = first.height;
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
        return Fail(kErrorReadVideoInfo, kCodeInvalidMediaType);

    const AVRational rate = stream.avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) return Fail(kErrorReadVideoInfo, kCodeInvalidMediaType);
    const int64_t duration100ns = av_rescale_rnd(10000000, rate.den, rate.num, AV_ROUND_NEAR_INF);
    if (duration100ns <= 0) return Fail(kErrorReadVideoInfo, kCodeInvalidMediaType);
    info_.VideoFrameRate = FrameRateFromFrameDuration(duration100ns);

    timeBase_ = stream.time_base;
    if (timeBase_.num <= 0 || timeBase_.den <= 0) return Fail(kErrorReadVideoInfo, kCodeInvalidMediaType);
    // Bounded so that sums of a few frame durations cannot overflow, whatever the header says.
    frameDuration_ = std::clamp<int64_t>(av_rescale_q_rnd(1, av_inv_q(rate), timeBase_, AV_ROUND_NEAR_INF), 1,
                                         int64_t(1) << 40);
    return true;
}

int FfmpegSourceProbe::ScanPackets(AVFormatContext& format, int streamIndex) {
    // Only the video stream's packets are wanted; the demuxer can skip the rest.
    for (unsigned i = 0; i < format.nb_streams; ++i)
        if (static_cast<int>(i) != streamIndex) format.streams[i]->discard = AVDISCARD_ALL;
    int64_t first = std::numeric_limits<int64_t>::max(), end = std::numeric_limits<int64_t>::min();
    keyframes_.clear();
    streamMarksKeyframes_ = false;
    bool sorted = true;
    for (;;) {
        const int result = av_read_frame(&format, packet_.get());
        if (result == AVERROR_EOF) break;
        if (result < 0) {
            // A damaged tail ends the scan; what was read still counts.
            if (first <= end) break;
            return result;
        }
        // Packets an edit list cuts away are never shown.
        if (packet_->stream_index == streamIndex && !(packet_->flags & AV_PKT_FLAG_DISCARD)) {
            const int64_t time = PacketTime(*packet_);
            if (time != AV_NOPTS_VALUE) {
                first = std::min(first, time);
                end = std::max(end, SaturatingAdd(time, packet_->duration > 0 ? packet_->duration : frameDuration_));
                if (packet_->flags & AV_PKT_FLAG_KEY) {
                    streamMarksKeyframes_ = true;
                    if (!keyframes_.empty() && time < keyframes_.back()) sorted = false;
                    keyframes_.push_back(time);
                    if (keyframes_.size() >= kMaxKeyframes) {
                        for (size_t i = 0; i < keyframes_.size() / 2; ++i) keyframes_[i] = keyframes_[2 * i];
                        keyframes_.resize(keyframes_.size() / 2);
                    }
                }
            } else if (packet_->flags & AV_PKT_FLAG_KEY) {
                streamMarksKeyframes_ = true;
            }
        }
        av_packet_unref(packet_.get());
    }
    av_packet_unref(packet_.get());
    if (!sorted) std::sort(keyframes_.begin(), keyframes_.end());
    const double seconds = first <= end ? static_cast<double>(end - first) * av_q2d(timeBase_) : 0.0;
    info_.StreamLength = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
    return 0;
}

// Opens the file for decoding and decodes its first frame into current_.
int FfmpegSourceProbe::StartDecoding() {
    ResetDecoding();
    codec_.reset();
    format_.reset();
    if (int result = OpenLocalInput(file_, format_); result < 0) return result;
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
    if (int result = avcodec_open2(codec_.get(), decoder, nullptr); result < 0) return result;
    // Drop everything before the first keyframe, as after a seek.
    waitingForKeyframe_ = true;
    if (int result = DecodeFirstFrameFromHere(); result < 0) return result == AVERROR_EOF ? AVERROR_INVALIDDATA : result;
    return 0;
}

void FfmpegSourceProbe::ResetDecoding() {
    if (codec_) avcodec_flush_buffers(codec_.get());
    av_frame_unref(current_.Frame.get());
    av_frame_unref(next_.Frame.get());
    haveCurrent_ = haveNext_ = false;
    demuxerEnded_ = decoderEnded_ = false;
    startPacketTime_ = AV_NOPTS_VALUE;
    lastKeyframePacket_ = AV_NOPTS_VALUE;
    previousTime_ = AV_NOPTS_VALUE;
    previousDuration_ = 0;
}

// The next frame in display order with its time. AVERROR_EOF once the stream is drained.
int FfmpegSourceProbe::ReceiveFrame(DecodedFrame& into) {
    for (;;) {
        if (decoderEnded_) return AVERROR_EOF;
        int result = avcodec_receive_frame(codec_.get(), into.Frame.get());
        if (result == 0) {
            const AVFrame& frame = *into.Frame;
            int64_t time = frame.best_effort_timestamp;
            if (time == AV_NOPTS_VALUE)
                time = previousTime_ != AV_NOPTS_VALUE ? SaturatingAdd(previousTime_, previousDuration_) : firstFrameTime_;
            into.Time = time;
            if (lastKeyframePacket_ != AV_NOPTS_VALUE && (frame.key_frame || frame.pict_type == AV_PICTURE_TYPE_I)) {
                if (keyframeShows_.size() <= keyframes_.size()) keyframeShows_[lastKeyframePacket_] = time;
                lastKeyframePacket_ = AV_NOPTS_VALUE;
            }
            previousTime_ = time;
            previousDuration_ = frame.pkt_duration > 0 ? frame.pkt_duration : frameDuration_;
            return 0;
        }
        if (result == AVERROR_EOF) {
            decoderEnded_ = true;
            return AVERROR_EOF;
        }
        if (result != AVERROR(EAGAIN)) return result;
        if (demuxerEnded_) return AVERROR_EOF;  // a drained decoder never asks for more

        result = av_read_frame(format_.get(), packet_.get());
        if (result < 0) {
            // The end of the file, or a file cut short: what was decoded so far still shows.
            if (result != AVERROR_EOF && !(format_->pb && avio_feof(format_->pb))) return result;
            demuxerEnded_ = true;
            result = avcodec_send_packet(codec_.get(), nullptr);
            if (result < 0 && result != AVERROR_EOF) return result;
            continue;
        }
        const bool wanted = packet_->stream_index == streamIndex_ &&
                            (!waitingForKeyframe_ || !streamMarksKeyframes_ || (packet_->flags & AV_PKT_FLAG_KEY));
        if (wanted) {
            if (waitingForKeyframe_) startPacketTime_ = PacketTime(*packet_);
            waitingForKeyframe_ = false;
            if (packet_->flags & AV_PKT_FLAG_KEY) lastKeyframePacket_ = PacketTime(*packet_);
            result = avcodec_send_packet(codec_.get(), packet_.get());
        }
        av_packet_unref(packet_.get());
        if (wanted && result < 0 && result != AVERROR(EAGAIN)) return result;
    }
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
    // A time given as a frame's exact start must not fall a rounding error short of it.
    const double ticks = std::floor(streamTime * timeBase_.den / timeBase_.num + 1e-4);
    if (!(ticks < 9.0e18)) return std::numeric_limits<int64_t>::max();
    return SaturatingAdd(firstFrameTime_, static_cast<int64_t>(ticks));
}

int FfmpegSourceProbe::PositionAt(int64_t target) {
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
// frame there into current_.
int FfmpegSourceProbe::SeekNear(int64_t target, int attempt) {
    const ptrdiff_t index = std::max<ptrdiff_t>(0, LastKeyframeAtOrBefore(target) - attempt);
    const int64_t seekTime = keyframes_.empty() ? firstFrameTime_ : keyframes_[index];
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
    if (!open_) return Fail(kErrorFrameSize, kCodeUnexpected);
    if (picture.Width != static_cast<uint32_t>(info_.VideoWidth) ||
        picture.Height != static_cast<uint32_t>(info_.VideoHeight) ||
        picture.Pixels.size() != size_t(picture.Width) * picture.Height * 3)
        return Fail(kErrorFrameSize, kCodeInvalidArgument);
    if (int result = PositionAt(TargetTime(streamTime)); result < 0) {
        // The position is unknown now; the next grab starts over from a keyframe.
        ResetDecoding();
        return Fail(kErrorFetchFrame, result);
    }
    if (int result = ConvertCurrent(picture); result < 0) return Fail(kErrorFetchFrame, result);
    return true;
}

int FfmpegSourceProbe::ConvertCurrent(qvf::Picture& picture) {
    const AVFrame& frame = *current_.Frame;
    const int width = info_.VideoWidth, height = info_.VideoHeight;
    scale_.reset(sws_getCachedContext(scale_.release(), frame.width, frame.height,
                                      static_cast<AVPixelFormat>(frame.format), width, height, AV_PIX_FMT_BGR24,
                                      SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
    if (!scale_) return AVERROR(EINVAL);
    // The frame's own matrix and range where it states them; the SD matrix otherwise.
    int* sourceTable = nullptr;
    int* destinationTable = nullptr;
    int sourceRange = 0, destinationRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(scale_.get(), &sourceTable, &sourceRange, &destinationTable, &destinationRange, &brightness,
                                 &contrast, &saturation) >= 0) {
        int space = frame.colorspace;
        if (space < 1 || space > 10 || space == AVCOL_SPC_YCGCO) space = AVCOL_SPC_BT470BG;
        if (frame.color_range == AVCOL_RANGE_JPEG) sourceRange = 1;
        if (frame.color_range == AVCOL_RANGE_MPEG) sourceRange = 0;
        sws_setColorspaceDetails(scale_.get(), sws_getCoefficients(space), sourceRange, destinationTable, destinationRange,
                                 brightness, contrast, saturation);
    }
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
    for (int y = 0; y < height; ++y)
        std::copy_n(scaled_.get() + size_t(y) * scaledStride_, size_t(width) * 3, picture.Row(static_cast<uint32_t>(y)));
    return 0;
}

}  // namespace

std::unique_ptr<SourceProbe> CreateSourceProbe(ProbeReading reading) {
    // Damaged sources make the decoders talk on stderr; the probe reports through its error text alone.
    av_log_set_level(AV_LOG_QUIET);
    return std::make_unique<FfmpegSourceProbe>(reading == ProbeReading::Forward ? ForwardDecoderThreads() : 1);
}

double VideoTimeZeroSeconds(const std::filesystem::path& file) {
    av_log_set_level(AV_LOG_QUIET);
    FfmpegSourceProbe probe(1);
    return probe.OpenSourceVideo(file) ? probe.TimeZeroSeconds() : 0.0;
}

}  // namespace platform::video
