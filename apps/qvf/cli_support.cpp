#include "apps/qvf/cli_support.h"

#include <algorithm>

#include "platform/console/interrupts.h"

namespace qvfcli {

namespace fs = std::filesystem;

std::string AtOffset(const fs::path& file, const std::string& text, uint64_t offset) {
    return PathText(file) + ": " + text + " (at byte offset " + std::to_string(offset) + ")";
}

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

void SayNotQvf(const fs::path& file, CliIo& io) { io.Err << PathText(file) << ": not a QVF file\n"; }

InterruptScope::InterruptScope() {
    InterruptRequested() = false;
    qvf::console::WatchInterrupts(InterruptRequested());
}

InterruptScope::~InterruptScope() { qvf::console::StopWatchingInterrupts(); }

void ProgressBar::Show(const std::string& label, uint64_t position, uint64_t maximum) {
    if (!io_.ProgressBar) return;
    const std::string counts = " " + std::to_string(position) + "/" + std::to_string(maximum);
    const int fixed = int(name_.size() + 1 + label.size() + 3 + counts.size());
    const int width = std::clamp(io_.Columns - fixed - 1, 10, 50);
    const int filled = maximum == 0 ? width : int(uint64_t(width) * std::min(position, maximum) / maximum);
    io_.Err << '\r' << name_ << ' ' << label << " [" << std::string(size_t(filled), '#')
            << std::string(size_t(width - filled), '.') << ']' << counts << std::flush;
    drawn_ = true;
}

void ProgressBar::Clear() {
    if (drawn_) io_.Err << '\r' << std::string(size_t(std::max(io_.Columns - 1, 1)), ' ') << '\r' << std::flush;
    drawn_ = false;
}

}  // namespace qvfcli
