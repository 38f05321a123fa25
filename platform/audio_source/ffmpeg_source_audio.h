// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The source video's sound through FFmpeg (libavformat, libavcodec, libswresample).

#include <memory>

#include "platform/ffmpeg_input/source_bytes.h"
#include "source/source_audio.h"

namespace platform::audio_source {

// `bytes`, when given, reads the sources instead of their files (tests fail the reading part way).
std::unique_ptr<qvf::source::SourceAudio> CreateSourceAudio(platform::ffmpeg_input::SourceBytesOpener bytes = {});

}  // namespace platform::audio_source
