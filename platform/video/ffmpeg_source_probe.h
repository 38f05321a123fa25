// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The source video probe over FFmpeg (libavformat, libavcodec, libswscale).

#include <filesystem>
#include <memory>

#include "platform/ffmpeg_input/source_bytes.h"
#include "source/source_probe.h"

namespace platform::video {

// `bytes`, when given, reads the sources instead of their files (tests fail the reading part way).
std::unique_ptr<qvf::source::SourceProbe> CreateSourceProbe(
    qvf::source::ProbeReading reading = qvf::source::ProbeReading::AnyOrder,
    platform::ffmpeg_input::SourceBytesOpener bytes = {});

// Where stream time 0 lies in the file's own time, in seconds: the time of the first frame the probe shows.
// Every reader of the file puts its samples on that time line. 0 when the file has no video the probe opens.
double VideoTimeZeroSeconds(const std::filesystem::path& file);

}  // namespace platform::video
