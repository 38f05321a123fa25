// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A source file whose reading fails part way, as on a failing disk or a share that goes away: reads of
// bytes from a given offset on fail. What lies before it reads as the file.

#include <cstdint>

#include "platform/ffmpeg_input/source_bytes.h"

namespace qvf::test {

platform::ffmpeg_input::SourceBytesOpener FailingFrom(uint64_t offset);

}  // namespace qvf::test
