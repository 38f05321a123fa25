// SPDX-License-Identifier: GPL-2.0-or-later
// qvf grab FILE --out DIR TIME...: the frames a source video shows at given times, as PNG files.
#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "apps/qvf/cli_support.h"
#include "apps/qvf/source_opening.h"
#include "apps/qvf/commands.h"
#include "png/png_writer.h"
#include "source/source_probe.h"
#include "split/output_file.h"
#include "platform/video/ffmpeg_source_probe.h"

namespace qvfcli {

namespace {

// The command line's words as CLI11 fills them. Times stay as text so that messages can quote them
// as typed.
struct GrabRequest {
    std::string File;
    std::string Folder;
    std::vector<std::string> Times;
};

// A stream time in seconds: a plain decimal number, negative allowed, nothing after it.
bool ParseTime(const std::string& text, double& seconds) {
    // from_chars skips no leading spaces and takes no leading plus. The check stop == end refuses
    // trailing text such as "3s", and isfinite refuses inf and nan, which from_chars would accept.
    const char* end = text.data() + text.size();
    const auto [stop, problem] = std::from_chars(text.data(), end, seconds, std::chars_format::general);
    return problem == std::errc() && stop == end && std::isfinite(seconds);
}

// Numbers are padded to at least four digits: 7 gives "0007.png", while 12345 gives "12345.png".
std::string FrameFileName(size_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "%04zu.png", number);
    return name;
}

// Every TIME is checked before the file is touched, so one bad TIME ends with status 2 and nothing
// written.
int Grab(const GrabRequest& request, CliIo& io) {
    std::vector<double> times;
    for (const std::string& text : request.Times) {
        double seconds = 0;
        if (!ParseTime(text, seconds)) {
            io.Err << "qvf: TIME '" << text << "' is not a number of seconds\n";
            return kExitUsage;
        }
        times.push_back(seconds);
    }
    const std::filesystem::path file = PathFromText(request.File);
    const std::filesystem::path folder = PathFromText(request.Folder);
    if (!Readable(file, io)) return kExitFailed;
    auto probe = platform::video::CreateSourceProbe();
    if (const SourceOpened opened = OpenSourceVideo(*probe, file, io); opened != SourceOpened::Yes)
        return opened == SourceOpened::Cancelled ? kExitInterrupted : kExitFailed;
    const qvf::source::TSourceVideoInfo& info = probe->Info();
    // One picture of the source's full size is filled again for each time.
    qvf::Picture picture(static_cast<uint32_t>(info.VideoWidth), static_cast<uint32_t>(info.VideoHeight));
    qvf::PngWriter png;
    bool allFine = true;
    try {
        // A throw from making the folder or writing a file ends the run with status 1 after its
        // text is printed. Files already written stay.
        qvf::CreateFolder(folder);
        InterruptScope interrupts;
        ProgressBar bar("grab", io);
        for (size_t i = 0; i < times.size(); ++i) {
            // Checked before each frame, so Ctrl-C ends with 130 and keeps the PNG files written
            // so far.
            if (InterruptRequested()) return kExitInterrupted;
            bar.Show("frames", i, times.size());
            if (!probe->GetSourceFrame(picture, times[i])) {
                // An unreadable frame is named with its time as typed and skipped. Its number is
                // not reused, so later files keep their argument positions.
                io.Err << PathText(file) << ": at " << request.Times[i] << " s: " << probe->GetProbeErrorText() << '\n';
                allFine = false;
                continue;
            }
            // Files are numbered i + 1, counting from 1 in argument order. The row stride of Width
            // * 3 bytes is widened to size_t before the multiply, and tells Encode that Pixels
            // holds 3 bytes per pixel with no row padding.
            qvf::WriteWholeFile(folder / FrameFileName(i + 1),
                                png.Encode(picture.Pixels.data(), picture.Width, picture.Height, size_t(picture.Width) * 3));
        }
    } catch (const std::exception& e) {
        io.Err << e.what() << '\n';
        return kExitFailed;
    }
    return allFine ? kExitOk : kExitFailed;
}

}  // namespace

CommandRunner AddGrabCommand(CLI::App& app, CliIo& io) {
    // The options fill the request during parsing and the returned runner reads it afterwards. The
    // shared_ptr keeps it alive past this function.
    auto request = std::make_shared<GrabRequest>();
    CLI::App* command = app.add_subcommand("grab", "write the frames a source video shows at given times as PNG files");
    command->footer(
        "Opens the source video as qvfenc_extset does and writes, for each TIME in seconds from the first\n"
        "frame, the full-size frame shown then as DIR/0001.png, DIR/0002.png, ... in argument order (24-bit\n"
        "PNG). The frame shown at a time is the last one starting at or before it: before 0 the first, past\n"
        "the end the last. DIR is made when missing; files of these names are overwritten. A time whose\n"
        "frame cannot be read is named on standard error with the probe's error text, its file is skipped\n"
        "and the exit status is 1.");
    command->add_option("FILE", request->File, "source video")->required();
    command->add_option("--out,-o", request->Folder, "folder for the PNG files")->required();
    command->add_option("TIME", request->Times, "stream times in seconds")->required();
    return [request, &io] { return Grab(*request, io); };
}

}  // namespace qvfcli
