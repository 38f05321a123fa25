// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How every FFmpeg reader of a source opens it: the source probe and the sound reader see the same file the
// same way. A name is always a local file's path, never a URL or a protocol however it looks
// ("clip10:30.mp4", "concat:a.mp4|b.mp4", "pipe:0" are file names), and the video is the first video stream
// that is not an attached picture (a cover in a sound file is no video). A reader may take the bytes from a
// SourceBytes of its own instead of the file (see source_bytes.h).

#include <filesystem>
#include <memory>

#include "platform/ffmpeg_input/source_bytes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace platform::ffmpeg_input {

// Closes the input, and frees the byte reader it was opened over, if any.
struct FormatCloser {
    void operator()(AVFormatContext* format) const;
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

// Opens `file` and reads its stream headers: through `bytes` when given, else the file itself. 0, or the
// library's negative error number (`format` then stays empty).
int OpenLocalInput(const std::filesystem::path& file, FormatPtr& format, const SourceBytesOpener& bytes = {});

// The error that stopped the reading of the input's bytes, or 0. Demuxers report a read error that cuts a
// packet short as the end of the file; this tells the two apart.
int ReadError(const AVFormatContext& format);

bool IsVideoStream(const AVStream& stream);
// Index of the first video stream that is not an attached picture, or -1.
int FirstVideoStream(const AVFormatContext& format);

}  // namespace platform::ffmpeg_input
