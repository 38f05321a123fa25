// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvf/cli_support.h"

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "platform/console/interrupts.h"

namespace qvfcli {

namespace fs = std::filesystem;

std::string AtOffset(const fs::path& file, const std::string& text, uint64_t offset) {
    return PathText(file) + ": " + text + " (at byte offset " + std::to_string(offset) + ")";
}

// The error codes are not inspected, so a failure while checking reads as "file not found" or "not
// a file".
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

namespace {
// Nesting depth of InterruptScope. Only the outermost scope clears the flag and starts watching,
// and only its end stops watching.
int interruptScopes = 0;
}

InterruptScope::InterruptScope() {
    // Post-increment: only the scope that finds the count at 0 goes on.
    if (interruptScopes++ > 0) return;
    InterruptRequested() = false;
    qvf::console::WatchInterrupts(InterruptRequested());
}

InterruptScope::~InterruptScope() {
    if (--interruptScopes == 0) qvf::console::StopWatchingInterrupts();
}

// Zero or negative seconds give "0:00". For example, 125 gives "2:05" and 3725 gives "1:02:05";
// fractions are dropped.
std::string ClockText(double seconds) {
    const uint64_t whole = seconds > 0 ? uint64_t(seconds) : 0;
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(whole / 3600),
                      unsigned(whole / 60 % 60), unsigned(whole % 60));
    } else {
        std::snprintf(text, sizeof text, "%u:%02u", unsigned(whole / 60), unsigned(whole % 60));
    }
    return text;
}

namespace {

// " 0:12 25.3/s 0:30 left" (the rate counts the label's units); the rate and the time left wait for a first
// measurable stretch.
std::string TimingText(double elapsed, double passSeconds, uint64_t done, uint64_t left) {
    std::string text = " " + ClockText(elapsed);
    // Under half a second into the pass, or with nothing done yet, placeholders stand in for the
    // rate and the time left.
    if (passSeconds < 0.5 || done == 0) return text + " --/s --:-- left";
    // For example, 253 done in 10 s gives 25.3/s, and 760 left then gives 30 s, shown as "0:30
    // left".
    const double rate = double(done) / passSeconds;
    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "%.1f", rate);
    for (char& c : rateText)
        if (c == ',') c = '.';  // whatever the locale
    return text + " " + rateText + "/s " + ClockText(double(left) / rate) + " left";
}

constexpr size_t kTimingWidth = 28;  // " 1:23:45 12345.6/s 12:34:56 left"

}  // namespace

// Does nothing when io_.ProgressBar is off. start_ is fixed at the first drawn call, while
// passStart_ restarts whenever the label changes.
void ProgressBar::Show(const std::string& label, uint64_t position, uint64_t maximum, BatchWork batch) {
    if (!io_.ProgressBar) return;
    const Clock::time_point now = Clock::now();
    if (!started_) {
        started_ = true;
        start_ = now;
    }
    if (label != passLabel_) {
        passLabel_ = label;
        passStart_ = now;
    }
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    // What remains of this pass plus batch.Later, the units of work still to come.
    const uint64_t left = (maximum > position ? maximum - position : 0) + batch.Later;
    // Counts and times keep their width while a pass runs, so the bar does not jitter as they grow.
    const std::string total = std::to_string(maximum), done = std::to_string(position);
    // Done is left-padded to the width of total. For example, 7 of 1000 gives " " + three spaces +
    // "7/1000".
    std::string counts = " " + std::string(done.size() < total.size() ? total.size() - done.size() : 0, ' ') + done +
                         "/" + total;
    std::string timing = TimingText(seconds(now - start_), seconds(now - passStart_), batch.DoneBefore + position, left);
    if (timing.size() < kTimingWidth) timing.append(kTimingWidth - timing.size(), ' ');
    // A narrow terminal keeps the bar on one line: the times go first.
    const int minimal = int(name_.size() + 1 + label.size() + 3 + counts.size()) + 10 + 1;
    if (minimal + int(timing.size()) <= io_.Columns) counts += timing;
    const int fixed = int(name_.size() + 1 + label.size() + 3 + counts.size());
    // The bar gets the columns left after the fixed text, minus one, held between 10 and 50.
    const int width = std::clamp(io_.Columns - fixed - 1, 10, 50);
    // For example, width 50 at position 30 of 120 gives 12 marks. A maximum of 0 draws the bar
    // full, and a position past the maximum counts as the maximum.
    const int filled = maximum == 0 ? width : int(uint64_t(width) * std::min(position, maximum) / maximum);
    io_.Err << '\r' << name_ << ' ' << label << " [" << std::string(size_t(filled), '#')
            << std::string(size_t(width - filled), '.') << ']' << counts << std::flush;
    drawn_ = true;
}

void ProgressBar::Clear() {
    // Blanks Columns-1 columns (at least one) and returns the cursor to the start of the line, but
    // only if a bar has been drawn.
    if (drawn_) io_.Err << '\r' << std::string(size_t(std::max(io_.Columns - 1, 1)), ' ') << '\r' << std::flush;
    drawn_ = false;
}

}  // namespace qvfcli
