// SPDX-License-Identifier: GPL-2.0-or-later
// qvf info FILE...: the info report of each QVF file.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

#include "apps/qvf/cli_support.h"
#include "apps/qvf/commands.h"
#include "apps/qvf/file_loop.h"
#include "container/info_report.h"

namespace qvfcli {

namespace {

// Returns false for a file that is unreadable or whose report is the no-QVF marker; nothing goes
// to Out for it. With separate set, an empty line goes before the report.
bool InfoOne(const std::filesystem::path& file, CliIo& io, bool separate) {
    if (!Readable(file, io)) return false;
    std::string report = qvf::BuildQvfInfoText(file);
    if (report == qvf::kReportNoQvfFile) {
        SayNotQvf(file, io);
        return false;
    }
    // Any carriage returns in the report are dropped, so Out gets plain line ends.
    report.erase(std::remove(report.begin(), report.end(), '\r'), report.end());
    if (separate) io.Out << '\n';
    io.Out << report;
    return true;
}

}  // namespace

CommandRunner AddInfoCommand(CLI::App& app, CliIo& io) {
    auto files = std::make_shared<std::vector<std::string>>();
    CLI::App* command = app.add_subcommand("info", "print the info report of each QVF file");
    command->footer(
        "Prints the info report of each QVF file (sections, frame count, picture size, audio attributes,\n"
        "total time, frame rate), the text qvfinfo shows and qvfsplit stores in B_info.txt.");
    command->add_option("FILE", *files, "QVF files")->required();
    return [files, &io] {
        bool first = true;  // no report printed yet: the next one needs no empty line before it
        return ForEachFile(*files, io, [&](const std::filesystem::path& file, size_t) {
            const bool fine = InfoOne(file, io, !first);
            // Only a printed report clears first, so a failed first file adds no leading empty
            // line. For files bad, a, b the output is a's report, an empty line, then b's report.
            first = first && !fine;
            return OutcomeOf(fine);
        });
    };
}

}  // namespace qvfcli
