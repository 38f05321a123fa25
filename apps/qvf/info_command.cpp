// qvf info FILE...: the info report of each QVF file.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <exception>
#include <memory>

#include "apps/qvf/cli_support.h"
#include "apps/qvf/commands.h"
#include "container/info_report.h"

namespace qvfcli {

namespace {

bool InfoOne(const std::filesystem::path& file, CliIo& io, bool separate) {
    if (!Readable(file, io)) return false;
    std::string report = qvf::BuildQvfInfoText(file);
    if (report == qvf::kReportNoQvfFile) {
        SayNotQvf(file, io);
        return false;
    }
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
        bool allFine = true, first = true;
        for (const std::string& name : *files) {
            bool fine = false;
            try {
                fine = InfoOne(PathFromText(name), io, !first);
                first = first && !fine;
            } catch (const std::exception& e) {
                io.Err << e.what() << '\n';
            }
            allFine = allFine && fine;
        }
        return allFine ? kExitOk : kExitFailed;
    };
}

}  // namespace qvfcli
