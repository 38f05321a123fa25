// SPDX-License-Identifier: GPL-2.0-or-later
// qvf split FILE...: writes exactly what qvfsplit writes, with a progress bar on a terminal; Ctrl-C acts as
// the window's Cancel.
#include <CLI/CLI.hpp>

#include <exception>
#include <memory>

#include "apps/qvf/cli_support.h"
#include "apps/qvf/commands.h"
#include "apps/qvf/file_loop.h"
#include "split/output_file.h"

namespace qvfcli {

namespace {

namespace fs = std::filesystem;

// Passes RunSplit's observer calls on: positions to the progress bar, message points to the
// OnMessagePoint hook, and cancel checks to the InterruptRequested flag.
class CliSplitObserver final : public qvf::SplitObserver {
public:
    CliSplitObserver(const fs::path& file, CliIo& io) : bar_(PathText(file.filename()), io), io_(io) {}

    void ShowPosition(qvf::SplitPass pass, uint32_t position, uint32_t maximum) override {
        // The last pass and position are kept because AtMessagePoint gets no arguments yet must
        // hand them to OnMessagePoint.
        pass_ = pass;
        position_ = position;
        bar_.Show(pass == qvf::SplitPass::Sound ? "sound " : "frames", position, maximum);
    }

    void AtMessagePoint() override {
        if (io_.OnMessagePoint) io_.OnMessagePoint(pass_, position_);
    }

    // Reads the same flag InterruptRequested returns, so Ctrl-C reaches the split through it.
    bool CancelRequested() override { return InterruptRequested().load(); }

private:
    ProgressBar bar_;
    CliIo& io_;
    // Sound and 0 until the first ShowPosition call.
    qvf::SplitPass pass_ = qvf::SplitPass::Sound;
    uint32_t position_ = 0;
};

FileOutcome SplitOne(const fs::path& file, CliIo& io) {
    if (!Readable(file, io)) return FileOutcome::Failed;
    qvf::SplitResult result;
    try {
        // The observer, with its progress bar, is scoped to the try, so it is destroyed before the
        // outcome is reported below.
        CliSplitObserver observer(file, io);
        result = qvf::RunSplit(file, observer);
    } catch (const qvf::WriteError& e) {
        // The output file is named by the error; say which input it was.
        io.Err << PathText(file) << ": " << e.what() << '\n';
        // Only WriteError is caught here. Other exceptions reach ForEachFile, which prints them
        // and counts the file as failed.
        return FileOutcome::Failed;
    }
    switch (result.Outcome) {
        case qvf::SplitOutcome::NotQvf:
            SayNotQvf(file, io);
            return FileOutcome::Failed;
        case qvf::SplitOutcome::Cancelled:
            io.Err << PathText(file) << ": interrupted after " << result.BlocksWritten << " audio blocks and "
                   << result.FramesWritten << " frames; what was written stays\n";
            // Interrupted makes ForEachFile stop, so later files are not split.
            return FileOutcome::Interrupted;
        case qvf::SplitOutcome::Finished:
            break;
    }
    // The counts go to Out before the sound check, so a file with a sound problem still gets its
    // summary line.
    io.Out << PathText(file) << ": " << result.FramesWritten << " frames, " << result.BlocksWritten
           << " audio blocks\n";
    // Everything was written, as the window writes it; the sound in the WAV file is not the movie's.
    if (result.SoundProblem) {
        io.Err << AtOffset(file, *result.SoundProblem, result.SoundProblemOffset) << '\n';
        // Failed, not Interrupted: the remaining files are still split.
        return FileOutcome::Failed;
    }
    return FileOutcome::Fine;
}

}  // namespace

CommandRunner AddSplitCommand(CLI::App& app, CliIo& io) {
    auto files = std::make_shared<std::vector<std::string>>();
    CLI::App* command = app.add_subcommand("split", "take each QVF file apart beside it, as qvfsplit does");
    command->footer(
        "Takes each QVF file D/B.qvf apart beside it, writing exactly what qvfsplit writes:\n"
        "  D/B_info.txt                 the info report\n"
        "  D/B_qvf.wav                  the decoded sound (8-bit stereo PCM at the movie's SampleRate)\n"
        "  D/B_qvf_png/B_nnnnnn.lzs     each frame's data block as stored\n"
        "  D/B_qvf_png/B_nnnnnn.png     each frame's picture (24-bit PNG)\n"
        "An AudioFrameLength that the audio blocks contradict (0 while they hold sound, or more samples\n"
        "than they hold) is named on standard error and the exit status is 1; every output is still\n"
        "written, as qvfsplit writes it.\n"
        "Existing files of these names are overwritten. On a terminal a progress bar is drawn. Ctrl-C acts\n"
        "as qvfsplit's Cancel: the run stops at its next message point (every 16 audio blocks, every 64\n"
        "frames), leaving a valid WAV file and the frames written so far; a second Ctrl-C stops at once.");
    command->add_option("FILE", *files, "QVF files")->required();
    return [files, &io] {
        // A single InterruptScope spans the loop over all files, not each file.
        InterruptScope interrupts;
        return ForEachFile(*files, io, [&](const std::filesystem::path& file, size_t) { return SplitOne(file, io); });
    };
}

}  // namespace qvfcli
