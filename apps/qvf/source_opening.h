// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How a qvf command opens a source video. A file whose container lists no keyframes (an MPEG program or
// transport stream, a Matroska file written to a pipe, an FLV file without keyframes metadata) is read
// whole before anything else can be done: the command says so on Err, draws the reading's progress on a
// terminal, and Ctrl-C stops it.

#include <filesystem>

#include "apps/qvf/qvf_cli.h"
#include "source/source_probe.h"

namespace qvfcli {

enum class SourceOpened { Yes, Failed, Cancelled };

// Opens `file` with `probe`. On failure says "FILE: ERROR TEXT" on Err, on a Ctrl-C "FILE: cancelled".
SourceOpened OpenSourceVideo(qvf::source::SourceProbe& probe, const std::filesystem::path& file, CliIo& io);

}  // namespace qvfcli
