// SPDX-License-Identifier: GPL-2.0-or-later
// qvf check FILE...: walks and decodes every frame record and audio block, naming each problem.
#include <CLI/CLI.hpp>

#include <memory>

#include "apps/qvf/cli_support.h"
#include "apps/qvf/commands.h"
#include "apps/qvf/file_loop.h"
#include "codecs/movie_check.h"

namespace qvfcli {

namespace {

// True only when the file is readable, has a nonzero Magic and has no problems. Each problem goes
// to standard error through the callback as CheckMovie finds it.
bool CheckOne(const std::filesystem::path& file, CliIo& io) {
    if (!Readable(file, io)) return false;
    const qvf::MovieCheckSummary summary = qvf::CheckMovie(
        file, [&](const qvf::MovieProblem& p) { io.Err << AtOffset(file, p.Text, p.Offset) << '\n'; });
    // A zero Magic is reported as "not a QVF file", and no count line is written for that file.
    if (summary.Magic == 0) {
        SayNotQvf(file, io);
        return false;
    }
    const std::string counted =
        std::to_string(summary.FramesChecked) + " frames, " + std::to_string(summary.BlocksChecked) + " audio blocks";
    if (summary.Problems == 0) {
        io.Out << PathText(file) << ": ok (" << counted << ")\n";
        return true;
    }
    // For example, 3 problems over 10 frames and 2 blocks print "3 problems (10 frames, 2 audio
    // blocks checked)".
    io.Out << PathText(file) << ": " << summary.Problems << (summary.Problems == 1 ? " problem" : " problems")
           << " (" << counted << " checked)\n";
    return false;
}

}  // namespace

CommandRunner AddCheckCommand(CLI::App& app, CliIo& io) {
    // The vector is shared so that the returned runner still owns it after this function returns;
    // CLI11 fills it during parsing, before the runner is called.
    auto files = std::make_shared<std::vector<std::string>>();
    CLI::App* command = app.add_subcommand("check", "walk and decode every frame and audio block, reporting each problem");
    command->footer(
        "Walks every frame record and audio block of each QVF file and decodes them. Each problem is\n"
        "reported on standard error with its frame or block number and byte offset; a summary line per\n"
        "file goes to standard output.");
    command->add_option("FILE", *files, "QVF files")->required();
    // io is captured by reference, so it must outlive the runner.
    return [files, &io] {
        return ForEachFile(*files, io, [&](const std::filesystem::path& file, size_t) { return OutcomeOf(CheckOne(file, io)); });
    };
}

}  // namespace qvfcli
