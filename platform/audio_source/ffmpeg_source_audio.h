#pragma once
// The source video's sound through FFmpeg (libavformat, libavcodec, libswresample).

#include <memory>

#include "source/source_audio.h"

namespace platform::audio_source {

std::unique_ptr<qvf::source::SourceAudio> CreateSourceAudio();

}  // namespace platform::audio_source
