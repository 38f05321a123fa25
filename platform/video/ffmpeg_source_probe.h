#pragma once
// The source video probe over FFmpeg (libavformat, libavcodec, libswscale).

#include <memory>

#include "source/source_probe.h"

namespace platform::video {

std::unique_ptr<qvf::source::SourceProbe> CreateSourceProbe(
    qvf::source::ProbeReading reading = qvf::source::ProbeReading::AnyOrder);

}  // namespace platform::video
