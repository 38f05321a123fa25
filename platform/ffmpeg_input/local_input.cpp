#include "platform/ffmpeg_input/local_input.h"

#include <string>

namespace platform::ffmpeg_input {

int OpenLocalInput(const std::filesystem::path& file, FormatPtr& format) {
    format.reset();
    // The "file:" prefix stops the protocol guess on the name itself; the list stops demuxers that follow
    // references (playlists, concat lists) from reaching anything but local files.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    const std::string url = "file:" + file.string();
    int result = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) return result;
    FormatPtr opened(raw);
    result = avformat_find_stream_info(raw, nullptr);
    if (result < 0) return result;
    format = std::move(opened);
    return 0;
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
