#pragma once
// How every FFmpeg reader of a source opens it: the source probe and the sound reader see the same file the
// same way. A name is always a local file's path, never a URL or a protocol however it looks
// ("clip10:30.mp4", "concat:a.mp4|b.mp4", "pipe:0" are file names), and the video is the first video stream
// that is not an attached picture (a cover in a sound file is no video).

#include <filesystem>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace platform::ffmpeg_input {

struct FormatCloser {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
struct CodecCloser {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

// Opens `file` and reads its stream headers. 0, or the library's negative error number (`format` then
// stays empty).
int OpenLocalInput(const std::filesystem::path& file, FormatPtr& format);

bool IsVideoStream(const AVStream& stream);
// Index of the first video stream that is not an attached picture, or -1.
int FirstVideoStream(const AVFormatContext& format);

}  // namespace platform::ffmpeg_input
