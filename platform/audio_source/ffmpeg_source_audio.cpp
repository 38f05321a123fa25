// SPDX-License-Identifier: GPL-2.0-or-later
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "source/source_audio.h"
#include "platform/audio_source/ffmpeg_source_audio.h"
#include "platform/ffmpeg_input/local_input.h"
#include "platform/video/ffmpeg_source_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace platform::audio_source {
using namespace qvf::source;

namespace {

constexpr uint8_t kSilence = 128;
// Seeks land this far before the wanted time, so that the decoder has settled when the wanted sample comes.
constexpr double kSeekMarginSeconds = 1.0;
// Sound further off its time stamps than this is put right by dropping samples or inserting silence; less
// is made up softly (see Place).
constexpr double kHardStepSeconds = 0.1;
// A gap in the sound longer than this starts a new run of samples at its end.
constexpr double kNewSegmentSeconds = 2.0;

std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

using platform::ffmpeg_input::CodecPtr;
using platform::ffmpeg_input::FormatPtr;
using platform::ffmpeg_input::FramePtr;
using platform::ffmpeg_input::PacketPtr;
struct ResamplerFreer {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;

// A run of resampled samples and its place on the output time line (sample 0 = stream time 0).
struct Chunk {
    int64_t Start = 0;
    std::vector<uint8_t> Left, Right;
    int64_t End() const { return Start + int64_t(Left.size()); }
};

CodecPtr OpenDecoder(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) return nullptr;
    context->pkt_timebase = stream->time_base;
    context->thread_count = 1;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
    return context;
}

class FfmpegSourceAudio final : public SourceAudio {
public:
    explicit FfmpegSourceAudio(platform::ffmpeg_input::SourceBytesOpener bytes) : bytes_(std::move(bytes)) {}
    ~FfmpegSourceAudio() override { av_channel_layout_uninit(&inputLayout_); }
    bool Open(const std::filesystem::path& file, uint32_t sampleRate) override;
    bool HasAudio() const override { return audioStream_ >= 0 && decoder_ != nullptr; }
    bool Start(double streamTime) override;
    bool Read(uint8_t* left, uint8_t* right, size_t n) override;
    const std::string& ErrorText() const override { return errorText_; }

private:
    void Close();
    bool Fail(std::string text) {
        errorText_ = std::move(text);
        return false;
    }
    bool DecodeMore();
    void Place(const AVFrame& frame);
    bool ConfigureResampler(const AVFrame& frame);
    void Convert(const AVFrame* frame, std::optional<int64_t> stamped);
    void EndSegment();
    int64_t ExpectedPosition() const;

    const platform::ffmpeg_input::SourceBytesOpener bytes_;
    uint32_t rate_ = 0;
    std::string errorText_;
    FormatPtr format_;
    int audioStream_ = -1;
    CodecPtr decoder_;
    ResamplerPtr resampler_;
    PacketPtr packet_;
    FramePtr frame_;
    double zeroSeconds_ = 0;        // stream time 0 in the file's own seconds
    bool ended_ = false;
    bool readAny_ = false;
    int64_t readPosition_ = 0;      // output sample index of the next Read
    std::deque<Chunk> chunks_;

    // The resampler's current segment: input of one format placed continuously from SegmentBase on.
    bool segmentOpen_ = false;
    int64_t segmentBase_ = 0, segmentOut_ = 0;
    int inputRate_ = 0, inputFormat_ = -1;
    AVChannelLayout inputLayout_{};
};

void FfmpegSourceAudio::Close() {
    chunks_.clear();
    resampler_.reset();
    decoder_.reset();
    format_.reset();
    av_channel_layout_uninit(&inputLayout_);
    audioStream_ = -1;
    zeroSeconds_ = 0;
    ended_ = readAny_ = segmentOpen_ = false;
    readPosition_ = segmentBase_ = segmentOut_ = 0;
    inputRate_ = 0;
    inputFormat_ = -1;
    errorText_.clear();
}

bool FfmpegSourceAudio::Open(const std::filesystem::path& file, uint32_t sampleRate) {
    Close();
    rate_ = sampleRate;
    if (sampleRate == 0) return Fail("sample rate 0");
    if (const int status = platform::ffmpeg_input::OpenLocalInput(file, format_, bytes_); status < 0)
        return Fail("cannot open the source: " + AvErrorText(status));
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audioStream_ = int(i);
            break;
        }
    }
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) return Fail("out of memory");
    if (audioStream_ < 0) return true;
    // A stream no decoder here can read counts as no sound: the movie gets silence.
    decoder_ = OpenDecoder(format_->streams[audioStream_]);
    if (!decoder_) return true;
    zeroSeconds_ = platform::video::VideoTimeZeroSeconds(file);
    return true;
}

bool FfmpegSourceAudio::Start(double streamTime) {
    if (!std::isfinite(streamTime)) return Fail("start time is not a number");
    readPosition_ = std::llround(streamTime * rate_);
    chunks_.clear();
    if (!HasAudio()) return true;
    const bool fromTheBeginning = !readAny_ && streamTime < kSeekMarginSeconds;
    if (fromTheBeginning) return true;

    const AVStream* stream = format_->streams[audioStream_];
    const double target = std::max(0.0, streamTime + zeroSeconds_ - kSeekMarginSeconds);
    const int64_t timestamp = int64_t(target / av_q2d(stream->time_base));
    if (av_seek_frame(format_.get(), audioStream_, timestamp, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format_.get(), -1, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE) < 0) {
        // Neither seek works: read on from where the file is; the samples before the time are dropped.
    }
    avcodec_flush_buffers(decoder_.get());
    EndSegment();
    chunks_.clear();
    segmentOpen_ = false;
    ended_ = false;
    return true;
}

bool FfmpegSourceAudio::Read(uint8_t* left, uint8_t* right, size_t n) {
    readAny_ = true;
    const int64_t end = readPosition_ + int64_t(n);
    while (HasAudio() && !ended_ && (chunks_.empty() || chunks_.back().End() < end)) {
        if (!DecodeMore()) return false;
        // What lies before the read position is never read: after a seek that landed early, memory stays small.
        while (chunks_.size() > 1 && chunks_.front().End() <= readPosition_) chunks_.pop_front();
    }

    std::memset(left, kSilence, n);
    std::memset(right, kSilence, n);
    for (const Chunk& chunk : chunks_) {
        const int64_t from = std::max(chunk.Start, readPosition_);
        const int64_t to = std::min(chunk.End(), end);
        if (from >= to) continue;
        std::memcpy(left + (from - readPosition_), chunk.Left.data() + (from - chunk.Start), size_t(to - from));
        std::memcpy(right + (from - readPosition_), chunk.Right.data() + (from - chunk.Start), size_t(to - from));
    }
    while (!chunks_.empty() && chunks_.front().End() <= end) chunks_.pop_front();
    readPosition_ = end;
    return true;
}

// Reads one packet and places what it decodes to. At the end of the file the decoder and the resampler give
// what they hold back and the sound ends. A file that cannot be read on is an error: silence in its place
// would pass for the sound.
bool FfmpegSourceAudio::DecodeMore() {
    PacketPtr& packet = packet_;
    int status = av_read_frame(format_.get(), packet.get());
    for (int retries = 0; status == AVERROR(EAGAIN) && retries < 100; ++retries) status = av_read_frame(format_.get(), packet.get());
    // Demuxers take a read error that cuts a packet short for the end of the file.
    if (const int failed = platform::ffmpeg_input::ReadError(*format_); status == AVERROR_EOF && failed < 0) status = failed;
    if (status < 0 && status != AVERROR_EOF) return Fail("cannot read the file: " + AvErrorText(status));
    if (status < 0) {
        avcodec_send_packet(decoder_.get(), nullptr);
        while (avcodec_receive_frame(decoder_.get(), frame_.get()) == 0) {
            Place(*frame_);
            av_frame_unref(frame_.get());
        }
        EndSegment();
        ended_ = true;
        return true;
    }
    if (packet->stream_index == audioStream_ && avcodec_send_packet(decoder_.get(), packet.get()) >= 0) {
        while (avcodec_receive_frame(decoder_.get(), frame_.get()) == 0) {
            Place(*frame_);
            av_frame_unref(frame_.get());
        }
    }
    av_packet_unref(packet.get());
    return true;
}

// The output sample where the next input sample of the segment comes out: what the resampler made so far
// and what it holds back.
int64_t FfmpegSourceAudio::ExpectedPosition() const {
    return segmentBase_ + segmentOut_ + swr_get_delay(resampler_.get(), rate_);
}

// Puts a decoded frame on the time line where its time says. Within a segment the resampler keeps the
// sound on its time stamps both ways, as aresample=async does: a small difference (time stamps jitter by a
// few samples in many files; a sound clock drifts against the pictures') is made up softly by resampling a
// little faster or slower; beyond kHardStepSeconds samples are dropped or silence inserted. A gap longer than
// kNewSegmentSeconds starts a new segment at the frame's time instead, so that no long run of silence is
// made up in memory.
void FfmpegSourceAudio::Place(const AVFrame& frame) {
    if (frame.nb_samples <= 0 || frame.sample_rate <= 0) return;
    // A frame without a channel order got the default layout for its channel count: compare it so, or
    // every frame would restart the resampler (a click at each frame's edge, and no compensation).
    const bool sameLayout = frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC
                                ? frame.ch_layout.nb_channels == inputLayout_.nb_channels
                                : av_channel_layout_compare(&frame.ch_layout, &inputLayout_) == 0;
    const bool sameInput = segmentOpen_ && frame.sample_rate == inputRate_ && frame.format == inputFormat_ && sameLayout;
    const AVStream* stream = format_->streams[audioStream_];
    const int64_t t = frame.best_effort_timestamp;
    const int64_t continuing = segmentOpen_ ? ExpectedPosition() : (chunks_.empty() ? 0 : chunks_.back().End());
    std::optional<int64_t> stamped;
    if (t != AV_NOPTS_VALUE) {
        const double seconds = double(t) * av_q2d(stream->time_base) - zeroSeconds_;
        if (std::isfinite(seconds) && std::fabs(seconds) < 1e9) stamped = std::llround(seconds * rate_);
    }
    const bool longGap = segmentOpen_ && stamped && *stamped > continuing + int64_t(kNewSegmentSeconds * rate_);
    // Sound stamped well before where the sound already reaches replaces what was made from that time on.
    const bool overlap = segmentOpen_ && stamped && *stamped < continuing - int64_t(kHardStepSeconds * rate_);
    if (segmentOpen_ && sameInput && !longGap && !overlap) {
        Convert(&frame, stamped);
        return;
    }
    const bool wasOpen = segmentOpen_;
    EndSegment();
    if (overlap) {
        while (!chunks_.empty() && chunks_.back().Start >= *stamped) chunks_.pop_back();
        if (!chunks_.empty() && chunks_.back().End() > *stamped) {
            chunks_.back().Left.resize(size_t(*stamped - chunks_.back().Start));
            chunks_.back().Right.resize(size_t(*stamped - chunks_.back().Start));
        }
    }
    if (!ConfigureResampler(frame)) return;  // a layout the resampler refuses: this frame stays silent
    segmentBase_ = (wasOpen && !longGap && !overlap) || !stamped ? continuing : *stamped;
    if (!chunks_.empty()) segmentBase_ = std::max(segmentBase_, chunks_.back().End());
    segmentOut_ = 0;
    segmentOpen_ = true;
    Convert(&frame, segmentBase_);
}

bool FfmpegSourceAudio::ConfigureResampler(const AVFrame& frame) {
    av_channel_layout_uninit(&inputLayout_);
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&frame.ch_layout) == 0) {
        av_channel_layout_default(&inputLayout_, frame.ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&inputLayout_, &frame.ch_layout) < 0) {
        return false;
    }
    if (inputLayout_.nb_channels <= 0 || inputLayout_.nb_channels > 64) return false;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_U8P, int(rate_), &inputLayout_,
                            AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr) < 0) {
        return false;
    }
    ResamplerPtr resampler(raw);
    av_opt_set_int(resampler.get(), "dither_method", SWR_DITHER_TRIANGULAR, 0);
    // Time stamp compensation (see Place): from 1 ms on, softly by up to 2 % over a second (aresample=async=1000 allows about as much); by dropping or
    // inserting samples from kHardStepSeconds on.
    av_opt_set_double(resampler.get(), "min_comp", 0.001, 0);
    av_opt_set_double(resampler.get(), "max_soft_comp", 0.02, 0);
    av_opt_set_double(resampler.get(), "comp_duration", 1.0, 0);
    av_opt_set_double(resampler.get(), "min_hard_comp", kHardStepSeconds, 0);
    if (swr_init(resampler.get()) < 0) return false;
    resampler_ = std::move(resampler);
    inputRate_ = frame.sample_rate;
    inputFormat_ = frame.format;
    return true;
}

// Feeds a frame that belongs at output sample `stamped` (when known) to the resampler (nullptr: drain it)
// and appends what comes out as a chunk.
void FfmpegSourceAudio::Convert(const AVFrame* frame, std::optional<int64_t> stamped) {
    if (!resampler_) return;
    const int in = frame ? frame->nb_samples : 0;
    if (frame) {
        // In the resampler's unit of time, 1 / (input rate x output rate) seconds.
        swr_next_pts(resampler_.get(), stamped ? *stamped * inputRate_ : INT64_MIN);
    }
    const int capacity = swr_get_out_samples(resampler_.get(), in);
    if (capacity <= 0) return;
    Chunk chunk;
    chunk.Start = segmentBase_ + segmentOut_;
    chunk.Left.resize(size_t(capacity));
    chunk.Right.resize(size_t(capacity));
    uint8_t* out[2] = {chunk.Left.data(), chunk.Right.data()};
    const int made = swr_convert(resampler_.get(), out, capacity, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, in);
    if (made <= 0) return;
    chunk.Left.resize(size_t(made));
    chunk.Right.resize(size_t(made));
    segmentOut_ += made;
    chunks_.push_back(std::move(chunk));
}

void FfmpegSourceAudio::EndSegment() {
    if (segmentOpen_) Convert(nullptr, std::nullopt);
    segmentOpen_ = false;
}

}  // namespace

std::unique_ptr<SourceAudio> CreateSourceAudio(platform::ffmpeg_input::SourceBytesOpener bytes) {
    return std::make_unique<FfmpegSourceAudio>(std::move(bytes));
}

}  // namespace platform::audio_source
