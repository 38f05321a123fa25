// SPDX-License-Identifier: GPL-2.0-or-later
// qvf probe FILE...: what the source probe learns of each video.
#include <CLI/CLI.hpp>

#include <memory>

#include "apps/qvf/cli_support.h"
#include "apps/qvf/commands.h"
#include "apps/qvf/file_loop.h"
#include "apps/qvf/source_opening.h"
#include "extset/real_text.h"
#include "source/source_probe.h"
#include "platform/video/ffmpeg_source_probe.h"

namespace qvfcli {

namespace {

// Unlike InfoOne this has three outcomes. A Ctrl-C while opening gives Interrupted, which makes
// ForEachFile stop the whole run with 130.
FileOutcome ProbeOne(const std::filesystem::path& file, CliIo& io, bool separate) {
    if (!Readable(file, io)) return FileOutcome::Failed;
    // A new probe is made for each file, so one video's open state does not reach the next.
    auto probe = platform::video::CreateSourceProbe();
    if (const SourceOpened opened = OpenSourceVideo(*probe, file, io); opened != SourceOpened::Yes)
        return opened == SourceOpened::Cancelled ? FileOutcome::Interrupted : FileOutcome::Failed;
    const qvf::source::TSourceVideoInfo& info = probe->Info();
    // The empty line goes before every report but the first one printed, so the output never
    // starts or ends with one.
    if (separate) io.Out << '\n';
    // Four key=value lines. The two real values are written through FormatSettingReal instead of
    // the stream's own double format.
    io.Out << "VideoWidth=" << info.VideoWidth << '\n'
           << "VideoHeight=" << info.VideoHeight << '\n'
           << "StreamLength=" << qvf::FormatSettingReal(info.StreamLength) << '\n'
           << "VideoFrameRate=" << qvf::FormatSettingReal(info.VideoFrameRate) << '\n';
    return FileOutcome::Fine;
}

}  // namespace

CommandRunner AddProbeCommand(CLI::App& app, CliIo& io) {
    auto files = std::make_shared<std::vector<std::string>>();
    CLI::App* command = app.add_subcommand("probe", "print the picture size, length and frame rate of each source video");
    command->footer(
        "Opens each source video (AVI, MPEG, WMV, FLV, MP4, MKV, MOV and whatever else FFmpeg reads) as\n"
        "qvfenc_extset does and prints four lines for it:\n"
        "  VideoWidth=  VideoHeight=    the decoded picture size in pixels\n"
        "  StreamLength=                seconds from the first frame to the end of the last\n"
        "  VideoFrameRate=              frames per second (the usual broadcast rates snapped)\n"
        "Files are separated by an empty line. A file that cannot be opened gets the probe's error text\n"
        "on standard error (e.g. \"Error SelectVideoStream $80040200\" when it has no video) and the exit\n"
        "status is 1.");
    command->add_option("FILE", *files, "source videos")->required();
    return [files, &io] {
        bool first = true;  // nothing printed yet: the next file needs no empty line before it
        return ForEachFile(*files, io, [&](const std::filesystem::path& file, size_t) {
            const FileOutcome outcome = ProbeOne(file, io, !first);
            // Only a Fine outcome clears first. A failed or interrupted file wrote nothing on Out.
            first = first && outcome != FileOutcome::Fine;
            return outcome;
        });
    };
}

}  // namespace qvfcli
