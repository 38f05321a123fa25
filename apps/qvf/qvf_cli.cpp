#include "apps/qvf/qvf_cli.h"

#include <algorithm>
#include <csignal>
#include <exception>
#include <filesystem>
#include <map>

#include "codecs/movie_check.h"
#include "container/info_report.h"
#include "container/read_error.h"
#include "split/output_file.h"

namespace qvfcli {

namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "usage: qvf COMMAND [--help] FILE...\n"
    "\n"
    "commands:\n"
    "  info    print the info report of each QVF file\n"
    "  split   take each QVF file apart beside it, as qvfsplit does\n"
    "  check   walk and decode every frame and audio block, reporting each problem\n"
    "\n"
    "Exit status: 0 when every file was fine, 1 when one was not, 2 for a wrong command line,\n"
    "130 when a split was interrupted.\n";

const std::map<std::string, const char*> kCommandHelp = {
    {"info",
     "usage: qvf info FILE...\n"
     "\n"
     "Prints the info report of each QVF file (sections, frame count, picture size, audio attributes,\n"
     "total time, frame rate), the text qvfinfo shows and qvfsplit stores in B_info.txt.\n"},
    {"split",
     "usage: qvf split FILE...\n"
     "\n"
     "Takes each QVF file D/B.qvf apart beside it, writing exactly what qvfsplit writes:\n"
     "  D/B_info.txt                 the info report\n"
     "  D/B_qvf.wav                  the decoded sound (8-bit stereo PCM at the movie's SampleRate)\n"
     "  D/B_qvf_png/B_nnnnnn.lzs     each frame's data block as stored\n"
     "  D/B_qvf_png/B_nnnnnn.png     each frame's picture (24-bit PNG)\n"
     "Existing files of these names are overwritten. On a terminal a progress bar is drawn. Ctrl-C acts\n"
     "as qvfsplit's Cancel: the run stops at its next message point (every 16 audio blocks, every 64\n"
     "frames), leaving a valid WAV file and the frames written so far; a second Ctrl-C stops at once.\n"},
    {"check",
     "usage: qvf check FILE...\n"
     "\n"
     "Walks every frame record and audio block of each QVF file and decodes them. Each problem is\n"
     "reported on standard error with its frame or block number and byte offset; a summary line per\n"
     "file goes to standard output.\n"},
};

std::string PathText(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::string AtOffset(const fs::path& file, const std::string& text, uint64_t offset) {
    return PathText(file) + ": " + text + " (at byte offset " + std::to_string(offset) + ")";
}

// A file the commands can open, or a message saying why not.
bool Readable(const fs::path& file, CliIo& io) {
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        io.Err << PathText(file) << ": file not found\n";
        return false;
    }
    if (!fs::is_regular_file(file, ec)) {
        io.Err << PathText(file) << ": not a file\n";
        return false;
    }
    return true;
}

void NotQvf(const fs::path& file, CliIo& io) { io.Err << PathText(file) << ": not a QVF file\n"; }

bool InfoOne(const fs::path& file, CliIo& io, bool separate) {
    if (!Readable(file, io)) return false;
    std::string report = qvf::BuildQvfInfoText(file);
    if (report == qvf::kReportNoQvfFile) {
        NotQvf(file, io);
        return false;
    }
    report.erase(std::remove(report.begin(), report.end(), '\r'), report.end());
    if (separate) io.Out << '\n';
    io.Out << report;
    return true;
}

bool CheckOne(const fs::path& file, CliIo& io) {
    if (!Readable(file, io)) return false;
    const qvf::MovieCheckSummary summary = qvf::CheckMovie(
        file, [&](const qvf::MovieProblem& p) { io.Err << AtOffset(file, p.Text, p.Offset) << '\n'; });
    if (summary.Magic == 0) {
        NotQvf(file, io);
        return false;
    }
    const std::string counted =
        std::to_string(summary.FramesChecked) + " frames, " + std::to_string(summary.BlocksChecked) + " audio blocks";
    if (summary.Problems == 0) {
        io.Out << PathText(file) << ": ok (" << counted << ")\n";
        return true;
    }
    io.Out << PathText(file) << ": " << summary.Problems << (summary.Problems == 1 ? " problem" : " problems")
           << " (" << counted << " checked)\n";
    return false;
}

// Ctrl-C during a split: the first asks the run to stop at its next message point, a second one ends the
// program at once.
extern "C" void OnInterrupt(int) {
    InterruptRequested().store(true);
    std::signal(SIGINT, SIG_DFL);
}

class InterruptScope {
public:
    InterruptScope() { previous_ = std::signal(SIGINT, OnInterrupt); }
    ~InterruptScope() { std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_); }
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

private:
    void (*previous_)(int) = SIG_DFL;
};

class CliSplitObserver final : public qvf::SplitObserver {
public:
    CliSplitObserver(const fs::path& file, CliIo& io) : name_(PathText(file.filename())), io_(io) {}
    ~CliSplitObserver() override { ClearBar(); }

    void ShowPosition(qvf::SplitPass pass, uint32_t position, uint32_t maximum) override {
        pass_ = pass;
        position_ = position;
        if (!io_.ProgressBar) return;
        const char* label = pass == qvf::SplitPass::Sound ? "sound " : "frames";
        const std::string counts = " " + std::to_string(position) + "/" + std::to_string(maximum);
        const int fixed = int(name_.size() + 1 + 6 + 3 + counts.size());
        const int width = std::clamp(io_.Columns - fixed - 1, 10, 50);
        const int filled = maximum == 0 ? width : int(uint64_t(width) * position / maximum);
        io_.Err << '\r' << name_ << ' ' << label << " [" << std::string(size_t(filled), '#')
                << std::string(size_t(width - filled), '.') << ']' << counts << std::flush;
        drawn_ = true;
    }

    void AtMessagePoint() override {
        if (io_.OnMessagePoint) io_.OnMessagePoint(pass_, position_);
    }

    bool CancelRequested() override { return InterruptRequested().load(); }

private:
    void ClearBar() {
        if (drawn_) io_.Err << '\r' << std::string(size_t(std::max(io_.Columns - 1, 1)), ' ') << '\r' << std::flush;
        drawn_ = false;
    }

    std::string name_;
    CliIo& io_;
    qvf::SplitPass pass_ = qvf::SplitPass::Sound;
    uint32_t position_ = 0;
    bool drawn_ = false;
};

enum class SplitStatus { Done, Failed, Interrupted };

SplitStatus SplitOne(const fs::path& file, CliIo& io) {
    if (!Readable(file, io)) return SplitStatus::Failed;
    qvf::SplitResult result;
    try {
        CliSplitObserver observer(file, io);
        result = qvf::RunSplit(file, observer);
    } catch (const qvf::WriteError& e) {
        // The output file is named by the error; say which input it was.
        io.Err << PathText(file) << ": " << e.what() << '\n';
        return SplitStatus::Failed;
    }
    switch (result.Outcome) {
        case qvf::SplitOutcome::NotQvf:
            NotQvf(file, io);
            return SplitStatus::Failed;
        case qvf::SplitOutcome::Cancelled:
            io.Err << PathText(file) << ": interrupted after " << result.BlocksWritten << " audio blocks and "
                   << result.FramesWritten << " frames; what was written stays\n";
            return SplitStatus::Interrupted;
        case qvf::SplitOutcome::Finished:
            break;
    }
    io.Out << PathText(file) << ": " << result.FramesWritten << " frames, " << result.BlocksWritten
           << " audio blocks\n";
    return SplitStatus::Done;
}

int Usage(CliIo& io, const std::string& problem) {
    io.Err << "qvf: " << problem << "\n\n" << kUsage;
    return kExitUsage;
}

}  // namespace

std::atomic<bool>& InterruptRequested() {
    static std::atomic<bool> requested{false};
    return requested;
}

int RunCli(const std::vector<std::string>& args, CliIo& io) {
    if (args.empty()) return Usage(io, "no command given");
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        io.Out << kUsage;
        return kExitOk;
    }
    const auto help = kCommandHelp.find(command);
    if (help == kCommandHelp.end()) return Usage(io, "unknown command '" + command + "'");

    std::vector<fs::path> files;
    bool options = true;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && (a == "--help" || a == "-h")) {
            io.Out << help->second;
            return kExitOk;
        }
        if (options && a == "--") {
            options = false;
        } else if (options && a.size() > 1 && a[0] == '-') {
            return Usage(io, "unknown option '" + a + "' for " + command);
        } else {
            files.push_back(fs::path(std::u8string(a.begin(), a.end())));
        }
    }
    if (files.empty()) return Usage(io, "no file given to " + command);

    bool allFine = true;
    if (command == "split") {
        InterruptRequested() = false;
        InterruptScope interrupts;
        for (const auto& file : files) {
            SplitStatus status = SplitStatus::Failed;
            try {
                status = SplitOne(file, io);
            } catch (const std::exception& e) {
                io.Err << e.what() << '\n';
            }
            if (status == SplitStatus::Interrupted) return kExitInterrupted;
            allFine = allFine && status == SplitStatus::Done;
        }
        return allFine ? kExitOk : kExitFailed;
    }
    bool first = true;
    for (const auto& file : files) {
        bool fine = false;
        try {
            fine = command == "info" ? InfoOne(file, io, !first) : CheckOne(file, io);
            first = first && !fine;
        } catch (const std::exception& e) {
            io.Err << e.what() << '\n';
        }
        allFine = allFine && fine;
    }
    return allFine ? kExitOk : kExitFailed;
}

}  // namespace qvfcli
