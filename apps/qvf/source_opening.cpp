// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvf/source_opening.h"

#include <cmath>
#include <cstdint>

#include "apps/qvf/cli_support.h"
#include "source/probe_error_text.h"

namespace qvfcli {

// The notice goes out on the callback's first call only. Later calls just update the bar and the
// test hook.
SourceOpened OpenSourceVideo(qvf::source::SourceProbe& probe, const std::filesystem::path& file, CliIo& io) {
    InterruptScope interrupts;
    ProgressBar bar(PathText(file.filename()), io);
    bool announced = false;
    int64_t shownPercent = -1;
    probe.SetOpenProgress([&](double fraction) {
        if (!announced) {
            announced = true;
            io.Err << PathText(file) << ": no keyframe index; reading the whole file first (Ctrl-C stops)\n";
        }
        // The bar is redrawn only when the rounded percent changes. For example, fractions 0.123
        // and 0.124 both round to 12 and draw once.
        if (const int64_t percent = std::lround(fraction * 100); percent != shownPercent) {
            shownPercent = percent;
            bar.Show("reading %", uint64_t(percent), 100);
        }
        if (io.OnSourceReading) io.OnSourceReading(fraction);
        // Returning false asks the probe to stop reading. That failure is then told apart below by
        // its error text.
        return !InterruptRequested();
    });
    const bool opened = probe.OpenSourceVideo(file);
    // The callback refers to this function's locals, so it is removed before they go out of scope.
    probe.SetOpenProgress({});
    bar.Clear();
    if (opened) return SourceOpened::Yes;
    // A cancel is told apart from other failures only by comparing the probe's error text with the
    // cancelled-open text.
    if (probe.GetProbeErrorText() ==
        qvf::source::ProbeErrorText(qvf::source::kErrorOpenFile, qvf::source::kCodeCancelled)) {
        io.Err << PathText(file) << ": cancelled\n";
        return SourceOpened::Cancelled;
    }
    io.Err << PathText(file) << ": " << probe.GetProbeErrorText() << '\n';
    return SourceOpened::Failed;
}

}  // namespace qvfcli
