// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/ffmpeg_input/local_input.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace platform::ffmpeg_input {

namespace {

constexpr int kBufferBytes = 1 << 16;

// The input's byte access over a SourceBytes; the AVIOContext's opaque, owned by the format's closer.
struct BytesInput {
    std::unique_ptr<SourceBytes> Bytes;
    int64_t Position = 0;
    AVIOContext* Io = nullptr;

    ~BytesInput() {
        if (!Io) return;
        av_freep(&Io->buffer);
        avio_context_free(&Io);
    }

    static int ReadPacket(void* opaque, uint8_t* buffer, int size) {
        auto& input = *static_cast<BytesInput*>(opaque);
        const int64_t read = input.Bytes->Read(buffer, size_t(std::max(size, 0)));
        if (read < 0) return AVERROR(EIO);
        if (read == 0) return AVERROR_EOF;
        input.Position += read;
        return int(read);
    }

    static int64_t SeekTo(void* opaque, int64_t offset, int whence) {
        auto& input = *static_cast<BytesInput*>(opaque);
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE) return input.Bytes->Size();
        if (whence == SEEK_CUR) offset += input.Position;
        if (whence == SEEK_END) {
            const int64_t size = input.Bytes->Size();
            if (size < 0) return AVERROR(ENOSYS);
            offset += size;
        }
        if (offset < 0 || !input.Bytes->Seek(uint64_t(offset))) return AVERROR(EIO);
        input.Position = offset;
        return offset;
    }
};

}  // namespace

void FormatCloser::operator()(AVFormatContext* format) const {
    BytesInput* input = format && (format->flags & AVFMT_FLAG_CUSTOM_IO) && format->pb
                            ? static_cast<BytesInput*>(format->pb->opaque)
                            : nullptr;
    avformat_close_input(&format);
    delete input;
}

int OpenLocalInput(const std::filesystem::path& file, FormatPtr& format, const SourceBytesOpener& bytes) {
    format.reset();
    AVFormatContext* raw = nullptr;
    std::unique_ptr<BytesInput> input;
    if (bytes) {
        input = std::make_unique<BytesInput>();
        input->Bytes = bytes(file);
        if (!input->Bytes) return AVERROR(ENOENT);
        auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
        if (buffer) input->Io = avio_alloc_context(buffer, kBufferBytes, 0, input.get(), &BytesInput::ReadPacket, nullptr,
                                                   &BytesInput::SeekTo);
        if (!input->Io) av_free(buffer);
        raw = input->Io ? avformat_alloc_context() : nullptr;
        if (!raw) return AVERROR(ENOMEM);
        raw->pb = input->Io;  // avformat_open_input marks the input as one with its own byte access
    }
    // The "file:" prefix stops the protocol guess on the name itself; the list stops demuxers that follow
    // references (playlists, concat lists) from reaching anything but local files.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = "file:" + file.string();
    int result = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) return result;  // the library has freed the format; `input` frees its byte access
    FormatPtr opened(raw);
    (void)input.release();  // the format's closer owns it now
    result = avformat_find_stream_info(raw, nullptr);
    if (result < 0) return result;
    format = std::move(opened);
    return 0;
}

int ReadError(const AVFormatContext& format) {
    return format.pb && format.pb->error < 0 && format.pb->error != AVERROR_EOF ? format.pb->error : 0;
}

bool IsVideoStream(const AVStream& stream) {
    return stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC);
}

int FirstVideoStream(const AVFormatContext& format) {
    for (unsigned i = 0; i < format.nb_streams; ++i)
        if (IsVideoStream(*format.streams[i])) return static_cast<int>(i);
    return -1;
}

}  // namespace platform::ffmpeg_input
